// Tells the user about units that are plugged in but cannot be opened (no
// permission, or busy): a line on standard error always, and once a message
// box over the program's main window with the node, the identity, the
// reason and the fix. The window's own texts still say "not found".
#pragma once

#include "devicelink/DeviceLink.h"

class QWidget;

namespace kdm::ui {

// Does nothing when the link's last search opened every unit it found.
void explainUnopenedUnits(QWidget *mainWindow, const DeviceLink &link);

} // namespace kdm::ui

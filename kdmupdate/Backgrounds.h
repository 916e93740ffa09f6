// The update tool's window backgrounds, drawn in code: a picture of the unit
// (its front panel, or its circuit board) that fades to white towards the
// left, where the window's texts stand.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>

namespace kdmupdate {

QPixmap frontPanelBackground(QSize size);
// Where the front panel's "KDM-9" logo is drawn: right of the progress bar
// and above the buttons of the main window, which no control covers.
QRect frontPanelLogoArea(QSize size);
QPixmap circuitBoardBackground(QSize size);

} // namespace kdmupdate

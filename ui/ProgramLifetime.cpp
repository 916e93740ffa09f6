#include "ProgramLifetime.h"

#include <QApplication>
#include <QWidget>

namespace kdm::ui {

void endProgramAtOnce()
{
    // hide(), unlike close(), runs no window's close handling.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    // quit() would close every window first; exit() only ends the loop.
    QCoreApplication::exit(0);
}

} // namespace kdm::ui

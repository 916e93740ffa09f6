#include "ProgramLifetime.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace kdm::ui {

int refuseToStart(const std::vector<std::string> &reasons)
{
    QString text;
    for (const std::string &reason : reasons) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), reason.c_str());
        text += QString::fromStdString(reason) + QLatin1Char('\n');
    }
    QMessageBox::critical(nullptr, QStringLiteral("KDM-9"), text.trimmed());
    return 2;
}

void endProgramAtOnce()
{
    // hide(), unlike close(), runs no window's close handling.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    // quit() would close every window first; exit() only ends the loop.
    QCoreApplication::exit(0);
}

} // namespace kdm::ui

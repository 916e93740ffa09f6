// kdmtool: the KDM-9 video signal adjustment tool.
#include "Form1.h"
#include "Program.h"

#include "protocol/UnitProtocol.h"
#include "startup/SleepInhibitor.h"
#include "startup/UnitConnection.h"
#include "startup/UnitSystem.h"
#include "ui/Logging.h"
#include "ui/ProgramIcons.h"
#include "ui/ProgramLifetime.h"
#include "ui/Translation.h"

#include <QApplication>

// The QApplication is made first, because useLanguage and every widget below rely on it.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kdm::ui::useLanguage(kdm::ui::systemLanguage());
    // When simulatorSettingErrors returns any text, the program hands it to refuseToStart and
    // returns its value before any window or unit connection exists.
    if (const std::vector<std::string> errors = kdm::startup::simulatorSettingErrors(); !errors.empty())
        return kdm::ui::refuseToStart(errors);
    // The program ends when Form1 closes, whatever other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    kdm::ui::exitOnTerminationSignals();
    kdm::ui::presentProgram(kdm::ui::ProgramIcon::VideoTool);

    kdm::startup::UnitConnection connection(kdm::KdmtoolIdentities);
    kdm::ui::TickTimer ticks;
    kdm::ui::QtFileDialogs dialogs;
    kdm::ui::SequenceGuard guard;
    kdm::startup::SleepInhibitor inhibitor("kdmtool", kdm::ui::debugLogTo(kdm::ui::powerLog));
    // Declared after the objects it is given, program is destroyed before them, and form1,
    // declared last, is destroyed first.
    kdmtool::Program program{{connection.link(), ticks, dialogs, guard, kdm::ui::endProgramAtOnce, inhibitor.hook()}};

    kdmtool::Form1 form1(program);
    form1.show();
    return QApplication::exec();
}

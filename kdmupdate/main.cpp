// kdmupdate: the KDM-9 firmware update tool.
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

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kdm::ui::useLanguage(kdm::ui::systemLanguage());
    if (const std::vector<std::string> errors = kdm::startup::simulatorSettingErrors(); !errors.empty())
        return kdm::ui::refuseToStart(errors);
    // Form1 decides when the program ends: not while the microcontroller
    // write window is on screen, not inside a download.
    QApplication::setQuitOnLastWindowClosed(false);
    kdm::ui::exitOnTerminationSignals();
    kdm::ui::presentProgram(kdm::ui::ProgramIcon::UpdateTool);

    kdm::startup::UnitConnection connection(kdm::KdmupdateIdentities);
    kdm::ui::TickTimer ticks;
    kdm::ui::QtFileDialogs dialogs;
    kdm::ui::SequenceGuard guard;
    kdm::startup::SleepInhibitor inhibitor("kdmupdate", kdm::ui::debugLogTo(kdm::ui::powerLog));
    kdmupdate::Program program{{connection.link(), ticks, dialogs, guard, kdm::ui::endProgramAtOnce, inhibitor.hook()}};

    kdmupdate::Form1 form1(program);
    form1.show();
    return QApplication::exec();
}

#include "ProgramLifetime.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <csignal>

namespace kdm::ui {

void endProgramAtOnce()
{
    // hide(), unlike close(), runs no window's close handling.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    // quit() would close every window first; exit() only ends the loop.
    QCoreApplication::exit(0);
}

namespace {

std::atomic<bool> terminationRequested{false};

extern "C" void onTerminationSignal(int)
{
    terminationRequested = true;
}

} // namespace

void exitOnTerminationSignals()
{
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    // A signal handler may do next to nothing; the event loop looks at the flag.
    auto *watch = new QTimer(QCoreApplication::instance());
    QObject::connect(watch, &QTimer::timeout, [] {
        if (terminationRequested)
            QCoreApplication::exit(0);
    });
    watch->start(100);
}

} // namespace kdm::ui

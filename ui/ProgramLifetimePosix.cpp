// Termination signals on a POSIX system: SIGINT, SIGTERM and SIGHUP end the
// event loop.
#include "ProgramLifetime.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace kdm::ui {

namespace {

// The write end of a pipe the event loop watches: the signal handler only
// writes one byte to it, which is safe inside a handler, and the loop wakes
// for it, not on a timer.
int signalPipeWrite = -1;

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    // Nothing can be done about a full pipe: a byte is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(signalPipeWrite, &byte, 1);
}

} // namespace

void exitOnTerminationSignals()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return; // without the pipe the signals keep their default effect
    for (int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    signalPipeWrite = ends[1];
    auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [readEnd = ends[0]] {
        char bytes[16];
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    // SIGHUP: the terminal the program was started from closed, or its SSH
    // session dropped; the windows may be on another display still.
    for (int ending : {SIGINT, SIGTERM, SIGHUP})
        std::signal(ending, onTerminationSignal);
}

} // namespace kdm::ui

// A windowed program ends through its event loop on every signal that asks
// a process to end: an interrupt, a termination, and the hang-up a closed
// terminal or SSH session sends. Killed by the signal instead, the program
// would leave the unit inside a download and the simulated flash unsaved.
#include "ui/ProgramLifetime.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class ProgramLifetimeSignals : public testing::TestWithParam<int> {};

TEST_P(ProgramLifetimeSignals, EndTheEventLoopInsteadOfTheProcess)
{
    kdm::ui::exitOnTerminationSignals();
    QTimer signal;
    signal.setSingleShot(true);
    QObject::connect(&signal, &QTimer::timeout, [] { std::raise(GetParam()); });
    signal.start(0);
    // A loop the signal never reached is ended after 5 s with a status of
    // its own.
    QTimer unreached;
    unreached.setSingleShot(true);
    QObject::connect(&unreached, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    unreached.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramLifetimeSignals, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGINT    ? "Interrupt"
                                                : info.param == SIGTERM ? "Termination"
                                                                        : "HangUp");
                         });

} // namespace

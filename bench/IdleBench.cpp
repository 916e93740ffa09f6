// How often an idle program wakes up: each program started on the simulated
// unit (offscreen), left alone to settle, then its threads' context switches
// counted over a few seconds. A program that sleeps until something happens
// switches only when it is woken.
#include "Bench.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kdm::bench {
namespace {

constexpr std::chrono::milliseconds Settle{2000};
constexpr std::chrono::seconds Counted{5};

// Voluntary and involuntary context switches of every thread of `pid`.
std::optional<long long> contextSwitches(qint64 pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    long long total = 0;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    if (error)
        return std::nullopt;
    return total;
}

std::optional<double> idleWakeupsPerSecond(const char *program)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KDM9_SIMULATOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromLocal8Bit(program), {});
    if (!process.waitForStarted())
        return std::nullopt;
    QThread::msleep(static_cast<unsigned long>(Settle.count()));
    const std::optional<long long> before = contextSwitches(process.processId());
    QThread::sleep(static_cast<unsigned long>(Counted.count()));
    const std::optional<long long> after = contextSwitches(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    if (!before || !after)
        return std::nullopt;
    return double(*after - *before) / double(Counted.count());
}

void idlePrograms()
{
    const struct {
        const char *figure;
        const char *program;
    } programs[] = {
        {"kdmtool_idle_wakeups_per_s", KDM_KDMTOOL_PROGRAM},
        {"kdmupdate_idle_wakeups_per_s", KDM_KDMUPDATE_PROGRAM},
    };
    for (const auto &p : programs) {
        if (const std::optional<double> rate = idleWakeupsPerSecond(p.program))
            report(p.figure, *rate, "/s");
        else
            std::fprintf(stderr, "idle: cannot watch %s\n", p.program);
    }
}

KDM_BENCH_SCENARIO("idle", idlePrograms);

} // namespace
} // namespace kdm::bench

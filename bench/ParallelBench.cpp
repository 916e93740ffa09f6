// Several units updated at once by kdmctl: each unit on its own thread and
// its own link, so on the USB schedule (one report per 1 ms frame each way,
// per unit) four, sixteen or thirty-two units should take about the time of
// one, for little host CPU per unit. kdmctl's memory is measured too; the
// simulated units are in its process, each with its 2 MiB of flash.
#include "Bench.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kdm::bench {
namespace {

// The example package's main image alone (32760 bytes written, 4095 data
// reports): about five seconds at a real unit's pace, so the wire dominates.
bool writePackage(const QTemporaryDir &folder)
{
    std::ofstream(folder.filePath(QStringLiteral("update.v5b")).toStdString()) << "download_hex,main.hex,0\n";
    return QFile::copy(QStringLiteral(KDM_UPDATE_EXAMPLE_DIR "/main.hex"), folder.filePath(QStringLiteral("main.hex")));
}

struct UpdateFigures {
    double wallMs = 0;
    double cpuMs = 0;      // kdmctl's, all its threads
    double peakRssMib = 0; // kdmctl's largest resident set
};

double milliseconds(const timeval &time)
{
    return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3;
}

// The highest resident set of process `pid` so far (VmHWM), in KiB; 0 once it
// has ended. A spawned child's ru_maxrss cannot serve: Linux starts it at the
// spawning program's own peak, the benchmark's with its windows.
double peakResidentKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    return 0;
}

// One kdmctl update of `units` paced units, all at once. kdmctl is waited for
// with wait4, whose CPU times are this one child's alone, and its peak
// resident set is read every 5 ms while it runs. Its output is not wanted;
// its error output is shown when it fails.
std::optional<UpdateFigures> update(const QTemporaryDir &folder, int units)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KDM9_SIMULATOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_PACED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_UNITS"), QString::number(units));
    std::vector<std::string> variables;
    for (const QString &variable : environment.toStringList())
        variables.push_back(variable.toStdString());
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = KDM_KDMCTL_PROGRAM;
    std::string command = "update", all = "--all", quiet = "--quiet";
    std::string package = folder.filePath(QStringLiteral("update.v5b")).toStdString();
    char *argv[] = {program.data(), command.data(), all.data(), quiet.data(), package.data(), nullptr};
    const std::string errors = folder.filePath(QStringLiteral("kdmctl-errors.txt")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError) {
        std::fprintf(stderr, "parallel: kdmctl cannot be started: %s\n", std::strerror(spawnError));
        return std::nullopt;
    }
    struct Ended {
        bool reaped = false;
        int status = 0;
        rusage usage{};
        Clock::time_point at;
    };
    std::future<Ended> waited = std::async(std::launch::async, [pid] {
        Ended ended;
        pid_t result = -1;
        do
            result = wait4(pid, &ended.status, 0, &ended.usage);
        while (result < 0 && errno == EINTR);
        ended.reaped = result == pid;
        ended.at = Clock::now();
        return ended;
    });
    // A run that hangs is ended, so that the benchmark does not.
    const Clock::time_point deadline = start + std::chrono::minutes(2);
    double peakKib = 0;
    bool timedOut = false;
    while (waited.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
        peakKib = std::max(peakKib, peakResidentKib(pid));
        if (!timedOut && Clock::now() > deadline) {
            kill(pid, SIGKILL);
            timedOut = true;
        }
    }
    const Ended ended = waited.get();
    const double wallMs = std::chrono::duration<double, std::milli>(ended.at - start).count();
    if (timedOut || !ended.reaped || !WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
        std::ifstream errorText(errors);
        const std::string text{std::istreambuf_iterator<char>(errorText), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "parallel: kdmctl update of %d units failed%s: %s\n", units,
                     timedOut ? " (ended after two minutes)" : "", text.c_str());
        return std::nullopt;
    }
    return UpdateFigures{wallMs, milliseconds(ended.usage.ru_utime) + milliseconds(ended.usage.ru_stime),
                         peakKib / 1024};
}

void parallelUpdate()
{
    QTemporaryDir folder;
    if (!writePackage(folder)) {
        std::fprintf(stderr, "parallel: cannot copy the example package's image\n");
        return;
    }
    const std::optional<UpdateFigures> one = update(folder, 1);
    if (!one)
        return;
    report("parallel_update_ms_1_unit", one->wallMs, "ms");
    report("parallel_update_cpu_ms_1_unit", one->cpuMs, "ms");
    report("peak_rss_1_unit_mib", one->peakRssMib, "MiB");
    // 32: as many as the simulator makes, all updated from one package plan.
    for (int units : {4, 16, 32}) {
        const std::optional<UpdateFigures> many = update(folder, units);
        if (!many)
            continue;
        const std::string suffix = std::to_string(units) + "_units";
        report("parallel_update_ms_" + suffix, many->wallMs, "ms");
        report("parallel_update_ratio_" + suffix, many->wallMs / one->wallMs, "");
        report("parallel_update_cpu_ms_per_unit_" + suffix, many->cpuMs / units, "ms");
        report("peak_rss_" + suffix + "_mib", many->peakRssMib, "MiB");
    }
}

KDM_BENCH_SCENARIO("parallel", parallelUpdate);

} // namespace
} // namespace kdm::bench

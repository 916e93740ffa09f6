// Several units updated at once by kdmctl: each unit on its own thread and
// its own link, so on the USB schedule (one report per 1 ms frame each way,
// per unit) four or sixteen units should take about the time of one, for
// little host CPU per unit.
#include "Bench.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <sys/resource.h>

namespace kdm::bench {
namespace {

// The example package's main image alone (32760 bytes written, 4095 data
// reports): about five seconds at a real unit's pace, so the wire dominates.
bool writePackage(const QTemporaryDir &folder)
{
    std::ofstream(folder.filePath(QStringLiteral("update.v5b")).toStdString()) << "download_hex,main.hex,0\n";
    return QFile::copy(QStringLiteral(KDM_UPDATE_EXAMPLE_DIR "/main.hex"), folder.filePath(QStringLiteral("main.hex")));
}

// User and system CPU time of the children waited for so far.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct UpdateTimes {
    double wallMs = 0;
    double cpuMs = 0; // kdmctl's, all its threads
};

// One kdmctl update of `units` paced units, all at once.
std::optional<UpdateTimes> update(const QTemporaryDir &folder, int units)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KDM9_SIMULATOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_PACED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_UNITS"), QString::number(units));
    process.setProcessEnvironment(environment);
    const double cpuBefore = childrenCpuMs();
    const Clock::time_point start = Clock::now();
    process.start(QStringLiteral(KDM_KDMCTL_PROGRAM),
                  {QStringLiteral("update"), QStringLiteral("--all"), QStringLiteral("--quiet"),
                   folder.filePath(QStringLiteral("update.v5b"))});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "parallel: kdmctl update of %d units failed: %s\n", units,
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    return UpdateTimes{microsecondsSince(start) / 1000, childrenCpuMs() - cpuBefore};
}

void parallelUpdate()
{
    QTemporaryDir folder;
    if (!writePackage(folder)) {
        std::fprintf(stderr, "parallel: cannot copy the example package's image\n");
        return;
    }
    const std::optional<UpdateTimes> one = update(folder, 1);
    if (!one)
        return;
    report("parallel_update_ms_1_unit", one->wallMs, "ms");
    report("parallel_update_cpu_ms_1_unit", one->cpuMs, "ms");
    for (int units : {4, 16}) {
        const std::optional<UpdateTimes> many = update(folder, units);
        if (!many)
            continue;
        const std::string suffix = std::to_string(units) + "_units";
        report("parallel_update_ms_" + suffix, many->wallMs, "ms");
        report("parallel_update_ratio_" + suffix, many->wallMs / one->wallMs, "");
        report("parallel_update_cpu_ms_per_unit_" + suffix, many->cpuMs / units, "ms");
    }
}

KDM_BENCH_SCENARIO("parallel", parallelUpdate);

} // namespace
} // namespace kdm::bench

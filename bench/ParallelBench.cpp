// Several units updated at once by kdmctl: each unit on its own thread and
// its own link, so on the USB schedule (one report per 1 ms frame each way,
// per unit) four units should take about the time of one.
#include "Bench.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace kdm::bench {
namespace {

// A short hex-record image (4088 bytes written, 511 data reports): long
// enough that the wire dominates, short enough to run in a few seconds.
void writePackage(const QTemporaryDir &folder)
{
    std::ofstream hex(folder.filePath(QStringLiteral("loader.hex")).toStdString());
    hex << ":020000040000FA\n";
    char line[64];
    for (unsigned address = 0; address < 0xFF0; address += 16) {
        std::snprintf(line, sizeof line, ":10%04X00", address);
        hex << line;
        for (unsigned k = address; k < address + 16; ++k) {
            std::snprintf(line, sizeof line, "%02X", (k * 7 + 3) & 0xFF);
            hex << line;
        }
        hex << "00\n";
    }
    std::ofstream(folder.filePath(QStringLiteral("update.v5b")).toStdString()) << "download_hex_short,loader.hex,0\n";
}

// Wall time of one kdmctl update of `units` paced units, all at once.
std::optional<double> updateMs(const QTemporaryDir &folder, int units)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KDM9_SIMULATOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_PACED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_UNITS"), QString::number(units));
    process.setProcessEnvironment(environment);
    const Clock::time_point start = Clock::now();
    process.start(QStringLiteral(KDM_KDMCTL_PROGRAM),
                  {QStringLiteral("update"), QStringLiteral("--all"), QStringLiteral("--quiet"),
                   folder.filePath(QStringLiteral("update.v5b"))});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "parallel: kdmctl update failed: %s\n", process.readAllStandardError().constData());
        return std::nullopt;
    }
    return microsecondsSince(start) / 1000;
}

void parallelUpdate()
{
    QTemporaryDir folder;
    writePackage(folder);
    const std::optional<double> one = updateMs(folder, 1);
    const std::optional<double> four = updateMs(folder, 4);
    if (!one || !four)
        return;
    report("parallel_update_ms_1_unit", *one, "ms");
    report("parallel_update_ms_4_units", *four, "ms");
    report("parallel_update_ratio_4_units", *four / *one, "");
}

KDM_BENCH_SCENARIO("parallel", parallelUpdate);

} // namespace
} // namespace kdm::bench

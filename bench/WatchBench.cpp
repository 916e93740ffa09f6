// A station's reaction time: how long after a unit is plugged in `kdmctl
// update --watch` has its first erase command on the wire. Paced simulated
// units come and go through a FIFO (KDM9_SIM_HOTPLUG); each unit's trace
// (KDM9_SIM_TRACE) has one line per report as it crosses the wire. Most of
// the time is the unit's own pauses in the presence check.
#include "Bench.h"

#include "protocol/UnitProtocol.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace kdm::bench {
namespace {

// Far beyond any plausible reaction; only keeps a broken run from hanging.
constexpr std::chrono::seconds GiveUpAfter{30};

std::string traceOf(const QTemporaryDir &folder, int unit)
{
    return folder.filePath(QStringLiteral("trace-%1.log").arg(unit)).toStdString();
}

std::uintmax_t sizeOf(const std::string &path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
}

// Whether the trace has, after `from`, an erase command (a sector or a block).
// Data reports come only after the erases, so the first report beginning
// with either code is the first erase.
bool eraseTracedAfter(const std::string &path, std::uintmax_t from)
{
    char sector[8];
    char block[8];
    std::snprintf(sector, sizeof sector, "OUT %02X", code(Command::SectorErase));
    std::snprintf(block, sizeof block, "OUT %02X", code(Command::BlockErase));
    std::ifstream trace(path);
    trace.seekg(static_cast<std::streamoff>(from));
    for (std::string line; std::getline(trace, line);) {
        if (line.starts_with(sector) || line.starts_with(block))
            return true;
    }
    return false;
}

bool writeLine(int fifo, const std::string &line)
{
    const std::string text = line + "\n";
    return ::write(fifo, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Waits until `done` holds, looking every millisecond; false after GiveUpAfter.
template <typename Done> bool waitUntil(Done done)
{
    const Clock::time_point deadline = Clock::now() + GiveUpAfter;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::size_t lineCount(const std::string &path)
{
    std::ifstream file(path);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(file), {}, '\n'));
}

void watchPlugToErase()
{
    QTemporaryDir folder;
    // A short image: each unit's update is over in about a second.
    std::ofstream(folder.filePath(QStringLiteral("image.bin")).toStdString(), std::ios::binary)
        << std::string(4096, '\x5A');
    std::ofstream(folder.filePath(QStringLiteral("update.v5b")).toStdString()) << "download,image.bin,&h10000\n";
    const std::string plugFifo = folder.filePath(QStringLiteral("plug")).toStdString();
    const std::string log = folder.filePath(QStringLiteral("log.jsonl")).toStdString();
    if (::mkfifo(plugFifo.c_str(), 0600) != 0) {
        std::perror("watch: mkfifo");
        return;
    }

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KDM9_SIMULATOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_PACED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KDM9_SIM_HOTPLUG"), QString::fromStdString(plugFifo));
    environment.insert(QStringLiteral("KDM9_SIM_TRACE"), folder.filePath(QStringLiteral("trace-%u.log")));
    environment.insert(QStringLiteral("KDM9_SIM_FLASH"), folder.filePath(QStringLiteral("flash-%u.bin")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(KDM_KDMCTL_PROGRAM),
                  {QStringLiteral("update"), QStringLiteral("--watch"), QStringLiteral("--quiet"),
                   QStringLiteral("--log"), QString::fromStdString(log),
                   folder.filePath(QStringLiteral("update.v5b"))});
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "watch: kdmctl did not start\n");
        return;
    }
    // The FIFO opens for writing once kdmctl reads it.
    int fifo = -1;
    waitUntil([&] {
        fifo = ::open(plugFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fifo >= 0 || process.state() == QProcess::NotRunning;
    });
    if (fifo < 0) {
        std::fprintf(stderr, "watch: kdmctl does not read its KDM9_SIM_HOTPLUG FIFO\n");
        process.kill();
        process.waitForFinished();
        return;
    }

    // Six units plugged in one after another, each left until its update is
    // logged, then pulled out (a unit done is not updated again when it is
    // back: each sample is a unit of its own).
    std::vector<double> sample;
    std::size_t logged = 0;
    for (const int unit : {0, 1, 2, 3, 4, 5}) {
        const std::string trace = traceOf(folder, unit);
        const std::uintmax_t from = sizeOf(trace);
        const Clock::time_point plugged = Clock::now();
        if (!writeLine(fifo, "plug " + std::to_string(unit)))
            break;
        if (!waitUntil([&] { return eraseTracedAfter(trace, from); })) {
            std::fprintf(stderr, "watch: unit %d was plugged in but never erased\n", unit);
            break;
        }
        sample.push_back(microsecondsSince(plugged) / 1000);
        ++logged;
        if (!waitUntil([&] { return lineCount(log) >= logged; }) ||
            !writeLine(fifo, "unplug " + std::to_string(unit))) {
            std::fprintf(stderr, "watch: unit %d's update did not end\n", unit);
            break;
        }
    }
    ::close(fifo);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    if (sample.size() < 6)
        return;
    const double longest = *std::max_element(sample.begin(), sample.end());
    report("watch_plug_to_erase_ms", median(sample), "ms");
    report("watch_plug_to_erase_ms_max", longest, "ms");
}

KDM_BENCH_SCENARIO("watch", watchPlugToErase);

} // namespace
} // namespace kdm::bench

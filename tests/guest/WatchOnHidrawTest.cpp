// A station's watch on the system's real device events: `kdmctl update
// --watch` while units behind the kernel's uhid are created and removed one
// after another, as a technician plugs them in and pulls them out. The guest
// runs no udev daemon, so the watch takes the kernel's own events. Needs
// /dev/uhid: runs inside the throw-away guest (tests/vm/run-in-guest).
#include "UhidUnitProcess.h"
#include "UnitTrace.h"

#include "protocol/UnitProtocol.h"
#include "sim/SimTransport.h"
#include "support/FlashWire.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace kdm {
namespace {

using test::UhidUnitProcess;
using Clock = std::chrono::steady_clock;

// Bounds the waits only, so that a fault ends the test instead of hanging
// it; under software emulation a unit's update takes a few seconds.
constexpr std::chrono::seconds WaitLimit{90};

struct Image {
    std::string name;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * seed + i / 253 + seed);
    return bytes;
}

std::vector<std::uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t addressOf(const CommandBytes8 &command)
{
    return command[2] | command[3] << 8 | command[4] << 16;
}

bool waitUntil(const std::function<bool()> &done)
{
    const Clock::time_point deadline = Clock::now() + WaitLimit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class WatchOnHidraw : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists("/dev/uhid"))
            << "these tests need the kernel's uhid: run them through tests/vm/run-in-guest";
        ASSERT_TRUE(m_folder.isValid());
        // Two records at two addresses: a few seconds of stream per unit on
        // an emulated machine, long enough to pull a unit out in the middle.
        m_images = {{"main.bin", 0x10000, pattern(12 * 1024, 7)}, {"second.bin", 0x40000, pattern(3000, 11)}};
        std::ofstream package(path("update.v5b"));
        for (const Image &image : m_images) {
            std::ofstream(path(image.name), std::ios::binary)
                .write(reinterpret_cast<const char *>(image.bytes.data()),
                       static_cast<std::streamsize>(image.bytes.size()));
            char address[16];
            std::snprintf(address, sizeof address, "&h%X", image.address);
            package << "download," << image.name << "," << address << "\n";
        }
    }

    std::string path(const std::string &name) const { return m_folder.filePath(QString::fromStdString(name)).toStdString(); }

    std::vector<QJsonObject> logLines() const
    {
        std::vector<QJsonObject> lines;
        std::ifstream in(path("log.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return lines;
    }

    std::vector<QJsonObject> logLinesOf(const std::string &serial) const
    {
        std::vector<QJsonObject> lines = logLines();
        std::erase_if(lines, [&serial](const QJsonObject &line) { return line["serial"].toString().toStdString() != serial; });
        return lines;
    }

    // A unit with its own serial, its flash kept in FILE when it stops.
    std::unique_ptr<UhidUnitProcess> plugIn(const std::string &serial, const std::string &flashFile)
    {
        auto unit = std::make_unique<UhidUnitProcess>(
            std::vector<std::string>{"--serial", serial, "--flash", path(flashFile)});
        EXPECT_TRUE(unit->ready()) << serial << ": " << unit->error();
        return unit;
    }

    // Pulled out (the device destroyed), then its flash and its wire checked:
    // the package's images at their addresses, each record written once.
    void pullOutUpdated(UhidUnitProcess &unit, const std::string &serial, const std::string &flashFile)
    {
        SCOPED_TRACE(serial);
        EXPECT_EQ(unit.stop(), 0);
        const std::vector<std::uint8_t> flash = fileBytes(path(flashFile));
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        for (const Image &image : m_images)
            EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), flash.begin() + image.address))
                << image.name << " is not at its address";
        expectOneUpdate(unit);
    }

    // One presence check, and each record's first erase once.
    void expectOneUpdate(const UhidUnitProcess &unit)
    {
        const test::FlashWire wire = test::splitWire(test::outputReports(unit));
        EXPECT_EQ(wire.count(code(Command::PresenceQuery)), 1u) << "presence checks";
        for (const Image &image : m_images) {
            const auto erases = std::count_if(wire.commands.begin(), wire.commands.end(), [&](const CommandBytes8 &c) {
                return (c[0] == code(Command::SectorErase) || c[0] == code(Command::BlockErase)) &&
                       addressOf(c) == image.address;
            });
            EXPECT_EQ(erases, 1) << "erases at " << image.name << "'s address";
        }
    }

    QTemporaryDir m_folder;
    std::vector<Image> m_images;
};

TEST_F(WatchOnHidraw, EachUnitIsUpdatedOncePerPlugAndOthersAreNeverOpened)
{
    QProcess kdmctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KDM9_SIMULATOR")); // the system's own devices
    kdmctl.setProcessEnvironment(environment);
    kdmctl.setWorkingDirectory(m_folder.path());
    kdmctl.start(QStringLiteral(KDM_KDMCTL_PROGRAM),
                 {"update", "--watch", "--quiet", "--log", "log.jsonl", "update.v5b"});
    ASSERT_TRUE(kdmctl.waitForStarted());
    std::string out;
    std::string err;
    const auto gather = [&] {
        kdmctl.waitForReadyRead(0);
        out += kdmctl.readAllStandardOutput().toStdString();
        err += kdmctl.readAllStandardError().toStdString();
    };
    const auto stopWatch = [&] {
        ::kill(static_cast<pid_t>(kdmctl.processId()), SIGINT);
        kdmctl.waitForFinished(60000);
        gather();
    };
    // Whether a unit comes up before the watch has begun or after, the
    // watch sees it: it listens for events before it looks at the devices
    // already there.

    // A device of another identity stays all along: never opened.
    UhidUnitProcess other({"--identity", "046d:c31c", "--serial", "other-1"});
    ASSERT_TRUE(other.ready()) << other.error();

    const auto doneCount = [this](const std::string &serial) {
        const std::vector<QJsonObject> lines = logLinesOf(serial);
        return std::count_if(lines.begin(), lines.end(),
                             [](const QJsonObject &line) { return line["result"].toString() == "done"; });
    };
    const auto logged = [&](const std::string &serial, std::size_t lines) {
        return waitUntil([&] {
            gather();
            return logLinesOf(serial).size() >= lines || kdmctl.state() == QProcess::NotRunning;
        }) && logLinesOf(serial).size() >= lines;
    };

    // One after another: plugged in, left until its update is logged, pulled out.
    for (const std::string serial : {"KDM9-A", "KDM9-B"}) {
        std::unique_ptr<UhidUnitProcess> unit = plugIn(serial, serial + ".bin");
        ASSERT_TRUE(logged(serial, 1)) << serial << " not logged\n" << out << err;
        pullOutUpdated(*unit, serial, serial + ".bin");
    }

    // One plugged in while another is being updated.
    {
        std::unique_ptr<UhidUnitProcess> c = plugIn("KDM9-C", "KDM9-C.bin");
        ASSERT_TRUE(c->waitForTrace("OUT 01", WaitLimit)) << "KDM9-C's stream did not begin\n" << out << err;
        std::unique_ptr<UhidUnitProcess> d = plugIn("KDM9-D", "KDM9-D.bin");
        ASSERT_TRUE(logged("KDM9-C", 1)) << out << err;
        ASSERT_TRUE(logged("KDM9-D", 1)) << out << err;
        pullOutUpdated(*c, "KDM9-C", "KDM9-C.bin");
        pullOutUpdated(*d, "KDM9-D", "KDM9-D.bin");
    }

    // Pulled out as soon as its stream has begun, then plugged in again.
    {
        std::unique_ptr<UhidUnitProcess> e = plugIn("KDM9-E", "KDM9-E-first.bin");
        ASSERT_TRUE(e->waitForTrace("OUT 01", WaitLimit)) << "KDM9-E's stream did not begin\n" << out << err;
        EXPECT_EQ(e->stop(), 0);
        std::size_t streamReports = 0;
        for (const Image &image : m_images)
            streamReports += (image.bytes.size() + 7) / 8;
        std::printf("KDM9-E pulled out after %zu of %zu data reports\n",
                    test::splitWire(test::outputReports(*e)).dataReports, streamReports);
        ASSERT_TRUE(logged("KDM9-E", 1)) << out << err;
        e.reset();
        e = plugIn("KDM9-E", "KDM9-E.bin");
        ASSERT_TRUE(logged("KDM9-E", 2)) << out << err;
        pullOutUpdated(*e, "KDM9-E", "KDM9-E.bin");
    }

    stopWatch();
    ASSERT_EQ(kdmctl.state(), QProcess::NotRunning) << "SIGINT did not end the watch";
    EXPECT_EQ(kdmctl.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kdmctl.exitCode(), 0) << "every unit's last update is done\n" << out << err;
    EXPECT_NE(out.find("watch ended: 5 done, 0 failed, 0 interrupted (5 units, 6 attempts)"), std::string::npos) << out << err;

    QFile package(QString::fromStdString(path("update.v5b")));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QString digest = QCryptographicHash::hash(package.readAll(), QCryptographicHash::Sha256).toHex();
    const std::vector<QJsonObject> log = logLines();
    EXPECT_EQ(log.size(), 6u) << out;
    for (const QJsonObject &line : log) {
        const QString serial = line["serial"].toString();
        EXPECT_TRUE(serial == "KDM9-A" || serial == "KDM9-B" || serial == "KDM9-C" || serial == "KDM9-D" ||
                    serial == "KDM9-E")
            << "a unit the watch was not given: " << serial.toStdString();
        EXPECT_EQ(line["sha256"].toString(), digest);
        EXPECT_TRUE(line["device"].toString().startsWith("/dev/hidraw")) << line["device"].toString().toStdString();
    }
    for (const std::string serial : {"KDM9-A", "KDM9-B", "KDM9-C", "KDM9-D"}) {
        SCOPED_TRACE(serial);
        const std::vector<QJsonObject> lines = logLinesOf(serial);
        ASSERT_EQ(lines.size(), 1u) << "one update per plug";
        EXPECT_EQ(lines[0]["result"].toString(), "done") << lines[0]["error"]["text"].toString().toStdString();
        EXPECT_FALSE(lines[0]["pulledOut"].toBool());
        EXPECT_FALSE(lines[0].contains("error"));
    }
    const std::vector<QJsonObject> e = logLinesOf("KDM9-E");
    ASSERT_EQ(e.size(), 2u) << "one update per plug";
    EXPECT_EQ(e[0]["result"].toString(), "failed");
    EXPECT_TRUE(e[0]["pulledOut"].toBool());
    EXPECT_FALSE(e[0]["error"]["kind"].toString().isEmpty());
    EXPECT_EQ(e[1]["result"].toString(), "done") << e[1]["error"]["text"].toString().toStdString();
    EXPECT_FALSE(e[1]["pulledOut"].toBool());
    EXPECT_EQ(doneCount("KDM9-E"), 1);

    ASSERT_EQ(other.stop(), 0);
    EXPECT_TRUE(other.openings().empty()) << "a device of another identity was opened";
    EXPECT_TRUE(other.traceLines("OUT").empty());
}

} // namespace
} // namespace kdm

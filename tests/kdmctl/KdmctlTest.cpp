// kdmctl as a script meets it: the program run on simulated units, its exit
// status, what it prints, and what the units hold afterwards.
#include "kdmctl/ExitCodes.h"
#include "kdmtool/Form5.h"
#include "kdmupdate/Form1.h"
#include "support/FlashWire.h"
#include "support/ProgramFixture.h"

#include <QAbstractButton>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/types.h>

namespace {

namespace fs = std::filesystem;

// What one run of kdmctl ended in.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Kdmctl : public testing::Test {
public:
    // Runs kdmctl with `arguments` on simulated units set up by `variables`
    // (KDM9_SIM_* beside the defaults: flash and trace files per unit here).
    Outcome run(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &variables = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KDM9_SIMULATOR", "1");
        environment.insert("KDM9_SIM_FLASH", QString::fromStdString(file("flash-%u.bin")));
        environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
        for (const auto &[name, value] : variables)
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_folder.path());
        QStringList list;
        for (const std::string &argument : arguments)
            list << QString::fromStdString(argument);
        process.start(QStringLiteral(KDM_KDMCTL_PROGRAM), list);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    std::string file(const std::string &name) const { return (fs::path(m_folder.path().toStdString()) / name).string(); }

    std::vector<char> bytes(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void write(const std::string &name, const std::string &content) const
    {
        fs::create_directories(fs::path(file(name)).parent_path());
        std::ofstream(file(name), std::ios::binary) << content;
    }

    // The OUT lines of unit `unit`'s trace.
    std::vector<std::string> sent(int unit = 0) const
    {
        std::ifstream in(file("trace-" + std::to_string(unit) + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("OUT"))
                lines.push_back(line);
        return lines;
    }

    // Unit `unit`'s output reports as the unit takes them: commands, and
    // the data of each write stream.
    kdm::test::FlashWire wire(int unit = 0) const
    {
        std::vector<kdm::sim::TraceEntry> trace;
        for (const std::string &line : sent(unit)) {
            std::istringstream fields(line.substr(3));
            kdm::sim::TraceEntry entry{true, {}};
            for (unsigned byte; fields >> std::hex >> byte;)
                entry.bytes.push_back(static_cast<std::uint8_t>(byte));
            trace.push_back(entry);
        }
        return kdm::test::splitWire(trace);
    }

    QTemporaryDir m_folder;
};

std::string pattern(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<char>((k * 13 + static_cast<std::size_t>(seed)) & 0xFF);
    return bytes;
}

TEST_F(Kdmctl, CommandsEndAsTheirUnitsAndFilesSay)
{
    const std::string command = pattern(40000, 1);
    write("cmd.bin", command);
    write("empty.bin", "");
    fs::copy(KDM_TEST_DATA_DIR "/update-example", file("pkg"), fs::copy_options::recursive);
    write("broken/update.v5b", "download,missing.bin,0\n");

    using Check = std::function<void(Kdmctl &)>;
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> variables;
        int status;
        std::string output; // a fragment of standard output or standard error
        Check check;
    };
    const Case cases[] = {
        {"version", {"--version"}, {}, 0, "kdmctl 0.1.0", {}},
        {"help lists the exit statuses", {"--help"}, {}, 0, "130  interrupted", {}},
        {"a command's help", {"update", "--help"}, {}, 0, "Usage: kdmctl update", {}},
        {"unknown command", {"frob"}, {}, 2, "unknown command frob", {}},
        {"unknown option", {"list", "--fast"}, {}, 2, "unknown option --fast", {}},
        {"a key without names", {"key"}, {}, 2, "at least one key name", {}},
        {"an unknown key sends nothing", {"key", "menu", "blink"}, {}, 2, "no key named blink",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"--all is for many units", {"key", "--all", "menu"}, {}, 2, "works on one unit", {}},
        {"keys by name, one exchange each", {"key", "menu", "ok"}, {}, 0, "",
         [](Kdmctl &t) {
             EXPECT_EQ(t.sent(), (std::vector<std::string>{"OUT 13 05 00 00 00 00 00 00", "OUT 13 18 00 00 00 00 00 00"}));
         }},
        {"list shows each unit", {"list"}, {{"KDM9_SIM_UNITS", "2"}}, 0, "sim:kdm9/1  17a7:0002", {}},
        {"list without a unit", {"list"}, {{"KDM9_SIM_IDENTITY", "046d:c31c"}}, 3, "no unit found", {}},
        {"list as JSON", {"list", "--json"}, {}, 0, "\"openable\": true", {}},
        {"list says why a unit cannot be opened", {"list"}, {{"KDM9_SIM_FAULT", "no-permission"}}, 4,
         "cannot be opened: Permission denied", {}},
        {"a unit that cannot be opened is explained", {"key", "menu"}, {{"KDM9_SIM_FAULT", "no-permission"}}, 4,
         "udevadm control --reload-rules", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"download writes the file at 0xE8000", {"download", "cmd.bin"}, {}, 0, "Chack sum=",
         [&command](Kdmctl &t) {
             const std::vector<char> flash = t.bytes("flash-0.bin");
             ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
             EXPECT_TRUE(std::equal(command.begin(), command.end(), flash.begin() + 0xE8000));
         }},
        {"an empty file is refused before anything is sent", {"download", "empty.bin"}, {}, 5, "refused",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a wrong sum is a failure on the unit", {"download", "cmd.bin"}, {{"KDM9_SIM_FAULT", "checksum-wrong"}}, 1,
         "Write error  rom=", {}},
        {"no unit at the path given", {"download", "--device", "sim:kdm9/7", "cmd.bin"}, {}, 3, "no unit at sim:kdm9/7",
         {}},
        {"update writes every image", {"update", "pkg/update.v5b"}, {}, 0, "アップデート\u3000正常終了",
         [](Kdmctl &t) {
             const std::vector<char> flash = t.bytes("flash-0.bin");
             ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
             EXPECT_EQ(static_cast<std::uint8_t>(flash[0x100000 + 1234]), (1234 * 7 + 5) & 0xFF);
             EXPECT_EQ(static_cast<std::uint8_t>(flash[0x1F1000 + 0x6F]), (0x6F * 13 + 3) & 0xFF);
             EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::MicrocontrollerWrite)), 0u)
                 << "nothing the user did not ask for";
         }},
        {"update sends the microcontroller write when asked", {"update", "--mcu-write", "pkg/update.v5b"}, {}, 0,
         "microcontroller write started",
         [](Kdmctl &t) { EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::MicrocontrollerWrite)), 1u); }},
        {"without a terminal or the flag the write is skipped", {"update", "pkg/update.v5b"}, {}, 0,
         "microcontroller write skipped", {}},
        {"a package with a missing image is refused whole", {"update", "broken/update.v5b"}, {}, 5,
         "nothing was sent", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a wrong sum ends the update at its first record", {"update", "pkg/update.v5b"},
         {{"KDM9_SIM_FAULT", "checksum-wrong"}}, 1, "書き込みエラーが発生しました。(",
         [](Kdmctl &t) {
             EXPECT_EQ(t.wire().count(kdm::code(kdm::Command::FlashChecksum)), 1u) << "no second record";
         }},
        {"capture saves a BMP", {"capture", "shot.bmp"}, {}, 0, "SIZE= 640dot",
         [](Kdmctl &t) { EXPECT_EQ(t.bytes("shot.bmp").size(), 54u + 640u * 480u * 3u); }},
        {"capture saves a PNG", {"capture", "shot.png"}, {{"KDM9_SIM_FRAME", "200x150"}}, 0, "",
         [](Kdmctl &t) {
             const QImage image(QString::fromStdString(t.file("shot.png")));
             EXPECT_EQ(image.size(), QSize(200, 150));
         }},
        {"capture writes BMP or PNG only", {"capture", "shot.jpg"}, {}, 2, "OUT.bmp or OUT.png", {}},
        {"capture needs FPGA selection B2", {"capture", "shot.bmp"}, {{"KDM9_SIM_FPGA", "1"}}, 1, "FPGA",
         [](Kdmctl &t) { EXPECT_FALSE(fs::exists(t.file("shot.bmp"))); }},
        {"capture without a picture", {"capture", "shot.bmp"}, {{"KDM9_SIM_FRAME", "0x0"}}, 1, "no input picture", {}},
        {"timing get", {"timing", "get"}, {}, 0, "h2pos 300", {}},
        {"timing get as JSON", {"timing", "get", "--json"}, {}, 0, "\"h2size\": 1344", {}},
        {"timing set writes one group and closes access", {"timing", "set", "h2pos", "301"}, {}, 0, "",
         [](Kdmctl &t) {
             const std::vector<std::string> sent = t.sent();
             ASSERT_GE(sent.size(), 3u);
             EXPECT_EQ(sent[sent.size() - 3], "OUT 11 00 42 12 2D 43 01 45");
             EXPECT_EQ(sent[sent.size() - 2], "OUT 12 00 42 12 2D 43 01 45");
             EXPECT_TRUE(sent.back().starts_with("OUT 0F 00"));
         }},
        {"timing set out of range", {"timing", "set", "hsw", "256"}, {}, 2, "from 0 to 255",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"timing load of a short file", {"timing", "load", "cmd.bin"}, {}, 0, "", {}},
        {"timing load of a missing file sends nothing", {"timing", "load", "nothing.bin"}, {}, 5, "refused",
         [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"image show", {"image", "show", "3"}, {}, 0, "",
         [](Kdmctl &t) { EXPECT_EQ(t.sent(), std::vector<std::string>{"OUT 17 C8 00 00 00 00 00 00"}); }},
        {"image rec", {"image", "rec", "2"}, {}, 0, "",
         [](Kdmctl &t) {
             EXPECT_EQ(t.sent(), (std::vector<std::string>{"OUT 17 A5 00 00 00 00 00 00", "OUT 17 C5 00 00 00 00 00 00",
                                                           "OUT 17 85 00 00 00 00 00 00"}));
         }},
        {"image slot out of range", {"image", "show", "5"}, {}, 2, "from 1 to 4", {}},
        // Another program holds the unit: its own exit status, the holder named, nothing sent.
        {"a held unit refuses keys", {"key", "menu"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6,
         "sim:kdm9/0 is busy: another program (process 4242)", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses an update", {"update", "--json", "pkg/update.v5b"}, {{"KDM9_SIM_FAULT", "held-by:4242"}},
         6, "\"heldBy\": 4242", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses a download", {"download", "cmd.bin"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6,
         "is busy", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses timing", {"timing", "set", "h2pos", "301"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6,
         "is busy", [](Kdmctl &t) { EXPECT_TRUE(t.sent().empty()); }},
        {"a held unit refuses a capture", {"capture", "shot.bmp"}, {{"KDM9_SIM_FAULT", "held-by:4242"}}, 6, "is busy",
         [](Kdmctl &t) { EXPECT_FALSE(fs::exists(t.file("shot.bmp"))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"flash-0.bin", "trace-0.log", "shot.bmp", "shot.png"})
            fs::remove(file(name));
        const Outcome result = run(c.arguments, c.variables);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE((result.out + result.err).find(c.output), std::string::npos) << result.out << result.err;
        if (c.check)
            c.check(*this);
    }
}

// The same package through kdmupdate's window and through kdmctl: the same
// commands from the first erase to the last verdict.
TEST_F(Kdmctl, UpdateSendsWhatTheWindowSends)
{
    const fs::path package = fs::path(KDM_TEST_DATA_DIR) / "update-example/update.v5b";
    kdm::test::UpdateFixture fixture;
    fixture.dialogs.answers = {QString::fromStdString(package.string())};
    {
        kdmupdate::Form1 form(fixture.program);
        form.findChild<QAbstractButton *>("Command21")->click();
    }
    std::vector<std::string> window;
    for (const kdm::sim::TraceEntry &entry : fixture.transport.trace())
        if (entry.out)
            window.push_back(kdm::sim::traceLine(entry));

    const Outcome result = run({"update", package.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> command = sent();

    // From the first erase on: the window's presence check and kdmctl's are the same too.
    auto firstErase = [](const std::vector<std::string> &lines) -> std::vector<std::string>::const_iterator {
        return std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.starts_with("OUT 04") || line.starts_with("OUT 05");
        });
    };
    const std::vector<std::string> fromWindow(firstErase(window), window.cend());
    const std::vector<std::string> fromCommand(firstErase(command), command.cend());
    ASSERT_GT(fromWindow.size(), 4000u);
    EXPECT_TRUE(fromWindow == fromCommand) << fromWindow.size() << " reports from the window, " << fromCommand.size()
                                           << " from kdmctl";
}

// kdmctl's BMP is byte for byte the one kdmtool's capture window saves.
TEST_F(Kdmctl, CaptureBitmapIsTheWindowsBitmap)
{
    kdm::test::ToolFixture fixture;
    fixture.unit().setInputFrame({641, 120});
    fixture.dialogs.documents = m_folder.path();
    fixture.dialogs.answers = {QString::fromStdString(file("window.bmp"))};
    {
        kdmtool::Form5 window(fixture.program.services, fixture.program.capture);
        window.findChild<QAbstractButton *>("Command2")->click();
        window.findChild<QAbstractButton *>("Command4")->click();
    }
    const Outcome result = run({"capture", "shot.bmp"}, {{"KDM9_SIM_FRAME", "641x120"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<char> fromWindow = bytes("window.bmp");
    ASSERT_EQ(fromWindow.size(), 54u + 644u * 120u * 3u);
    EXPECT_EQ(bytes("shot.bmp"), fromWindow);
}

// Four units at a real unit's speed, updated at once: each ends with every
// image of the package in its own flash.
TEST_F(Kdmctl, FourPacedUnitsAreUpdatedInParallel)
{
    write("pkg/loader.hex", [] {
        std::string text = ":020000040000FA\n";
        char line[64];
        for (unsigned address = 0; address < 0x400; address += 16) {
            std::snprintf(line, sizeof line, ":10%04X00", address);
            text += line;
            for (unsigned k = address; k < address + 16; ++k) {
                std::snprintf(line, sizeof line, "%02X", (k * 5 + 1) & 0xFF);
                text += line;
            }
            text += "00\n";
        }
        return text;
    }());
    write("pkg/update.v5b", "download_hex_short,loader.hex,0\n");
    const Outcome result = run({"update", "--all", "--json", "pkg/update.v5b"},
                           {{"KDM9_SIM_UNITS", "4"}, {"KDM9_SIM_PACED", "1"}});
    ASSERT_EQ(result.status, 0) << result.err;
    for (int unit = 0; unit < 4; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_NE(result.out.find("\"device\": \"sim:kdm9/" + std::to_string(unit) + "\""), std::string::npos);
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        for (unsigned k : {0u, 0x1FFu, 0x3FFu})
            EXPECT_EQ(static_cast<std::uint8_t>(flash[0x1F1000 + k]), (k * 5 + 1) & 0xFF) << k;
    }
}

// One unit failing does not stop the others; the summary lists each.
TEST_F(Kdmctl, OneUnitFailingLeavesTheOthersToFinish)
{
    write("cmd.bin", pattern(4000, 2));
    const Outcome result = run({"download", "--all", "--json", "cmd.bin"},
                               {{"KDM9_SIM_UNITS", "3"}, {"KDM9_SIM_FAULT", "checksum-wrong@1"}});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.out.find("\"exitCode\": 1"), std::string::npos) << result.out;
    for (int unit : {0, 2}) {
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        EXPECT_EQ(static_cast<std::uint8_t>(flash[0xE8000 + 3999]), (3999 * 13 + 2) & 0xFF) << unit;
    }
    EXPECT_NE(result.err.find("sim:kdm9/1: Write error"), std::string::npos) << result.err;
}

// An interrupt during a record lets that record finish and verify, runs no
// further record, says so, and ends with its own status.
TEST_F(Kdmctl, InterruptStopsBetweenRecordsNeverInsideAStream)
{
    write("pkg/first.bin", pattern(16000, 3));
    write("pkg/second.bin", pattern(8000, 4));
    write("pkg/update.v5b", "download,first.bin,&h10000\ndownload,second.bin,&h20000\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KDM9_SIMULATOR", "1");
    environment.insert("KDM9_SIM_PACED", "1"); // two seconds for the first record
    environment.insert("KDM9_SIM_FLASH", QString::fromStdString(file("flash-%u.bin")));
    environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KDM_KDMCTL_PROGRAM), {"update", QString::fromStdString(file("pkg/update.v5b"))});
    ASSERT_TRUE(process.waitForStarted());
    // Once the first record streams, as a user's Ctrl-C would come.
    for (int wait = 0; wait < 400 && wire().dataReports < 100; ++wait)
        QThread::msleep(10);
    ASSERT_GE(wire().dataReports, 100u);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));

    EXPECT_EQ(process.exitCode(), 130);
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("never inside a flash stream"), std::string::npos) << err;
    const kdm::test::FlashWire sent = wire();
    EXPECT_EQ(sent.dataReports, 2000u) << "the first image whole, the second never begun";
    EXPECT_EQ(sent.count(kdm::code(kdm::Command::FlashChecksum)), 1u);
    const std::vector<char> flash = bytes("flash-0.bin");
    ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
    const std::string first = pattern(16000, 3);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), flash.begin() + 0x10000));
    EXPECT_EQ(static_cast<std::uint8_t>(flash[0x20000]), 0xFF);
}

// While a flash write runs the machine is kept awake by a logind "sleep"
// inhibitor, released after the verdict; without a system bus the write
// goes on all the same. logind is a mock on a private bus here.
TEST_F(Kdmctl, FlashWritesHoldASleepInhibitor)
{
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
        GTEST_SKIP() << "no dbus-daemon (Debian package dbus)";
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcess logind;
    QProcessEnvironment mockEnvironment = QProcessEnvironment::systemEnvironment();
    mockEnvironment.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
    logind.setProcessEnvironment(mockEnvironment);
    // The system's Python, which has the Debian package's module.
    const QString python = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    logind.start(python, {"-m", "dbusmock", "--template", "logind", "--system"});
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("kdmctl-test"));
    ASSERT_TRUE(connection.isConnected());
    for (int wait = 0; wait < 100 && !connection.interface()->isServiceRegistered("org.freedesktop.login1"); ++wait) {
        if (logind.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    if (!connection.interface()->isServiceRegistered("org.freedesktop.login1")) {
        bus.kill();
        GTEST_SKIP() << "no logind mock (Debian package python3-dbusmock)";
    }
    auto inhibitors = [&connection] {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "ListInhibitors");
        const QDBusMessage reply = connection.call(call);
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        QStringList found;
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint user = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> user >> pid;
            list.endStructure();
            found << what + "|" + who + "|" + why + "|" + mode;
        }
        list.endArray();
        return found;
    };

    write("cmd.bin", pattern(16000, 5));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KDM9_SIMULATOR", "1");
    environment.insert("KDM9_SIM_PACED", "1"); // two seconds of stream
    environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
    QProcess kdmctl;
    kdmctl.setProcessEnvironment(environment);
    kdmctl.setWorkingDirectory(m_folder.path());
    kdmctl.start(QStringLiteral(KDM_KDMCTL_PROGRAM), {"download", "cmd.bin"});
    for (int wait = 0; wait < 400 && wire().dataReports < 100; ++wait)
        QThread::msleep(10);
    EXPECT_EQ(inhibitors(), QStringList{"sleep|kdmctl|writing the KDM-9's flash|block"});
    ASSERT_TRUE(kdmctl.waitForFinished(60000));
    EXPECT_EQ(kdmctl.exitCode(), 0);
    QStringList after = inhibitors();
    for (int wait = 0; wait < 100 && !after.isEmpty(); ++wait) {
        QThread::msleep(20);
        after = inhibitors();
    }
    EXPECT_TRUE(after.isEmpty()) << after.join(", ").toStdString();

    // No system bus: the flash is written all the same.
    const Outcome without = run({"download", "cmd.bin"}, {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(without.status, 0) << without.err;

    logind.kill();
    logind.waitForFinished();
    bus.kill();
    bus.waitForFinished();
}

// The manual page and the bash completion say what --help says: every
// command, every option and every exit status, and nothing else.
TEST_F(Kdmctl, ManualPageAndCompletionAgreeWithTheHelp)
{
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    auto read = [](const char *path) {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::string manual = read(KDM_PACKAGING_DIR "/man/kdmctl.1");
    const std::string completion = read(KDM_PACKAGING_DIR "/completion/kdmctl");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());

    // Every run of the characters `alphabet` right after `start` in `text`.
    auto words = [](const std::string &text, std::string_view start, std::string_view alphabet) {
        std::set<std::string> found;
        for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            const std::size_t from = at + start.size();
            const std::size_t to = text.find_first_not_of(alphabet, from);
            if (to != from)
                found.insert(text.substr(from, to - from));
        }
        return found;
    };
    constexpr std::string_view OptionLetters = "abcdefghijklmnopqrstuvwxyz-";
    // Options: "--name" in the help and the completion, "\\-\\-name" in the page.
    const std::set<std::string> helpOptions = words(help.out, "--", OptionLetters);
    std::string unescaped = manual;
    for (std::size_t at = unescaped.find("\\-"); at != std::string::npos; at = unescaped.find("\\-", at))
        unescaped.erase(at, 1);
    EXPECT_EQ(words(unescaped, "--", OptionLetters), helpOptions);
    EXPECT_EQ(words(completion, "--", OptionLetters), helpOptions);

    // Commands: "  kdmctl NAME" in the help.
    const std::set<std::string> commands = words(help.out, "\n  kdmctl ", "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(commands.size(), 7u);
    for (const std::string &command : commands) {
        EXPECT_NE(manual.find(".B " + command + "\n"), std::string::npos) << command;
        EXPECT_NE(completion.find(command), std::string::npos) << command;
    }

    // Exit statuses: "  N    meaning" in the help's last table, ".B N" and the meaning in the page.
    const std::size_t table = help.out.find("Exit status:\n");
    ASSERT_NE(table, std::string::npos);
    std::istringstream lines(help.out.substr(table + 13));
    int statuses = 0;
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
        std::istringstream fields(line);
        std::string number;
        fields >> number;
        std::string meaning;
        std::getline(fields >> std::ws, meaning);
        EXPECT_NE(manual.find(".B " + number + "\n" + meaning + "\n"), std::string::npos) << line;
        ++statuses;
    }
    EXPECT_EQ(statuses, static_cast<int>(kdmctl::ExitCodeTexts.size()));
}

} // namespace

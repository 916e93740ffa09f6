#include "devicelink/DeviceLink.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kdm::sim {
namespace {

namespace fs = std::filesystem;

SimSettings settingsFrom(const std::map<std::string, std::string> &variables)
{
    return settingsFromEnvironment([&](const char *name) -> const char * {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

class TemporaryFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The system's temporary folder is shared: a number from the folder
        // the test runs in keeps another build's run of the same test out of
        // it, and a death test's child on Windows, started again in the same
        // folder, finds its parent's.
        m_folder = fs::temp_directory_path() /
                   ("kdm9-sim-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                    std::to_string(std::hash<std::string>{}(fs::current_path().string())));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

// A path as the settings take it: UTF-8.
std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::vector<char> contents(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SimSettings, FrameSizesAndIdentitiesAreParsedStrictly)
{
    EXPECT_EQ(parseFrameSize("640x480"), (FrameSize{640, 480}));
    EXPECT_EQ(parseFrameSize("1984X1299"), (FrameSize{1984, 1299}));
    EXPECT_EQ(parseFrameSize("0x0"), (FrameSize{0, 0}));
    for (const char *bad : {"", "640", "640x", "x480", "640x480x2", "-1x480", "640 x 480", "70000x10", "axb"})
        EXPECT_FALSE(parseFrameSize(bad)) << bad;

    EXPECT_EQ(parseIdentity("17a7:0002"), Kdm9Identity);
    EXPECT_EQ(parseIdentity("04D8:0001"), Kdm9LoaderIdentity);
    for (const char *bad : {"", "17a7", "17a7:", ":0002", "17a7-0002", "1ffff:0002", "17a7:00g2"})
        EXPECT_FALSE(parseIdentity(bad)) << bad;
}

TEST(SimSettings, GoodValuesAreTaken)
{
    const SimSettings good = settingsFrom({{"KDM9_SIM_FRAME", "1984x1299"},
                                           {"KDM9_SIM_FPGA", "1"},
                                           {"KDM9_SIM_IDENTITY", "04d8:0001"},
                                           {"KDM9_SIM_TRACE", "t.log"},
                                           {"KDM9_SIM_PACED", "1"},
                                           {"KDM9_SIM_UNITS", "3"},
                                           {"KDM9_SIM_FAULT", "checksum-wrong@2,drop:5"}});
    EXPECT_EQ(good.frame, (FrameSize{1984, 1299}));
    EXPECT_EQ(good.fpgaSelection, 1);
    EXPECT_EQ(good.options.identity, Kdm9LoaderIdentity);
    EXPECT_EQ(good.traceFile, "t.log");
    EXPECT_EQ(good.options.reportInterval, std::chrono::milliseconds{1});
    EXPECT_EQ(good.units, 3);
    EXPECT_EQ(good.faults.size(), 2u);
    EXPECT_TRUE(good.errors.empty());
    EXPECT_TRUE(good.warnings.empty());
}

// A value that cannot be read is an error naming the variable, the value
// and what it accepts; never a default, never a fault list with an entry
// dropped, never one unit instead of the count asked for.
TEST(SimSettings, MalformedValuesAreErrorsNamingTheSettingAndWhatItAccepts)
{
    struct Case {
        std::map<std::string, std::string> variables;
        std::string error; // a fragment of the one error
    };
    const std::string faultsTaken = "KDM9_SIM_FAULT must be a comma-separated list of drop:K, vanish:K, garbage:K, "
                                    "checksum-never-ready, checksum-wrong, no-permission and held-by:PID[:K]";
    const Case cases[] = {
        {{{"KDM9_SIM_FAULT", "checksum-wrong,,drop:5"}}, "KDM9_SIM_FAULT=\"checksum-wrong,,drop:5\": " + faultsTaken},
        {{{"KDM9_SIM_FAULT", "checksum-wrong,,drop:5"}}, "; \"\" is none of them"},
        {{{"KDM9_SIM_FAULT", "vanish:1@99"}}, "\"vanish:1@99\" is none of them"},
        {{{"KDM9_SIM_FAULT", "drop"}}, "KDM9_SIM_FAULT=\"drop\": "},
        {{{"KDM9_SIM_FAULT", "melt:3"}}, "(N from 0 to 31)"},
        // A fault for a unit there is not would never happen.
        {{{"KDM9_SIM_FAULT", "drop:5@2"}, {"KDM9_SIM_UNITS", "2"}},
         "KDM9_SIM_FAULT names unit 2, but KDM9_SIM_UNITS=2 makes units 0 to 1"},
        {{{"KDM9_SIM_FAULT", "vanish:1@1"}}, "KDM9_SIM_FAULT names unit 1, but KDM9_SIM_UNITS=1 makes units 0 to 0"},
        {{{"KDM9_SIM_UNITS", "0"}}, "KDM9_SIM_UNITS=\"0\": KDM9_SIM_UNITS must be a number from 1 to 32"},
        {{{"KDM9_SIM_UNITS", "33"}}, "KDM9_SIM_UNITS=\"33\": KDM9_SIM_UNITS must be a number from 1 to 32"},
        {{{"KDM9_SIM_UNITS", "abc"}}, "KDM9_SIM_UNITS=\"abc\": KDM9_SIM_UNITS must be a number from 1 to 32"},
        {{{"KDM9_SIM_UNITS", "4"}, {"KDM9_SIM_HOTPLUG", "plug.txt"}}, "KDM9_SIM_UNITS and KDM9_SIM_HOTPLUG exclude each other"},
        {{{"KDM9_SIM_FRAME", "big"}}, "KDM9_SIM_FRAME=\"big\": KDM9_SIM_FRAME must be WIDTHxHEIGHT"},
        {{{"KDM9_SIM_FPGA", "300"}}, "KDM9_SIM_FPGA=\"300\": KDM9_SIM_FPGA must be a number from 0 to 255"},
        {{{"KDM9_SIM_IDENTITY", "kdm9"}}, "KDM9_SIM_IDENTITY=\"kdm9\": KDM9_SIM_IDENTITY must be VVVV:PPPP"},
        {{{"KDM9_SIM_PACED", "on"}}, "KDM9_SIM_PACED=\"on\": KDM9_SIM_PACED must be 0 or 1"},
    };
    for (const Case &c : cases) {
        std::string row;
        for (const auto &[name, value] : c.variables)
            row += name + "=" + value + " ";
        const SimSettings settings = settingsFrom(c.variables);
        ASSERT_EQ(settings.errors.size(), 1u) << row;
        EXPECT_NE(settings.errors[0].find(c.error), std::string::npos) << row << "\n" << settings.errors[0];
    }
    // Every value that cannot be read is told, not only the first.
    EXPECT_EQ(settingsFrom({{"KDM9_SIM_FAULT", "drop"}, {"KDM9_SIM_UNITS", "0"}, {"KDM9_SIM_PACED", "2"}}).errors.size(),
              3u);
    // A station's hub: up to 32 units, each of which a fault may name.
    const SimSettings hub = settingsFrom({{"KDM9_SIM_UNITS", "32"}, {"KDM9_SIM_FAULT", "drop:1@31"}});
    EXPECT_EQ(hub.units, 32);
    EXPECT_TRUE(hub.errors.empty()) << hub.errors[0];
    // With hotplug every unit can come.
    EXPECT_TRUE(settingsFrom({{"KDM9_SIM_HOTPLUG", "plug.txt"}, {"KDM9_SIM_FAULT", "drop:1@31"}}).errors.empty());
}

// A value of KDM9_SIMULATOR that is neither 1 nor 0 never falls back to the
// system's units: a harness that meant the simulator must not flash real ones.
TEST(SimSettings, OnlyOneOrZeroChoosesTheUnits)
{
    for (const char *taken : {static_cast<const char *>(nullptr), "", "0", "1"})
        EXPECT_FALSE(simulatorChoiceError(taken)) << (taken ? taken : "unset");
    for (const char *refused : {"yes", "true", " 1", "1 ", "2", "01"}) {
        const std::optional<std::string> error = simulatorChoiceError(refused);
        ASSERT_TRUE(error) << refused;
        EXPECT_EQ(*error, "KDM9_SIMULATOR=\"" + std::string(refused) +
                              "\": KDM9_SIMULATOR must be 1 (simulated units) or 0 (the system's units)");
    }
}

TEST(SimSettings, FaultsAreParsedStrictly)
{
    using Kind = SimFault::Kind;
    struct Case {
        const char *text;
        std::optional<std::vector<SimFault>> faults;
    };
    const Case cases[] = {
        {"drop:12", std::vector<SimFault>{{Kind::Drop, 12, {}}}},
        {"vanish:40@1", std::vector<SimFault>{{Kind::Vanish, 40, 1}}},
        {"garbage:3,checksum-wrong@2",
         std::vector<SimFault>{{Kind::Garbage, 3, {}}, {Kind::ChecksumWrong, 0, 2}}},
        {"checksum-never-ready", std::vector<SimFault>{{Kind::ChecksumNeverReady, 0, {}}}},
        {"held-by:4242@3", std::vector<SimFault>{{Kind::HeldBy, 4242, 3}}},
        {"held-by:4242:50", std::vector<SimFault>{{Kind::HeldBy, 4242, {}, 50}}}, // from report 50 on
        {"held-by:4242:50@1", std::vector<SimFault>{{Kind::HeldBy, 4242, 1, 50}}},
        {"held-by:4242:0", std::nullopt},
        {"held-by:4242:", std::nullopt},
        {"drop:3:5", std::nullopt}, // only a hold begins later
        {"held-by", std::nullopt}, // a process is needed
        {"", std::nullopt},
        {"drop", std::nullopt},       // a report is needed
        {"drop:0", std::nullopt},     // reports count from 1
        {"drop:x", std::nullopt},
        {"checksum-wrong:3", std::nullopt},
        {"melt:3", std::nullopt},
        {"drop:3@31", std::vector<SimFault>{{Kind::Drop, 3, 31}}},
        {"drop:3@32", std::nullopt},  // no such unit
        {"drop:3,", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseFaults(c.text), c.faults) << c.text;
    std::string unreadable;
    EXPECT_FALSE(parseFaults("drop:3,melt:4@1,checksum-wrong", &unreadable));
    EXPECT_EQ(unreadable, "melt:4@1");
}

TEST(SimSettings, EachUnitHasItsOwnFiles)
{
    EXPECT_EQ(unitFileName("flash-%u.bin", 3, 4), "flash-3.bin");
    EXPECT_EQ(unitFileName("/tmp/%u/t-%u.log", 1, 2), "/tmp/1/t-1.log");
    EXPECT_EQ(unitFileName("flash.bin", 0, 1), "flash.bin"); // one unit: the name as given
    EXPECT_EQ(unitFileName("dir/flash.bin", 2, 3), "dir/flash-2.bin");
    EXPECT_EQ(unitFileName("", 2, 3), "");
    EXPECT_EQ(unitPath(2), "sim:kdm9/2");
}

TEST(SimSettings, PacedUnitMovesOneReportPerFrame)
{
    using std::chrono::microseconds;
    struct Case {
        std::optional<std::string> paced; // nullopt: variable unset
        microseconds reportInterval;
        bool warned;
    };
    const Case cases[] = {
        {std::nullopt, microseconds{0}, false},
        {"1", microseconds{1000}, false},
        {"0", microseconds{0}, false},
        {"", microseconds{0}, true},
        {"2", microseconds{0}, true},
        {"yes", microseconds{0}, true},
        {" 1", microseconds{0}, true},
        {"1ms", microseconds{0}, true},
    };
    for (const Case &c : cases) {
        std::map<std::string, std::string> variables;
        if (c.paced)
            variables["KDM9_SIM_PACED"] = *c.paced;
        const SimSettings settings = settingsFrom(variables);
        const std::string row = c.paced ? "KDM9_SIM_PACED=\"" + *c.paced + "\"" : "unset";
        EXPECT_EQ(settings.options.reportInterval, c.reportInterval) << row;
        if (c.warned) {
            ASSERT_EQ(settings.errors.size(), 1u) << row;
            EXPECT_TRUE(settings.errors[0].ends_with("KDM9_SIM_PACED must be 0 or 1")) << row;
        } else {
            EXPECT_TRUE(settings.errors.empty()) << row;
        }
    }
}

using SimulatorFiles = TemporaryFolder;

TEST_F(SimulatorFiles, FlashFileIsCreatedErasedAndKeepsWhatWasWritten)
{
    SimSettings settings;
    settings.options.realTimeouts = false;
    const fs::path flash = m_folder / "flash.bin";
    settings.flashFile = utf8(flash);
    {
        Simulator simulator(settings);
        ASSERT_TRUE(fs::exists(flash));
        EXPECT_EQ(fs::file_size(flash), SimulatedUnit::FlashSize);
        simulator.unit(0).unit().flash()[0xE8000] = 0x12;
    }
    const std::vector<char> saved = contents(flash);
    ASSERT_EQ(saved.size(), SimulatedUnit::FlashSize);
    EXPECT_EQ(static_cast<std::uint8_t>(saved[0xE8000]), 0x12);
    EXPECT_EQ(static_cast<std::uint8_t>(saved[0xE8001]), 0xFF);
    EXPECT_FALSE(fs::exists(fs::path(flash) += ".tmp"));

    Simulator again(settings);
    EXPECT_EQ(again.unit(0).unit().flash()[0xE8000], 0x12);
}

// The flash file holds every erase and write as it happens, as a real part
// does: a program killed after a verified download has left it in the file.
#ifndef _WIN32
TEST_F(SimulatorFiles, FlashFileHoldsWhatWasWrittenEvenWhenTheProgramIsKilled)
{
    SimSettings settings;
    settings.options.realTimeouts = false;
    settings.flashFile = (m_folder / "flash.bin").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Simulator simulator(settings);
        simulator.unit(0).unit().flash()[0x10000] = 0x5A;
        ::kill(::getpid(), SIGKILL); // no destructor, no saving at the end
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<char> kept = contents(settings.flashFile);
    ASSERT_EQ(kept.size(), SimulatedUnit::FlashSize);
    EXPECT_EQ(static_cast<std::uint8_t>(kept[0x10000]), 0x5A);
    EXPECT_EQ(static_cast<std::uint8_t>(kept[0x10001]), 0xFF);
}
#else
// Windows has no fork: the program killed is this test program started again
// for this one test (GoogleTest's death tests do that there), and it ends
// itself with TerminateProcess, which runs no destructor either.
TEST_F(SimulatorFiles, FlashFileHoldsWhatWasWrittenEvenWhenTheProgramIsKilled)
{
    constexpr UINT Killed = 9;
    SimSettings settings;
    settings.options.realTimeouts = false;
    settings.flashFile = utf8(m_folder / "flash.bin");
    EXPECT_EXIT(
        {
            Simulator simulator(settings);
            simulator.unit(0).unit().flash()[0x10000] = 0x5A;
            ::TerminateProcess(::GetCurrentProcess(), Killed); // no destructor, no saving at the end
        },
        testing::ExitedWithCode(Killed), "");
    const std::vector<char> kept = contents(m_folder / "flash.bin");
    ASSERT_EQ(kept.size(), SimulatedUnit::FlashSize);
    EXPECT_EQ(static_cast<std::uint8_t>(kept[0x10000]), 0x5A);
    EXPECT_EQ(static_cast<std::uint8_t>(kept[0x10001]), 0xFF);
}
#endif

// An empty file is no one's data: it becomes the unit's flash, erased.
TEST_F(SimulatorFiles, EmptyFileBecomesAnErasedFlash)
{
    const fs::path flash = m_folder / "flash.bin";
    std::ofstream{flash, std::ios::binary};
    ASSERT_EQ(fs::file_size(flash), 0u);
    SimSettings settings;
    settings.options.realTimeouts = false;
    settings.flashFile = utf8(flash);
    {
        Simulator simulator(settings);
        EXPECT_TRUE(simulator.warnings().empty());
        simulator.unit(0).unit().flash()[0x40] = 0x24;
    }
    const std::vector<char> saved = contents(flash);
    ASSERT_EQ(saved.size(), SimulatedUnit::FlashSize);
    EXPECT_EQ(static_cast<std::uint8_t>(saved[0x40]), 0x24);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\xFF'), static_cast<std::ptrdiff_t>(SimulatedUnit::FlashSize - 1));
}

// A file of any other size is somebody else's, shorter or longer than the
// flash: neither read nor written, whatever the unit does.
TEST_F(SimulatorFiles, FileThatIsNoFlashImageIsLeftUntouched)
{
    struct Case {
        const char *what;
        std::string content;
    };
    const Case cases[] = {
        {"somebody's notes", "somebody's notes"},
        {"a byte short of the flash", std::string(SimulatedUnit::FlashSize - 1, 'a')},
        {"a byte more than the flash", std::string(SimulatedUnit::FlashSize + 1, 'b')},
    };
    for (const Case &c : cases) {
        const fs::path path = m_folder / "other.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        SimSettings settings;
        settings.flashFile = utf8(path);
        {
            Simulator simulator(settings);
            ASSERT_EQ(simulator.warnings().size(), 1u) << c.what;
            EXPECT_NE(simulator.warnings()[0].find("is not a 2097152-byte image"), std::string::npos)
                << simulator.warnings()[0];
            EXPECT_EQ(simulator.unit(0).unit().flash()[1], 0xFF) << c.what; // not read
            simulator.unit(0).unit().flash()[0] = 0;
        }
        const std::vector<char> after = contents(path);
        EXPECT_TRUE(std::string(after.begin(), after.end()) == c.content) << c.what;
    }
}

// Programs that use one flash file share its unit: each handle asks the lock
// on the file, named alike however the setting spells it, and another
// program's hold refuses this one's exchanges with that program named. No
// flash file, no lock: the unit is the program's own.
TEST_F(SimulatorFiles, AUnitWhoseFlashFileIsSharedIsHeldThroughALockOnIt)
{
    struct Lock final : InterfaceLock {
        std::optional<OtherProcess> holder;
        std::optional<OtherProcess> hold(std::chrono::milliseconds) override { return holder; }
        std::optional<OtherProcess> beginExchange() override { return holder; }
        void release() override {}
    };
    std::vector<std::string> locked;
    std::optional<OtherProcess> holder;
    SimSettings settings;
    settings.options.realTimeouts = false;
    settings.lockFile = [&](const std::string &file) {
        locked.push_back(file);
        auto lock = std::make_unique<Lock>();
        lock->holder = holder;
        return lock;
    };
    fs::create_directories(m_folder / "sub");
    for (const fs::path &spelled : {m_folder / "flash.bin", m_folder / "sub" / ".." / "flash.bin"}) {
        settings.flashFile = utf8(spelled);
        Simulator simulator(settings);
        DeviceLink link(simulator.transport(), KdmtoolIdentities);
        holder = OtherProcess{77};
        link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(link.heldElsewhere(), OtherProcess{77}) << spelled;
        holder.reset();
    }
    ASSERT_EQ(locked.size(), 4u); // two handles each: the write handle's lock answers
    for (const std::string &file : locked)
        EXPECT_EQ(fs::path(file), fs::canonical(m_folder / "flash.bin"));

    locked.clear();
    settings.flashFile.clear();
    Simulator alone(settings);
    DeviceLink link(alone.transport(), KdmtoolIdentities);
    link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_TRUE(link.replyArrived());
    EXPECT_TRUE(locked.empty());
}

TEST_F(SimulatorFiles, TraceFileGetsOneLinePerReport)
{
    SimSettings settings;
    settings.options.realTimeouts = false;
    const fs::path traceFile = m_folder / "trace.log";
    settings.traceFile = utf8(traceFile);
    std::ofstream(traceFile, std::ios::binary) << "earlier run\n";
    {
        Simulator simulator(settings);
        DeviceLink link(simulator.transport(), KdmtoolIdentities);
        link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
        link.ReceiveInputReport();
    }
    // Read as bytes: every line ends in a bare newline, on every system.
    std::ifstream trace(traceFile, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier run"); // appended, never replaced
    // Each program's reports begin after a line of its own.
    EXPECT_TRUE(lines[1].starts_with("# ") && lines[1].find("a program starts, process ") != std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], "OUT 02 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[3].substr(0, 15), "IN 4B 44 4D 39 ");
    EXPECT_EQ(lines[3].size(), std::string("IN").size() + 64 * 3);
}

// The trace can be followed while the program runs, and a killed program has
// left every report it exchanged: each line is in the file once its report has
// crossed the wire (an answer crosses as the unit sends it).
TEST_F(SimulatorFiles, TraceLinesReachTheFileWhileTheSimulatorRuns)
{
    SimSettings settings;
    settings.options.realTimeouts = false;
    const fs::path traceFile = m_folder / "trace.log";
    settings.traceFile = utf8(traceFile);
    Simulator simulator(settings);
    DeviceLink link(simulator.transport(), KdmtoolIdentities);

    const std::string outLine = "OUT 02 00 00 00 00 00 00 00\n";
    const std::size_t inLineSize = std::string("IN").size() + 64 * 3 + std::string("\n").size();
    const std::vector<char> started = contents(traceFile);
    const std::size_t startLine = std::string(started.begin(), started.end()).find('\n') + 1;
    for (std::size_t exchanged = 1; exchanged <= 2; ++exchanged) {
        link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
        link.ReceiveInputReport();
        const std::vector<char> written = contents(traceFile);
        const std::string text(written.begin(), written.end());
        ASSERT_EQ(text.size(), startLine + exchanged * (outLine.size() + inLineSize)) << text;
        const std::string last = text.substr(text.size() - outLine.size() - inLineSize);
        EXPECT_TRUE(last.starts_with(outLine + "IN 4B 44 4D 39 ")) << last;
        EXPECT_TRUE(last.ends_with('\n')) << last;
    }
}

// A trace file that takes no more lines (here a device that is always full)
// ends the trace, never the program: the unit goes on answering.
TEST_F(SimulatorFiles, TraceFileThatRefusesWritesLeavesTheUnitAnswering)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    SimSettings settings;
    settings.options.realTimeouts = false;
    settings.traceFile = "/dev/full";
    Simulator simulator(settings);
    DeviceLink link(simulator.transport(), KdmtoolIdentities);
    for (int report = 0; report < 3; ++report) {
        link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
        link.ReceiveInputReport();
        EXPECT_TRUE(link.replyArrived()) << report;
        EXPECT_EQ(link.ReplyReport()[1], 0x4B) << report; // 'K' of "KDM9"
    }
}

} // namespace
} // namespace kdm::sim

namespace kdm::sim {
namespace {

// Several units: each listed by its path, each with its own flash and state,
// and a fault may be for one of them.
TEST_F(SimulatorFiles, SeveralUnitsKeepTheirOwnFlashAndFaults)
{
    SimSettings settings;
    settings.units = 3;
    settings.options.realTimeouts = false;
    settings.flashFile = utf8(m_folder / "flash-%u.bin");
    settings.faults = {{SimFault::Kind::Vanish, 1, 2}};
    {
        Simulator simulator(settings);
        ASSERT_EQ(simulator.unitCount(), 3);
        std::vector<std::string> paths;
        for (const InterfaceInfo &interface : simulator.transport().enumerate())
            paths.push_back(interface.path);
        EXPECT_EQ(paths, (std::vector<std::string>{"sim:kdm9/0", "sim:kdm9/1", "sim:kdm9/2"}));
        for (int index : {0, 1, 2})
            simulator.unit(index).unit().flash()[0x100] = static_cast<std::uint8_t>(0x10 + index);

        OpenResult second = simulator.transport().open("sim:kdm9/1");
        ASSERT_TRUE(second.handle);
        const std::vector<std::uint8_t> key{0, 19, 5, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(second.handle->write(key));
        EXPECT_EQ(simulator.unit(1).unit().keyLog(), std::vector<std::uint8_t>{5});
        EXPECT_TRUE(simulator.unit(0).unit().keyLog().empty());
        OpenResult third = simulator.transport().open("sim:kdm9/2");
        ASSERT_TRUE(third.handle);
        EXPECT_FALSE(third.handle->write(key)); // gone from its first report
        EXPECT_FALSE(simulator.transport().open("sim:kdm9/3").handle);
    }
    for (int index : {0, 1, 2})
        EXPECT_EQ(contents(m_folder / ("flash-" + std::to_string(index) + ".bin"))[0x100], 0x10 + index) << index;
}

// The settings' names are UTF-8 and reach the file system as they are, never
// read in the system's code page: names no ANSI code page holds (Japanese
// beside a check mark) are the files used, each unit's number put in.
TEST_F(SimulatorFiles, FilesAreTheOnesNamedWhateverTheirCharacters)
{
    const fs::path folder = m_folder / fs::path(u8"単位");
    fs::create_directories(folder);
    SimSettings settings;
    settings.units = 2;
    settings.options.realTimeouts = false;
    settings.flashFile = utf8(folder / fs::path(u8"フラッシュ.bin"));
    settings.traceFile = utf8(folder / fs::path(u8"記録 ✓.log"));
    {
        Simulator simulator(settings);
        EXPECT_TRUE(simulator.warnings().empty());
        simulator.unit(1).unit().flash()[0x20] = 0x42;
        OpenResult first = simulator.transport().open("sim:kdm9/0");
        ASSERT_TRUE(first.handle);
        EXPECT_TRUE(first.handle->write(std::vector<std::uint8_t>{0, 2, 0, 0, 0, 0, 0, 0, 0}));
    }
    std::vector<fs::path> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<fs::path> expected{fs::path(u8"フラッシュ-0.bin"), fs::path(u8"フラッシュ-1.bin"),
                                   fs::path(u8"記録 ✓-0.log"), fs::path(u8"記録 ✓-1.log")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(contents(folder / fs::path(u8"フラッシュ-1.bin")).at(0x20), 0x42);
    EXPECT_EQ(static_cast<std::uint8_t>(contents(folder / fs::path(u8"フラッシュ-0.bin")).at(0x20)), 0xFF);
    const std::vector<char> trace = contents(folder / fs::path(u8"記録 ✓-0.log"));
    EXPECT_NE(std::string(trace.begin(), trace.end()).find("\nOUT 02 00 00 00 00 00 00 00\n"), std::string::npos);
}

#ifdef _WIN32
// Windows keeps the environment in UTF-16: a name read from it keeps every
// character, where getenv would give it in the ANSI code page.
TEST(SimSettings, NamesFromTheEnvironmentKeepEveryCharacter)
{
    ASSERT_EQ(_wputenv(L"KDM9_SIM_FLASH=C:\\単位\\フラッシュ-%u.bin"), 0);
    const SimSettings settings = settingsFromEnvironment();
    _wputenv(L"KDM9_SIM_FLASH=");
    EXPECT_EQ(settings.flashFile, utf8(fs::path(u8"C:\\単位\\フラッシュ-%u.bin")));
}
#endif

} // namespace
} // namespace kdm::sim

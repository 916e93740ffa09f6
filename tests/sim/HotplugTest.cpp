// Simulated units that come and go: the lines of KDM9_SIM_HOTPLUG, a unit
// pulled out under an open handle, and a unit that keeps its state across plugs.
#include "sim/Simulator.h"
#include "support/FlashWire.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kdm::sim {
namespace {

namespace fs = std::filesystem;

using Report = std::vector<std::uint8_t>;

Report outputReport(const CommandBytes8 &bytes)
{
    Report report(1 + bytes.size()); // report ID 0
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    return report;
}

const Report PresenceQuery = outputReport({code(Command::PresenceQuery), 0, 0, 0, 0, 0, 0, 0});

// A write stream of `reports` data reports at `address`.
Report flashWrite(std::uint32_t address, std::uint32_t reports)
{
    return outputReport(test::rangeReport(code(Command::FlashWrite), address, reports * 8));
}

Report dataReport(std::uint8_t fill)
{
    return outputReport({fill, fill, fill, fill, fill, fill, fill, fill});
}

// Whether the unit answers a presence query on `handle` as a KDM-9.
bool answers(HidHandle &handle)
{
    std::vector<std::uint8_t> reply(65);
    return handle.write(PresenceQuery) && handle.read(reply, std::chrono::milliseconds{1000}) == 65 && reply[1] == 'K';
}

std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void append(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

std::vector<std::string> listed(Simulator &simulator)
{
    std::vector<std::string> paths;
    for (const InterfaceInfo &interface : simulator.transport().enumerate())
        paths.push_back(interface.path);
    return paths;
}

// What the simulator told its listeners, waited for without timing anything:
// the deadline only keeps a broken build from hanging.
class Heard {
public:
    explicit Heard(Simulator &simulator)
    {
        simulator.setPresenceListener([this](int index, bool plugged) {
            const std::lock_guard lock(m_mutex);
            m_presence.push_back((plugged ? "plug " : "unplug ") + std::to_string(index));
            m_changed.notify_all();
        });
        simulator.setWarningListener([this](const std::string &warning) {
            const std::lock_guard lock(m_mutex);
            m_warnings.push_back(warning);
            m_changed.notify_all();
        });
    }

    // The presence changes once there are `count` of them (or all by the deadline).
    std::vector<std::string> presence(std::size_t count) { return waitFor(m_presence, count); }
    std::vector<std::string> warnings(std::size_t count) { return waitFor(m_warnings, count); }

private:
    std::vector<std::string> waitFor(const std::vector<std::string> &heard, std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds{30}, [&] { return heard.size() >= count; });
        return heard;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_presence;
    std::vector<std::string> m_warnings;
};

TEST(SimHotplug, LinesAreReadStrictly)
{
    struct Case {
        const char *line;
        std::optional<HotplugLine> read;
    };
    const Case cases[] = {
        {"plug 0", HotplugLine{0, true}},
        {"unplug 31", HotplugLine{31, false}},
        {"  plug   7  ", HotplugLine{7, true}},
        {"\tunplug\t12\t", HotplugLine{12, false}},
        {"plug 3\r", HotplugLine{3, true}}, // a CRLF ending
        {"plug 03", HotplugLine{3, true}},
        {"plug 32", std::nullopt}, // no such unit
        {"plug -1", std::nullopt},
        {"plug +1", std::nullopt},
        {"plug", std::nullopt},
        {"plug 1 2", std::nullopt},
        {"plug 1x", std::nullopt},
        {"plug 1.0", std::nullopt},
        {"Plug 1", std::nullopt},
        {"plugged 1", std::nullopt},
        {"1 plug", std::nullopt},
        {"plug 99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {" \r", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseHotplugLine(c.line), c.read) << '"' << c.line << '"';
}

TEST(SimHotplug, HotplugFileTakesTheUnitsOverFromTheirCount)
{
    const auto settingsFrom = [](const char *hotplug, const char *units) {
        return settingsFromEnvironment([&](const char *name) -> const char * {
            if (std::string_view(name) == "KDM9_SIM_HOTPLUG")
                return hotplug;
            return std::string_view(name) == "KDM9_SIM_UNITS" ? units : nullptr;
        });
    };
    const SimSettings hotplug = settingsFrom("units.txt", nullptr);
    EXPECT_EQ(hotplug.hotplugFile, "units.txt");
    EXPECT_TRUE(hotplug.errors.empty());
    const SimSettings both = settingsFrom("units.txt", "4");
    ASSERT_EQ(both.errors.size(), 1u);
    EXPECT_EQ(both.errors[0], "KDM9_SIM_UNITS and KDM9_SIM_HOTPLUG exclude each other: the hotplug file's lines plug "
                              "in units 0 to 31");
    EXPECT_EQ(settingsFrom(nullptr, "4").units, 4);
}

// The handle of a unit pulled out fails as on a real unit, in the middle of a
// write stream too; plugged in again it is a new connection, and the stream
// it was taking is over: the next report is a command, not data.
TEST(SimHotplug, PulledOutUnitFailsItsHandleAndComesBackAsANewConnection)
{
    SimTransport::Options options;
    options.realTimeouts = false;
    SimTransport transport(options);
    std::vector<std::string> trace;
    transport.setTraceSink([&](std::string_view line) { trace.emplace_back(line); });
    OpenResult first = transport.open(SimTransport::DevicePath);
    ASSERT_TRUE(first.handle);
    ASSERT_TRUE(first.handle->write(flashWrite(0x3000, 4)));
    ASSERT_TRUE(first.handle->write(dataReport(0x11)));
    ASSERT_TRUE(first.handle->write(dataReport(0x22)));

    EXPECT_FALSE(transport.setPresent(true)); // in already
    EXPECT_TRUE(transport.setPresent(false));
    EXPECT_FALSE(transport.setPresent(false));
    std::vector<std::uint8_t> reply(65);
    EXPECT_FALSE(first.handle->write(dataReport(0x33)));
    EXPECT_LT(first.handle->read(reply, std::chrono::milliseconds{0}), 0);
    EXPECT_TRUE(transport.enumerate().empty());
    EXPECT_FALSE(transport.open(SimTransport::DevicePath).handle);

    EXPECT_TRUE(transport.setPresent(true));
    EXPECT_FALSE(first.handle->write(dataReport(0x33)));
    EXPECT_LT(first.handle->read(reply, std::chrono::milliseconds{0}), 0);
    EXPECT_EQ(transport.enumerate().size(), 1u);
    OpenResult second = transport.open(SimTransport::DevicePath);
    ASSERT_TRUE(second.handle);
    EXPECT_TRUE(answers(*second.handle));

    const std::span<const std::uint8_t> flash = transport.unit().flash();
    EXPECT_TRUE(std::all_of(flash.begin() + 0x3000, flash.begin() + 0x3008, [](std::uint8_t b) { return b == 0x11; }));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x3008, flash.begin() + 0x3010, [](std::uint8_t b) { return b == 0x22; }));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x3010, flash.begin() + 0x3020, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "# pulled out"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "# plugged in"), 1);
}

// A read that waits for a reply, as the link's does for a second, ends when
// the unit is pulled out: -1 at once, where a unit still there would give 0
// after the whole wait.
TEST(SimHotplug, ReadThatWaitsEndsWhenTheUnitIsPulledOut)
{
    SimTransport transport;
    OpenResult opened = transport.open(SimTransport::DevicePath);
    ASSERT_TRUE(opened.handle);
    int result = 0;
    std::thread reader([&] {
        std::vector<std::uint8_t> reply(65);
        result = opened.handle->read(reply, std::chrono::seconds{60});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds{50}); // most often the read waits by now; either way -1
    transport.setPresent(false);
    reader.join();
    EXPECT_LT(result, 0);
}

class SimHotplugFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The system's temporary folder is shared: a number of its own keeps
        // another run of the same test (another build's) out of it.
        m_folder = fs::temp_directory_path() /
                   ("kdm9-hotplug-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                    std::to_string(std::random_device{}()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    SimSettings settingsFor(const fs::path &hotplug) const
    {
        SimSettings settings;
        settings.options.realTimeouts = false;
        settings.hotplugFile = utf8(hotplug);
        settings.flashFile = utf8(m_folder / "flash-%u.bin");
        settings.traceFile = utf8(m_folder / "trace.log"); // "-N" is put in for each unit
        return settings;
    }

    fs::path m_folder;
};

// Lines appended to a regular file plug units in and out while the program
// runs; none is in at start, and lines that cannot be read are told and skipped.
TEST_F(SimHotplugFiles, LinesAppendedToAFilePlugUnitsInAndOut)
{
    const fs::path file = m_folder / "units.txt";
    append(file, "");
    Simulator simulator(settingsFor(file));
    EXPECT_TRUE(simulator.hotplug());
    EXPECT_EQ(simulator.unitCount(), 32);
    EXPECT_TRUE(listed(simulator).empty());
    EXPECT_FALSE(simulator.transport().open("sim:kdm9/0").handle);
    Heard heard(simulator);

    append(file, "plug 2\n");
    EXPECT_EQ(heard.presence(1), std::vector<std::string>{"plug 2"});
    EXPECT_EQ(listed(simulator), std::vector<std::string>{"sim:kdm9/2"});

    // A line written in two goes counts once it is whole; repeats change nothing.
    append(file, "plug 31\r\n\n   \nplug 2\nplu");
    append(file, "g 5\nunplug 2\nplug 32\nunplug 9\nplg 1\n" + std::string(1000, 'x') + "\nplug 0\n");
    EXPECT_EQ(heard.presence(5), (std::vector<std::string>{"plug 2", "plug 31", "plug 5", "unplug 2", "plug 0"}));
    EXPECT_EQ(listed(simulator), (std::vector<std::string>{"sim:kdm9/0", "sim:kdm9/5", "sim:kdm9/31"}));
    const std::vector<std::string> warnings = heard.warnings(3);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              "KDM9_SIM_HOTPLUG: \"plug 32\" is not \"plug N\" or \"unplug N\" with N from 0 to 31; ignored");
    EXPECT_NE(warnings[1].find("\"plg 1\""), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("\"" + std::string(80, 'x') + "...\""), std::string::npos) << warnings[2];
    EXPECT_TRUE(simulator.warnings().empty());
    for (int index : {0, 5, 31})
        EXPECT_TRUE(fs::exists(m_folder / ("flash-" + std::to_string(index) + ".bin"))) << index;
    EXPECT_FALSE(fs::exists(m_folder / "flash-9.bin")); // a unit never plugged in has no files
}

// Lines already in the file count, and warnings met before the program
// listens are kept for it.
TEST_F(SimHotplugFiles, LinesAlreadyThereCountAndTheirWarningsWaitForAListener)
{
    const fs::path file = m_folder / "units.txt";
    append(file, "plug 4\njunk\nplug 6\n");
    Simulator simulator(settingsFor(file));
    const std::vector<std::string> expected{"sim:kdm9/4", "sim:kdm9/6"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (listed(simulator) != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    EXPECT_EQ(listed(simulator), expected);
    Heard heard(simulator);
    const std::vector<std::string> warnings = heard.warnings(1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"junk\""), std::string::npos) << warnings[0];
}

// A unit is the same unit across plugs: its flash, its state and its trace
// go on; only the connection is new. A handle open when it was pulled out,
// in the middle of a write stream, fails from then on.
TEST_F(SimHotplugFiles, UnitKeepsItsStateAcrossPlugsAndItsOldHandleStaysDead)
{
    const fs::path file = m_folder / "units.txt";
    append(file, "");
    Simulator simulator(settingsFor(file));
    Heard heard(simulator);
    append(file, "plug 3\n");
    ASSERT_EQ(heard.presence(1).size(), 1u);

    OpenResult before = simulator.transport().open("sim:kdm9/3");
    ASSERT_TRUE(before.handle);
    ASSERT_TRUE(before.handle->write(outputReport({code(Command::RemoteKey), 0x4E, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(before.handle->write(flashWrite(0x8000, 3)));
    ASSERT_TRUE(before.handle->write(dataReport(0x5A)));

    append(file, "unplug 3\n");
    ASSERT_EQ(heard.presence(2).size(), 2u);
    std::vector<std::uint8_t> reply(65);
    EXPECT_FALSE(before.handle->write(dataReport(0x6B)));
    EXPECT_LT(before.handle->read(reply, std::chrono::milliseconds{1000}), 0);
    EXPECT_FALSE(simulator.transport().open("sim:kdm9/3").handle);

    append(file, "plug 3\n");
    ASSERT_EQ(heard.presence(3), (std::vector<std::string>{"plug 3", "unplug 3", "plug 3"}));
    EXPECT_FALSE(before.handle->write(dataReport(0x6B)));
    OpenResult after = simulator.transport().open("sim:kdm9/3");
    ASSERT_TRUE(after.handle);
    EXPECT_TRUE(answers(*after.handle));
    ASSERT_TRUE(after.handle->write(outputReport({code(Command::RemoteKey), 0x4F, 0, 0, 0, 0, 0, 0})));

    SimTransport &unit = simulator.unit(3);
    EXPECT_EQ(unit.unit().keyLog(), (std::vector<std::uint8_t>{0x4E, 0x4F}));
    EXPECT_EQ(unit.unit().flash()[0x8000], 0x5A);
    EXPECT_EQ(unit.unit().flash()[0x8008], 0xFF);
    std::ifstream flashFile(m_folder / "flash-3.bin", std::ios::binary);
    std::vector<char> flash{std::istreambuf_iterator<char>(flashFile), std::istreambuf_iterator<char>()};
    ASSERT_EQ(flash.size(), SimulatedUnit::FlashSize);
    EXPECT_EQ(static_cast<std::uint8_t>(flash[0x8007]), 0x5A);

    std::ifstream traceFile(m_folder / "trace-3.log", std::ios::binary);
    std::vector<std::string> marks;
    for (std::string line; std::getline(traceFile, line);)
        if (line.starts_with("#"))
            marks.push_back(line.find("a program starts") != std::string::npos ? "start" : line);
    EXPECT_EQ(marks, (std::vector<std::string>{"start", "# plugged in", "# pulled out", "# plugged in"}));
}

TEST_F(SimHotplugFiles, HotplugFileThatCannotBeReadLeavesNoUnitPluggedIn)
{
    Simulator simulator(settingsFor(m_folder));
    EXPECT_TRUE(listed(simulator).empty());
    ASSERT_EQ(simulator.warnings().size(), 1u);
    EXPECT_TRUE(simulator.warnings()[0].starts_with("KDM9_SIM_HOTPLUG " + utf8(m_folder) + " cannot be read ("))
        << simulator.warnings()[0];
}

// A file that does not exist yet is waited for, as tail -F waits, and said
// once at start; its lines count once it is made.
TEST_F(SimHotplugFiles, AFileThatDoesNotExistYetIsWaitedFor)
{
    const fs::path file = m_folder / "later" / "units.txt";
    Simulator simulator(settingsFor(file));
    EXPECT_TRUE(listed(simulator).empty());
    ASSERT_EQ(simulator.warnings().size(), 1u);
    EXPECT_EQ(simulator.warnings()[0], "KDM9_SIM_HOTPLUG " + utf8(file) +
                                           " does not exist yet; no unit is plugged in until it is made and says so");
    Heard heard(simulator);
    fs::create_directories(file.parent_path());
    append(file, "plug 4\n");
    EXPECT_EQ(heard.presence(1), std::vector<std::string>{"plug 4"});
}

// The file is followed by name as tail -F follows it: cut short and written
// again, or replaced by another file, it is read from the start of what is
// there now.
TEST_F(SimHotplugFiles, AFileCutShortOrReplacedIsReadFromItsNewStart)
{
    const fs::path file = m_folder / "units.txt";
    append(file, "plug 1\nplug 2\nunplug 1\n");
    Simulator simulator(settingsFor(file));
    Heard heard(simulator);
    ASSERT_EQ(heard.presence(3).size(), 3u);
    struct Change {
        const char *what;
        std::function<void()> make;
        std::string heard;
    };
    const Change changes[] = {
        {"cut short, then appended to", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc); append(file, "plug 11\n"); },
         "plug 11"},
        {"cut short and written at once", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "plug 7\n"; },
         "plug 7"},
#ifndef _WIN32
        {"renamed over",
         [&] {
             append(m_folder / "next.txt", "plug 12\n");
             fs::rename(m_folder / "next.txt", file);
         },
         "plug 12"},
        {"removed and made again",
         [&] {
             fs::remove(file);
             append(file, "plug 13\n");
         },
         "plug 13"},
#endif
    };
    std::size_t count = 3;
    for (const Change &change : changes) {
        change.make();
        const std::vector<std::string> presence = heard.presence(++count);
        ASSERT_EQ(presence.size(), count) << change.what;
        EXPECT_EQ(presence.back(), change.heard) << change.what;
    }
    EXPECT_TRUE(heard.warnings(0).empty());
}

#ifndef _WIN32
void writeToFifo(const fs::path &fifo, const std::string &text)
{
    const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(descriptor);
}

// Writers come to a FIFO and go, each with some lines.
TEST_F(SimHotplugFiles, LinesWrittenToAFifoPlugUnitsInAndOut)
{
    const fs::path fifo = m_folder / "units";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Simulator simulator(settingsFor(fifo));
    EXPECT_TRUE(simulator.warnings().empty());
    Heard heard(simulator);
    writeToFifo(fifo, "plug 1\n");
    EXPECT_EQ(heard.presence(1), std::vector<std::string>{"plug 1"});
    writeToFifo(fifo, "plug 8\nunplug 1\n");
    writeToFifo(fifo, "unplug 8\nplug 30\n");
    EXPECT_EQ(heard.presence(5), (std::vector<std::string>{"plug 1", "plug 8", "unplug 1", "unplug 8", "plug 30"}));
    EXPECT_EQ(listed(simulator), std::vector<std::string>{"sim:kdm9/30"});
}

// Nobody ever writes to the FIFO, or its one writer stays in the middle of a
// line: the simulator still goes at once (a hang here is the test's failure).
TEST_F(SimHotplugFiles, SimulatorGoesAtOnceWhateverItsFifoWaitsFor)
{
    const fs::path fifo = m_folder / "units";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        Simulator simulator(settingsFor(fifo));
        EXPECT_TRUE(simulator.warnings().empty());
        std::this_thread::sleep_for(std::chrono::milliseconds{50}); // most often the reader waits by now
    }
    std::optional<Simulator> simulator(std::in_place, settingsFor(fifo));
    Heard heard(*simulator);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "plug 2\nplu", 10), 10);
    ASSERT_EQ(heard.presence(1).size(), 1u); // the reader has taken the text and waits for more
    simulator.reset();
    ::close(writer);
}

// An idle reader sleeps between its looks: a regular file at its end or one
// not there yet is looked at again every 100 ms, and a FIFO whose writer has
// come and gone waits for the next. A reader that spins instead takes a whole
// core, its processor time close to the time waited.
TEST_F(SimHotplugFiles, AnIdleReaderTakesNoProcessorTime)
{
    constexpr std::chrono::milliseconds Waited{400};
    struct Case {
        const char *what;
        fs::path path;
        std::function<void()> feed; // "plug 1", when there is a file to feed
    };
    const fs::path fifo = m_folder / "units";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path file = m_folder / "units.txt";
    const Case cases[] = {
        {"a regular file at its end", file, [&] { append(file, "plug 1\n"); }},
        {"a FIFO whose writer has gone", fifo, [&] { writeToFifo(fifo, "plug 1\n"); }},
        {"a file not there yet", m_folder / "missing.txt", {}},
    };
    for (const Case &c : cases) {
        Simulator simulator(settingsFor(c.path));
        Heard heard(simulator);
        if (c.feed) {
            c.feed();
            ASSERT_EQ(heard.presence(1).size(), 1u) << c.what;
        }
        const std::clock_t before = std::clock();
        std::this_thread::sleep_for(Waited);
        const auto used = std::chrono::milliseconds((std::clock() - before) * 1000 / CLOCKS_PER_SEC);
        EXPECT_LT(used, Waited / 10) << c.what;
    }
}
#endif

TEST_F(SimHotplugFiles, SimulatorGoesAtOnceWhileFollowingAFile)
{
    const fs::path file = m_folder / "units.txt";
    append(file, "plug 0\n");
    Simulator simulator(settingsFor(file));
    EXPECT_TRUE(simulator.warnings().empty());
}

} // namespace
} // namespace kdm::sim

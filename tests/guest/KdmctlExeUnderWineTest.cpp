// kdmctl.exe, the Windows build, under wine on the system's HID devices:
// wine's HID bus (winebus) takes the hidraw nodes of units behind the
// kernel's uhid, and kdmctl.exe reaches them through the Windows HID calls
// of its own transport (SetupDi enumeration, HidD_GetAttributes on a
// query-only handle, overlapped reads with their time-out). Runs inside the
// guest, started by tests/guest/kdmctl-exe-under-wine, which prepares the
// wine prefix (KDM_WINE_PREFIX) and names kdmctl.exe (KDM_WINDOWS_KDMCTL).
//
// One wine session serves every test, so its server starts once. winebus
// learns of devices that come and go from udev's monitor: the guest has no
// udev daemon of its own, so the suite starts one before wine. The three
// interfaces of most tests are there from the start: a unit, a unit that
// never answers, and a device of another identity; the last test plugs a
// unit in and pulls it out while wine runs.
//
// winebus opens every hidraw node itself and keeps it open, so the kernel's
// open events (the uhid unit's OPEN lines) do not tell what kdmctl.exe
// opens. What kdmctl.exe opens is read from wine's trace of its CreateFileW
// calls instead (WINEDEBUG=+file): the path and the access asked for.
//
// kdmupdate.exe (KDM_WINDOWS_KDMUPDATE) runs last, in a wine session of its
// own on an Xvfb display, clicked by the window driver of the windows-gui
// test.
#include "UhidUnitProcess.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using kdm::test::UhidUnitProcess;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr const char *UnitSerial = "KDM9WINE0001";
constexpr const char *SilentSerial = "KDM9WINE0002";
constexpr const char *OtherIdentity = "046d:c31c";
constexpr const char *OtherSerial = "OTHER0001";
// The Windows path of an interface names its identity so.
constexpr const char *OtherPathPart = "vid_046d&pid_c31c";
// The display the suite's wine draws on, when Xvfb is there.
constexpr const char *Display = ":71";

std::string readFile(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Finished {
    int status = -1; // the exit status; 128 + signal; -1 when it could not start
    std::string out;
    std::string err; // kdmctl.exe's messages and wine's trace
    double seconds = 0;
};

// A program started with standard output and error in files of `folder`,
// in this process's environment changed by `changes`: "NAME=VALUE" sets a
// variable, "NAME" removes it; of two changes to one variable the later counts.
class Started {
public:
    Started(const std::vector<std::string> &arguments, const std::vector<std::string> &changes,
            const fs::path &folder)
        : m_out(folder / "out"), m_err(folder / "err")
    {
        std::vector<std::string> environment;
        for (char **entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        for (const std::string &change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(environment,
                          [&](const std::string &entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; });
            if (change.find('=') != std::string::npos)
                environment.push_back(change);
        }
        std::vector<char *> argv;
        std::vector<std::string> args(arguments);
        for (std::string &argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_start = Clock::now();
        if (::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // Ctrl-C, as a terminal gives it: wine turns SIGINT into the console's Ctrl-C event.
    void interrupt()
    {
        if (m_pid > 0 && !m_result)
            ::kill(m_pid, SIGINT);
    }

    // Whether it has ended, without waiting.
    bool ended()
    {
        if (m_pid < 0 || m_result)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        collect(status);
        return true;
    }

    // Waits for its end; one still running after `limit` is killed.
    Finished finish(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const Clock::time_point deadline = Clock::now() + limit;
        while (!ended()) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                int status = 0;
                ::waitpid(m_pid, &status, 0);
                collect(status);
                m_result->err += "\n[killed after " + std::to_string(limit.count()) + " s]";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_result ? *m_result : Finished{};
    }

private:
    void collect(int status)
    {
        Finished result;
        result.seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readFile(m_out);
        result.err = readFile(m_err);
        m_result = std::move(result);
    }

    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = -1;
    Clock::time_point m_start;
    std::optional<Finished> m_result;
};

// CreateFileW calls in a wine +file trace: the path (lower case) and the
// access asked for ("QUERY_ACCESS", "GENERIC_READ", "GENERIC_WRITE ...").
struct FileOpen {
    std::string path;
    std::string access;
};

std::vector<FileOpen> createFileCalls(const std::string &trace)
{
    // 0024:trace:file:CreateFileW L"\\\\?\\hid#vid_17a7&pid_0002#..." GENERIC_WRITE FILE_SHARE_READ ... creation 3 attributes 0x40000000
    constexpr std::string_view Call = "trace:file:CreateFileW L\"";
    constexpr std::string_view Creation = " creation";
    std::vector<FileOpen> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t call = line.find(Call);
        if (call == std::string::npos)
            continue;
        const std::size_t pathStart = call + Call.size();
        const std::size_t pathEnd = line.find('"', pathStart);
        const std::size_t accessEnd = line.rfind(Creation);
        if (pathEnd == std::string::npos || accessEnd == std::string::npos || accessEnd < pathEnd + 2)
            continue;
        calls.push_back({lowered(line.substr(pathStart, pathEnd - pathStart)),
                         line.substr(pathEnd + 2, accessEnd - pathEnd - 2)});
    }
    return calls;
}

bool opensForReadOrWrite(const FileOpen &open)
{
    return open.access.find("GENERIC_READ") != std::string::npos ||
           open.access.find("GENERIC_WRITE") != std::string::npos;
}

class KdmctlExeUnderWine : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *prefix = std::getenv("KDM_WINE_PREFIX");
        const char *exe = std::getenv("KDM_WINDOWS_KDMCTL");
        if (!fs::exists("/dev/uhid") || !prefix || !exe) {
            s_setupError = "this test needs the kernel's uhid, KDM_WINE_PREFIX and KDM_WINDOWS_KDMCTL: "
                           "run it through tests/guest/kdmctl-exe-under-wine";
            return;
        }
        s_exe = exe;
        char folder[] = "/tmp/kdm9-wine-test.XXXXXX";
        if (!::mkdtemp(folder)) {
            s_setupError = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        s_folder = folder;
        fs::create_directories(s_folder / "home");
        s_wineEnvironment = {
            "WINEPREFIX=" + std::string(prefix),
            "HOME=" + (s_folder / "home").string(),
            "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=",
            "DISPLAY",
            "WAYLAND_DISPLAY",
        };

        const Finished udev = Started({"/lib/systemd/systemd-udevd", "--daemon"}, {}, s_folder).finish();
        if (udev.status != 0) {
            s_setupError = "systemd-udevd --daemon: status " + std::to_string(udev.status) + "\n" + udev.err;
            return;
        }

        s_unit = std::make_unique<UhidUnitProcess>(
            std::vector<std::string>{"--serial", UnitSerial, "--flash", (s_folder / "unit.flash").string()});
        s_silent = std::make_unique<UhidUnitProcess>(std::vector<std::string>{"--serial", SilentSerial, "--silent"});
        s_other = std::make_unique<UhidUnitProcess>(
            std::vector<std::string>{"--identity", OtherIdentity, "--serial", OtherSerial});
        for (const auto *unit : {s_unit.get(), s_silent.get(), s_other.get()}) {
            if (!unit->ready()) {
                s_setupError = "a uhid unit did not start: " + unit->error();
                return;
            }
        }

        // A server that stays, so that winebus and the rest of wine start once.
        const Finished server = Started({"wineserver", "--persistent"}, s_wineEnvironment, s_folder).finish();
        if (server.status != 0) {
            s_setupError = "wineserver --persistent: status " + std::to_string(server.status) + "\n" + server.err;
            return;
        }
        // winebus reports the devices a moment after wine has started: the
        // first listings may not have them yet.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
        Finished listed;
        while (Clock::now() < deadline) {
            listed = kdmctl({"list", "--json"});
            const Json document = Json::parse(listed.out, nullptr, false);
            if (!document.is_discarded() && document.contains("units") && document["units"].size() >= 2) {
                for (const Json &unit : document["units"]) {
                    if (unit.value("serial", "") == UnitSerial)
                        s_unitPath = unit.value("path", "");
                    if (unit.value("serial", "") == SilentSerial)
                        s_silentPath = unit.value("path", "");
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (s_unitPath.empty() || s_silentPath.empty())
            s_setupError = "kdmctl.exe list --json did not show both units within 90 s: " + errorText(listed);
    }

    static void TearDownTestSuite()
    {
        if (!s_folder.empty()) {
            Started({"wineserver", "--kill"}, s_wineEnvironment, s_folder).finish(std::chrono::seconds(30));
            s_unit.reset();
            s_silent.reset();
            s_other.reset();
            std::error_code ignored;
            fs::remove_all(s_folder, ignored);
        }
    }

    void SetUp() override { ASSERT_TRUE(s_setupError.empty()) << s_setupError; }

    static std::vector<std::string> command(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> line{"wine", s_exe};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    // Starts kdmctl.exe with wine tracing its file opens, unless `traced` is
    // false (the trace slows a long run down); every run's trace is kept for
    // the look at what it opened.
    static Started start(const std::vector<std::string> &arguments, bool traced = true)
    {
        std::vector<std::string> environment(s_wineEnvironment);
        if (traced)
            environment.emplace_back("WINEDEBUG=-all,trace+file");
        const fs::path folder = s_folder / ("run" + std::to_string(s_runs.size()));
        fs::create_directories(folder);
        s_runs.push_back(folder);
        return Started(command(arguments), environment, folder);
    }

    static Finished kdmctl(const std::vector<std::string> &arguments) { return start(arguments).finish(); }


    static std::string errorText(const Finished &run)
    {
        // kdmctl.exe's own messages, without wine's trace.
        std::string text;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            if (line.find(":trace:") == std::string::npos && line.find(":warn:") == std::string::npos)
                text += line + "\n";
        return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "stderr:\n" + text;
    }

    // Every CreateFileW of every kdmctl.exe run so far.
    static std::vector<FileOpen> allCreateFileCalls()
    {
        std::vector<FileOpen> calls;
        for (const fs::path &folder : s_runs) {
            std::vector<FileOpen> run = createFileCalls(readFile(folder / "err"));
            calls.insert(calls.end(), run.begin(), run.end());
        }
        return calls;
    }

    static inline std::string s_setupError;
    static inline std::string s_exe;
    static inline fs::path s_folder;
    static inline std::vector<std::string> s_wineEnvironment;
    static inline std::unique_ptr<UhidUnitProcess> s_unit;
    static inline std::unique_ptr<UhidUnitProcess> s_silent;
    static inline std::unique_ptr<UhidUnitProcess> s_other;
    static inline std::string s_unitPath;
    static inline std::string s_silentPath;
    static inline std::vector<fs::path> s_runs;
};

TEST_F(KdmctlExeUnderWine, ListShowsTheUnitsWithIdentityAndSerialAndNothingElse)
{
    const Finished text = kdmctl({"list"});
    EXPECT_EQ(text.status, 0) << errorText(text);
    bool unitLine = false;
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(UnitSerial) != std::string::npos) {
            unitLine = true;
            EXPECT_NE(line.find("17a7:0002"), std::string::npos) << line;
            EXPECT_NE(line.find("can be opened"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(unitLine) << text.out;
    EXPECT_EQ(text.out.find(OtherSerial), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find(OtherIdentity), std::string::npos) << text.out;

    const Finished json = kdmctl({"list", "--json"});
    ASSERT_EQ(json.status, 0) << errorText(json);
    const Json document = Json::parse(json.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << json.out;
    EXPECT_EQ(document.value("exitCode", -1), 0);
    std::vector<std::string> serials;
    for (const Json &unit : document.at("units")) {
        serials.push_back(unit.value("serial", ""));
        EXPECT_EQ(unit.value("identity", ""), "17a7:0002") << unit.dump();
        EXPECT_TRUE(unit.value("openable", false)) << unit.dump();
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{UnitSerial, SilentSerial}))
        << "the two units, not the device of another identity nor wine's own";
}

TEST_F(KdmctlExeUnderWine, AKeyReachesTheUnit)
{
    const std::size_t before = s_unit->traceLines("OUT").size();
    const Finished run = kdmctl({"key", "--device", s_unitPath, "menu"});
    EXPECT_EQ(run.status, 0) << errorText(run);
    const std::vector<std::string> sent = s_unit->traceLines("OUT");
    ASSERT_EQ(sent.size(), before + 1) << "one report for one key";
    EXPECT_EQ(sent.back(), "OUT 13 05 00 00 00 00 00 00"); // remote key, menu (0x05)
    EXPECT_TRUE(s_unit->waitForTrace("IN 13 05", std::chrono::seconds(5))) << "the unit answered it";
    EXPECT_TRUE(s_silent->traceLines("OUT").empty()) << "only the unit asked for";
}

// The silent unit takes the presence query and never answers: the receive
// gives up after its 1000 ms, and update ends with the no-answer status. The
// time is taken from the moment the report reached the unit (its trace line
// appears) to kdmctl.exe's end, which includes wine ending the process.
TEST_F(KdmctlExeUnderWine, AnUnansweredCommandEndsAfterTheTimeOut)
{
    const fs::path package = fs::path(KDM_TEST_DATA_DIR) / "update-example" / "update.v5b";
    Started started = start({"update", "--json", "--device", s_silentPath, package.string()});
    std::optional<Clock::time_point> reached;
    while (!started.ended()) {
        if (!reached && !s_silent->traceLines("OUT").empty())
            reached = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Clock::time_point ended = Clock::now();
    const Finished run = started.finish();

    EXPECT_EQ(run.status, 1) << errorText(run);
    const Json document = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.out;
    ASSERT_EQ(document.at("units").size(), 1u) << run.out;
    EXPECT_EQ(document["units"][0]["error"].value("kind", ""), "no-answer") << run.out;
    const std::vector<std::string> sent = s_silent->traceLines("OUT");
    ASSERT_EQ(sent.size(), 1u) << "the presence query, and nothing more";
    EXPECT_EQ(sent[0].substr(0, 6), "OUT 02");
    EXPECT_TRUE(s_silent->traceLines("IN").empty());
    ASSERT_TRUE(reached) << "the query's arrival was not seen";
    const double waited = std::chrono::duration<double, std::milli>(ended - *reached).count();
    std::printf("kdmctl_exe_no_answer_ms: %.0f ms (the query's arrival to the end of kdmctl.exe)\n", waited);
    RecordProperty("kdmctl_exe_no_answer_ms", std::to_string(waited));
    EXPECT_GE(waited, 900.0) << "the receive must wait its whole time-out";
    EXPECT_LE(waited, 10000.0) << "one time-out of 1000 ms, and wine ending the process";
}

// kdmctl.exe asks every HID interface for its identity through a query-only
// handle, and opens for reading or writing only the interfaces of its own
// identities: the other device sees no report and no read/write open. This
// takes the traces of every run of the tests before, and of one more listing
// and one key without --device.
TEST_F(KdmctlExeUnderWine, ADeviceOfAnotherIdentityIsNeverOpened)
{
    const Finished listed = kdmctl({"list"});
    EXPECT_EQ(listed.status, 0) << errorText(listed);
    const Finished key = kdmctl({"key", "menu"});
    EXPECT_EQ(key.status, 0) << errorText(key);

    std::size_t queried = 0;
    std::size_t unitOpened = 0;
    std::vector<std::string> opened;
    for (const FileOpen &open : allCreateFileCalls()) {
        if (open.path.find(OtherPathPart) != std::string::npos) {
            ++queried;
            if (opensForReadOrWrite(open))
                opened.push_back(open.path + " with " + open.access);
        }
        if (open.path.find("vid_17a7&pid_0002") != std::string::npos && opensForReadOrWrite(open))
            ++unitOpened;
    }
    EXPECT_TRUE(opened.empty()) << "kdmctl.exe opened the other device " << opened.size() << " times, first "
                                << (opened.empty() ? std::string() : opened.front());
    // The trace does show opens: the units were opened, the other device asked.
    EXPECT_GT(queried, 0u) << "no CreateFileW of the other device in wine's trace: was it enumerated?";
    EXPECT_GT(unitOpened, 0u) << "no read/write open of a unit in wine's trace";

    ASSERT_EQ(s_other->stop(), 0);
    EXPECT_TRUE(s_other->traceLines("OUT").empty()) << "a report reached the device of another identity";
    EXPECT_TRUE(s_other->traceLines("IN").empty());
}

// A package in `folder` of two of the example's images: its plain image (named
// with a backslash, as Windows packages name them) and the hex image `hex`,
// written by a record of kind `kind`. Returns the package's path. Two images,
// not the whole example: each report costs milliseconds through wine in the
// emulated guest.
fs::path writeTwoImagePackage(const fs::path &folder, const std::string &kind, const std::string &hex)
{
    const fs::path example = fs::path(KDM_TEST_DATA_DIR) / "update-example";
    fs::create_directories(folder / "fpga");
    fs::copy_file(example / "fpga" / "bitstream.bin", folder / "fpga" / "bitstream.bin");
    fs::copy_file(example / hex, folder / hex);
    const fs::path package = folder / "update.v5b";
    std::ofstream(package, std::ios::binary) << "download,fpga\\bitstream.bin,&h100000\r\n"
                                             << kind << "," << hex << ",0\r\n";
    return package;
}

// Whether `unitFlash` holds what kdmctl leaves in a simulated unit's flash for
// `package`, with its microcontroller write.
void expectFlashAsTheLinuxBuildLeaves(const fs::path &unitFlash, const fs::path &package, const fs::path &folder)
{
    const fs::path simulatedFlash = folder / "simulated.flash";
    const Finished reference = Started({KDM_KDMCTL_PROGRAM, "update", "--mcu-write", "--quiet", package.string()},
                                       {"KDM9_SIMULATOR=1", "KDM9_SIM_FLASH=" + simulatedFlash.string()}, folder)
                                   .finish();
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;

    const std::string written = readFile(unitFlash);
    const std::string expected = readFile(simulatedFlash);
    ASSERT_EQ(written.size(), 2u * 1024 * 1024);
    ASSERT_EQ(expected.size(), written.size());
    EXPECT_NE(expected, std::string(expected.size(), '\xFF')) << "the package wrote nothing";
    const auto difference = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_TRUE(difference.first == written.end())
        << "the flashes differ first at 0x" << std::hex << (difference.first - written.begin());
}

// The example's plain image and its short hex image through kdmctl.exe; the
// unit's flash then holds what kdmctl leaves in a simulated unit's flash for
// the same package.
TEST_F(KdmctlExeUnderWine, AnUpdateWritesThePackageAsTheLinuxBuildDoes)
{
    const fs::path package = writeTwoImagePackage(s_folder / "package", "download_hex_short", "loader.hex");
    const Finished run =
        start({"update", "--mcu-write", "--json", "--device", s_unitPath, package.string()}, false)
            .finish(std::chrono::seconds(240));
    EXPECT_EQ(run.status, 0) << errorText(run);
    const Json document = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.out;
    ASSERT_EQ(document.at("units").size(), 1u) << run.out;
    EXPECT_EQ(document["units"][0].value("result", ""), "done") << run.out;
    std::printf("kdmctl_exe_update_s: %.1f s\n", run.seconds);
    RecordProperty("kdmctl_exe_update_s", std::to_string(run.seconds));
    ASSERT_EQ(s_unit->stop(), 0) << "the unit writes its flash as it stops";
    expectFlashAsTheLinuxBuildLeaves(s_folder / "unit.flash", package, s_folder);
}

// kdmctl.exe update --watch on Windows' device-change notifications: a unit
// plugged in while it waits is updated, and pulled out it leaves the watch,
// which then ends on Ctrl-C (SIGINT, as wine gives it to a console program).
TEST_F(KdmctlExeUnderWine, TheWatchSeesAUnitArriveAndLeave)
{
    s_silent.reset(); // a unit that never answers would be a failed unit of the watch
    const fs::path folder = s_folder / "watch";
    fs::create_directories(folder);
    const fs::path package = folder / "update.v5b";
    fs::copy_file(fs::path(KDM_TEST_DATA_DIR) / "update-example" / "loader.hex", folder / "loader.hex");
    std::ofstream(package, std::ios::binary) << "download_hex_short,loader.hex,0\r\n";
    const fs::path log = folder / "station.jsonl";
    Started watch = start({"update", "--watch", "--log", log.string(), package.string()}, false);
    std::this_thread::sleep_for(std::chrono::seconds(5)); // the watch lists the units present first
    {
        UhidUnitProcess unit({"--serial", "KDM9WINE0004"});
        ASSERT_TRUE(unit.ready()) << unit.error();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
        while (readFile(log).find("KDM9WINE0004") == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_NE(readFile(log).find("\"result\":\"done\""), std::string::npos)
            << "the watch did not update the unit plugged in: " << readFile(log);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5)); // the unit pulled out
    watch.interrupt();
    const Finished ended = watch.finish(std::chrono::seconds(60));
    const std::string said = ended.out + ended.err;
    EXPECT_NE(said.find(": unplugged"), std::string::npos) << "the watch did not see the unit leave\n" << errorText(ended);
    EXPECT_NE(said.find("watch ended: 1 done"), std::string::npos) << errorText(ended);
}

// kdmupdate.exe on the unit, as a user runs it: the update button, a package
// chosen in the open dialog, the microcontroller write pressed in its window.
// The package is the example's plain image and its microcontroller image, the
// record that opens the write window. The unit's flash then holds what kdmctl
// leaves for the same package, and the device of another identity plugged in
// beside it is never opened for reading or writing.
TEST_F(KdmctlExeUnderWine, KdmupdateExeUpdatesTheUnitAsTheLinuxBuildDoes)
{
    const char *kdmupdate = std::getenv("KDM_WINDOWS_KDMUPDATE");
    if (!kdmupdate || !fs::exists(kdmupdate))
        GTEST_SKIP() << "no kdmupdate.exe (KDM_WINDOWS_KDMUPDATE)";
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "no Xvfb to show kdmupdate.exe's windows on";
    const fs::path folder = s_folder / "kdmupdate";
    fs::create_directories(folder);

    // Wine's desktop takes its display from the session's first program: the
    // session without one ends, and the rest of the suite's runs draw on Xvfb.
    Started({"wineserver", "--kill"}, s_wineEnvironment, folder).finish(std::chrono::seconds(30));
    Started display({"Xvfb", Display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, folder);
    const fs::path socket = fs::path("/tmp/.X11-unix") / ("X" + std::string(Display + 1));
    const Clock::time_point shown = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(socket) && !display.ended() && Clock::now() < shown)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start: " << errorText(display.finish());
    s_wineEnvironment.emplace_back(std::string("DISPLAY=") + Display);
    // A server that stays between programs, so that the services started
    // below (winebus, the RPC service) are there for kdmupdate.exe.
    const Finished server = Started({"wineserver", "--persistent"}, s_wineEnvironment, folder).finish();
    ASSERT_EQ(server.status, 0) << errorText(server);

    const fs::path flash = folder / "unit.flash";
    UhidUnitProcess unit({"--serial", "KDM9WINE0003", "--flash", flash.string()});
    UhidUnitProcess other({"--identity", OtherIdentity, "--serial", "OTHER0002"});
    ASSERT_TRUE(unit.ready()) << unit.error();
    ASSERT_TRUE(other.ready()) << other.error();
    const Clock::time_point seen = Clock::now() + std::chrono::seconds(90);
    while (kdmctl({"list"}).out.find("KDM9WINE0003") == std::string::npos) {
        ASSERT_LT(Clock::now(), seen) << "wine did not show the unit plugged in within 90 s";
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    // The open dialog is a COM object, served through the RPC service; on
    // demand, the slow guest does not start it within wine's wait. (net
    // says "already running", status 1, when the start it asked for came
    // through before it looked again.)
    const Finished rpc = Started({"wine", "net", "start", "RpcSs"}, s_wineEnvironment, folder)
                             .finish(std::chrono::seconds(120));
    ASSERT_TRUE(rpc.out.find("started") != std::string::npos || rpc.out.find("running") != std::string::npos)
        << errorText(rpc);

    // The driver copies kdmupdate.exe beside the package in DATA/update-example,
    // whose open dialog then lists the folder fpga and the package, as the
    // example's does.
    const fs::path data = folder / "data";
    const fs::path package = writeTwoImagePackage(data / "update-example", "download_hex_prog_write", "mcu.hex");

    std::vector<std::string> environment(s_wineEnvironment);
    environment.emplace_back("WINEDEBUG=-all,trace+file,err+all");
    const fs::path out = folder / "driver";
    const Finished driven = Started({"python3", KDM_WINDOW_DRIVER, "--update-unit", kdmupdate, "--wine-prefix",
                                     std::getenv("KDM_WINE_PREFIX"), "--data", data.string(), "--out",
                                     out.string()},
                                    environment, folder)
                                .finish(std::chrono::seconds(540));
    display.interrupt();
    // What kdmupdate.exe and wine said, without the file trace.
    std::string said;
    std::istringstream lines(readFile(out / "kdmupdate.log"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(":trace:file:") == std::string::npos)
            said += line + "\n";
    ASSERT_EQ(driven.status, 0) << driven.out << driven.err << "kdmupdate.exe:\n" << said;
    std::printf("kdmupdate_exe_update_s: %.1f s (start to end, clicks and waits included)\n", driven.seconds);
    RecordProperty("kdmupdate_exe_update_s", std::to_string(driven.seconds));

    ASSERT_EQ(unit.stop(), 0) << "the unit writes its flash as it stops";
    expectFlashAsTheLinuxBuildLeaves(flash, package, folder);

    std::size_t unitOpened = 0;
    std::vector<std::string> opened;
    for (const FileOpen &open : createFileCalls(readFile(out / "kdmupdate.log"))) {
        if (open.path.find(OtherPathPart) != std::string::npos && opensForReadOrWrite(open))
            opened.push_back(open.path + " with " + open.access);
        if (open.path.find("vid_17a7&pid_0002") != std::string::npos && opensForReadOrWrite(open))
            ++unitOpened;
    }
    EXPECT_TRUE(opened.empty()) << "kdmupdate.exe opened the other device: " << opened.front();
    EXPECT_GT(unitOpened, 0u) << "no read/write open of the unit in wine's trace";
    ASSERT_EQ(other.stop(), 0);
    EXPECT_TRUE(other.traceLines("OUT").empty()) << "a report reached the device of another identity";
}

} // namespace

// The Windows transport on the system it runs on (wine here, which lists no
// HID interfaces), and the hold between threads and between programs.
#include "devicelink/WindowsHidTransport.h"
#include "devicelink/WindowsHold.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace kdm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string UnitPath = R"(\\?\hid#vid_17a7&pid_0002#7&1f2e3d4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
// The holds' objects live in the session: each test program holds a path of its own.
const std::string HeldPath = UnitPath + "-" + std::to_string(GetCurrentProcessId());

// Paths that differ only in the case of ASCII letters must map to one hold name; a changed
// character, a dropped leading backslash or non-ASCII case differences must not.
TEST(HoldObjectName, OneNamePerInterfaceWhateverTheCaseOfItsPath)
{
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {UnitPath, UnitPath, true},
        {UnitPath, R"(\\?\HID#VID_17A7&PID_0002#7&1F2E3D4C&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030})", true},
        {UnitPath, R"(\\?\hid#vid_17a7&pid_0002#7&1f2e3d4c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030})", false},
        {UnitPath, UnitPath.substr(1), false},
        {"", "a", false},
        // only ASCII letters fold: the hash runs over UTF-8 bytes
        {"\xC3\xA9", "\xC3\x89", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(holdObjectName(c.a) == holdObjectName(c.b), c.same) << c.a << " / " << c.b;
}

TEST(HoldObjectName, IsShortAndHasNoBackslashAfterTheNamespace)
{
    // FNV-1a's published 64-bit values, so another build names the same objects.
    EXPECT_EQ(holdObjectName(""), "Local\\kdm9-cbf29ce484222325");
    EXPECT_EQ(holdObjectName("a"), "Local\\kdm9-af63dc4c8601ec8c");
    // Lengths from empty to far past MAX_PATH show the name's length does not follow the path's.
    for (std::size_t length : {0, 1, 100, MAX_PATH, 40000}) {
        const std::string name = holdObjectName(std::string(length, '\\'));
        EXPECT_EQ(name.rfind("Local\\kdm9-", 0), 0u);
        // Searching from index 6 skips the backslash that ends "Local\", so any backslash found
        // would lie in the hashed part.
        EXPECT_EQ(name.find('\\', 6), std::string::npos) << name;
        // Room is left for the "-holder" suffix, so a name built from this one with that suffix
        // still fits under MAX_PATH.
        EXPECT_LT(name.size() + std::string("-holder").size(), std::size_t{MAX_PATH});
    }
}

TEST(WindowsHidTransport, ListsEachInterfaceOnceByItsPath)
{
    WindowsHidTransport transport;
    std::set<std::string> paths;
    // Each listed path must be non-empty, and insert's second being false would mean a path came
    // twice.
    for (const InterfaceInfo &interface : transport.enumerate()) {
        EXPECT_FALSE(interface.path.empty());
        EXPECT_TRUE(paths.insert(interface.path).second) << interface.path;
    }
}

TEST(WindowsHidTransport, OpensNothingThatIsNoHidInterfaceAndSaysWhy)
{
    // The non-ASCII name checks that open converts a UTF-8 path rather than reading it as the
    // system's narrow code page.
    const fs::path file =
        fs::temp_directory_path() / (fs::path(u8"kdm9 単位-") += std::to_string(GetCurrentProcessId()));
    std::ofstream(file) << "not a unit";
    const std::u8string filePath = file.u8string();
    const std::string missing = UnitPath;
    WindowsHidTransport transport;
    // The missing path's error is the reference: an empty path fails the same way, while bad UTF-8
    // and an existing non-HID file must give errors of their own.
    const OpenResult missingResult = transport.open(missing);
    struct Case {
        std::string path;
        bool sameErrorAsMissing;
    };
    const Case cases[] = {
        {missing, true},
        {"", true},
        {"\xFF\xFE", false}, // no UTF-8
        // a file that exists is found by its UTF-8 name, then refused as no HID interface
        {std::string(filePath.begin(), filePath.end()), false},
    };
    for (const Case &c : cases) {
        const OpenResult result = transport.open(c.path);
        EXPECT_EQ(result.handle, nullptr) << c.path;
        EXPECT_FALSE(result.error.empty()) << c.path;
        EXPECT_EQ(result.error == missingResult.error, c.sameErrorAsMissing) << c.path << ": " << result.error;
    }
    // Nothing of the file stayed open.
    EXPECT_TRUE(fs::remove(file));
    EXPECT_EQ(std::ifstream(file).is_open(), false);
}

// Holds taken within this test process report its own id as the holder.
const OtherProcess ThisProcess{static_cast<int>(GetCurrentProcessId())};

TEST(WindowsHold, TwoHoldsOfOneInterfaceInOneProcessSeeEachOther)
{
    WindowsHold first(HeldPath);
    WindowsHold second(HeldPath);
    WindowsHold otherUnit(HeldPath + "1");
    // hold returns nullopt when it takes the interface and the holder's process when refused; 0ms
    // makes a refusal immediate.
    EXPECT_EQ(first.hold(0ms), std::nullopt);
    EXPECT_EQ(second.hold(0ms), ThisProcess);
    EXPECT_EQ(second.beginExchange(), ThisProcess);
    EXPECT_EQ(otherUnit.hold(0ms), std::nullopt);
    std::optional<OtherProcess> fromAnotherThread{OtherProcess{-1}};
    std::thread([&] { fromAnotherThread = WindowsHold(HeldPath).hold(0ms); }).join();
    EXPECT_EQ(fromAnotherThread, ThisProcess);

    first.release();
    // Once first lets go, second's exchange succeeds and itself holds the interface, which is why
    // first is refused next.
    EXPECT_EQ(second.beginExchange(), std::nullopt);
    EXPECT_EQ(first.hold(0ms), ThisProcess);
    second.release();
    EXPECT_EQ(first.hold(0ms), std::nullopt);
}

// The holder program beside this test, holding `path` in `mode` until told to let go.
class OtherProgram {
public:
    OtherProgram(const std::string &mode, const std::string &path)
    {
        // The counter gives each instance its own event names, so programs started one after
        // another in one test never share events.
        static int made = 0;
        const std::string events =
            "Local\\kdm9-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
        // Both events are manual-reset and start unsignalled; the holder program opens them by
        // these names.
        m_ready = CreateEventA(nullptr, TRUE, FALSE, (events + "-ready").c_str());
        m_letGo = CreateEventA(nullptr, TRUE, FALSE, (events + "-let-go").c_str());
        wchar_t self[MAX_PATH]{};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        // The holder program is looked for beside this test's own executable.
        const fs::path program = fs::path(self).parent_path() / KDM_WINDOWS_HOLD_HOLDER;
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        for (const std::string &argument : {mode, path, events + "-ready", events + "-let-go"})
            commandLine += L" \"" + fs::path(argument).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // commandLine.data() passes a writable buffer, which CreateProcessW requires for its
        // command line.
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &m_process)) {
            ADD_FAILURE() << "cannot start " << program;
            return;
        }
        CloseHandle(m_process.hThread);
        const HANDLE either[] = {m_ready, m_process.hProcess};
        // Only the ready event, index 0, counts as holding; if the program exits first (for
        // instance with status 2), holding stays false. Either wait is bounded at 60 seconds.
        m_holding = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~OtherProgram()
    {
        // hProcess is null when the program could not be started; otherwise the program is ended
        // here so no holder outlives its test.
        if (m_process.hProcess) {
            TerminateProcess(m_process.hProcess, 9);
            WaitForSingleObject(m_process.hProcess, 60000);
            CloseHandle(m_process.hProcess);
        }
        CloseHandle(m_ready);
        CloseHandle(m_letGo);
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    bool holding() const { return m_holding; }
    OtherProcess process() const { return {static_cast<int>(m_process.dwProcessId)}; }

    void tellToLetGo() { SetEvent(m_letGo); }
    // The program's exit status once it has ended.
    DWORD end()
    {
        // If the program has not ended within 60 seconds, STILL_ACTIVE is returned, so any check
        // for 0 or 2 fails.
        DWORD status = STILL_ACTIVE;
        if (WaitForSingleObject(m_process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_process.hProcess, &status);
        return status;
    }
    void vanish()
    {
        // Ends the program without letting go, then waits until it has ended before the test
        // checks the hold.
        TerminateProcess(m_process.hProcess, 9);
        end();
    }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_letGo = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_holding = false;
};

TEST(WindowsHold, AnotherProgramsHoldRefusesUntilItLetsGoOrEnds)
{
    // Both ends of the other program must free the interface: letting go on request, and dying
    // while still holding.
    for (const bool vanishes : {false, true}) {
        SCOPED_TRACE(vanishes ? "the holder dies" : "the holder lets go");
        OtherProgram other("hold", HeldPath);
        ASSERT_TRUE(other.holding());
        WindowsHold mine(HeldPath);
        EXPECT_EQ(mine.beginExchange(), other.process());
        EXPECT_EQ(mine.hold(0ms), other.process());
        if (vanishes) {
            other.vanish();
        } else {
            other.tellToLetGo();
            EXPECT_EQ(other.end(), 0u);
        }
        // A hold that outlived its program would still refuse here.
        EXPECT_EQ(mine.hold(0ms), std::nullopt);
    }
}

TEST(WindowsHold, AHoldWaitsForAnotherProgramsExchangeToEnd)
{
    OtherProgram other("exchange", HeldPath);
    ASSERT_TRUE(other.holding());
    WindowsHold mine(HeldPath);
    EXPECT_EQ(mine.hold(0ms), other.process());
    EXPECT_EQ(mine.beginExchange(), other.process()); // after waiting for it in vain
    other.tellToLetGo();
    // The 60-second wait succeeds once the other program's exchange ends after being told to let
    // go.
    EXPECT_EQ(mine.hold(60s), std::nullopt);
    EXPECT_EQ(other.end(), 0u);

    // Now it is held here, and the other program's exchange is refused.
    OtherProgram refused("exchange", HeldPath);
    // The new program's exchange is refused while mine still holds, so it exits with status 2
    // before signalling ready.
    EXPECT_FALSE(refused.holding());
    EXPECT_EQ(refused.end(), 2u);
}

} // namespace
} // namespace kdm

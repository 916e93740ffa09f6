// Both programs' windows on the system's HID devices, with a unit behind the
// kernel's uhid: a key of kdmtool's remote control, and a whole update
// package run by kdmupdate. Runs inside the guest.
#include "UhidUnitProcess.h"

#include "protocol/UnitProtocol.h"
#include "kdmtool/Form1.h"
#include "kdmtool/Form2.h"
#include "kdmupdate/Form1.h"
#include "kdmupdate/Form2.h"
#include "support/ScriptedDialogs.h"
#include "startup/UnitConnection.h"

#include "ui/StatusLine.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

namespace {

namespace fs = std::filesystem;
using kdm::test::UhidUnitProcess;

template <typename Window> Window *visibleWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<Window *>(window); candidate && candidate->isVisible())
            return candidate;
    return nullptr;
}

// A program as its main() builds it on the system's HID devices, the
// dialogs answered from a script.
template <typename Program> struct ProgramOnHidraw {
    explicit ProgramOnHidraw(std::span<const kdm::UsbIdentity> identities) : connection(identities) {}
    kdm::DeviceLink &link() { return connection.link(); }

    kdm::startup::UnitConnection connection;
    kdm::ui::TickTimer ticks;
    kdm::test::ScriptedDialogs dialogs;
    kdm::ui::SequenceGuard guard;
    Program program{{connection.link(), ticks, dialogs, guard, [] {}}};
};

class WindowsOnHidraw : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists("/dev/uhid"))
            << "this test needs the kernel's uhid: run it through tests/vm/run-in-guest";
        qunsetenv("KDM9_SIMULATOR"); // the programs' own start-up then takes the system's HID devices
    }
};

TEST_F(WindowsOnHidraw, RemoteControlKeyReachesTheUnit)
{
    UhidUnitProcess unit;
    ASSERT_TRUE(unit.ready()) << unit.error();
    ProgramOnHidraw<kdmtool::Program> running(kdm::KdmtoolIdentities);
    kdmtool::Form1 form(running.program);
    form.show();

    form.findChild<QPushButton *>("Command2")->click();
    auto *remote = visibleWindow<kdmtool::Form2>();
    ASSERT_NE(remote, nullptr);
    remote->findChild<QAbstractButton *>("Command1")->click(); // メニュー, key code 5
    ASSERT_TRUE(unit.waitForTrace("IN 13 05", std::chrono::seconds(10)));
    EXPECT_EQ(unit.traceLines("OUT").front().substr(0, 9), "OUT 13 05");
    EXPECT_EQ(running.link().ReplyReport()[1], 0x13); // the unit's answer came back through hidraw
}

// Unplugged and plugged in again while kdmtool runs: the next key press
// reaches the unit that is there now.
TEST_F(WindowsOnHidraw, RemoteKeyReachesAUnitPluggedInAgain)
{
    std::optional<UhidUnitProcess> first(std::in_place);
    ASSERT_TRUE(first->ready()) << first->error();
    ProgramOnHidraw<kdmtool::Program> running(kdm::KdmtoolIdentities);
    kdmtool::Form1 form(running.program);
    form.show();
    form.findChild<QPushButton *>("Command2")->click();
    auto *remote = visibleWindow<kdmtool::Form2>();
    ASSERT_NE(remote, nullptr);
    remote->findChild<QAbstractButton *>("Command1")->click(); // メニュー, key code 5
    ASSERT_TRUE(first->waitForTrace("IN 13 05", std::chrono::seconds(10)));
    ASSERT_EQ(first->stop(), 0);
    first.reset();

    UhidUnitProcess second;
    ASSERT_TRUE(second.ready()) << second.error();
    remote->findChild<QAbstractButton *>("Command4")->click(); // OK, key code 24
    EXPECT_TRUE(second.waitForTrace("IN 13 18", std::chrono::seconds(10)));
    EXPECT_EQ(running.link().ReplyReport()[2], 0x18);
    EXPECT_EQ(running.link().UnitFound(), -1);
}

TEST_F(WindowsOnHidraw, UpdatePackageIsWrittenIntoTheFlash)
{
    const fs::path flashFile = fs::temp_directory_path() / "kdm9-guest-flash.bin";
    fs::remove(flashFile);
    UhidUnitProcess unit({"--flash", flashFile.string()});
    ASSERT_TRUE(unit.ready()) << unit.error();
    {
        ProgramOnHidraw<kdmupdate::Program> running(kdm::KdmupdateIdentities);
        running.dialogs.answers = {
            QString::fromStdString((fs::path(KDM_TEST_DATA_DIR) / "update-example/update.v5b").string())};
        kdmupdate::Form1 form(running.program);
        form.show();
        ASSERT_EQ(form.findChild<kdm::ui::StatusLine *>("Text1")->text(), QStringLiteral("KDM-9を認識しました。"));

        form.findChild<QPushButton *>("Command21")->click();
        EXPECT_EQ(form.findChild<kdm::ui::StatusLine *>("Text1")->text(),
                  QStringLiteral("アップデート") + QChar(0x3000) + QStringLiteral("正常終了"));
        auto *writeWindow = visibleWindow<kdmupdate::Form2>();
        ASSERT_NE(writeWindow, nullptr);
        writeWindow->findChild<QPushButton *>("Command1")->click();
    }
    ASSERT_EQ(unit.stop(), 0);

    std::ifstream file(flashFile, std::ios::binary);
    const std::vector<char> flash{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
    auto at = [&](std::size_t address) { return static_cast<std::uint8_t>(flash[address]); };
    EXPECT_EQ(at(0x100000 + 1234), (1234 * 7 + 5) & 0xFF);  // fpga\bitstream.bin at &h100000
    EXPECT_EQ(at(0xF8000 + 0x10), (0x10 * 13 + 2) & 0xFF);  // mcu.hex, the last full image
    EXPECT_EQ(at(0x1F1000 + 0x6F), (0x6F * 13 + 3) & 0xFF); // loader.hex, the short image
    EXPECT_EQ(unit.traceLines("OUT 0B 00").size(), 1u);     // the microcontroller write
}

// A HID device of another identity (a keyboard, a security key) is never
// opened by the programs or kdmctl: it sees no open at all.
TEST_F(WindowsOnHidraw, AStrangerIsNeverOpened)
{
    UhidUnitProcess stranger({"--identity", "046d:c31c"});
    ASSERT_TRUE(stranger.ready()) << stranger.error();
    UhidUnitProcess unit;
    ASSERT_TRUE(unit.ready()) << unit.error();
    {
        ProgramOnHidraw<kdmtool::Program> running(kdm::KdmtoolIdentities);
        kdmtool::Form1 form(running.program);
        EXPECT_EQ(running.link().UnitFound(), -1);
    }
    {
        ProgramOnHidraw<kdmupdate::Program> running(kdm::KdmupdateIdentities);
        kdmupdate::Form1 form(running.program);
        EXPECT_EQ(running.link().UnitFound(), -1);
    }
    QProcess list;
    list.start(QStringLiteral(KDM_KDMCTL_PROGRAM), {QStringLiteral("list")});
    ASSERT_TRUE(list.waitForFinished(60000));
    EXPECT_EQ(list.exitCode(), 0);
    ASSERT_EQ(stranger.stop(), 0);
    EXPECT_TRUE(stranger.openings().empty()) << "the stranger was opened";
}

// kdmctl on the real HID path: it lists the unit through hidraw and runs an
// update package into it.
TEST_F(WindowsOnHidraw, KdmctlListsAndUpdatesTheUnit)
{
    const fs::path flashFile = fs::temp_directory_path() / "kdm9-guest-kdmctl-flash.bin";
    fs::remove(flashFile);
    UhidUnitProcess unit({"--flash", flashFile.string()});
    ASSERT_TRUE(unit.ready()) << unit.error();
    auto kdmctl = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral(KDM_KDMCTL_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() +
                                                                    process.readAllStandardError()));
    };
    const auto [listed, list] = kdmctl({QStringLiteral("list")});
    EXPECT_EQ(listed, 0) << list.toStdString();
    EXPECT_TRUE(list.contains(QString::fromStdString(unit.node()) + QStringLiteral("  17a7:0002")))
        << list.toStdString();

    const QString package = QString::fromStdString((fs::path(KDM_TEST_DATA_DIR) / "update-example/update.v5b").string());
    const auto [updated, update] = kdmctl({QStringLiteral("update"), QStringLiteral("--mcu-write"), package});
    EXPECT_EQ(updated, 0) << update.toStdString();
    EXPECT_TRUE(update.contains(QStringLiteral("アップデート") + QChar(0x3000) + QStringLiteral("正常終了")));
    ASSERT_EQ(unit.stop(), 0);

    std::ifstream file(flashFile, std::ios::binary);
    const std::vector<char> flash{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
    EXPECT_EQ(static_cast<std::uint8_t>(flash[0x100000 + 1234]), (1234 * 7 + 5) & 0xFF);
    EXPECT_EQ(static_cast<std::uint8_t>(flash[0x1F1000 + 0x6F]), (0x6F * 13 + 3) & 0xFF);
    EXPECT_EQ(unit.traceLines("OUT 0B 00").size(), 1u);
}

} // namespace

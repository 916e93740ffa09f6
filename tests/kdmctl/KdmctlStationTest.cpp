// kdmctl as a service station meets it: interrupts, lost output, the watch
// over units that come and go, and the plan every unit is written from.
#include "KdmctlFixture.h"

namespace kdm::test {
namespace {

// An interrupt during a record (Ctrl-C, SIGTERM, or SIGHUP: a terminal or SSH
// session closed) lets that record finish and verify, runs no further record,
// says so, and ends with its own status.
TEST_F(Kdmctl, InterruptStopsBetweenRecordsNeverInsideAStream)
{
    const std::string first = pattern(6000, 3);
    write("pkg/first.bin", first);
    write("pkg/second.bin", pattern(8000, 4));
    write("pkg/update.v5b", "download,first.bin,&h10000\ndownload,second.bin,&h20000\n");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        for (const char *name : {"flash-0.bin", "trace-0.log"})
            fs::remove(file(name));
        QProcess process; // under a second for the first record
        interruptWhileStreaming(process, {"update", QString::fromStdString(file("pkg/update.v5b"))}, signal);

        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(process.exitCode(), 130);
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_NE(err.find("never inside a flash stream"), std::string::npos) << err;
        const kdm::test::FlashWire sent = wire();
        EXPECT_EQ(sent.dataReports, 750u) << "the first image whole, the second never begun";
        EXPECT_EQ(sent.count(kdm::code(kdm::Command::FlashChecksum)), 1u);
        const std::vector<char> flash = bytes("flash-0.bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), flash.begin() + 0x10000));
        EXPECT_EQ(static_cast<std::uint8_t>(flash[0x20000]), 0xFF);
    }
}

// Output that cannot be written (a full disk, a pipe whose reader has gone)
// never stops the work on a unit: the image is written and verified whole,
// and the status says that output was lost. A watch takes no new unit then,
// lets the running ones finish, and ends by itself; where its standard output
// is gone, the log keeps the summary.
TEST_F(Kdmctl, LostOutputLetsTheWorkFinishAndEndsWithItsOwnStatus)
{
    const std::string image = pattern(5000, 8);
    write("cmd.bin", image);
    write("pkg/update.v5b", "download,../cmd.bin,&hE8000\n");
    write("plug.txt", "plug 0\n");
    enum class Into { File, FullDisk, ClosedPipe };
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        Into out, err;
        std::string said; // on standard error or standard output, where it is a file
        int logLines;      // of log.jsonl: the unit's and the summary
    };
    const std::vector<std::string> watch{"update", "--watch", "--log", "log.jsonl", "pkg/update.v5b"};
    const Case cases[] = {
        {"results to a full disk", {"download", "cmd.bin"}, Into::FullDisk, Into::File,
         "cannot write to standard output (No space left on device)", 0},
        {"the JSON document to a full disk", {"download", "--json", "cmd.bin"}, Into::FullDisk, Into::File,
         "cannot write to standard output (No space left on device)", 0},
        {"results to a closed pipe", {"download", "cmd.bin"}, Into::ClosedPipe, Into::File,
         "cannot write to standard output (Broken pipe)", 0},
        {"messages to a full disk", {"download", "cmd.bin"}, Into::File, Into::FullDisk, "sim:kdm9/0: done", 0},
        {"messages to a closed pipe", {"download", "cmd.bin"}, Into::File, Into::ClosedPipe, "sim:kdm9/0: done", 0},
        {"a watch's results to a closed pipe", watch, Into::ClosedPipe, Into::File,
         "output is lost: no new unit is taken", 2},
        {"a watch's log on a full disk", {"update", "--watch", "--log", "/dev/full", "pkg/update.v5b"}, Into::File,
         Into::File, "the log lacks the lines of: sim:kdm9/0, port sim-0, serial KDM9SIM00", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"flash-0.bin", "trace-0.log", "out.txt", "err.txt", "log.jsonl"})
            fs::remove(file(name));
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::close(pipe[0]); // nobody reads
        posix_spawn_file_actions_t streams;
        posix_spawn_file_actions_init(&streams);
        for (const auto &[fd, into, name] : {std::tuple{1, c.out, "out.txt"}, std::tuple{2, c.err, "err.txt"}}) {
            const std::string path = into == Into::File ? file(name) : "/dev/full";
            if (into == Into::ClosedPipe)
                posix_spawn_file_actions_adddup2(&streams, pipe[1], fd);
            else
                posix_spawn_file_actions_addopen(&streams, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        std::map<std::string, std::string> variables;
        if (c.arguments[1] == "--watch")
            variables["KDM9_SIM_HOTPLUG"] = file("plug.txt");
        const pid_t pid = spawn(c.arguments, variables, streams);
        posix_spawn_file_actions_destroy(&streams);
        ::close(pipe[1]);
        const int status = waitForExit(pid);

        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "ended by signal " << WTERMSIG(status);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 7);
        const std::vector<char> out = bytes("out.txt"), err = bytes("err.txt");
        const std::string said = std::string(out.begin(), out.end()) + std::string(err.begin(), err.end());
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const std::vector<char> flash = bytes("flash-0.bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0xE8000)) << "the work was cut";
        const std::vector<QJsonObject> lines = jsonLines("log.jsonl");
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.logLines));
        if (c.logLines > 0) {
            EXPECT_EQ(lines[0]["result"].toString(), "done");
            EXPECT_TRUE(lines[1]["summary"].toString().startsWith("watch ended:")) << said;
        }
    }
}

// The flash image the example package leaves is kept as its SHA-256 beside
// it; kdmctl.exe's test under wine checks its own against the same digest, so
// both leave the same image byte for byte.
TEST_F(Kdmctl, TheExamplePackageLeavesTheFlashImageItsDigestNames)
{
    fs::copy(KDM_TEST_DATA_DIR "/update-example", file("pkg"), fs::copy_options::recursive);
    ASSERT_EQ(run({"update", "--mcu-write", "--quiet", "pkg/update.v5b"}).status, 0);
    QFile flash(QString::fromStdString(file("flash-0.bin")));
    ASSERT_TRUE(flash.open(QIODevice::ReadOnly));
    std::ifstream digest(KDM_TEST_DATA_DIR "/update-example.flash.sha256");
    std::string expected;
    digest >> expected;
    EXPECT_EQ(QCryptographicHash::hash(flash.readAll(), QCryptographicHash::Sha256).toHex().toStdString(), expected);
}

// A station: units come and go (a hotplug file the test appends to), each
// is updated as it is plugged in; one pulled out in the middle of its stream
// fails and is updated from the first record once it is back; a unit the
// serial prefix leaves out is never touched; every finished unit is one line
// of the log, after the lines a station's earlier watches left in it. An
// interrupt ends the watch with a summary that counts the unit once.
TEST_F(Kdmctl, WatchUpdatesEachUnitAsItIsPluggedIn)
{
    const std::string image = pattern(16000, 6);
    write("pkg/img.bin", image);
    write("pkg/update.v5b", "download,img.bin,&h10000\n");
    write("plug.txt", "");
    const std::string earlier = R"({"result":"done","serial":"from an earlier watch"})";
    write("log.jsonl", earlier + "\n");
    QProcess kdmctl;
    startWatch(kdmctl, {"--serial-prefix", "KDM9SIM0", "--log", "log.jsonl", "pkg/update.v5b"}, true);
    ASSERT_TRUE(kdmctl.waitForStarted());

    say("plug 12"); // serial KDM9SIM12: left out
    say("plug 0");
    ASSERT_TRUE(waitFor([&] { return wire(0).dataReports >= 100; }));
    say("unplug 0");
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 2; }));
    say("plug 0");
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 3; }));
    ::kill(static_cast<pid_t>(kdmctl.processId()), SIGINT);
    ASSERT_TRUE(kdmctl.waitForFinished(30000));

    EXPECT_EQ(kdmctl.exitCode(), 0) << "the unit's last update is done";
    const std::string out = kdmctl.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("watch ended: 1 done, 0 failed, 0 interrupted (1 unit, 2 attempts)"), std::string::npos)
        << out;
    // The unit pulled out is told in kdmctl's one language, with what comes next.
    const std::size_t pulled = out.find("failed (pulled out): ");
    ASSERT_NE(pulled, std::string::npos) << out;
    const std::string pulledLine = out.substr(pulled, out.find('\n', pulled) - pulled);
    EXPECT_TRUE(std::all_of(pulledLine.begin(), pulledLine.end(), [](unsigned char c) { return c < 0x80; }))
        << pulledLine;
    EXPECT_NE(pulledLine.find("; plug it in again: the watch updates it from the first record"), std::string::npos)
        << pulledLine;
    const std::vector<QJsonObject> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["serial"].toString(), "from an earlier watch") << "the log is appended to";
    const std::vector<QJsonObject> log(lines.begin() + 1, lines.end());
    QFile package(QString::fromStdString(file("pkg/update.v5b")));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QString digest = QCryptographicHash::hash(package.readAll(), QCryptographicHash::Sha256).toHex();
    for (const QJsonObject &line : log) {
        EXPECT_EQ(line["serial"].toString(), "KDM9SIM00");
        EXPECT_EQ(line["port"].toString(), "sim-0");
        EXPECT_EQ(line["sha256"].toString(), digest);
        EXPECT_EQ(line["package"].toString().toStdString(), file("pkg/update.v5b")) << "named absolutely";
        EXPECT_LE(line["start"].toString(), line["end"].toString());
    }
    EXPECT_EQ(log[0]["result"].toString(), "failed");
    EXPECT_TRUE(log[0]["pulledOut"].toBool());
    EXPECT_FALSE(log[0]["error"]["kind"].toString().isEmpty());
    EXPECT_EQ(log[1]["result"].toString(), "done");
    EXPECT_FALSE(log[1].contains("error"));
    const std::vector<char> flash = bytes("flash-0.bin");
    ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x10000));
    EXPECT_TRUE(sent(12).empty());
}

// A watch writes every unit from the plan it read when it started: an image
// replaced meanwhile reaches no unit, and each unit's log line names the
// digest of the bytes it got, the one check names for the package as it
// was. The package as it is now, with other image bytes, has another digest.
TEST_F(Kdmctl, AWatchWritesEveryUnitFromThePlanItReadFirst)
{
    const std::string image = pattern(3000, 6);
    write("pkg/img.bin", image);
    write("pkg/update.v5b", "download,img.bin,&h10000\n");
    write("plug.txt", "");
    const auto planDigest = [this] {
        const Outcome checked = run({"check", "--json", "pkg/update.v5b"});
        return QJsonDocument::fromJson(QByteArray::fromStdString(checked.out))["planSha256"].toString();
    };
    const QString planned = planDigest();
    ASSERT_EQ(planned.size(), 64);
    QProcess kdmctl;
    startWatch(kdmctl, {"--log", "log.jsonl", "pkg/update.v5b"}, false);
    ASSERT_TRUE(kdmctl.waitForStarted());
    say("plug 0");
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 1; }));
    write("pkg/img.bin", pattern(3000, 7));
    say("plug 1");
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 2; }));
    ::kill(static_cast<pid_t>(kdmctl.processId()), SIGINT);
    ASSERT_TRUE(kdmctl.waitForFinished(30000));

    EXPECT_EQ(kdmctl.exitCode(), 0);
    for (const unsigned unit : {0u, 1u}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(logLines()[unit]["result"].toString(), "done");
        EXPECT_EQ(logLines()[unit]["planSha256"].toString(), planned);
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x10000)) << "the planned bytes";
    }
    EXPECT_NE(planDigest(), planned);
    EXPECT_NE(run({"check", "pkg/update.v5b"}).out.find("plan digest " + planDigest().toStdString()),
              std::string::npos);
}

// The plan's digest changes with any byte written or any byte of the
// package text, and only with those: the same bytes elsewhere give the same.
TEST_F(Kdmctl, ThePlanDigestFollowsTheBytesWritten)
{
    const std::string image = pattern(3000, 6);
    const std::string package = "download,img.bin,&h10000\n";
    struct Case {
        const char *name;
        std::string image;
        std::string package;
        bool same;
    };
    std::string oneByte = image;
    oneByte[2999] ^= 1;
    const Case cases[] = {
        {"the same bytes in another folder", image, package, true},
        {"one byte of the image", oneByte, package, false},
        {"a longer image", image + "x", package, false},
        {"the package text", image, package + "\n", false},
        {"another address", image, "download,img.bin,&h20000\n", false},
    };
    const auto digestOf = [this](const std::string &folder, const std::string &bytes, const std::string &text) {
        write(folder + "/img.bin", bytes);
        write(folder + "/update.v5b", text);
        const Outcome checked = run({"check", "--json", folder + "/update.v5b"});
        return QJsonDocument::fromJson(QByteArray::fromStdString(checked.out))["planSha256"].toString();
    };
    const QString base = digestOf("base", image, package);
    ASSERT_EQ(base.size(), 64);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digestOf(c.name, c.image, c.package) == base, c.same);
    }
}

// A station run over SSH or in a terminal window that is closed while units
// are being written: kdmctl gets SIGHUP and finds its terminal gone. Every
// running unit is still written and verified, the log has each one's line
// and, standard output being gone, the summary.
TEST_F(Kdmctl, AWatchWhoseTerminalClosesFinishesEveryUnitAndLogsIt)
{
    const std::string image = pattern(8000, 5);
    write("pkg/img.bin", image);
    write("pkg/update.v5b", "download,img.bin,&h10000\n");
    write("plug.txt", "plug 0\nplug 1\n");
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    // Opened in a session of its own, the terminal becomes the one it is controlled by.
    posix_spawn_file_actions_addopen(&streams, 0, ::ptsname(terminal), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&streams, 0, 1);
    posix_spawn_file_actions_adddup2(&streams, 0, 2);
    const pid_t pid = spawn({"update", "--watch", "--log", "log.jsonl", "pkg/update.v5b"},
                            {{"KDM9_SIM_PACED", "1"}, {"KDM9_SIM_HOTPLUG", file("plug.txt")}}, streams, true);
    posix_spawn_file_actions_destroy(&streams);
    // Both units in their streams, what the terminal shows read meanwhile.
    for (int wait = 0; wait < 1000 && (wire(0).dataReports < 100 || wire(1).dataReports < 100); ++wait) {
        pollfd shown{terminal, POLLIN, 0};
        char text[4096];
        if (::poll(&shown, 1, 10) > 0 && ::read(terminal, text, sizeof text) <= 0)
            break;
    }
    EXPECT_GE(wire(0).dataReports, 100u);
    EXPECT_GE(wire(1).dataReports, 100u);
    EXPECT_LT(wire(1).dataReports, 1000u) << "a stream ended before the terminal closed";
    ::close(terminal); // the terminal hangs up
    const int status = waitForExit(pid);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7) << "output lost: the terminal went away";
    const std::vector<QJsonObject> lines = jsonLines("log.jsonl");
    ASSERT_EQ(lines.size(), 3u) << "a unit's line or the summary is missing";
    std::set<QString> serials;
    for (int unit = 0; unit < 2; ++unit) {
        EXPECT_EQ(lines[unit]["result"].toString(), "done") << "verified";
        serials.insert(lines[unit]["serial"].toString());
        const std::vector<char> flash = bytes("flash-" + std::to_string(unit) + ".bin");
        ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x10000)) << unit;
    }
    EXPECT_EQ(serials, (std::set<QString>{"KDM9SIM00", "KDM9SIM01"}));
    EXPECT_TRUE(lines[2]["summary"].toString().startsWith("watch ended:")) << "the summary is the last line";
}

// A unit done without its microcontroller write is not plainly done: its
// line, its log line and the watch's summary say what was not sent and how
// to send it.
TEST_F(Kdmctl, AWatchSaysWhatADoneUnitWasNotSent)
{
    fs::create_directories(file("pkg"));
    fs::copy_file(KDM_TEST_DATA_DIR "/update-example/mcu.hex", file("pkg/mcu.hex"));
    write("pkg/update.v5b", "download_hex_prog_write,mcu.hex,0\n");
    write("plug.txt", "");
    QProcess kdmctl;
    startWatch(kdmctl, {"--log", "log.jsonl", "pkg/update.v5b"}, false);
    ASSERT_TRUE(kdmctl.waitForStarted());
    say("plug 0");
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 1; }));
    ::kill(static_cast<pid_t>(kdmctl.processId()), SIGINT);
    ASSERT_TRUE(kdmctl.waitForFinished(30000));

    EXPECT_EQ(kdmctl.exitCode(), 0);
    const std::string out = kdmctl.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find(": done, but " + std::string(McuWriteNotSent) + "; unplug it"), std::string::npos) << out;
    EXPECT_NE(out.find("(1 unit, 1 attempt); 1 done unit: " + std::string(McuWriteNotSent)), std::string::npos)
        << out;
    const std::vector<QJsonObject> log = logLines();
    EXPECT_EQ(log[0]["result"].toString(), "done");
    EXPECT_EQ(log[0]["undone"].toString().toStdString(), McuWriteNotSent);
}

} // namespace
} // namespace kdm::test

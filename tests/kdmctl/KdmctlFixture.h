// The fixture that runs kdmctl as a script meets it: the program on simulated
// units, its exit status, what it prints, and what the units hold afterwards.
#pragma once

#include "kdmctl/ExitCodes.h"
#include "kdmtool/Form5.h"
#include "kdmupdate/Form1.h"
#include "support/FlashWire.h"
#include "support/HexImages.h"
#include "support/ProgramFixture.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kdm::test {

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
        QProcess process;
        process.setProcessEnvironment(environment(variables));
        process.setWorkingDirectory(m_folder.path());
        QStringList list;
        for (const std::string &argument : arguments)
            list << QString::fromStdString(argument);
        process.start(QStringLiteral(KDM_KDMCTL_PROGRAM), list);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // The simulator's settings: `variables` beside the defaults.
    QProcessEnvironment environment(const std::map<std::string, std::string> &variables) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KDM9_SIMULATOR", "1");
        environment.insert("KDM9_SIM_FLASH", QString::fromStdString(file("flash-%u.bin")));
        environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
        for (const auto &[name, value] : variables)
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        return environment;
    }

    // Starts kdmctl where QProcess cannot put it: its standard streams as
    // `streams` arranges them (a file, /dev/full, a pipe nobody reads, a
    // terminal), in a session of its own with `newSession`. Every signal has
    // its default action in it, whatever the test's are.
    pid_t spawn(const std::vector<std::string> &arguments, const std::map<std::string, std::string> &variables,
                posix_spawn_file_actions_t &streams, bool newSession = false) const
    {
        std::vector<std::string> words{KDM_KDMCTL_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> settings;
        for (const QString &setting : environment(variables).toStringList())
            settings.push_back(setting.toStdString());
        const auto pointers = [](std::vector<std::string> &texts) {
            std::vector<char *> list;
            for (std::string &text : texts)
                list.push_back(text.data());
            list.push_back(nullptr);
            return list;
        };
        std::vector<char *> argv = pointers(words);
        std::vector<char *> envp = pointers(settings);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signalSet;
        sigfillset(&signalSet);
        posix_spawnattr_setsigdefault(&attributes, &signalSet);
        sigemptyset(&signalSet);
        posix_spawnattr_setsigmask(&attributes, &signalSet);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                  (newSession ? POSIX_SPAWN_SETSID : 0));
        posix_spawn_file_actions_addchdir_np(&streams, m_folder.path().toStdString().c_str());
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0], &streams, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        EXPECT_EQ(error, 0) << std::strerror(error);
        return pid;
    }

    // The wait status of `pid` once it has ended; it is killed after 20 s.
    static int waitForExit(pid_t pid)
    {
        int status = 0;
        for (int wait = 0; wait < 2000; ++wait) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return status;
            QThread::msleep(10);
        }
        ADD_FAILURE() << "kdmctl did not end within 20 s; killed";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return status;
    }

    std::string file(const std::string &name) const { return (fs::path(m_folder.path().toStdString()) / name).string(); }

    std::vector<char> bytes(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The JSON lines of the file `name` (a station's log).
    std::vector<QJsonObject> jsonLines(const std::string &name) const
    {
        std::ifstream in(file(name));
        std::vector<QJsonObject> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return lines;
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

    // Starts kdmctl with `arguments` on one simulated unit at a real unit's
    // pace, and returns once its first write stream is under way.
    void startStreaming(QProcess &process, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment({{"KDM9_SIM_PACED", "1"}}));
        process.setWorkingDirectory(m_folder.path());
        process.start(QStringLiteral(KDM_KDMCTL_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted());
        for (int wait = 0; wait < 400 && wire().dataReports < 100; ++wait)
            QThread::msleep(10);
        ASSERT_GE(wire().dataReports, 100u);
    }

    // The same, then interrupts it (SIGINT: a user's Ctrl-C; SIGTERM; SIGHUP:
    // a closed terminal).
    void interruptWhileStreaming(QProcess &process, const QStringList &arguments, int signal = SIGINT)
    {
        ASSERT_NO_FATAL_FAILURE(startStreaming(process, arguments));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
    }

    // Starts `update --watch` with `arguments` on simulated units that come and
    // go as the lines said into plug.txt tell, at a real unit's pace when `paced`.
    void startWatch(QProcess &process, const QStringList &arguments, bool paced)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KDM9_SIMULATOR", "1");
        if (paced)
            environment.insert("KDM9_SIM_PACED", "1");
        environment.insert("KDM9_SIM_HOTPLUG", QString::fromStdString(file("plug.txt")));
        environment.insert("KDM9_SIM_FLASH", QString::fromStdString(file("flash-%u.bin")));
        environment.insert("KDM9_SIM_TRACE", QString::fromStdString(file("trace-%u.log")));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_folder.path());
        process.start(QStringLiteral(KDM_KDMCTL_PROGRAM), QStringList{"update", "--watch"} + arguments);
    }
    // A line for the simulated units' hotplug file ("plug 0", "unplug 0").
    void say(const std::string &line) const { std::ofstream(file("plug.txt"), std::ios::app) << line << "\n"; }
    std::vector<QJsonObject> logLines() const
    {
        std::vector<QJsonObject> lines;
        std::ifstream in(file("log.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return lines;
    }
    // Waits up to 30 s for `done`.
    static bool waitFor(const std::function<bool()> &done)
    {
        for (int wait = 0; wait < 3000 && !done(); ++wait)
            QThread::msleep(10);
        return done();
    }

    QTemporaryDir m_folder;
    Outcome last; // the last run of a table
};

// What a done update says of the microcontroller write it did not send.
constexpr const char *McuWriteNotSent = "the microcontroller write was not sent (kdmctl update --mcu-write sends it)";

inline std::string pattern(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<char>((k * 13 + static_cast<std::size_t>(seed)) & 0xFF);
    return bytes;
}
} // namespace kdm::test

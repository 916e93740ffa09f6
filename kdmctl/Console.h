// What kdmctl says, and where: results on standard output, messages and
// progress on standard error. On a terminal each unit has one live progress
// line (bytes, percent, rate, time left), redrawn at most ten times a second;
// otherwise plain lines at each step, nothing that needs a terminal to read.
// With --json standard output carries one JSON document only. A station that
// waits for units (update --watch) asks for milestones instead: a unit's
// texts are kept, not shown, and its progress is one line at every tenth of
// the whole. Units report from threads of their own: every call is safe from
// any thread. A stream that cannot be written (a closed pipe, a full disk, a
// terminal that hung up) is given up, and the program's work goes on.
#pragma once

#include "sequence/SequenceHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdmctl {

class Console {
public:
    enum class UnitLines { Steps, Milestones };
    Console(bool json, bool quiet, UnitLines lines = UnitLines::Steps);
    ~Console();

    bool json() const { return m_json; }

    // "kdmctl: message" on standard error, always.
    void error(std::string_view message);
    // "kdmctl: warning: message" on standard error, always.
    void warning(std::string_view message);
    // The last message error() printed; empty when none was.
    std::string lastError();
    // Whether document() has written the JSON document.
    bool documentWritten();
    // Whether a write to standard output failed; whether one to either
    // stream did. What was to go there since is lost.
    bool standardOutputLost() const { return m_outputLost; }
    bool outputLost() const { return m_outputLost || m_errorLost; }
    // A message on standard error, unless quiet.
    void note(std::string_view message);
    // A line of the command's result on standard output (not with --json).
    void result(std::string_view line);
    // The JSON document on standard output (only with --json).
    void document(std::string_view json);

    // One unit's progress and texts, named by its path.
    class Unit {
    public:
        void status(std::string_view text);
        void verdict(std::string_view text);
        void progress(const kdm::sequence::Progress &progress);

        const std::string &device() const { return m_device; }
        const std::vector<std::string> &statuses() const { return m_statuses; }
        const std::vector<std::string> &verdicts() const { return m_verdicts; }
        // The share of the whole operation done, in whole percent, as the
        // progress line shows it; nullopt before any progress.
        std::optional<int> percent() const;

    private:
        friend class Console;
        Unit(Console &console, std::string device) : m_console(console), m_device(std::move(device)) {}
        std::string progressLine() const;

        Console &m_console;
        std::string m_device;
        std::vector<std::string> m_statuses;
        std::vector<std::string> m_verdicts;
        std::string m_lastPlain; // the step line printed last, without a terminal
        kdm::sequence::Progress m_progress{};
        bool m_hasProgress = false;
        int m_milestone = -1; // the last tenth told, with milestones
        std::chrono::steady_clock::time_point m_stepStart{};
    };
    Unit &unit(std::string device);

private:
    void textLine(Unit &unit, std::string_view text);
    void drawProgress(bool force);
    void clearProgress();
    void finishProgress();
    void put(std::FILE *stream, const std::string &text);

    bool m_json;
    bool m_quiet;
    bool m_terminal;
    bool m_milestones;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Unit>> m_units;
    int m_linesDrawn = 0;
    bool m_progressFinished = false;
    std::string m_lastError;
    bool m_documentWritten = false;
    std::atomic<bool> m_outputLost{false};
    std::atomic<bool> m_errorLost{false};
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace kdmctl

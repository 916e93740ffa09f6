/*
 * Sends results to standard output and messages and progress to standard error, with one mutex
 * guarding the shared state, since units report from their own threads. Each unit comes from
 * unit() and reports through status, verdict and progress. On a terminal, clearProgress erases the
 * live progress lines before a text line is printed, and drawProgress draws them again below it.
 * finishProgress leaves them standing for good before any result or document. Every write goes
 * through put, which gives up a stream for good after its first failed write.
 */
#include "Console.h"

#include "Platform.h"

#include "devicelink/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kdmctl {

namespace {

using Clock = std::chrono::steady_clock;
using kdm::sequence::Progress;

// Unforced redraws come at most once per 100 ms, so ten a second at most.
constexpr std::chrono::milliseconds RedrawInterval{100};

// The command-file download's status before every data report: progress,
// not a step.
bool isOffsetText(std::string_view text)
{
    constexpr std::string_view suffix = "byte";
    if (!text.ends_with(suffix) || text.size() == suffix.size())
        return false;
    const std::string_view digits = text.substr(0, text.size() - suffix.size());
    // Only upper-case hex digits followed by "byte" count: "0400byte" is an offset text; "byte"
    // alone and "04a0byte" are not.
    return digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// Example: 512 gives "512 B", 1536 gives "1.5 KiB" and 1048576 gives "1.0 MiB".
std::string bytesText(double bytes)
{
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
}

std::string_view stepName(Progress::Step step)
{
    switch (step) {
    case Progress::Step::Erase:
        return "erasing";
    case Progress::Step::Write:
        return "writing";
    case Progress::Step::Verify:
        return "verifying";
    case Progress::Step::Lines:
        return "reading lines";
    case Progress::Step::Records:
        return "running records";
    }
    return "";
}

// Whole percent, rounded down: 100 only once everything is done.
int wholePercent(const Progress &progress)
{
    // The 1e-9 absorbs floating error: 0.29 * 100 is 28.999999999999996 in a double and would
    // truncate to 28; with it the result is 29.
    return static_cast<int>(progress.whole * 100 + 1e-9);
}

} // namespace

// Live lines are drawn only in Steps mode, not quiet, and when standard error is a terminal, so
// quiet and milestone runs never move the cursor.
Console::Console(bool json, bool quiet, UnitLines lines)
    : m_json(json), m_quiet(quiet),
      m_terminal(!quiet && lines == UnitLines::Steps && platform::isTerminal(platform::Stream::Error)),
      m_milestones(lines == UnitLines::Milestones)
{
}

Console::~Console()
{
    std::lock_guard lock(m_mutex);
    drawProgress(true);
}

void Console::error(std::string_view message)
{
    std::lock_guard lock(m_mutex);
    // runCommand reads this back through lastError() for the failure document.
    m_lastError = message;
    clearProgress();
    put(stderr, "kdmctl: " + std::string(message) + "\n");
    drawProgress(true);
}

void Console::warning(std::string_view message)
{
    std::lock_guard lock(m_mutex);
    clearProgress();
    put(stderr, "kdmctl: warning: " + std::string(message) + "\n");
    drawProgress(true);
}

std::string Console::lastError()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool Console::documentWritten()
{
    std::lock_guard lock(m_mutex);
    return m_documentWritten;
}

void Console::note(std::string_view message)
{
    if (m_quiet)
        return;
    std::lock_guard lock(m_mutex);
    clearProgress();
    put(stderr, std::string(message) + "\n");
    drawProgress(true);
}

void Console::result(std::string_view line)
{
    if (m_json)
        return;
    std::lock_guard lock(m_mutex);
    finishProgress();
    put(stdout, std::string(line) + "\n");
}

void Console::document(std::string_view json)
{
    if (!m_json)
        return;
    std::lock_guard lock(m_mutex);
    finishProgress();
    // runCommand checks this flag so that it adds no second document.
    m_documentWritten = true;
    put(stdout, std::string(json) + "\n");
}

Console::Unit &Console::unit(std::string device)
{
    std::lock_guard lock(m_mutex);
    // Each unit is held through a unique_ptr, so the reference returned stays valid as the vector
    // grows.
    m_units.push_back(std::unique_ptr<Unit>(new Unit(*this, std::move(device))));
    return *m_units.back();
}

void Console::Unit::status(std::string_view text)
{
    // Offset texts are neither kept nor shown.
    if (isOffsetText(text))
        return;
    m_statuses.emplace_back(text);
    m_console.textLine(*this, text);
}

void Console::Unit::verdict(std::string_view text)
{
    m_verdicts.emplace_back(text);
    m_console.textLine(*this, text);
}

void Console::Unit::progress(const Progress &progress)
{
    std::lock_guard lock(m_console.m_mutex);
    // A new step restarts the clock, so the rate and the time left cover the current step only.
    const bool newStep = !m_hasProgress || progress.step != m_progress.step;
    if (newStep)
        m_stepStart = Clock::now();
    m_progress = progress;
    m_hasProgress = true;
    if (m_console.m_milestones) {
        // Example: whole 0.47 gives 47 %, so tenth 4, and "40%" is printed once. The milestone
        // starts at -1, so the first report prints "0%". Quiet runs still advance it.
        const int tenth = wholePercent(progress) / 10;
        if (tenth > m_milestone && !m_console.m_quiet)
            m_console.put(stderr, m_device + ": " + std::to_string(tenth * 10) + "%\n");
        m_milestone = std::max(m_milestone, tenth);
    } else if (m_console.m_terminal) {
        m_console.drawProgress(false);
    } else if (newStep && !m_console.m_quiet) {
        std::string line = m_device + ": " + std::string(stepName(progress.step));
        if (progress.step == Progress::Step::Write)
            line += " " + std::to_string(progress.total) + " bytes";
        m_console.put(stderr, line + "\n");
    }
}

std::optional<int> Console::Unit::percent() const
{
    std::lock_guard lock(m_console.m_mutex);
    if (!m_hasProgress)
        return std::nullopt;
    return wholePercent(m_progress);
}

std::string Console::Unit::progressLine() const
{
    std::string line = m_device + "  " + std::string(stepName(m_progress.step));
    char text[160];
    std::snprintf(text, sizeof text, "  %3d%%", wholePercent(m_progress));
    if (m_progress.step != Progress::Step::Write || m_progress.total == 0)
        return line + text;
    // Example: 262144 bytes done in 4 s gives a rate of 65536 B/s ("64.0 KiB/s"). With a total of
    // 1048576, (1048576 - 262144) / 65536 = 12 s left, shown as "0:12 left".
    const double seconds = std::chrono::duration<double>(Clock::now() - m_stepStart).count();
    const double rate = seconds > 0 ? double(m_progress.done) / seconds : 0;
    line += "  " + bytesText(double(m_progress.done)) + " of " + bytesText(double(m_progress.total));
    line += text;
    if (rate > 0) {
        const auto left = static_cast<long long>(double(m_progress.total - m_progress.done) / rate);
        std::snprintf(text, sizeof text, "  %s/s  %lld:%02lld left", bytesText(rate).c_str(), left / 60, left % 60);
        line += text;
    }
    return line;
}

void Console::textLine(Unit &unit, std::string_view text)
{
    // In quiet or milestone mode the texts are still kept by status and verdict, but never
    // printed.
    if (m_quiet || m_milestones)
        return;
    std::lock_guard lock(m_mutex);
    const std::string line = unit.m_device + ": " + std::string(text);
    // Without a terminal, a step said again at once ("Erace" for every block) is said once.
    if (!m_terminal && line == unit.m_lastPlain)
        return;
    unit.m_lastPlain = line;
    clearProgress();
    put(stderr, line + "\n");
    drawProgress(true);
}

// The progress lines stand below everything else: they are taken away before
// a text line is printed and drawn again after it.
void Console::clearProgress()
{
    if (!m_terminal || m_linesDrawn == 0)
        return;
    // ESC[nA moves the cursor up n lines and ESC[J clears to the end of the screen, which removes
    // the drawn lines.
    put(stderr, "\x1b[" + std::to_string(m_linesDrawn) + "A\x1b[J");
    m_linesDrawn = 0;
}

// Results come once the units are done: the progress lines are drawn a last
// time and left standing above them.
void Console::finishProgress()
{
    drawProgress(true);
    // Zero drawn lines stops a later clear from erasing them; the flag stops any further drawing.
    m_linesDrawn = 0;
    m_progressFinished = true;
}

void Console::drawProgress(bool force)
{
    if (!m_terminal || m_progressFinished)
        return;
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastDraw < RedrawInterval)
        return;
    m_lastDraw = now;
    std::string lines = m_linesDrawn > 0 ? "\x1b[" + std::to_string(m_linesDrawn) + "A" : "";
    m_linesDrawn = 0;
    for (const auto &unit : m_units) {
        if (!unit->m_hasProgress)
            continue;
        // \r plus ESC[2K clears the whole line first, so a shorter line leaves none of the old one
        // behind.
        lines += "\r\x1b[2K" + unit->progressLine() + "\n";
        ++m_linesDrawn;
    }
    put(stderr, lines);
}

// A write that fails (a closed pipe, a full disk, a terminal that hung up)
// loses its stream: nothing more is tried there, and the units' work goes on.
void Console::put(std::FILE *stream, const std::string &text)
{
    // Each stream has its own lost flag; once set, every later write to that stream is skipped.
    std::atomic<bool> &lost = stream == stdout ? m_outputLost : m_errorLost;
    if (lost || text.empty())
        return;
    // A line-buffered stream (a terminal) can fail in fwrite yet count the text as taken.
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0 &&
        !std::ferror(stream))
        return;
    // errno is read before any further write can change it.
    const std::string reason = kdm::systemReason(errno);
    lost = true;
    // A lost standard output is reported on standard error. The recursion stops there, because a
    // write to standard error never reports.
    if (stream == stdout)
        put(stderr, "kdmctl: cannot write to standard output (" + reason +
                        "): what it would show is lost from here on; the work goes on\n");
}

} // namespace kdmctl

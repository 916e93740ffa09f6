#include "Console.h"

#include "Platform.h"

#include <algorithm>
#include <cstdio>

namespace kdmctl {

namespace {

using Clock = std::chrono::steady_clock;
using kdm::sequence::Progress;

constexpr std::chrono::milliseconds RedrawInterval{100};

// The command-file download's status before every data report: progress,
// not a step.
bool isOffsetText(std::string_view text)
{
    constexpr std::string_view suffix = "byte";
    if (!text.ends_with(suffix) || text.size() == suffix.size())
        return false;
    const std::string_view digits = text.substr(0, text.size() - suffix.size());
    return digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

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
    return static_cast<int>(progress.whole * 100 + 1e-9);
}

} // namespace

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
    m_lastError = message;
    clearProgress();
    std::fprintf(stderr, "kdmctl: %.*s\n", int(message.size()), message.data());
    drawProgress(true);
}

void Console::warning(std::string_view message)
{
    std::lock_guard lock(m_mutex);
    clearProgress();
    std::fprintf(stderr, "kdmctl: warning: %.*s\n", int(message.size()), message.data());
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
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    drawProgress(true);
}

void Console::result(std::string_view line)
{
    if (m_json)
        return;
    std::lock_guard lock(m_mutex);
    finishProgress();
    std::fprintf(stdout, "%.*s\n", int(line.size()), line.data());
    std::fflush(stdout);
}

void Console::document(std::string_view json)
{
    if (!m_json)
        return;
    std::lock_guard lock(m_mutex);
    finishProgress();
    m_documentWritten = true;
    std::fprintf(stdout, "%.*s\n", int(json.size()), json.data());
    std::fflush(stdout);
}

Console::Unit &Console::unit(std::string device)
{
    std::lock_guard lock(m_mutex);
    m_units.push_back(std::unique_ptr<Unit>(new Unit(*this, std::move(device))));
    return *m_units.back();
}

void Console::Unit::status(std::string_view text)
{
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
    const bool newStep = !m_hasProgress || progress.step != m_progress.step;
    if (newStep)
        m_stepStart = Clock::now();
    m_progress = progress;
    m_hasProgress = true;
    if (m_console.m_milestones) {
        const int tenth = wholePercent(progress) / 10;
        if (tenth > m_milestone && !m_console.m_quiet)
            std::fprintf(stderr, "%s: %d%%\n", m_device.c_str(), tenth * 10);
        m_milestone = std::max(m_milestone, tenth);
    } else if (m_console.m_terminal) {
        m_console.drawProgress(false);
    } else if (newStep && !m_console.m_quiet) {
        std::string line = m_device + ": " + std::string(stepName(progress.step));
        if (progress.step == Progress::Step::Write)
            line += " " + std::to_string(progress.total) + " bytes";
        std::fprintf(stderr, "%s\n", line.c_str());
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
    if (m_quiet || m_milestones)
        return;
    std::lock_guard lock(m_mutex);
    const std::string line = unit.m_device + ": " + std::string(text);
    // Without a terminal, a step said again at once ("Erace" for every block) is said once.
    if (!m_terminal && line == unit.m_lastPlain)
        return;
    unit.m_lastPlain = line;
    clearProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
    drawProgress(true);
}

// The progress lines stand below everything else: they are taken away before
// a text line is printed and drawn again after it.
void Console::clearProgress()
{
    if (!m_terminal || m_linesDrawn == 0)
        return;
    std::fprintf(stderr, "\x1b[%dA\x1b[J", m_linesDrawn);
    m_linesDrawn = 0;
}

// Results come once the units are done: the progress lines are drawn a last
// time and left standing above them.
void Console::finishProgress()
{
    drawProgress(true);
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
    if (m_linesDrawn > 0)
        std::fprintf(stderr, "\x1b[%dA", m_linesDrawn);
    m_linesDrawn = 0;
    for (const auto &unit : m_units) {
        if (!unit->m_hasProgress)
            continue;
        std::fprintf(stderr, "\r\x1b[2K%s\n", unit->progressLine().c_str());
        ++m_linesDrawn;
    }
    std::fflush(stderr);
}

} // namespace kdmctl

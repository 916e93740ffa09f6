#include "Simulator.h"

#include "FlashFile.h"
#include "HotplugSource.h"
#include "SimPlatform.h"
#include "Utf8Paths.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kdm::sim {

namespace {

// The line that marks where a program's reports begin in a trace that
// several runs append to.
std::string programStartLine()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char when[32] = {};
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return std::string("# ") + when + " a program starts, process " + std::to_string(platform::processId());
}

} // namespace

// One unit: its transport, its trace file and its flash file.
class Simulator::Unit {
public:
    Unit(const SimSettings &settings, int index, std::vector<std::string> &warnings)
        : m_flashFile(unitFileName(settings.flashFile, index, settings.units)), m_transport([&] {
              SimTransport::Options options = settings.options;
              options.path = unitPath(index);
              options.serial = unitSerial(index);
              return options;
          }())
    {
        SimulatedUnit &unit = m_transport.unit();
        unit.setInputFrame(settings.frame);
        unit.setFpgaSelection(settings.fpgaSelection);
        for (const SimFault &fault : settings.faults)
            if (!fault.unit || *fault.unit == index)
                apply(fault);
        // A long run must not hold every report in memory; the file is the record.
        m_transport.setRecordTrace(false);
        const std::string traceFile = unitFileName(settings.traceFile, index, settings.units);
        if (!traceFile.empty()) {
            m_trace.open(pathOf(traceFile), std::ios::app | std::ios::binary);
            if (m_trace) {
                appendTraceLine(programStartLine());
                m_transport.setTraceSink([this](std::string_view line) { appendTraceLine(line); });
            } else {
                warnings.push_back("cannot open the trace file " + traceFile);
            }
        }
        loadFlash(settings, warnings);
    }

    SimTransport &transport() { return m_transport; }
    bool saveFlash();

private:
    void apply(const SimFault &fault);
    void loadFlash(const SimSettings &settings, std::vector<std::string> &warnings);
    void appendTraceLine(std::string_view line);

    std::string m_flashFile;
    std::unique_ptr<FlashFile> m_flash; // declared before the unit that keeps its flash in it
    SimTransport m_transport;
    std::ofstream m_trace;
};

void Simulator::Unit::apply(const SimFault &fault)
{
    // What a checksum-wrong unit adds to every sum it reports.
    constexpr std::uint16_t WrongBy = 0x0101;
    switch (fault.kind) {
    case SimFault::Kind::Drop:
        m_transport.addFault({Fault::Kind::DropReply, fault.at});
        break;
    case SimFault::Kind::Vanish:
        m_transport.addFault({Fault::Kind::VanishAfter, fault.at - 1});
        break;
    case SimFault::Kind::Garbage:
        m_transport.addFault({Fault::Kind::GarbageReplies, fault.at});
        break;
    case SimFault::Kind::ChecksumNeverReady:
        m_transport.unit().setChecksumNeverReady(true);
        break;
    case SimFault::Kind::ChecksumWrong:
        m_transport.unit().setChecksumError(WrongBy);
        break;
    case SimFault::Kind::NoPermission:
        m_transport.setOpenError("Permission denied");
        break;
    case SimFault::Kind::HeldBy:
        m_transport.setHeldBy(OtherProcess{static_cast<int>(fault.at)}, fault.from);
        break;
    }
}

// Each line goes to the file in one write, newline included, as soon as it is
// made: the trace can be followed while the program runs, and a program that is
// killed has left every report it exchanged. A write that fails (a full disk)
// ends the trace; the unit goes on answering.
void Simulator::Unit::appendTraceLine(std::string_view line)
{
    if (!m_trace)
        return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    m_trace.write(text.data(), static_cast<std::streamsize>(text.size()));
    m_trace.flush();
}

// A file that exists but is not a 2 MiB image is somebody else's: it is
// neither read nor overwritten, and the unit's flash lives in memory alone.
void Simulator::Unit::loadFlash(const SimSettings &settings, std::vector<std::string> &warnings)
{
    if (m_flashFile.empty())
        return;
    std::string error;
    m_flash = FlashFile::open(pathOf(m_flashFile), SimulatedUnit::FlashSize, error);
    if (!m_flash) {
        warnings.push_back("the flash file " + m_flashFile + " cannot be used (" + error + "); it is left untouched");
        return;
    }
    m_transport.unit().keepFlashIn(m_flash->bytes().first<SimulatedUnit::FlashSize>());
    if (!settings.lockFile)
        return;
    // One name for the file, however each program spells it.
    std::error_code unresolved;
    const std::filesystem::path file = std::filesystem::canonical(pathOf(m_flashFile), unresolved);
    m_transport.shareWithOtherPrograms(
        [lockFile = settings.lockFile, name = utf8(unresolved ? pathOf(m_flashFile) : file)] { return lockFile(name); });
}

bool Simulator::Unit::saveFlash()
{
    return !m_flash || m_flash->sync();
}

// Every unit on one list; each open goes to the unit of its path.
class Simulator::Bus final : public Transport {
public:
    explicit Bus(Simulator &simulator) : m_simulator(simulator) {}

    std::vector<InterfaceInfo> enumerate() override
    {
        const std::lock_guard lock(m_simulator.m_unitsMutex);
        std::vector<InterfaceInfo> listed;
        for (const auto &unit : m_simulator.m_units)
            if (unit)
                for (InterfaceInfo &interface : unit->transport().enumerate())
                    listed.push_back(std::move(interface));
        return listed;
    }

    OpenResult open(const std::string &path) override
    {
        const std::lock_guard lock(m_simulator.m_unitsMutex);
        for (const auto &unit : m_simulator.m_units)
            if (unit && unit->transport().path() == path)
                return unit->transport().open(path);
        return {nullptr, "No such device"};
    }

private:
    Simulator &m_simulator;
};

Simulator::Simulator(SimSettings settings) : m_settings(std::move(settings)), m_bus(std::make_unique<Bus>(*this))
{
    if (!hotplug()) {
        for (int index = 0; index < m_settings.units; ++index)
            m_units.push_back(std::make_unique<Unit>(m_settings, index, m_settings.warnings));
        return;
    }
    m_settings.units = MaxSimulatedUnits;
    m_settings.options.present = false;
    m_units.resize(MaxSimulatedUnits);
    std::string error;
    m_hotplug = HotplugSource::open(pathOf(m_settings.hotplugFile), error);
    if (!m_hotplug) {
        m_settings.warnings.push_back("KDM9_SIM_HOTPLUG " + m_settings.hotplugFile + " cannot be read (" + error +
                                      "); no unit is plugged in");
        return;
    }
    if (m_hotplug->waitingForFile())
        m_settings.warnings.push_back("KDM9_SIM_HOTPLUG " + m_settings.hotplugFile +
                                      " does not exist yet; no unit is plugged in until it is made and says so");
    m_reader = std::thread([this] { readHotplug(); });
}

Simulator::~Simulator()
{
    if (m_reader.joinable()) {
        m_hotplug->stop();
        m_reader.join();
    }
    saveFlash();
}

Transport &Simulator::transport()
{
    return *m_bus;
}

SimTransport &Simulator::unit(int index)
{
    return made(index).transport();
}

Simulator::Unit &Simulator::made(int index)
{
    std::vector<std::string> warnings;
    Unit *unit = nullptr;
    {
        const std::lock_guard lock(m_unitsMutex);
        std::unique_ptr<Unit> &slot = m_units.at(static_cast<std::size_t>(index));
        if (!slot)
            slot = std::make_unique<Unit>(m_settings, index, warnings);
        unit = slot.get();
    }
    // Told with the list free: a listener may list the units.
    for (std::string &warning : warnings)
        warn(std::move(warning));
    return *unit;
}

void Simulator::readHotplug()
{
    // No line that can be read is this long; a longer one is kept only so far
    // as to be shown in its warning.
    constexpr std::size_t LongestLine = 80;
    std::string line;
    bool overlong = false;
    std::string error;
    while (const std::optional<std::string> text = m_hotplug->next(error)) {
        for (const char c : *text) {
            if (c != '\n') {
                if (line.size() < LongestLine)
                    line += c;
                else
                    overlong = true;
                continue;
            }
            take(overlong ? line + "..." : line);
            line.clear();
            overlong = false;
        }
    }
    if (!error.empty())
        warn("KDM9_SIM_HOTPLUG " + m_settings.hotplugFile + " can no longer be read (" + error +
             "); the units stay as they are");
}

void Simulator::take(std::string_view line)
{
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return;
    const std::optional<HotplugLine> parsed = parseHotplugLine(line);
    if (!parsed) {
        std::string shown(line);
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
        warn("KDM9_SIM_HOTPLUG: \"" + shown + "\" is not \"plug N\" or \"unplug N\" with N from 0 to " +
             std::to_string(MaxSimulatedUnits - 1) + "; ignored");
        return;
    }
    // A unit is made when it is first plugged in; pulling out one never made changes nothing.
    Unit *unit = nullptr;
    if (parsed->plugged) {
        unit = &made(parsed->unit);
    } else {
        const std::lock_guard lock(m_unitsMutex);
        unit = m_units[static_cast<std::size_t>(parsed->unit)].get();
    }
    if (!unit || !unit->transport().setPresent(parsed->plugged))
        return;
    const std::lock_guard lock(m_listenersMutex);
    if (m_presenceListener)
        m_presenceListener(parsed->unit, parsed->plugged);
}

void Simulator::warn(std::string warning)
{
    // Enough to show what went wrong, however much junk the file holds.
    constexpr std::size_t KeptWarnings = 100;
    const std::lock_guard lock(m_listenersMutex);
    if (m_warningListener)
        m_warningListener(warning);
    else if (m_warningsKept.size() < KeptWarnings)
        m_warningsKept.push_back(std::move(warning));
}

void Simulator::setPresenceListener(std::function<void(int index, bool plugged)> listener)
{
    const std::lock_guard lock(m_listenersMutex);
    m_presenceListener = std::move(listener);
}

void Simulator::setWarningListener(std::function<void(const std::string &warning)> listener)
{
    const std::lock_guard lock(m_listenersMutex);
    m_warningListener = std::move(listener);
    if (!m_warningListener)
        return;
    for (const std::string &warning : m_warningsKept)
        m_warningListener(warning);
    m_warningsKept.clear();
}

bool Simulator::saveFlash()
{
    const std::lock_guard lock(m_unitsMutex);
    bool saved = true;
    for (const auto &unit : m_units)
        if (unit)
            saved = unit->saveFlash() && saved;
    return saved;
}

} // namespace kdm::sim
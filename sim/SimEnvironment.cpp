/*
 * Reads the simulator's settings from environment variables, refusing any value it cannot parse,
 * and turns them into simulated units that each have a transport, an optional append-only trace
 * file and an optional flash file. A Simulator either makes a fixed number of units up front or,
 * given a hotplug file, makes each unit when a line first plugs it in; a background thread reads
 * that file while the program runs. Bus puts every unit behind one Transport and sends each open
 * to the unit with that path. The unit list is guarded by m_unitsMutex and the listeners by
 * m_listenersMutex. Warnings are held until a warning listener is set.
 */
#include "SimEnvironment.h"

#include "FlashFile.h"
#include "HotplugSource.h"
#include "SimPlatform.h"

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <ctime>

namespace kdm::sim {

namespace {

// File names in the settings are UTF-8. Through std::u8string they reach the
// file system as they are: on Windows as UTF-16, where a std::string would
// go through the ANSI code page; on Linux byte for byte.
std::filesystem::path pathOf(const std::string &name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The inverse of pathOf. It gives a path back as UTF-8 bytes, so file names can be joined as
// strings and then turned back into paths.
std::string utf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The whole text must be one number that fits Number. For example, "12x" stops at 'x' and is
// refused, and "256" for uint8_t is out of range. from_chars takes no '+' sign and no "0x" prefix,
// so "+5" and "0x17a7" are both refused.
template <typename Number> std::optional<Number> parseNumber(std::string_view text, int base)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

// Only the exact text "1" counts. "01", "yes" and an unset variable all mean the system's units.
bool simulatorRequested()
{
    const char *value = std::getenv("KDM9_SIMULATOR");
    return value && std::string_view(value) == "1";
}

// Unset, empty, "0" and "1" are all accepted with no error. Any other text gives a message that
// quotes the value.
std::optional<std::string> simulatorChoiceError(const char *value)
{
    if (!value || std::string_view(value).empty() || std::string_view(value) == "0" || std::string_view(value) == "1")
        return std::nullopt;
    return "KDM9_SIMULATOR=\"" + std::string(value) +
           "\": KDM9_SIMULATOR must be 1 (simulated units) or 0 (the system's units)";
}

// The first 'x' or 'X' splits the text, so "640x480" and "640X480" both give 640 by 480.
// "640x480x2" is refused because its height text is "480x2". Negative numbers parse as int and are
// then refused.
std::optional<FrameSize> parseFrameSize(std::string_view text)
{
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string_view::npos)
        return std::nullopt;
    const auto width = parseNumber<int>(text.substr(0, cross), 10);
    const auto height = parseNumber<int>(text.substr(cross + 1), 10);
    // FrameInfo carries each size in 16 bits.
    if (!width || !height || *width < 0 || *height < 0 || *width > 0xFFFF || *height > 0xFFFF)
        return std::nullopt;
    return FrameSize{*width, *height};
}

// Both parts are hexadecimal and must fit 16 bits. "17a7:0002" gives 0x17a7 and 0x0002, and
// "10000:1" is refused.
std::optional<UsbIdentity> parseIdentity(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto vendor = parseNumber<std::uint16_t>(text.substr(0, colon), 16);
    const auto product = parseNumber<std::uint16_t>(text.substr(colon + 1), 16);
    if (!vendor || !product)
        return std::nullopt;
    return UsbIdentity{*vendor, *product};
}

namespace {

// One entry of KDM9_SIM_FAULT: "drop:12", "held-by:4242:50@1".
std::optional<SimFault> parseFault(std::string_view item)
{
    struct Named {
        std::string_view name;
        SimFault::Kind kind;
        bool counted; // takes ":K"
    };
    constexpr Named kinds[] = {
        {"drop", SimFault::Kind::Drop, true},
        {"vanish", SimFault::Kind::Vanish, true},
        {"garbage", SimFault::Kind::Garbage, true},
        {"checksum-never-ready", SimFault::Kind::ChecksumNeverReady, false},
        {"checksum-wrong", SimFault::Kind::ChecksumWrong, false},
        {"no-permission", SimFault::Kind::NoPermission, false},
        {"held-by", SimFault::Kind::HeldBy, true},
    };
    // The "@N" suffix is taken off first, so the colon search below sees only "name[:count]". For
    // example, "drop:12@1" gives unit 1 and "drop:12".
    SimFault fault;
    if (const std::size_t at = item.find('@'); at != std::string_view::npos) {
        const auto unit = parseNumber<int>(item.substr(at + 1), 10);
        if (!unit || *unit < 0 || *unit >= MaxSimulatedUnits)
            return std::nullopt;
        fault.unit = *unit;
        item = item.substr(0, at);
    }
    const std::size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    const auto known = std::find_if(std::begin(kinds), std::end(kinds), [name](const Named &k) { return k.name == name; });
    // Counted kinds need a colon and the others must have none. "drop" alone and
    // "checksum-wrong:3" are both refused.
    if (known == std::end(kinds) || known->counted != (colon != std::string_view::npos))
        return std::nullopt;
    fault.kind = known->kind;
    if (known->counted) {
        std::string_view count = item.substr(colon + 1);
        // held-by:PID:K: another program takes the unit from report K on.
        if (const std::size_t from = count.find(':'); fault.kind == SimFault::Kind::HeldBy && from != count.npos) {
            const auto report = parseNumber<std::uint64_t>(count.substr(from + 1), 10);
            if (!report || *report == 0)
                return std::nullopt;
            fault.from = *report;
            count = count.substr(0, from);
        }
        const auto report = parseNumber<std::uint64_t>(count, 10);
        if (!report || *report == 0)
            return std::nullopt;
        // For held-by, at holds the PID rather than a report number. Zero is refused in both
        // places, so apply can subtract one from it.
        fault.at = *report;
    }
    return fault;
}

} // namespace

// The text is split at every comma. An empty text or a trailing comma leaves an empty item, which
// names no kind, so the whole list is refused. The first bad item goes into *unreadable when it is
// given.
std::optional<std::vector<SimFault>> parseFaults(std::string_view text, std::string *unreadable)
{
    std::vector<SimFault> faults;
    for (bool more = true; more;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        more = comma != std::string_view::npos;
        if (more)
            text = text.substr(comma + 1);
        const std::optional<SimFault> fault = parseFault(item);
        if (!fault) {
            if (unreadable)
                *unreadable = item;
            return std::nullopt;
        }
        faults.push_back(*fault);
    }
    return faults;
}

// lookup is called once for each variable name. It returns null when the variable is unset. An
// unreadable value adds to settings.errors and leaves that setting as it was.
SimSettings settingsFromEnvironment(const std::function<const char *(const char *)> &lookup)
{
    SimSettings settings;
    auto value = [&](const char *name) -> std::optional<std::string_view> {
        const char *text = lookup(name);
        if (!text)
            return std::nullopt;
        return std::string_view(text);
    };
    // A value that cannot be read is never replaced by a default: a test
    // harness that mistypes a fault must not see a clean pass.
    auto refuse = [&settings](const char *name, std::string_view text, const std::string &accepted) {
        settings.errors.push_back(std::string(name) + "=\"" + std::string(text) + "\": " + name + " must be " +
                                  accepted);
    };
    // The highest unit number, used only in messages.
    const std::string lastUnit = std::to_string(MaxSimulatedUnits - 1);
    if (auto trace = value("KDM9_SIM_TRACE"))
        settings.traceFile = *trace;
    if (auto flash = value("KDM9_SIM_FLASH"))
        settings.flashFile = *flash;
    if (auto hotplug = value("KDM9_SIM_HOTPLUG"))
        settings.hotplugFile = *hotplug;
    if (auto frame = value("KDM9_SIM_FRAME")) {
        if (auto size = parseFrameSize(*frame))
            settings.frame = *size;
        else
            refuse("KDM9_SIM_FRAME", *frame, "WIDTHxHEIGHT, each from 0 to 65535 (for example 640x480)");
    }
    if (auto fpga = value("KDM9_SIM_FPGA")) {
        if (auto selection = parseNumber<std::uint8_t>(*fpga, 10))
            settings.fpgaSelection = *selection;
        else
            refuse("KDM9_SIM_FPGA", *fpga, "a number from 0 to 255");
    }
    if (auto identity = value("KDM9_SIM_IDENTITY")) {
        if (auto parsed = parseIdentity(*identity))
            settings.options.identity = *parsed;
        else
            refuse("KDM9_SIM_IDENTITY", *identity, "VVVV:PPPP in hexadecimal (for example 17a7:0002)");
    }
    // The hotplug file was read above, so this test works. Even a valid KDM9_SIM_UNITS is an error
    // next to KDM9_SIM_HOTPLUG.
    if (auto units = value("KDM9_SIM_UNITS"); units && !settings.hotplugFile.empty()) {
        settings.errors.push_back("KDM9_SIM_UNITS and KDM9_SIM_HOTPLUG exclude each other: the hotplug file's lines "
                                  "plug in units 0 to " + lastUnit);
    } else if (units) {
        const auto count = parseNumber<int>(*units, 10);
        if (count && *count >= 1 && *count <= MaxSimulatedUnits)
            settings.units = *count;
        else
            refuse("KDM9_SIM_UNITS", *units, "a number from 1 to " + std::to_string(MaxSimulatedUnits));
    }
    if (auto faults = value("KDM9_SIM_FAULT")) {
        std::string unreadable;
        if (auto parsed = parseFaults(*faults, &unreadable)) {
            settings.faults = *parsed;
        } else {
            refuse("KDM9_SIM_FAULT", *faults,
                   "a comma-separated list of drop:K, vanish:K, garbage:K, checksum-never-ready, checksum-wrong, "
                   "no-permission and held-by:PID[:K] (K from 1), each with @N for unit N alone (N from 0 to " +
                       lastUnit + "); \"" + unreadable + "\" is none of them");
        }
    }
    // A fault for a unit that is never there would never happen.
    const int units = settings.hotplugFile.empty() ? settings.units : MaxSimulatedUnits;
    // For example, KDM9_SIM_UNITS=2 with "drop:3@2" is refused, because only units 0 and 1 exist.
    // With a hotplug file, every unit number that parsing allows passes.
    for (const SimFault &fault : settings.faults)
        if (fault.unit && *fault.unit >= units)
            settings.errors.push_back("KDM9_SIM_FAULT names unit " + std::to_string(*fault.unit) + ", but KDM9_SIM_UNITS=" +
                                      std::to_string(units) + " makes units 0 to " + std::to_string(units - 1));
    // "0" keeps the default reportInterval, "1" sets one millisecond, and anything else is
    // refused.
    if (auto paced = value("KDM9_SIM_PACED")) {
        if (*paced == "1")
            settings.options.reportInterval = std::chrono::milliseconds{1}; // one full-speed USB frame
        else if (*paced != "0")
            refuse("KDM9_SIM_PACED", *paced, "0 or 1");
    }
    return settings;
}

// An empty name stays empty, which leaves that file off. Each "%u" becomes the index, so
// "trace-%u.txt" for unit 3 gives "trace-3.txt". Without "%u", a single unit keeps the name, and
// otherwise the index joins the stem: "archive.tar.gz" for unit 2 gives "archive.tar-2.gz".
std::string unitFileName(const std::string &name, int index, int units)
{
    if (name.empty())
        return name;
    const std::string number = std::to_string(index);
    std::string result = name;
    if (result.find("%u") != std::string::npos) {
        // The search goes on past the number just put in, so a number is never searched again.
        for (std::size_t at = result.find("%u"); at != std::string::npos; at = result.find("%u", at + number.size()))
            result.replace(at, 2, number);
        return result;
    }
    if (units == 1)
        return result;
    // Only the file's own name changes: the folder stays as it was written,
    // separators included.
    std::filesystem::path path = pathOf(name);
    path.replace_filename(pathOf(utf8(path.stem()) + "-" + number + utf8(path.extension())));
    return utf8(path);
}

// Bus::open finds a unit by comparing with this path.
std::string unitPath(int index)
{
    return std::string(SimTransport::DevicePath) + "/" + std::to_string(index);
}

std::string unitSerial(int index)
{
    char serial[16];
    // For example, index 3 gives "KDM9SIM03" and index 12 gives "KDM9SIM12".
    std::snprintf(serial, sizeof serial, "KDM9SIM%02d", index);
    return serial;
}

// The line must hold exactly two words split by spaces, tabs or CRs. "  unplug  0\r" is read,
// while "plug 3 now" and "PLUG 3" are refused.
std::optional<HotplugLine> parseHotplugLine(std::string_view line)
{
    // The CR of a CRLF ending is one more space.
    constexpr std::string_view space = " \t\r";
    std::vector<std::string_view> words;
    for (std::size_t start = line.find_first_not_of(space); start != std::string_view::npos;) {
        const std::size_t end = line.find_first_of(space, start);
        // When end is npos, substr takes the rest of the line, and the next search from npos ends
        // the loop.
        words.push_back(line.substr(start, end - start));
        start = line.find_first_not_of(space, end);
    }
    if (words.size() != 2 || (words[0] != "plug" && words[0] != "unplug"))
        return std::nullopt;
    const auto unit = parseNumber<int>(words[1], 10);
    if (!unit || *unit < 0 || *unit >= MaxSimulatedUnits)
        return std::nullopt;
    return HotplugLine{*unit, words[0] == "plug"};
}

namespace {

// The line that marks where a program's reports begin in a trace that
// several runs append to.
std::string programStartLine()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char when[32] = {};
    // The time is UTC, from gmtime, so runs in different time zones stay in order in a shared
    // trace.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return std::string("# ") + when + " a program starts, process " + std::to_string(platform::processId());
}

} // namespace

// One unit: its transport, its trace file and its flash file.
class Simulator::Unit {
public:
    // Members are built in the order they are declared. m_flashFile and an empty m_flash come
    // first, then the transport from a copy of the options with this unit's path and serial.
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
        // A fault with no unit applies to every unit, and one with "@N" applies only to unit N.
        for (const SimFault &fault : settings.faults)
            if (!fault.unit || *fault.unit == index)
                apply(fault);
        // A long run must not hold every report in memory; the file is the record.
        m_transport.setRecordTrace(false);
        const std::string traceFile = unitFileName(settings.traceFile, index, settings.units);
        if (!traceFile.empty()) {
            m_trace.open(pathOf(traceFile), std::ios::app | std::ios::binary);
            if (m_trace) {
                // The marker is written before the sink is set, so it comes ahead of this run's
                // first report.
                appendTraceLine(programStartLine());
                m_transport.setTraceSink([this](std::string_view line) { appendTraceLine(line); });
            } else {
                warnings.push_back("cannot open the trace file " + traceFile);
            }
        }
        // This comes last, so the file's bytes replace the unit's flash only after the unit is set
        // up.
        loadFlash(settings, warnings);
    }

    SimTransport &transport() { return m_transport; }
    bool saveFlash();

private:
    void apply(const SimFault &fault);
    void loadFlash(const SimSettings &settings, std::vector<std::string> &warnings);
    void appendTraceLine(std::string_view line);

    // The name after unitFileName. It is empty when the unit's flash stays in memory.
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
        // "vanish:K" becomes VanishAfter K-1, so vanish:1 gives VanishAfter 0. Parsing makes K at
        // least 1, so the subtraction never wraps.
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
        // The PID parsed from "held-by:PID" is in fault.at. from stays as SimFault makes it when
        // no ":K" was given.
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
    // After a failed write or a failed open the stream is in a failed state, so every later line
    // is skipped.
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
    // No file name means the flash stays in the unit's own memory.
    if (m_flashFile.empty())
        return;
    std::string error;
    m_flash = FlashFile::open(pathOf(m_flashFile), SimulatedUnit::FlashSize, error);
    if (!m_flash) {
        warnings.push_back("the flash file " + m_flashFile + " cannot be used (" + error + "); it is left untouched");
        return;
    }
    // The unit works on the file's first FlashSize bytes in place, and saveFlash later syncs them.
    m_transport.unit().keepFlashIn(m_flash->bytes().first<SimulatedUnit::FlashSize>());
    if (!settings.lockFile)
        return;
    // One name for the file, however each program spells it.
    std::error_code unresolved;
    // If the path cannot be resolved, the name as written is used for the lock.
    const std::filesystem::path file = std::filesystem::canonical(pathOf(m_flashFile), unresolved);
    m_transport.shareWithOtherPrograms(
        [lockFile = settings.lockFile, name = utf8(unresolved ? pathOf(m_flashFile) : file)] { return lockFile(name); });
}

bool Simulator::Unit::saveFlash()
{
    // A unit with no flash file has nothing to save and counts as saved.
    return !m_flash || m_flash->sync();
}

// Every unit on one list; each open goes to the unit of its path.
class Simulator::Bus final : public Transport {
public:
    explicit Bus(Simulator &simulator) : m_simulator(simulator) {}

    std::vector<InterfaceInfo> enumerate() override
    {
        // The lock is held while each unit lists its interfaces, so no hotplug line can add a unit
        // in the middle. Empty slots are units never plugged in.
        const std::lock_guard lock(m_simulator.m_unitsMutex);
        std::vector<InterfaceInfo> listed;
        for (const auto &unit : m_simulator.m_units)
            if (unit)
                for (InterfaceInfo &interface : unit->transport().enumerate())
                    listed.push_back(std::move(interface));
        return listed;
    }

    // The first unit with an equal path gets the open. No match gives a null result with "No such
    // device".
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
    // With a fixed number of units, all of them are made now, and their warnings go to
    // m_settings.warnings.
    if (!hotplug()) {
        for (int index = 0; index < m_settings.units; ++index)
            m_units.push_back(std::make_unique<Unit>(m_settings, index, m_settings.warnings));
        return;
    }
    // Setting this before any unit is made gives every hotplug unit a numbered trace file and
    // flash file name, as unitFileName does when there is more than one unit.
    m_settings.units = MaxSimulatedUnits;
    // Each unit made from now on starts unplugged, until take calls setPresent for a "plug" line.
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
    // The thread starts last, because readHotplug uses m_hotplug and m_settings.
    m_reader = std::thread([this] { readHotplug(); });
}

Simulator::~Simulator()
{
    // The reader is stopped and joined before the save, so it can no longer make or change a unit
    // while the flash is written. It is joinable only if the thread was started.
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

// A slot is filled the first time it is asked for, and then kept. at() throws for an index outside
// the list.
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
    // Slots are never emptied, so the pointer is still valid after the lock is let go.
    return *unit;
}

// next gives chunks that may cut a line anywhere, so the line is built across chunks. Text after
// the last newline is never taken. The loop ends when next returns nothing, after stop or on an
// error.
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
            // For example, a 100-character line is taken as its first 80 characters plus "...".
            // That can never parse, so it shows up as a warning.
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
    // Blank lines, including a bare CR, are skipped with no warning.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return;
    const std::optional<HotplugLine> parsed = parseHotplugLine(line);
    if (!parsed) {
        std::string shown(line);
        // Control characters become '?', so the warning stays on one line.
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
    // The presence listener is told only when setPresent returns true.
    if (!unit || !unit->transport().setPresent(parsed->plugged))
        return;
    const std::lock_guard lock(m_listenersMutex);
    if (m_presenceListener)
        m_presenceListener(parsed->unit, parsed->plugged);
}

// The listener is called while m_listenersMutex is held. Without a listener, up to 100 warnings
// are kept and any more are dropped.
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

// Kept warnings are replayed in order to the new listener and then cleared. Clearing the listener
// keeps whatever is stored.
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

// Every unit is saved even after one fails, because saveFlash is on the left of the &&. If unit 0
// fails, unit 1 is still synced and the result is false.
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

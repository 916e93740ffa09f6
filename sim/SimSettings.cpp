/*
 * Turns KDM9_SIM_* text into settings. Small parsers for numbers, frame sizes, USB identities,
 * fault lists and hotplug lines each return nullopt for any text they cannot take whole.
 * settingsFromEnvironment runs these parsers over each variable: a good value is copied into a
 * SimSettings, and a bad one adds a line to its errors. KDM9_SIM_HOTPLUG is read before
 * KDM9_SIM_UNITS, and both before the units named by faults are checked, since those checks depend
 * on them. unitFileName, unitPath and unitSerial derive each unit's file names, listed path and
 * serial number from its index.
 */
#include "SimSettings.h"

#include "Utf8Paths.h"

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace kdm::sim {

namespace {

// The whole text must be one number in `base` that fits Number. Trailing characters, an empty text
// or an out-of-range value all give nullopt, so "12a" is refused and so is "256" as std::uint8_t.
// from_chars takes no leading plus or spaces, and no minus for unsigned types.
template <typename Number> std::optional<Number> parseNumber(std::string_view text, int base)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

// Only the exact text "1" counts; "true" or " 1" does not.
bool simulatorRequested()
{
    const char *value = std::getenv("KDM9_SIMULATOR");
    return value && std::string_view(value) == "1";
}

// Only empty, 0 and 1 pass. Any other value, such as "yes", gets a message that quotes it and
// names the two choices.
std::optional<std::string> simulatorChoiceError(const char *value)
{
    if (!value || std::string_view(value).empty() || std::string_view(value) == "0" || std::string_view(value) == "1")
        return std::nullopt;
    return "KDM9_SIMULATOR=\"" + std::string(value) +
           "\": KDM9_SIMULATOR must be 1 (simulated units) or 0 (the system's units)";
}

std::optional<FrameSize> parseFrameSize(std::string_view text)
{
    // The first x or X splits the text, so "640x480" gives 640 by 480 and "0x0" passes as no
    // picture. "64x48x2" fails, because "48x2" is not a number.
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

std::optional<UsbIdentity> parseIdentity(std::string_view text)
{
    // Both halves are hexadecimal and must fit in 16 bits: "17a7:0002" gives vendor 0x17a7 and
    // product 2, while "10000:1" is refused.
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
    SimFault fault;
    // A trailing @N is cut off first, so a unit may follow any entry; N must be from 0 to 31.
    if (const std::size_t at = item.find('@'); at != std::string_view::npos) {
        const auto unit = parseNumber<int>(item.substr(at + 1), 10);
        if (!unit || *unit < 0 || *unit >= MaxSimulatedUnits)
            return std::nullopt;
        fault.unit = *unit;
        item = item.substr(0, at);
    }
    // The name runs to the first colon. A colon must be present exactly when the kind takes a
    // count, so "drop" and "no-permission:3" are both refused.
    const std::size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    const auto known = std::find_if(std::begin(kinds), std::end(kinds), [name](const Named &k) { return k.name == name; });
    if (known == std::end(kinds) || known->counted != (colon != std::string_view::npos))
        return std::nullopt;
    fault.kind = known->kind;
    if (known->counted) {
        // In "held-by:4242:50", the part after the second colon (50) becomes `from`, and 4242
        // becomes `at`, the process. For any other kind, a second colon leaves text like "12:3",
        // which fails to parse as a number.
        std::string_view count = item.substr(colon + 1);
        // held-by:PID:K: another program takes the unit from report K on.
        if (const std::size_t from = count.find(':'); fault.kind == SimFault::Kind::HeldBy && from != count.npos) {
            const auto report = parseNumber<std::uint64_t>(count.substr(from + 1), 10);
            if (!report || *report == 0)
                return std::nullopt;
            fault.from = *report;
            count = count.substr(0, from);
        }
        // Reports count from 1, so a count of 0 is refused.
        const auto report = parseNumber<std::uint64_t>(count, 10);
        if (!report || *report == 0)
            return std::nullopt;
        fault.at = *report;
    }
    return fault;
}

} // namespace

// Splits the text at commas and stops at the first entry parseFault refuses, returning no faults
// at all. An empty entry, as from ",," or a trailing comma, is refused this way.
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

SimSettings settingsFromEnvironment(const std::function<const char *(const char *)> &lookup)
{
    SimSettings settings;
    // The view points into the text `lookup` returns, which must stay alive until the value is
    // copied or parsed.
    auto value = [&](const char *name) -> std::optional<std::string_view> {
        const char *text = lookup(name);
        if (!text)
            return std::nullopt;
        return std::string_view(text);
    };
    // A value that cannot be read is never replaced by a default: a test
    // harness that mistypes a fault must not see a clean pass.
    auto refuse = [&settings](const char *name, std::string_view text, const std::string &accepted) {
        // For example, KDM9_SIM_UNITS="40" gives: KDM9_SIM_UNITS="40": KDM9_SIM_UNITS must be a
        // number from 1 to 32.
        settings.errors.push_back(std::string(name) + "=\"" + std::string(text) + "\": " + name + " must be " +
                                  accepted);
    };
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
    // The hotplug file is read first, so any KDM9_SIM_UNITS value alongside it is an error, and
    // units stays 1.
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
    // With a hotplug file the limit is 32, which parseFault already enforces. Otherwise, drop:5@3
    // with KDM9_SIM_UNITS=2 gives an error naming unit 3 and units 0 to 1.
    for (const SimFault &fault : settings.faults)
        if (fault.unit && *fault.unit >= units)
            settings.errors.push_back("KDM9_SIM_FAULT names unit " + std::to_string(*fault.unit) + ", but KDM9_SIM_UNITS=" +
                                      std::to_string(units) + " makes units 0 to " + std::to_string(units - 1));
    // Only 1 and 0 are accepted; 0 leaves reportInterval as it was.
    if (auto paced = value("KDM9_SIM_PACED")) {
        if (*paced == "1")
            settings.options.reportInterval = std::chrono::milliseconds{1}; // one full-speed USB frame
        else if (*paced != "0")
            refuse("KDM9_SIM_PACED", *paced, "0 or 1");
    }
    return settings;
}

// An empty name stays empty. Each %u becomes the index, and the search resumes after the inserted
// digits, so "unit%u.bin" for index 3 gives "unit3.bin". Without %u, a single unit keeps the name
// unchanged.
std::string unitFileName(const std::string &name, int index, int units)
{
    if (name.empty())
        return name;
    const std::string number = std::to_string(index);
    std::string result = name;
    if (result.find("%u") != std::string::npos) {
        for (std::size_t at = result.find("%u"); at != std::string::npos; at = result.find("%u", at + number.size()))
            result.replace(at, 2, number);
        return result;
    }
    if (units == 1)
        return result;
    // Only the file's own name changes: the folder stays as it was written,
    // separators included.
    std::filesystem::path path = pathOf(name);
    // The stem and extension split at the last dot, so "flash.img.bin" for index 1 gives
    // "flash.img-1.bin".
    path.replace_filename(pathOf(utf8(path.stem()) + "-" + number + utf8(path.extension())));
    return utf8(path);
}

std::string unitPath(int index)
{
    return std::string(SimTransport::DevicePath) + "/" + std::to_string(index);
}

// The number has at least two digits: index 7 gives "KDM9SIM07".
std::string unitSerial(int index)
{
    char serial[16];
    std::snprintf(serial, sizeof serial, "KDM9SIM%02d", index);
    return serial;
}

// Splits the line on spaces, tabs and CR and needs exactly two words. " unplug  31 \r" gives unit
// 31 pulled out, while a blank line or "plug 3 now" gives nullopt.
std::optional<HotplugLine> parseHotplugLine(std::string_view line)
{
    // The CR of a CRLF ending is one more space.
    constexpr std::string_view space = " \t\r";
    std::vector<std::string_view> words;
    for (std::size_t start = line.find_first_not_of(space); start != std::string_view::npos;) {
        const std::size_t end = line.find_first_of(space, start);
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

} // namespace kdm::sim

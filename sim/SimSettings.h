// How the simulated units are configured: the KDM9_SIM_* environment
// variables, read into SimSettings (the Simulator, in Simulator.h, makes the
// units from them).
//
//   KDM9_SIMULATOR=1          use simulated units instead of the system's HID devices
//   KDM9_SIM_UNITS=N          how many units (1 to 32, default 1), listed as
//                             sim:kdm9/0, sim:kdm9/1, ... each with its own state
//   KDM9_SIM_HOTPLUG=FILE     units come and go while the program runs: none is
//                             plugged in at start, and each line of FILE, "plug N"
//                             or "unplug N" (N from 0 to 31), plugs unit N in or
//                             pulls it out. FILE is a regular file that lines are
//                             appended to (lines already in it count; it is looked
//                             at again every 100 ms and followed as tail -F
//                             follows it: cut short, it is read again from its
//                             start; one that does not exist yet is waited for,
//                             with a warning at start) or, not on Windows, a FIFO
//                             (writers may come and go). A line counts once its
//                             newline is there; spaces around the words and a
//                             CRLF ending are fine, blank lines are skipped, any
//                             other line is ignored with a warning, and plugging
//                             in a unit that is in (or pulling out one that is
//                             out) changes nothing. Each unit is made when first
//                             plugged in and lives on, unplugged or not: its
//                             flash, trace, faults and registers stay, and its
//                             reports go on counting for KDM9_SIM_FAULT. A unit
//                             pulled out fails as a real one does (see
//                             SimTransport::setPresent); plugged in again it is
//                             a new connection. Its files are named as with
//                             several units, whichever units are plugged in.
//                             KDM9_SIM_UNITS cannot be set with it.
//   KDM9_SIM_TRACE=FILE       append one line per report crossing the wire; each
//                             line is in the file as soon as the report has crossed;
//                             a line beginning with "#" marks a program's start
//   KDM9_SIM_FLASH=FILE       2 MiB flash image (created erased if missing), mapped
//                             into memory: each erase and write is in it at once;
//                             the programs that use one file share its unit and
//                             hold it as a real one (SimSettings::lockFile)
//                             (in both names %u stands for the unit's index; with
//                             several units or KDM9_SIM_HOTPLUG and no %u, "-N"
//                             goes before the extension)
//   KDM9_SIM_FAULT=LIST       misbehaviour, comma-separated: drop:K (no reply to
//                             report K), vanish:K (gone from report K on), garbage:K
//                             (garbage replies from report K on), checksum-never-ready,
//                             checksum-wrong, no-permission (listed, but cannot be
//                             opened), held-by:PID (another program, process PID,
//                             holds the unit; held-by:PID:K from report K on);
//                             "@N" after one limits it to unit N
//   KDM9_SIM_FRAME=WxH        input frame size; 0x0 means no input picture
//   KDM9_SIM_FPGA=N           FPGA selection reported by FrameInfo (2 = B2)
//   KDM9_SIM_IDENTITY=VVVV:PPPP  USB identity presented, hexadecimal
//   KDM9_SIM_PACED=1          full-speed USB pacing: one report per 1 ms frame each
//                             way, as a real unit; 0 (the default) moves them at once
//
// A value that cannot be read (or a fault for a unit there is not) is an
// error, never a default: the program says so and ends before it runs.
#pragma once

#include "SimTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdm::sim {

// True when KDM9_SIMULATOR is set to 1.
bool simulatorRequested();
// What is wrong with a value of KDM9_SIMULATOR (nullptr: not set): only 1
// (simulated units), 0 or nothing (the system's) can be taken, so that a
// mistyped value never reaches real units. nullopt when nothing is.
std::optional<std::string> simulatorChoiceError(const char *value);

// One misbehaviour of KDM9_SIM_FAULT.
struct SimFault {
    enum class Kind { Drop, Vanish, Garbage, ChecksumNeverReady, ChecksumWrong, NoPermission, HeldBy };
    Kind kind = Kind::Drop;
    std::uint64_t at = 0;    // the report it starts at, counting from 1 (HeldBy: the process); 0 for the others
    std::optional<int> unit; // every unit when not given
    std::uint64_t from = 1;  // HeldBy: the report the hold begins at
    friend bool operator==(const SimFault &, const SimFault &) = default;
};

inline constexpr int MaxSimulatedUnits = 32;

struct SimSettings {
    SimTransport::Options options; // each unit's path is set from its index
    int units = 1;
    FrameSize frame = SimulatedUnit::DefaultFrame;
    std::uint8_t fpgaSelection = SimulatedUnit::FpgaB2;
    std::string traceFile; // UTF-8, may hold %u
    std::string flashFile; // UTF-8, may hold %u
    std::string hotplugFile; // UTF-8; when set, units come and go as its lines say
    // The system's lock on a file (its absolute path, UTF-8), through which
    // the programs that use one flash file agree on who talks to its unit,
    // as on a real unit's device node; empty: each program has its own unit.
    std::function<std::unique_ptr<InterfaceLock>(const std::string &file)> lockFile;
    std::vector<SimFault> faults;
    // Values that cannot be taken, one line each naming the variable, its
    // value and what it accepts: a program that gets any ends before it runs.
    std::vector<std::string> errors;
    std::vector<std::string> warnings; // what could not be used when the units were made, and why
};

// Reads the KDM9_SIM_* variables. `lookup` stands in for getenv in tests.
SimSettings settingsFromEnvironment(const std::function<const char *(const char *)> &lookup);
SimSettings settingsFromEnvironment();

// "640x480" -> {640, 480}; nullopt for anything else.
std::optional<FrameSize> parseFrameSize(std::string_view text);
// "17a7:0002" -> identity; nullopt for anything else.
std::optional<UsbIdentity> parseIdentity(std::string_view text);
// "drop:12,vanish:40@1" -> faults; nullopt for anything else, with the first
// entry that is no fault in `unreadable` when given.
std::optional<std::vector<SimFault>> parseFaults(std::string_view text, std::string *unreadable = nullptr);
// The file of unit `index` of `units` for a name that may hold %u (UTF-8, as
// the result).
std::string unitFileName(const std::string &name, int index, int units);
// The path unit `index` is listed by, and its serial number string ("KDM9SIM07").
std::string unitPath(int index);
std::string unitSerial(int index);

// One line of KDM9_SIM_HOTPLUG.
struct HotplugLine {
    int unit = 0;
    bool plugged = false; // "plug N"; false for "unplug N"
    friend bool operator==(const HotplugLine &, const HotplugLine &) = default;
};
// "plug 3", " unplug  31 \r" -> the line; nullopt for anything else, a blank line included.
std::optional<HotplugLine> parseHotplugLine(std::string_view line);

} // namespace kdm::sim

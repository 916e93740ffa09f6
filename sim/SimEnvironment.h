// The simulated units as a program meets them: configured from the
// environment, each with its trace file and its flash kept in a file across runs.
//
//   KDM9_SIMULATOR=1          use simulated units instead of the system's HID devices
//   KDM9_SIM_UNITS=N          how many units (1 to 32, default 1), listed as
//                             sim:kdm9/0, sim:kdm9/1, ... each with its own state
//   KDM9_SIM_TRACE=FILE       append one line per report crossing the wire; each
//                             line is in the file as soon as the report has crossed;
//                             a line beginning with "#" marks a program's start
//   KDM9_SIM_FLASH=FILE       2 MiB flash image (created erased if missing), mapped
//                             into memory: each erase and write is in it at once
//                             (in both names %u stands for the unit's index; with
//                             several units and no %u, "-N" goes before the extension)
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
#pragma once

#include "SimTransport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kdm::sim {

// True when KDM9_SIMULATOR is set to 1.
bool simulatorRequested();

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
    std::vector<SimFault> faults;
    std::vector<std::string> warnings; // settings that could not be taken, and why
};

// Reads the KDM9_SIM_* variables; a value that cannot be read keeps its default
// and adds a warning. `lookup` stands in for getenv in tests.
SimSettings settingsFromEnvironment(const std::function<const char *(const char *)> &lookup);
SimSettings settingsFromEnvironment();

// "640x480" -> {640, 480}; nullopt for anything else.
std::optional<FrameSize> parseFrameSize(std::string_view text);
// "17a7:0002" -> identity; nullopt for anything else.
std::optional<UsbIdentity> parseIdentity(std::string_view text);
// "drop:12,vanish:40@1" -> faults; nullopt for anything else.
std::optional<std::vector<SimFault>> parseFaults(std::string_view text);
// The file of unit `index` of `units` for a name that may hold %u (UTF-8, as
// the result).
std::string unitFileName(const std::string &name, int index, int units);
// The path unit `index` is listed by.
std::string unitPath(int index);

class Simulator {
public:
    explicit Simulator(SimSettings settings);
    ~Simulator(); // asks the system to write the flash files to disk
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Every unit, listed in index order. Each unit may be driven from a
    // thread of its own; the list itself never changes.
    Transport &transport();
    int unitCount() const { return static_cast<int>(m_units.size()); }
    SimTransport &unit(int index);
    const std::vector<std::string> &warnings() const { return m_settings.warnings; }

    // Asks the system to write each unit's flash file to disk now (the file
    // holds every change already). False when any could not be.
    bool saveFlash();

private:
    class Unit;
    class Bus;

    SimSettings m_settings;
    std::vector<std::unique_ptr<Unit>> m_units;
    std::unique_ptr<Bus> m_bus;
};

} // namespace kdm::sim

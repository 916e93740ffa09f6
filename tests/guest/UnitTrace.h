// A uhid unit's trace read back as the reports the wire tests split.
#pragma once

#include "UhidUnitProcess.h"

#include "sim/SimTransport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kdm::test {

// The output reports of a unit's trace, as the unit took them.
inline std::vector<sim::TraceEntry> outputReports(const UhidUnitProcess &unit)
{
    std::vector<sim::TraceEntry> entries;
    for (const std::string &line : unit.traceLines("OUT ")) {
        sim::TraceEntry entry{true, {}};
        for (std::size_t at = 4; at + 2 <= line.size(); at += 3)
            entry.bytes.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(at, 2), nullptr, 16)));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace kdm::test

// Finding the unit among the system's HID interfaces: one search that the
// link's LocateDevice, kdmctl's listing and its choice of units all make.
//
// The interfaces are listed once, in the platform's order, with what the
// system tells of each without opening it (identity, product, serial). Only
// those whose listed identity is accepted are opened; one whose identity the
// list does not give, or that is not accepted, is never opened.
#pragma once

#include "Transport.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdm {

// An interface with an accepted identity, as the system lists it, and the
// handle it was opened with for writes and queries: what a link takes over
// without opening it again.
struct FoundUnit {
    InterfaceInfo interface;
    std::unique_ptr<HidHandle> handle; // null when it could not be opened
    std::string error;                 // then why, in the system's words
};

struct UnitSearch {
    std::span<const UsbIdentity> identities;
    // Stop at the first interface that opens (the link's rule: later ones are
    // never opened); otherwise every accepted interface is opened.
    bool firstThatOpens = false;
    // Only these paths are looked at; empty: every interface.
    std::vector<std::string> paths;
    // Told one line per interface skipped or not opened. Optional.
    std::function<void(std::string_view)> diagnostics;
};

// The accepted interfaces in the platform's order, each opened once; with
// firstThatOpens, those up to and including the first that opened.
std::vector<FoundUnit> findUnits(Transport &transport, const UnitSearch &search);

// Opens one interface as the search does, with what the system listed of it.
FoundUnit openUnit(Transport &transport, InterfaceInfo interface);

// "1234:abcd"
std::string identityText(const UsbIdentity &identity);

} // namespace kdm

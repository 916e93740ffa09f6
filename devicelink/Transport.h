// The platform side of the device link: what a system (or the simulated unit)
// gives the link to find and talk to HID interfaces.
//
// The link never knows which transport it runs on. A transport lists the
// interfaces in the platform's order with what the system tells of each
// without opening it (identity, product and serial strings), and opens one
// path at a time; an open interface tells its report lengths and moves whole
// reports. Every call returns; none throws.
#pragma once

#include "protocol/HidInterface.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kdm {

// Another program that has the same interface open, as the system names it.
struct OtherProcess {
    int pid = 0; // 0 when the system does not tell
    friend bool operator==(const OtherProcess &, const OtherProcess &) = default;
};

// One open HID interface. Destroying it closes it.
class HidHandle {
public:
    virtual ~HidHandle() = default;

    // Vendor and product ID of the interface; nullopt when they cannot be read.
    virtual std::optional<UsbIdentity> identity() const = 0;

    // Input and output report byte lengths (report ID byte included).
    virtual ReportLengths reportLengths() const = 0;

    // Writes one output report; report[0] is the report ID. Returns when the
    // platform has taken the report. False when it could not be written
    // (for example the unit was unplugged).
    virtual bool write(std::span<const std::uint8_t> report) = 0;

    // Reads one input report into `report`, report ID at index 0 as the
    // platform delivers it (0 for a unit without report IDs). Waits at most
    // `timeout`; a timeout of zero only takes a report that is already there.
    // Returns the number of bytes placed in `report`, 0 when nothing arrived in
    // time, or a negative number when the interface failed. Bytes past the
    // returned count are left as they were. A report that arrives after the
    // call returned is never written into `report`.
    virtual int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) = 0;

    // Sharing the interface with other programs. A system device node can be
    // open in several at once; these let one process hold it against the
    // others while it streams into the unit's flash. An interface that no
    // other process can reach (a simulated unit) keeps the defaults: nobody
    // else ever holds it.

    // Whether other processes can have this interface open too.
    virtual bool reachableByOtherProcesses() const { return false; }
    // Takes the interface for this process alone, waiting up to `wait` for
    // other processes' exchanges to end. nullopt when taken; otherwise the
    // process that kept it.
    virtual std::optional<OtherProcess> holdAgainstOtherProcesses(std::chrono::milliseconds wait)
    {
        static_cast<void>(wait);
        return std::nullopt;
    }
    virtual void releaseHold() {}
    // Starts one exchange: until endExchange no other process can take the
    // interface. nullopt when started; otherwise the process that holds it.
    virtual std::optional<OtherProcess> beginExchange() { return std::nullopt; }
    virtual void endExchange() {}
};

// How the processes that can reach one interface agree on who talks to it,
// for one open handle; a handle's hold and exchange may be made of one.
class InterfaceLock {
public:
    virtual ~InterfaceLock() = default;
    // Takes the interface for this process alone, waiting up to `wait` for
    // other processes' exchanges to end. nullopt when taken; otherwise the
    // process that kept it.
    virtual std::optional<OtherProcess> hold(std::chrono::milliseconds wait) = 0;
    // Starts one exchange: until release() no other process can take the
    // interface. nullopt when started; otherwise the process that holds it.
    virtual std::optional<OtherProcess> beginExchange() = 0;
    // Ends the hold or the exchange taken here, if any.
    virtual void release() = 0;
};

// An interface as the system lists it, before anyone opens it.
struct InterfaceInfo {
    std::string path;
    std::optional<UsbIdentity> identity; // nullopt when the system does not tell
    std::string product;                 // UTF-8; empty when the system does not tell
    std::string serial;
    friend bool operator==(const InterfaceInfo &, const InterfaceInfo &) = default;
};

// An attempt to open an interface.
struct OpenResult {
    std::unique_ptr<HidHandle> handle; // null when it could not be opened
    std::string error;                 // then why, in the system's words ("Permission denied")
};

class Transport {
public:
    virtual ~Transport() = default;

    // The HID interfaces present now, each once, in the platform's order.
    virtual std::vector<InterfaceInfo> enumerate() = 0;

    // Opens the interface for reading and writing; no handle when it cannot
    // be opened that way (held exclusively by the system, no permission, gone).
    virtual OpenResult open(const std::string &path) = 0;
};

} // namespace kdm

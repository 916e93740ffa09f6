// A transport whose interfaces and unit behaviour a test writes down, for the
// rules of the device link.
#pragma once

#include "devicelink/Transport.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kdm::test {

struct ScriptedInterface {
    std::string path;
    std::optional<UsbIdentity> identity; // nullopt: the system's list does not give it
    int opensAllowed = -1;               // -1: any number; 0: cannot be opened for read/write
    ReportLengths lengths{65, 9};
};

class ScriptedTransport final : public Transport {
public:
    std::vector<ScriptedInterface> interfaces;

    // What the link did.
    int enumerations = 0;
    std::vector<std::string> opens; // every open attempt, by path
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::chrono::milliseconds> readTimeouts;

    // What the unit does. Replies wait in `replies`; `onWrite` may add some.
    std::deque<std::vector<std::uint8_t>> replies;
    std::function<void(const std::vector<std::uint8_t> &)> onWrite;
    bool unplugged = false; // writes fail and reads report a failed interface
    // Handles opened before this many opens belong to a unit that was
    // replaced: their writes fail, while new handles work.
    std::size_t failWritesOfHandlesOpenedBefore = 0;

    // Other programs. With `shared` the handles say other processes can
    // reach the interface; `heldByOther` (while set) refuses every hold and
    // every exchange as a program holding the unit does. `lockEvents` logs
    // what the link asked: "hold <wait ms>", "release", "begin", "end".
    bool shared = false;
    std::optional<OtherProcess> heldByOther;
    std::vector<std::string> lockEvents;

    int openHandles() const { return m_openHandles; }

    std::vector<InterfaceInfo> enumerate() override;
    OpenResult open(const std::string &path) override;

private:
    class Handle;
    int m_openHandles = 0;
};

} // namespace kdm::test

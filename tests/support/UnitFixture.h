// An operation's world without a window: a simulated unit whose read
// time-outs return at once, a link to it, a host that counts pauses instead
// of sleeping, and a folder of its own for files. Plain C++, so the
// operations' tests run wherever the operations build.
#pragma once

#include "devicelink/DeviceLink.h"
#include "flash/FlashDownload.h"
#include "protocol/UnitProtocol.h"
#include "sequence/DirectHost.h"
#include "sim/SimTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kdm::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("kdm-test-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / std::filesystem::path(std::u8string(name.begin(), name.end())); }

    // Writes `bytes` to `name` (folders made as needed) and returns its path.
    std::filesystem::path write(const std::string &name, std::span<const std::uint8_t> bytes) const
    {
        const std::filesystem::path file = *this / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << file;
        return file;
    }
    std::filesystem::path write(const std::string &name, std::string_view text) const
    {
        return write(name, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
    }

    static std::vector<std::uint8_t> read(const std::filesystem::path &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_path;
};

struct UnitFixture {
    explicit UnitFixture(std::span<const UsbIdentity> identities = KdmtoolIdentities, sim::SimTransport::Options options = {})
        : transport([&] {
              options.realTimeouts = false;
              return options;
          }()),
          link(transport, identities)
    {
        host.sleep = [this](std::chrono::milliseconds duration) {
            ++pauses;
            clock += duration;
        };
        host.onEvents = [this] {
            ++events;
            if (duringEvents)
                duringEvents();
            if (events == stopAtEvent)
                host.requestStop();
        };
        host.onStatus = [this](std::string_view text) { statuses.emplace_back(text); };
        host.onVerdict = [this](std::string_view text) { verdicts.emplace_back(text); };
        host.onProgress = [this](const sequence::Progress &step) { progress.push_back(step); };
        host.onWritingFlash = [this](bool on) { writing.push_back(on); };
    }

    sim::SimulatedUnit &unit() { return transport.unit(); }
    // `size` bytes of the unit's flash from `address`.
    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t size)
    {
        const auto begin = unit().flash().begin() + address;
        return {begin, begin + static_cast<std::ptrdiff_t>(size)};
    }

    // A checksum wait on the host's clock, which moves only while the operation pauses.
    flash::ChecksumWait checksumWait()
    {
        return {flash::DefaultChecksumWait, [this] { return clock; }};
    }

    sim::SimTransport transport;
    DeviceLink link;
    sequence::DirectHost host;
    std::chrono::steady_clock::time_point clock{}; // advanced by the pauses
    int pauses = 0;        // pauses the operation waited out
    int events = 0;        // pauses and event points the operation passed
    int stopAtEvent = -1;  // the one that asks it to stop; -1: none does
    std::function<void()> duringEvents;
    std::vector<std::string> statuses;
    std::vector<std::string> verdicts;
    std::vector<sequence::Progress> progress;
    std::vector<bool> writing; // what a sleep inhibitor would be told, in order
};

} // namespace kdm::test

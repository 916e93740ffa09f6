/*
 * Implements the transport over hidapi. enumerate lists each interface path once, with its
 * identity and UTF-8 product and serial strings, without opening anything. open wraps
 * hid_open_path in a handle that reads, at construction, the report lengths and whether report IDs
 * are used from the sysfs report descriptor. For hidraw character nodes it also attaches a system
 * interface lock, which backs the holds and exchanges against other processes. Reads are
 * normalised so byte 0 is always the report ID. hidapi is initialised by the transport's
 * constructor and released by its destructor.
 */
#include "HidapiTransport.h"

#include "InterfaceLock.h"
#include "ReportDescriptor.h"
#include "protocol/UnitProtocol.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kdm {

namespace {

// hidraw keeps the report descriptor beside the device node's sysfs entry.
std::vector<std::uint8_t> readSysfsDescriptor(const std::string &path)
{
    const std::filesystem::path node(path);
    // Only "/dev/hidrawN" maps to sysfs: "/dev/hidraw3" reads
    // "/sys/class/hidraw/hidraw3/device/report_descriptor"; any other path gives an empty
    // descriptor.
    if (node.parent_path() != "/dev" || node.filename().string().rfind("hidraw", 0) != 0)
        return {};
    std::ifstream file("/sys/class/hidraw/" + node.filename().string() + "/device/report_descriptor", std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the iterators meet at once and the
    // result is empty.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

DescriptorSummary describe(const std::string &path)
{
    const std::vector<std::uint8_t> descriptor = readSysfsDescriptor(path);
    if (!descriptor.empty()) {
        const auto parsed = parseReportDescriptor(descriptor);
        if (const auto *summary = std::get_if<DescriptorSummary>(&parsed))
            return *summary;
    }
    // Both a missing descriptor and one that fails to parse fall back to the unit's minimum
    // lengths, without report IDs.
    return DescriptorSummary{UnitMinimumLengths, false};
}

class HidapiHandle final : public HidHandle {
public:
    // The descriptor summary and the lock are fixed for the handle's lifetime, taken from the path
    // it was opened with.
    HidapiHandle(hid_device *device, const std::string &path)
        : m_device(device), m_summary(describe(path)), m_lock(isDeviceNode(path) ? systemInterfaceLock(path) : nullptr)
    {
    }
    ~HidapiHandle() override { hid_close(m_device); }

    std::optional<UsbIdentity> identity() const override
    {
        const hid_device_info *info = hid_get_device_info(m_device);
        if (!info)
            return std::nullopt;
        return UsbIdentity{info->vendor_id, info->product_id};
    }

    ReportLengths reportLengths() const override { return m_summary.lengths; }

    bool write(std::span<const std::uint8_t> report) override
    {
        return hid_write(m_device, report.data(), report.size()) >= 0;
    }

    int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override
    {
        // Returning early keeps report.size() - 1 below from wrapping around on an empty span.
        if (report.empty())
            return 0;
        const int milliseconds = static_cast<int>(timeout.count());
        if (m_summary.usesReportIds)
            return hid_read_timeout(m_device, report.data(), report.size(), milliseconds);
        // Without report IDs the platform hands over the bare report; the
        // link expects the report ID 0 in front, as the unit's driver gives it.
        const int count = hid_read_timeout(m_device, report.data() + 1, report.size() - 1, milliseconds);
        if (count <= 0)
            return count;
        report[0] = 0;
        return count + 1;
    }

    bool reachableByOtherProcesses() const override { return m_lock != nullptr; }

    std::optional<OtherProcess> holdAgainstOtherProcesses(std::chrono::milliseconds wait) override
    {
        // Without a lock no other process is named, so the hold counts as taken.
        return m_lock ? m_lock->hold(wait) : std::nullopt;
    }
    void releaseHold() override
    {
        if (m_lock)
            m_lock->release();
    }
    std::optional<OtherProcess> beginExchange() override { return m_lock ? m_lock->beginExchange() : std::nullopt; }
    void endExchange() override { releaseHold(); }

private:
    // hidraw's nodes are files every process can reach; other backends'
    // paths (IOService, Windows device paths) are not locked here.
    static bool isDeviceNode(const std::string &path)
    {
        std::error_code error;
        // The error_code overload makes a missing or unreadable path give false instead of
        // throwing.
        return std::filesystem::is_character_file(path, error);
    }

    hid_device *m_device;
    DescriptorSummary m_summary;
    std::unique_ptr<InterfaceLock> m_lock; // null where no other process can reach the node
};

// hidapi's strings are wide; ours are UTF-8.
std::string utf8(const wchar_t *text)
{
    std::string result;
    if (!text)
        return result;
    for (; *text; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        // Each code point up to 0x10FFFF becomes one to four bytes; U+00E9 gives 0xC0|3 = 0xC3 and
        // 0x80|0x29 = 0xA9. Values beyond that range are dropped.
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else if (c < 0x800) {
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            result += static_cast<char>(0xE0 | (c >> 12));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            result += static_cast<char>(0xF0 | (c >> 18));
            result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return result;
}

} // namespace

HidapiTransport::HidapiTransport()
{
    hid_init();
}

HidapiTransport::~HidapiTransport()
{
    hid_exit();
}

std::vector<InterfaceInfo> HidapiTransport::enumerate()
{
    std::vector<InterfaceInfo> interfaces;
    // Vendor and product 0 ask hidapi for every interface.
    hid_device_info *devices = hid_enumerate(0, 0);
    // hidapi lists an interface once per top-level collection; the link looks at each path once.
    for (const hid_device_info *device = devices; device; device = device->next) {
        // Entries without a path are skipped, and a path already taken from an earlier collection
        // is not added again.
        if (!device->path || std::any_of(interfaces.begin(), interfaces.end(), [device](const InterfaceInfo &seen) {
                return seen.path == device->path;
            }))
            continue;
        interfaces.push_back({device->path, UsbIdentity{device->vendor_id, device->product_id},
                              utf8(device->product_string), utf8(device->serial_number)});
    }
    // Freed only after the paths and strings have been copied out, since the list owns them.
    hid_free_enumeration(devices);
    return interfaces;
}

OpenResult HidapiTransport::open(const std::string &path)
{
    // errno is cleared first so a value left by an earlier call is not reported as this open's
    // cause.
    errno = 0;
    hid_device *device = hid_open_path(path.c_str());
    if (!device) {
        // hidapi's own text names the path again; the system's is what helps.
        const int error = errno;
        return {nullptr, error != 0 ? std::strerror(error) : utf8(hid_error(nullptr))};
    }
    return {std::make_unique<HidapiHandle>(device, path), {}};
}

} // namespace kdm

#include "WindowsHidTransport.h"

#include "WindowsHold.h"
#include "WindowsText.h"

#include <windows.h>

#include <setupapi.h>
// The location paths' property key is defined here, not only declared.
#include <initguid.h>
#include <cfgmgr32.h>
#include <devpkey.h>
// mingw-w64's HID headers declare hid.dll's functions without C linkage and
// take NTSTATUS as known; <hidsdi.h> brings <hidusage.h> and <hidpi.h> in order.
#include <ntdef.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kdm {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateFileW gives INVALID_HANDLE_VALUE on failure, the other calls null.
UniqueHandle own(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Sharing lets other programs (and the link's second open) have the interface
// too. Access 0 opens it for queries only, which even an interface that the
// system holds for itself (a keyboard) allows.
UniqueHandle openInterface(const std::wstring &path, DWORD access, DWORD flags = 0)
{
    return own(
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
}

std::optional<UsbIdentity> attributesOf(HANDLE query)
{
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (!HidD_GetAttributes(query, &attributes))
        return std::nullopt;
    return UsbIdentity{attributes.VendorID, attributes.ProductID};
}

// USB limits a string descriptor to 126 UTF-16 units.
std::string hidString(HANDLE query, decltype(&HidD_GetProductString) get)
{
    wchar_t buffer[128]{};
    if (!get(query, buffer, sizeof(buffer) - sizeof(wchar_t)))
        return {};
    return utf8(buffer);
}

// Report lengths from the interface's capabilities; nullopt, with the
// system's error set, when it has none (it is no HID interface).
std::optional<ReportLengths> capabilitiesOf(HANDLE query)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(query, &preparsed))
        return std::nullopt;
    HIDP_CAPS caps{};
    const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    return ReportLengths{caps.InputReportByteLength, caps.OutputReportByteLength};
}

// Waits up to `timeout` for the overlapped call on `handle` to finish; one
// that has not by then is cancelled and awaited, so it touches nothing later.
// True when it finished with `transferred` bytes; false with the system's
// error set otherwise (ERROR_OPERATION_ABORTED for the time-out).
bool finish(HANDLE handle, OVERLAPPED &overlapped, std::chrono::milliseconds timeout, DWORD &transferred)
{
    const auto milliseconds = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1));
    if (WaitForSingleObject(overlapped.hEvent, milliseconds) != WAIT_OBJECT_0)
        CancelIoEx(handle, &overlapped);
    // A call that completed in the race with the cancel keeps its result.
    return GetOverlappedResult(handle, &overlapped, &transferred, TRUE);
}

class WindowsHidHandle final : public HidHandle {
public:
    WindowsHidHandle(const std::string &path, UsbIdentity identity, ReportLengths lengths, UniqueHandle writer,
                     UniqueHandle reader, UniqueHandle writeEvent, UniqueHandle readEvent)
        : m_identity(identity), m_lengths(lengths), m_writer(std::move(writer)), m_reader(std::move(reader)),
          m_writeEvent(std::move(writeEvent)), m_readEvent(std::move(readEvent)),
          m_received(static_cast<std::size_t>(lengths.input)), m_hold(path)
    {
    }

    std::optional<UsbIdentity> identity() const override { return m_identity; }
    ReportLengths reportLengths() const override { return m_lengths; }

    bool write(std::span<const std::uint8_t> report) override
    {
        // The system takes output reports of exactly the interface's length.
        std::vector<std::uint8_t> padded(report.begin(), report.end());
        if (padded.size() < static_cast<std::size_t>(m_lengths.output))
            padded.resize(static_cast<std::size_t>(m_lengths.output), 0);
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_writeEvent.get();
        DWORD written = 0;
        if (!WriteFile(m_writer.get(), padded.data(), static_cast<DWORD>(padded.size()), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        return finish(m_writer.get(), overlapped, WindowsHidTransport::WriteTimeout, written) &&
               written == padded.size();
    }

    int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override
    {
        if (report.empty())
            return 0;
        // The system fills a whole input report; it lands here and reaches
        // the caller only once it has fully arrived.
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_readEvent.get();
        DWORD received = 0;
        if (!ReadFile(m_reader.get(), m_received.data(), static_cast<DWORD>(m_received.size()), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return -1;
        if (!finish(m_reader.get(), overlapped, timeout, received))
            return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
        const std::size_t count = std::min<std::size_t>(received, report.size());
        std::copy_n(m_received.begin(), count, report.begin());
        return static_cast<int>(count);
    }

    bool reachableByOtherProcesses() const override { return true; }
    std::optional<OtherProcess> holdAgainstOtherProcesses(std::chrono::milliseconds wait) override
    {
        return m_hold.hold(wait);
    }
    void releaseHold() override { m_hold.release(); }
    std::optional<OtherProcess> beginExchange() override { return m_hold.beginExchange(); }
    void endExchange() override { m_hold.release(); }

private:
    UsbIdentity m_identity;
    ReportLengths m_lengths;
    UniqueHandle m_writer;
    UniqueHandle m_reader;
    UniqueHandle m_writeEvent;
    UniqueHandle m_readEvent;
    std::vector<std::uint8_t> m_received;
    WindowsHold m_hold;
};

} // namespace

std::vector<InterfaceInfo> WindowsHidTransport::enumerate()
{
    std::vector<InterfaceInfo> interfaces;
    GUID hidClass{};
    HidD_GetHidGuid(&hidClass);
    const HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return interfaces;
    SP_DEVICE_INTERFACE_DATA member{};
    member.cbSize = sizeof(member);
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &member); ++index) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &member, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        // DWORDs keep the detail record aligned; the path ends with a NUL
        // inside the size the system asked for.
        std::vector<DWORD> buffer(size / sizeof(DWORD) + 1, 0);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &member, detail, size, nullptr, nullptr))
            continue;
        const std::string path = utf8(detail->DevicePath);
        interfaces.push_back(describe(path).value_or(InterfaceInfo{path, std::nullopt, {}, {}}));
    }
    SetupDiDestroyDeviceInfoList(set);
    return interfaces;
}

std::optional<InterfaceInfo> WindowsHidTransport::describe(const std::string &path)
{
    const UniqueHandle query = openInterface(wide(path), 0);
    if (!query)
        return std::nullopt;
    return InterfaceInfo{path, attributesOf(query.get()), hidString(query.get(), HidD_GetProductString),
                         hidString(query.get(), HidD_GetSerialNumberString)};
}

std::string WindowsHidTransport::usbPort(const std::string &path)
{
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    SP_DEVICE_INTERFACE_DATA member{};
    member.cbSize = sizeof(member);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    std::string port;
    DWORD size = 0;
    if (SetupDiOpenDeviceInterfaceW(set, wide(path).c_str(), 0, &member)) {
        SetupDiGetDeviceInterfaceDetailW(set, &member, nullptr, 0, &size, nullptr);
        std::vector<DWORD> buffer(size / sizeof(DWORD) + 1, 0);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) &&
            SetupDiGetDeviceInterfaceDetailW(set, &member, detail, size, nullptr, &device)) {
            // The HID interface, then its USB interface and device: the first
            // with a location path through a USB port names the port.
            DEVINST node = device.DevInst;
            for (int up = 0; up < 4 && port.empty(); ++up) {
                wchar_t paths[1024] = {};
                ULONG bytes = sizeof(paths) - 2 * sizeof(wchar_t); // the list's two closing NULs stay
                DEVPROPTYPE type = 0;
                if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LocationPaths, &type,
                                             reinterpret_cast<PBYTE>(paths), &bytes, 0) == CR_SUCCESS &&
                    type == DEVPROP_TYPE_STRING_LIST && std::wstring_view(paths).find(L"USB(") != std::wstring_view::npos)
                    port = utf8(paths); // the first of the list
                if (CM_Get_Parent(&node, node, 0) != CR_SUCCESS)
                    break;
            }
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return port;
}

std::array<std::uint8_t, 16> hidInterfaceClass()
{
    GUID hidClass{};
    HidD_GetHidGuid(&hidClass);
    std::array<std::uint8_t, 16> bytes{};
    static_assert(sizeof(hidClass) == bytes.size());
    std::memcpy(bytes.data(), &hidClass, bytes.size());
    return bytes;
}

OpenResult WindowsHidTransport::open(const std::string &path)
{
    const std::wstring widePath = wide(path);
    const auto failed = [] { return OpenResult{nullptr, systemMessage(GetLastError())}; };
    if (widePath.empty()) {
        if (path.empty())
            SetLastError(ERROR_FILE_NOT_FOUND);
        return failed();
    }
    // What is behind the path is asked before anything opens it for
    // read/write: only a HID interface with capabilities goes on.
    std::optional<UsbIdentity> identity;
    std::optional<ReportLengths> lengths;
    {
        const UniqueHandle query = openInterface(widePath, 0);
        if (!query || !(identity = attributesOf(query.get())) || !(lengths = capabilitiesOf(query.get())))
            return failed();
    }
    UniqueHandle writer = openInterface(widePath, GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (!writer)
        return failed();
    UniqueHandle reader = openInterface(widePath, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    if (!reader)
        return failed();
    UniqueHandle writeEvent = own(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle readEvent = own(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!writeEvent || !readEvent)
        return failed();
    return {std::make_unique<WindowsHidHandle>(path, *identity, *lengths, std::move(writer), std::move(reader),
                                               std::move(writeEvent), std::move(readEvent)),
            {}};
}

} // namespace kdm

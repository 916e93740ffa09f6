// Arrivals and departures of HID interfaces, from Windows' device-change
// notifications: RegisterDeviceNotification for the HID interface class, on
// a message-only window of a thread of its own (wine has no
// CM_Register_Notification, and a program that imports it does not start
// there). The notification gives the interface's path alone; an arrival is
// described through a query-only handle, as the listing does, so no device
// is opened for reading or writing here, and its port is its USB device's
// location path. Paths are lower-cased: the notifications spell them in
// capitals, the listing in small letters, and Windows compares them without case.
#include "UnitSystem.h"

#include "devicelink/WindowsHidTransport.h"

#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace kdm::startup {

namespace {

std::string lowered(std::string path)
{
    std::transform(path.begin(), path.end(), path.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return path;
}

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    if (!out.empty())
        out.pop_back(); // the NUL
    return out;
}

class WindowsUnitEvents final : public UnitEvents {
public:
    WindowsUnitEvents()
    {
        for (InterfaceInfo &present : WindowsHidTransport().enumerate()) {
            present.path = lowered(present.path);
            std::string port = WindowsHidTransport::usbPort(present.path);
            m_present.push_back({UnitEvent::Kind::Arrived, std::move(present), std::move(port)});
        }
    }

    ~WindowsUnitEvents() override
    {
        if (m_thread.joinable()) {
            PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }

    // Starts the notification thread; false with the system's reason when
    // its window or the registration cannot be had.
    bool start(std::string &error)
    {
        std::promise<std::string> started;
        std::future<std::string> result = started.get_future();
        m_thread = std::thread([this, &started] { listen(started); });
        error = result.get();
        if (!error.empty()) {
            m_thread.join();
            return false;
        }
        return true;
    }

    std::optional<UnitEvent> next(std::chrono::milliseconds timeout) override
    {
        if (!m_present.empty()) {
            UnitEvent event = std::move(m_present.front());
            m_present.pop_front();
            return event;
        }
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return !m_changes.empty(); }))
            return std::nullopt;
        auto [kind, path] = std::move(m_changes.front());
        m_changes.pop_front();
        lock.unlock();
        UnitEvent event{kind, InterfaceInfo{path, std::nullopt, {}, {}}, {}};
        if (kind == UnitEvent::Kind::Arrived) {
            // Gone again before it could be described: a departure follows.
            if (std::optional<InterfaceInfo> described = WindowsHidTransport::describe(path))
                event.interface = std::move(*described);
            event.port = WindowsHidTransport::usbPort(path);
        }
        return event;
    }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM what, LPARAM data)
    {
        if (message == WM_DEVICECHANGE && (what == DBT_DEVICEARRIVAL || what == DBT_DEVICEREMOVECOMPLETE)) {
            const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
            auto *self = reinterpret_cast<WindowsUnitEvents *>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self && header && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto *device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(header);
                const std::lock_guard lock(self->m_mutex);
                self->m_changes.emplace_back(what == DBT_DEVICEARRIVAL ? UnitEvent::Kind::Arrived
                                                                       : UnitEvent::Kind::Left,
                                             lowered(utf8(device->dbcc_name)));
                self->m_changed.notify_one();
            }
            return TRUE;
        }
        return DefWindowProcW(window, message, what, data);
    }

    void listen(std::promise<std::string> &started)
    {
        m_threadId = GetCurrentThreadId();
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"kdm9-unit-events";
        RegisterClassExW(&windowClass); // already registered by an earlier watch: the same class
        const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, instance, nullptr);
        if (!window) {
            started.set_value("the device-change window cannot be made (error " + std::to_string(GetLastError()) + ")");
            return;
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        const std::array<std::uint8_t, 16> hidClass = hidInterfaceClass();
        std::memcpy(&filter.dbcc_classguid, hidClass.data(), hidClass.size());
        const HDEVNOTIFY registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!registration) {
            started.set_value("the system refused device-change notifications (error " +
                              std::to_string(GetLastError()) + ")");
            DestroyWindow(window);
            return;
        }
        // The thread's message queue exists now: a WM_QUIT posted from here on ends the loop.
        started.set_value({});
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        UnregisterDeviceNotification(registration);
        DestroyWindow(window);
    }

    std::deque<UnitEvent> m_present;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<UnitEvent::Kind, std::string>> m_changes;
    std::thread m_thread;
    DWORD m_threadId = 0;
};

} // namespace

std::unique_ptr<UnitEvents> systemUnitEvents(std::string &error)
{
    auto events = std::make_unique<WindowsUnitEvents>();
    if (!events->start(error))
        return nullptr;
    return events;
}

} // namespace kdm::startup

// A system-required power request: the machine does not sleep while one is
// set, whichever thread of the program writes (a thread's execution state
// would end with the thread that set it, while other units still write).
#include "SleepInhibitor.h"

#include <windows.h>

#include <string>

namespace kdm::startup {

class SleepInhibitor::Request {
public:
    explicit Request(HANDLE handle) : m_handle(handle) {}
    ~Request()
    {
        ::PowerClearRequest(m_handle, PowerRequestSystemRequired);
        ::CloseHandle(m_handle);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

private:
    HANDLE m_handle;
};

void SleepInhibitor::Release::operator()(Request *request) const
{
    delete request;
}

SleepInhibitor::HeldRequest SleepInhibitor::take(const std::string &who, const Diagnostics &diagnostics)
{
    // What powercfg /requests shows: the program, then why.
    const std::string reason = who + ": " + std::string(Why);
    std::wstring wide(reason.begin(), reason.end()); // ASCII
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = wide.data();
    const HANDLE handle = ::PowerCreateRequest(&context);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        diagnostics("no power request (error " + std::to_string(::GetLastError()) +
                    "): the flash is written without one");
        return nullptr;
    }
    if (!::PowerSetRequest(handle, PowerRequestSystemRequired)) {
        diagnostics("no power request (error " + std::to_string(::GetLastError()) +
                    "): the flash is written without one");
        ::CloseHandle(handle);
        return nullptr;
    }
    diagnostics("power request taken");
    return HeldRequest(new Request(handle));
}

} // namespace kdm::startup

// The logind inhibitor lock, asked for on the system bus through sd-bus.
#include "SleepInhibitor.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kdm::startup {

// The inhibitor's file descriptor: logind keeps the lock while it is open.
class SleepInhibitor::Request {
public:
    explicit Request(int descriptor) : m_descriptor(descriptor) {}
    ~Request() { ::close(m_descriptor); }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

private:
    int m_descriptor;
};

void SleepInhibitor::Release::operator()(Request *request) const
{
    delete request;
}

SleepInhibitor::HeldRequest SleepInhibitor::take(const std::string &who, const Diagnostics &diagnostics)
{
    sd_bus *bus = nullptr;
    if (const int opened = sd_bus_open_system(&bus); opened < 0) {
        diagnostics(std::string("no system bus (") + std::strerror(-opened) +
                    "): the flash is written without a sleep inhibitor");
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, 5'000'000); // microseconds
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    const std::string why(Why);
    HeldRequest request;
    int descriptor = -1;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "sleep", who.c_str(), why.c_str(), "block") < 0) {
        diagnostics(std::string("no sleep inhibitor: ") + (error.message ? error.message : "logind did not answer"));
    } else if (sd_bus_message_read(reply, "h", &descriptor) < 0) {
        diagnostics("no sleep inhibitor: logind's reply holds no lock");
    } else if (const int kept = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3); kept < 0) {
        diagnostics(std::string("no sleep inhibitor: ") + std::strerror(errno));
    } else {
        // The reply owns the descriptor it carries; the lock is kept in a copy.
        request.reset(new Request(kept));
        diagnostics("sleep inhibitor taken");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return request;
}

} // namespace kdm::startup

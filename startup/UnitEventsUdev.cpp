// Arrivals and departures of hidraw nodes, from udev's monitor: the kernel's
// device events as udev has finished with them (permissions set), with the
// identity, strings and USB port read from udev's records, not from the node.
// Where no udev daemon runs (a minimal system, a container) the kernel's own
// events are taken instead: the device's records are then read from sysfs.
#include "UnitSystem.h"

#include <libudev.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace kdm::startup {

namespace {

// "0003:000017A7:00000002" (bus, vendor, product, hexadecimal) -> the identity.
std::optional<UsbIdentity> identityOf(const char *hidId)
{
    unsigned bus = 0, vendor = 0, product = 0;
    // Reads three hexadecimal fields and ignores the bus: "0003:000017A7:00000002" gives vendor
    // 0x17A7, product 0x0002; a null text, fewer fields or a value over 0xFFFF gives no identity
    // rather than a truncated one.
    if (!hidId || std::sscanf(hidId, "%x:%x:%x", &bus, &vendor, &product) != 3 || vendor > 0xFFFF ||
        product > 0xFFFF)
        return std::nullopt;
    return UsbIdentity{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
}

std::string text(const char *value)
{
    // udev answers null for what it lacks, and a std::string cannot be built from null.
    return value ? value : "";
}

class UdevUnitEvents final : public UnitEvents {
public:
    // Snapshots the hidraw devices present now as arrivals. The monitor is already receiving, so a
    // node added during the scan is reported twice rather than missed.
    UdevUnitEvents(udev *context, udev_monitor *monitor) : m_udev(context), m_monitor(monitor)
    {
        udev_enumerate *present = udev_enumerate_new(m_udev);
        udev_enumerate_add_match_subsystem(present, "hidraw");
        udev_enumerate_scan_devices(present);
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(present))
        {
            // A device gone since the scan cannot be opened and is skipped.
            if (udev_device *device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry))) {
                m_present.push_back(eventOf(device, UnitEvent::Kind::Arrived));
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(present);
    }
    // Owns the context and monitor it was given.
    ~UdevUnitEvents() override
    {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }

    std::optional<UnitEvent> next(std::chrono::milliseconds timeout) override
    {
        // The snapshot is handed out first, one per call, without waiting.
        if (!m_present.empty()) {
            UnitEvent event = std::move(m_present.front());
            m_present.erase(m_present.begin());
            return event;
        }
        pollfd wait{udev_monitor_get_fd(m_monitor), POLLIN, 0};
        // A timeout and a poll failure both give no event.
        if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        // This can come back null even after poll said readable; that also gives no event.
        udev_device *device = udev_monitor_receive_device(m_monitor);
        if (!device)
            return std::nullopt;
        const std::string action = text(udev_device_get_action(device));
        std::optional<UnitEvent> event;
        // Any other action, such as a change or a bind, is read and dropped: the caller sees no
        // event for it.
        if (action == "add")
            event = eventOf(device, UnitEvent::Kind::Arrived);
        else if (action == "remove")
            event = eventOf(device, UnitEvent::Kind::Left);
        udev_device_unref(device);
        return event;
    }

private:
    static UnitEvent eventOf(udev_device *device, UnitEvent::Kind kind)
    {
        UnitEvent event;
        event.kind = kind;
        event.interface.path = text(udev_device_get_devnode(device)); // /dev/hidrawN, as hidapi names it
        // A node with no HID parent keeps only its path, with no identity.
        if (udev_device *hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr)) {
            event.interface.identity = identityOf(udev_device_get_property_value(hid, "HID_ID"));
            event.interface.product = text(udev_device_get_property_value(hid, "HID_NAME"));
            event.interface.serial = text(udev_device_get_property_value(hid, "HID_UNIQ"));
        }
        // Where a USB device lies above, its name becomes the port and its own product and serial
        // strings replace the HID ones; otherwise no port is set.
        if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
            event.port = text(udev_device_get_sysname(usb)); // "1-1.4": bus, then the hub ports
            if (const char *product = udev_device_get_sysattr_value(usb, "product"))
                event.interface.product = product;
            if (const char *serial = udev_device_get_sysattr_value(usb, "serial"))
                event.interface.serial = serial;
        }
        return event;
    }

    udev *m_udev;
    udev_monitor *m_monitor;
    std::vector<UnitEvent> m_present;
};

} // namespace

std::unique_ptr<UnitEvents> systemUnitEvents(std::string &error)
{
    udev *context = udev_new();
    // An existing control socket is taken to mean the udev daemon runs: its processed events are
    // used then, the kernel's raw ones otherwise.
    const bool udevRuns = ::access("/run/udev/control", F_OK) == 0;
    udev_monitor *monitor = context ? udev_monitor_new_from_netlink(context, udevRuns ? "udev" : "kernel") : nullptr;
    // Any failure here frees what was made and returns no source.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        error = "the system's device events cannot be received (no udev)";
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
        return nullptr;
    }
    // Ownership of the context and monitor passes to the source.
    return std::make_unique<UdevUnitEvents>(context, monitor);
}

} // namespace kdm::startup

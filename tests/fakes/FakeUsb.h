#pragma once
#include "platform/Clock.h"
#include "platform/Usb.h"
#include "sim/PrinterSim.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// USB devices in memory, plugged into bus 1 one port after the other, optionally with a
// simulated printer on them. Time passes on the virtual clock: a transfer that waits advances
// it to the moment the wait ends, and a printer's replies arrive after its replyDelayMs.
// Notifications go through the program's queue as the real ones do; DeliverNotifications
// runs what is on its way.
class FakeUsbSystem : public UsbSystem {
public:
    struct DeviceFaults {
        bool heldByOther = false;  // another program has the device: every open fails (EBUSY)
        bool notPermitted = false; // the device node is not this user's: every open fails (EACCES)
        bool unreadable = false;   // its entry in the interface set cannot be read
        int64_t room = -1;         // bytes the printer still takes before it stops taking any
    };
    struct Device;

    explicit FakeUsbSystem(VirtualClock& clock);
    ~FakeUsbSystem() override;

    std::unique_ptr<UsbInterfaceSet> GetClassDevs() override;
    std::unique_ptr<UsbDevice> CreateFile(const std::string& path, Share share, int& error) override;

    // Plugs a device in at the next free port and gives its path; others are told.
    std::string Plug(uint16_t vendor, uint16_t product);
    // Plugs in a QUELDOR printer with that product id, a simulated printer of its model on it.
    sim::PrinterSim& PlugPrinter(uint16_t product, std::string* path = nullptr);
    sim::PrinterSim* PrinterAt(const std::string& path);
    DeviceFaults& Faults(const std::string& path);
    // The cable pulled: transfers on the device fail with ENODEV and its holders are told.
    void Unplug(const std::string& path);
    // Plugged in again at the same place; a reply that was on its way is lost.
    void Replug(const std::string& path);
    // Runs the notifications posted so far (and those they post).
    static void DeliverNotifications();

    // What happened, in order: "CreateFile <path> shared|exclusive", "WriteFile 3 within 3015",
    // "ReadFile 16 within 1000" ("without limit"), "CancelIo", "Close".
    std::vector<std::string> calls;
    int openDevices = 0;

private:
    Device& At(const std::string& path);

    VirtualClock& m_clock;
    std::vector<std::unique_ptr<Device>> m_devices; // in the order they were first plugged in
};

// The product ids of the supported printers.
constexpr uint16_t kQueldorVendor = 0x7e2a;
constexpr uint16_t k610TurboX = 0x001d;
constexpr uint16_t k612TurboX = 0x001e;
constexpr uint16_t k610RX = 0x001f;

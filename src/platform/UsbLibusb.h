#pragma once
#include "platform/Usb.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>

class Clock;
struct libusb_context;
struct libusb_device;

// The USB devices of this machine through libusb.
//
// An exclusive open takes the device's printer interface (class 7, or else the first one
// with a bulk OUT endpoint) with its bulk endpoints as the descriptors give them; a kernel
// driver bound to it is detached only when one is, and given the interface back at close. A
// trial open claims nothing: it fails only when another program has claimed the interface.
//
// While anyone is registered for notifications, an event thread waits for libusb's events in
// bounded steps; hot-plug callbacks (or, where the system has none, a look at the device list
// every kPollMs) only post the path of the device that came or went to the user-interface
// thread. The thread is stopped and joined when the last registration goes, and at
// destruction. Transfers are waited for in steps of Clock::kIdleSliceMs that call the clock's
// idle hook.
class LibusbUsbSystem : public UsbSystem {
public:
    enum class Watch { HotplugWhereAvailable, Polling };
    static constexpr int kEventWaitMs = 100;
    static constexpr int kPollMs = 500;

    // pollMs: how often polling looks at the device list (a test's shorter look).
    explicit LibusbUsbSystem(const Clock* idle = nullptr, Watch watch = Watch::HotplugWhereAvailable,
                             int pollMs = kPollMs);
    ~LibusbUsbSystem() override;

    std::unique_ptr<UsbInterfaceSet> GetClassDevs() override;
    std::unique_ptr<UsbDevice> CreateFile(const std::string& path, Share share, int& error) override;

    // True while the event thread runs.
    bool Watching() const { return m_thread.joinable(); }
    // True when arrivals and removals come from libusb's hot-plug callbacks rather than polling.
    bool HotplugInUse() const { return m_hotplug; }

protected:
    void WatchDevices(bool on) override;

private:
    // The libusb context, made at first use; null (error set) on a system without USB.
    libusb_context* Context(int& error);
    std::set<std::string> PresentPaths();
    void EventLoop();
    void Poll();
    // From the event thread: a device came or went.
    void DeviceEvent(libusb_device* device, bool arrived);
    friend struct LibusbCallbacks;

    const Clock* m_idle;
    const Watch m_watch;
    const int m_pollMs;
    libusb_context* m_context = nullptr;
    int m_initError = 0;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    bool m_hotplug = false;
    int m_hotplugHandle = 0;
    std::set<std::string> m_known; // what the last poll saw
};

// The path text of a libusb device; empty when its descriptor cannot be read.
std::string LibusbDevicePath(libusb_device* device);
// The errno value for a libusb error code.
int ErrnoFromLibusb(int libusbError);

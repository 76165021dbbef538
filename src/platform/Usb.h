#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QObject;

// Device-change events and what they are about, numbered as the Windows device notifications
// the program was first written against, so its handlers read the same.
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVEPENDING = 0x8003;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr uint32_t DBT_DEVTYP_HANDLE = 6;
// The end of an interface set.
constexpr int ERROR_NO_MORE_ITEMS = 259;

// An open USB device interface. Closing is destroying it: the interface is given up and a
// kernel driver that had to make room for it is given the device back.
class UsbDevice {
public:
    explicit UsbDevice(std::string path) : m_path(std::move(path)) {}
    virtual ~UsbDevice() = default;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    const std::string& Path() const { return m_path; }

    // Bulk transfers on the interface's endpoints. Each ends after timeoutMs (negative: when the
    // device completes it) and gives the count that went through; false with errno set when
    // it stopped short: ETIMEDOUT, ENODEV (the device is gone), EPIPE (stalled), EIO.
    virtual bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written, int64_t timeoutMs) = 0;
    virtual bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read, int64_t timeoutMs) = 0;
    // Drops a transfer under way and what a read brought beyond what was asked for.
    virtual void CancelIo() = 0;

private:
    std::string m_path;
};

// The USB device interfaces present at one moment, in the system's order.
class UsbInterfaceSet {
public:
    virtual ~UsbInterfaceSet() = default;
    // The path of the interface at index. False at the end of the set (error
    // ERROR_NO_MORE_ITEMS) or when that entry cannot be read (another error).
    virtual bool EnumDeviceInterfaces(uint32_t index, std::string& path, int& error) = 0;
};

// What a notification is about: a device interface (name: its path) or an open device.
struct DevBroadcast {
    uint32_t devicetype = 0;
    std::string name;                  // DBT_DEVTYP_DEVICEINTERFACE
    const UsbDevice* handle = nullptr; // DBT_DEVTYP_HANDLE
};

// Where device notifications go; called on the user-interface thread.
class UsbNotifySink {
public:
    virtual ~UsbNotifySink() = default;
    // wParam: the event; lParam: what it is about, null for an event that carries nothing.
    virtual intptr_t OnDeviceChange(uint32_t wParam, const DevBroadcast* lParam) = 0;
};

// A registration for notifications; destroying it unregisters.
class UsbNotification {
public:
    virtual ~UsbNotification() = default;
};

// The USB devices of this machine. Paths are texts such as "usb:1-4.2:vid_7e2a&pid_001f": the
// bus and port chain the device is plugged into (so a printer plugged in again at the same
// place keeps its path) and its vendor and product parts.
//
// Notifications come from whatever thread watches the devices and are run on the
// user-interface thread, through the notification queue when one is set.
class UsbSystem {
public:
    UsbSystem();
    virtual ~UsbSystem();
    UsbSystem(const UsbSystem&) = delete;
    UsbSystem& operator=(const UsbSystem&) = delete;

    virtual std::unique_ptr<UsbInterfaceSet> GetClassDevs() = 0;
    // Shared opens are trial opens: they fail when another program holds the device and
    // allow no transfers. An exclusive open takes the printer interface for this program.
    // On failure gives null and sets error to an errno value.
    enum class Share { Shared, Exclusive };
    virtual std::unique_ptr<UsbDevice> CreateFile(const std::string& path, Share share, int& error) = 0;

    // Arrivals and removals of any USB device interface.
    std::unique_ptr<UsbNotification> RegisterInterfaceNotification(UsbNotifySink& sink);
    // Remove-pending and remove-complete of one open device.
    std::unique_ptr<UsbNotification> RegisterHandleNotification(UsbNotifySink& sink, const UsbDevice& device);
    int Registrations() const { return static_cast<int>(m_registrations.size()); }

    // How notifications are handed to the program's queue of its own work on the
    // user-interface thread (the program holds them while it talks to a printer). Without one
    // they run as they reach that thread.
    using Queue = std::function<void(std::function<void()>)>;
    void SetNotificationQueue(Queue queue) { m_queue = std::move(queue); }

protected:
    // The back end wants notifications from the system while anyone is registered.
    virtual void WatchDevices(bool /*on*/) {}
    // Any thread: the device at path arrived or left; told on the user-interface thread.
    void PostArrival(const std::string& path);
    void PostRemoval(const std::string& path);

private:
    class Registration;
    struct Entry {
        UsbNotifySink* sink;
        const UsbDevice* device; // null: interface events
    };
    std::unique_ptr<UsbNotification> Register(UsbNotifySink& sink, const UsbDevice* device);
    void Unregister(uint64_t id);
    void Post(std::function<void()> fn);
    // Tells every registration that is still there when its turn comes.
    void Broadcast(uint32_t event, const std::string& path, bool handles, bool interfaces);

    std::map<uint64_t, Entry> m_registrations;
    uint64_t m_nextId = 1;
    Queue m_queue;
    std::unique_ptr<QObject> m_uiThread; // lives on the user-interface thread
};

// The path text of a device: "usb:" bus "-" port chain (dotted) ":vid_xxxx&pid_xxxx"; a root
// hub (no ports) is "usb:" bus "-0".
std::string UsbInterfacePath(int bus, const std::vector<int>& ports, uint16_t vendor, uint16_t product);

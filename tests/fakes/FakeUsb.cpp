/*
 * Simulates USB printers for tests. FakeUsbSystem keeps every Device ever plugged in, in order;
 * Plug, Unplug and Replug change their presence and post arrival or removal notifications through
 * the program's queue. GetClassDevs takes a snapshot of the present devices for enumeration, and
 * CreateFile opens one as a FakeUsbDevice that logs to the system's calls and counts itself in
 * openDevices. Transfers need the device present and opened exclusively. They wait on the virtual
 * clock through WaitOnVirtualClock, and replies travel on the device's PrinterLine.
 */
#include "fakes/FakeUsb.h"

#include "fakes/FakeSerial.h" // WaitOnVirtualClock
#include "fakes/PrinterLine.h"
#include "ui/ExchangeScope.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

struct FakeUsbSystem::Device {
    std::string path;
    bool present = true;
    bool exclusive = false; // held by a link
    DeviceFaults faults;
    std::unique_ptr<sim::PrinterSim> printer;
    std::unique_ptr<PrinterLine> line;
};

namespace {

class FakeUsbDevice : public UsbDevice {
public:
    FakeUsbDevice(FakeUsbSystem::Device& device, VirtualClock& clock, bool exclusive, std::vector<std::string>& calls,
                  int& openDevices)
        : UsbDevice(device.path), m_device(device), m_clock(clock), m_exclusive(exclusive), m_calls(calls),
          m_openDevices(openDevices)
    {
        // CreateFile refuses a device already held exclusively, so this only sets the flag from
        // clear; a shared open leaves it clear.
        m_device.exclusive = m_exclusive;
        ++m_openDevices;
    }
    ~FakeUsbDevice() override
    {
        // Only an exclusive holder clears the flag, so closing a shared handle leaves an exclusive
        // hold in place.
        if (m_exclusive)
            m_device.exclusive = false;
        --m_openDevices;
        m_calls.push_back("Close");
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written, int64_t timeoutMs) override
    {
        m_calls.push_back("WriteFile " + std::to_string(length) + Within(timeoutMs));
        // Zeroed first so a failed write reports no bytes taken.
        written = 0;
        if (!Usable())
            return false;
        uint32_t taken = length;
        int64_t& room = m_device.faults.room;
        // Room caps the transfer: with room 5 and 8 bytes asked, 5 go out, room falls to 0 and
        // written is 5. The write then waits out its time-out and fails with ETIMEDOUT.
        if (room >= 0) {
            taken = static_cast<uint32_t>(std::min<int64_t>(room, length));
            room -= taken;
        }
        // Without a printer the bytes still count as written but go nowhere.
        if (m_device.printer)
            m_device.line->Send(*m_device.printer, data, taken);
        written = taken;
        if (taken == length)
            return true;
        // The printer takes nothing more: the write waits out its time.
        if (WaitOnVirtualClock(m_clock, -1, timeoutMs) == 0)
            errno = ETIMEDOUT;
        // With a negative time-out the wait gives -1, and errno stays EDEADLK as
        // WaitOnVirtualClock set it.
        return false;
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read, int64_t timeoutMs) override
    {
        m_calls.push_back("ReadFile " + std::to_string(length) + Within(timeoutMs));
        read = 0;
        if (!Usable())
            return false;
        // Waits for the next reply on the line: 0 means the time-out ran out, and -1 means no
        // reply is coming and there is no limit.
        const int r = WaitOnVirtualClock(m_clock, m_device.line->NextArrival(), timeoutMs);
        if (r <= 0) {
            if (r == 0)
                errno = ETIMEDOUT;
            return false;
        }
        // A reply comes as one packet: what has arrived, up to what was asked for.
        read = static_cast<uint32_t>(m_device.line->Take(buffer, length));
        return true;
    }

    void CancelIo() override { m_calls.push_back("CancelIo"); }

private:
    static std::string Within(int64_t timeoutMs)
    {
        // Builds the suffix for the calls log: -1 becomes " without limit", 1000 becomes " within
        // 1000".
        return timeoutMs < 0 ? " without limit" : " within " + std::to_string(timeoutMs);
    }

    bool Usable()
    {
        if (!m_device.present) {
            errno = ENODEV;
            return false;
        }
        // A shared handle can be opened, but its transfers fail with EBADF.
        if (!m_exclusive) {
            errno = EBADF;
            return false;
        }
        return true;
    }

    FakeUsbSystem::Device& m_device;
    VirtualClock& m_clock;
    bool m_exclusive;
    std::vector<std::string>& m_calls;
    int& m_openDevices;
};

class FakeInterfaceSet : public UsbInterfaceSet {
public:
    struct Entry {
        std::string path;
        bool unreadable;
    };
    explicit FakeInterfaceSet(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

    bool EnumDeviceInterfaces(uint32_t index, std::string& path, int& error) override
    {
        // An index past the end ends enumeration with ERROR_NO_MORE_ITEMS; an unreadable entry
        // fails with EIO while later indexes stay readable.
        if (index >= m_entries.size()) {
            error = ERROR_NO_MORE_ITEMS;
            return false;
        }
        if (m_entries[index].unreadable) {
            error = EIO;
            return false;
        }
        path = m_entries[index].path;
        error = 0;
        return true;
    }

private:
    std::vector<Entry> m_entries;
};

const char* ModelOf(uint16_t product)
{
    // An unknown product id falls back to the default model.
    switch (product) {
    case k610TurboX:
        return "KVT-610turboX";
    case k612TurboX:
        return "KVT-612turboX";
    default:
        return "KVT-610RX";
    }
}

} // namespace

FakeUsbSystem::FakeUsbSystem(VirtualClock& clock) : m_clock(clock)
{
    // As the program does: notifications wait while a window talks to the printer.
    SetNotificationQueue([](std::function<void()> fn) { ExchangeScope::RunWhenIdle(qApp, std::move(fn)); });
}

FakeUsbSystem::~FakeUsbSystem() = default;

std::unique_ptr<UsbInterfaceSet> FakeUsbSystem::GetClassDevs()
{
    std::vector<FakeInterfaceSet::Entry> entries;
    // Taken at call time and leaving out unplugged devices, so the indexes cover only present
    // devices, in plug order.
    for (const auto& device : m_devices)
        if (device->present)
            entries.push_back({device->path, device->faults.unreadable});
    return std::make_unique<FakeInterfaceSet>(std::move(entries));
}

std::unique_ptr<UsbDevice> FakeUsbSystem::CreateFile(const std::string& path, Share share, int& error)
{
    const bool exclusive = share == Share::Exclusive;
    calls.push_back("CreateFile " + path + (exclusive ? " exclusive" : " shared"));
    // Matches only a present device, so an unplugged device gives ENODEV although it stays in the
    // list.
    auto it =
        std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d->path == path && d->present; });
    if (it == m_devices.end()) {
        error = ENODEV;
        return nullptr;
    }
    Device& device = **it;
    // Permission is checked before busy, so a device with both faults gives EACCES.
    if (device.faults.notPermitted) {
        error = EACCES;
        return nullptr;
    }
    if (device.faults.heldByOther || device.exclusive) {
        error = EBUSY;
        return nullptr;
    }
    error = 0;
    return std::make_unique<FakeUsbDevice>(device, m_clock, exclusive, calls, openDevices);
}

std::string FakeUsbSystem::Plug(uint16_t vendor, uint16_t product)
{
    auto device = std::make_unique<Device>();
    // The port number is the device count so far plus one, so the first device sits at port 1 and
    // an unplugged device keeps its place.
    device->path = UsbInterfacePath(1, {static_cast<int>(m_devices.size()) + 1}, vendor, product);
    device->line = std::make_unique<PrinterLine>(m_clock);
    const std::string path = device->path;
    m_devices.push_back(std::move(device));
    PostArrival(path);
    return path;
}

sim::PrinterSim& FakeUsbSystem::PlugPrinter(uint16_t product, std::string* path)
{
    const std::string at = Plug(kQueldorVendor, product);
    Device& device = At(at);
    device.printer = std::make_unique<sim::PrinterSim>();
    // The simulated printer reports the model string chosen for this product id.
    device.printer->state.model = ModelOf(product);
    if (path)
        *path = at;
    return *device.printer;
}

sim::PrinterSim* FakeUsbSystem::PrinterAt(const std::string& path)
{
    return At(path).printer.get();
}

FakeUsbSystem::DeviceFaults& FakeUsbSystem::Faults(const std::string& path)
{
    return At(path).faults;
}

void FakeUsbSystem::Unplug(const std::string& path)
{
    Device& device = At(path);
    device.present = false;
    // A fresh line drops every reply still on its way, so nothing sent before the pull arrives
    // after a replug.
    device.line = std::make_unique<PrinterLine>(m_clock);
    PostRemoval(path);
}

void FakeUsbSystem::Replug(const std::string& path)
{
    Device& device = At(path);
    device.present = true;
    // Resets the printer's parser so it starts from a clean state after the replug.
    if (device.printer)
        device.printer->ResetParser();
    PostArrival(path);
}

void FakeUsbSystem::DeliverNotifications()
{
    // The back end's post, then the program's queue.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

FakeUsbSystem::Device& FakeUsbSystem::At(const std::string& path)
{
    // Finds unplugged devices too, unlike CreateFile; an unknown path throws std::out_of_range, so
    // PrinterAt and Faults need a path that was plugged in.
    for (const auto& device : m_devices)
        if (device->path == path)
            return *device;
    throw std::out_of_range("no USB device " + path);
}

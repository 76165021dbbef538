#include "platform/Usb.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstdio>

class UsbSystem::Registration : public UsbNotification {
public:
    Registration(UsbSystem& system, uint64_t id) : m_system(system), m_id(id) {}
    ~Registration() override { m_system.Unregister(m_id); }

private:
    UsbSystem& m_system;
    uint64_t m_id;
};

UsbSystem::UsbSystem() : m_uiThread(std::make_unique<QObject>()) {}

// Notifications still on their way die with the object they were posted to.
UsbSystem::~UsbSystem() = default;

std::unique_ptr<UsbNotification> UsbSystem::RegisterInterfaceNotification(UsbNotifySink& sink)
{
    return Register(sink, nullptr);
}

std::unique_ptr<UsbNotification> UsbSystem::RegisterHandleNotification(UsbNotifySink& sink, const UsbDevice& device)
{
    return Register(sink, &device);
}

std::unique_ptr<UsbNotification> UsbSystem::Register(UsbNotifySink& sink, const UsbDevice* device)
{
    const bool first = m_registrations.empty();
    const uint64_t id = m_nextId++;
    m_registrations.emplace(id, Entry{&sink, device});
    if (first)
        WatchDevices(true);
    return std::make_unique<Registration>(*this, id);
}

void UsbSystem::Unregister(uint64_t id)
{
    if (m_registrations.erase(id) && m_registrations.empty())
        WatchDevices(false);
}

void UsbSystem::Post(std::function<void()> fn)
{
    // Posting to an object of another thread is safe from any thread; the call runs on the
    // object's thread, where it goes through the program's queue.
    QMetaObject::invokeMethod(
        m_uiThread.get(),
        [this, fn = std::move(fn)]() mutable {
            if (!m_queue) {
                fn();
                return;
            }
            // The queue may hold it past the life of this system; it is dropped then.
            m_queue([alive = QPointer<QObject>(m_uiThread.get()), fn = std::move(fn)] {
                if (alive)
                    fn();
            });
        },
        Qt::QueuedConnection);
}

void UsbSystem::PostArrival(const std::string& path)
{
    Post([this, path] { Broadcast(DBT_DEVICEARRIVAL, path, false, true); });
}

void UsbSystem::PostRemoval(const std::string& path)
{
    // The holders of the device first, as they must let go of it.
    Post([this, path] { Broadcast(DBT_DEVICEREMOVECOMPLETE, path, true, true); });
}

void UsbSystem::Broadcast(uint32_t event, const std::string& path, bool handles, bool interfaces)
{
    // A handler may register and unregister (itself too): those that went are skipped, those
    // that came hear from the next event.
    std::vector<uint64_t> ids;
    for (const auto& [id, entry] : m_registrations)
        if (entry.device ? handles && entry.device->Path() == path : interfaces)
            ids.push_back(id);
    std::sort(ids.begin(), ids.end(), [this](uint64_t a, uint64_t b) {
        // Handle registrations before interface ones, each in the order they were made.
        const bool ha = m_registrations.at(a).device != nullptr, hb = m_registrations.at(b).device != nullptr;
        return ha != hb ? ha : a < b;
    });
    for (uint64_t id : ids) {
        auto it = m_registrations.find(id);
        if (it == m_registrations.end())
            continue;
        DevBroadcast about;
        if (it->second.device) {
            about.devicetype = DBT_DEVTYP_HANDLE;
            about.handle = it->second.device;
        } else {
            about.devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            about.name = path;
        }
        it->second.sink->OnDeviceChange(event, &about);
    }
}

std::string UsbInterfacePath(int bus, const std::vector<int>& ports, uint16_t vendor, uint16_t product)
{
    std::string chain;
    for (int port : ports)
        chain += (chain.empty() ? "" : ".") + std::to_string(port);
    char ids[32];
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendor, product);
    return "usb:" + std::to_string(bus) + "-" + (chain.empty() ? std::string("0") : chain) + ":" + ids;
}

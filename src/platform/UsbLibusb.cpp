/*
 * Gives the program's USB devices through libusb. A libusb context is made on first need, and a
 * failure to make it is remembered. Enumeration lists the paths of devices with a printer-class
 * interface. Opening finds a device by matching its path against the current device list, then
 * either tests it (shared) or claims its printer interface (exclusive). Bulk transfers are
 * submitted asynchronously and waited on by running libusb's event handling in short slices,
 * calling the idle hook between them. While anyone is registered, a watcher thread handles libusb
 * events and reports arrivals and removals to the base class. These come from hotplug callbacks,
 * or otherwise from comparing the present paths with the last set seen. The destructor stops that
 * thread before libusb_exit.
 */
#include "platform/UsbLibusb.h"

#include "platform/Clock.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

// Any libusb code not listed, such as LIBUSB_ERROR_IO or LIBUSB_ERROR_OTHER, becomes EIO.
int ErrnoFromLibusb(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_INVALID_PARAM:
        return EINVAL;
    case LIBUSB_ERROR_ACCESS:
        return EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
        return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
        return ENOENT;
    case LIBUSB_ERROR_BUSY:
        return EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
        return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW:
        return EOVERFLOW;
    case LIBUSB_ERROR_PIPE:
        return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED:
        return EINTR;
    case LIBUSB_ERROR_NO_MEM:
        return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    default:
        return EIO;
    }
}

// Gives an empty path when the device descriptor cannot be read; PathSet reports such an entry as
// unreadable and PresentPaths leaves it out.
std::string LibusbDevicePath(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0)
        return {};
    uint8_t ports[8];
    // libusb returns a negative count on failure, for instance LIBUSB_ERROR_OVERFLOW for a chain
    // longer than the 8-entry buffer; max(count, 0) then leaves the chain empty, so the path takes
    // the "-0" root-hub form.
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    const std::vector<int> chain(ports, ports + std::max(count, 0));
    return UsbInterfacePath(libusb_get_bus_number(device), chain, descriptor.idVendor, descriptor.idProduct);
}

struct LibusbCallbacks {
    // Runs on the thread handling libusb events, which is the watcher thread while it runs.
    static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
    {
        // No transfers here (libusb forbids them in a callback): the path goes to the
        // user-interface thread, which does the rest.
        static_cast<LibusbUsbSystem*>(self)->DeviceEvent(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        // Returning 0 keeps the callback registered; a nonzero return would make libusb deregister
        // it.
        return 0;
    }
};

namespace {

// The printer interface of a device and its bulk endpoints.
struct PrinterInterface {
    // -1 means no usable interface; FindPrinterInterface succeeds only once this is set to 0 or
    // more.
    int number = -1;
    uint8_t out = 0;
    uint8_t in = 0; // 0: the interface sends nothing back
    int inPacketSize = 64;
};

// Uses the active configuration, or configuration 0 when the active one cannot be read.
bool HasPrinterClassInterface(libusb_device* device)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool found = false;
    // Every alternate setting of every interface is checked, stopping at the first printer-class
    // one.
    for (int i = 0; i < config->bNumInterfaces && !found; ++i)
        for (int a = 0; a < config->interface[i].num_altsetting && !found; ++a)
            found = config->interface[i].altsetting[a].bInterfaceClass == LIBUSB_CLASS_PRINTER;
    libusb_free_config_descriptor(config);
    return found;
}

// Only alternate setting 0 of each interface is used, and an interface counts only with a bulk OUT
// endpoint. The first such interface is taken, unless a printer-class one comes later. For
// example, with interface 0 vendor-specific and interface 1 printer-class, interface 1 is chosen.
// A later printer interface 2 does not replace it. found must come in with number -1.
bool FindPrinterInterface(libusb_device* device, PrinterInterface& found)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool printerClass = false;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        if (iface.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& alt = iface.altsetting[0];
        PrinterInterface candidate;
        candidate.number = alt.bInterfaceNumber;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                // Only the first bulk endpoint of each direction is kept.
                if (!candidate.in) {
                    candidate.in = ep.bEndpointAddress;
                    // The low 11 bits are the packet size; the floor of 1 keeps ReadFile's
                    // rounding from dividing by zero.
                    candidate.inPacketSize = std::max<int>(ep.wMaxPacketSize & 0x7FF, 1);
                }
            } else if (!candidate.out) {
                candidate.out = ep.bEndpointAddress;
            }
        }
        if (!candidate.out)
            continue;
        // A printer-class interface wins over any other with a bulk OUT endpoint.
        const bool isPrinter = alt.bInterfaceClass == LIBUSB_CLASS_PRINTER;
        if (found.number < 0 || (isPrinter && !printerClass)) {
            found = candidate;
            printerClass = isPrinter;
        }
    }
    libusb_free_config_descriptor(config);
    return found.number >= 0;
}

class LibusbDevice : public UsbDevice {
public:
    LibusbDevice(std::string path, libusb_context* context, libusb_device_handle* handle, PrinterInterface iface,
                 bool claimed, bool detached, const Clock* idle)
        : UsbDevice(std::move(path)), m_context(context), m_handle(handle), m_iface(iface), m_claimed(claimed),
          m_detached(detached), m_idle(idle)
    {}

    // The interface is released before the kernel driver is reattached, and the handle is closed
    // last.
    ~LibusbDevice() override
    {
        if (m_claimed)
            libusb_release_interface(m_handle, m_iface.number);
        if (m_detached)
            libusb_attach_kernel_driver(m_handle, m_iface.number);
        libusb_close(m_handle);
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written, int64_t timeoutMs) override
    {
        written = 0;
        if (!m_claimed) {
            errno = EBADF; // a trial open moves no data
            return false;
        }
        int done = 0;
        // libusb does not write through the buffer of an OUT transfer.
        const bool ok = Transfer(m_iface.out, const_cast<uint8_t*>(data), static_cast<int>(length), done, timeoutMs);
        written = static_cast<uint32_t>(done);
        return ok;
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read, int64_t timeoutMs) override
    {
        read = 0;
        if (!m_claimed || !m_iface.in) {
            errno = m_claimed ? ENOTSUP : EBADF;
            return false;
        }
        // Bytes left over from an earlier read are served first, without a transfer, even when
        // fewer than length.
        if (!m_surplus.empty()) {
            read = static_cast<uint32_t>(std::min<size_t>(length, m_surplus.size()));
            std::memcpy(buffer, m_surplus.data(), read);
            m_surplus.erase(m_surplus.begin(), m_surplus.begin() + read);
            return true;
        }
        // Whole packets, so a packet longer than the caller asked for does not overflow; what
        // is over is kept for the next read.
        const uint32_t packet = static_cast<uint32_t>(m_iface.inPacketSize);
        // Rounds up to whole packets, at least one. For example, with 64-byte packets and length
        // 100, 128 bytes are asked for. If the device sends 128, the caller gets 100 and 28 are
        // kept. A length of 0 still asks for one packet.
        std::vector<uint8_t> in(std::max<uint32_t>((length + packet - 1) / packet, 1) * packet);
        int done = 0;
        const bool ok = Transfer(m_iface.in, in.data(), static_cast<int>(in.size()), done, timeoutMs);
        // errno is saved because the copying and the vector assignment may allocate and change it.
        const int saved = errno;
        read = std::min<uint32_t>(length, static_cast<uint32_t>(done));
        std::memcpy(buffer, in.data(), read);
        // The surplus is kept on failure as well, so bytes that came before a time-out are not
        // lost.
        m_surplus.assign(in.begin() + read, in.begin() + done);
        errno = saved;
        return ok;
    }

    // A cancelled transfer still completes through its callback, so a waiting Transfer ends with
    // ECANCELED.
    void CancelIo() override
    {
        if (m_current)
            libusb_cancel_transfer(m_current);
        m_surplus.clear();
    }

private:
    // user_data points at the local completed flag of Transfer, which its loop waits on.
    static void LIBUSB_CALL Done(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

    bool Transfer(uint8_t endpoint, uint8_t* data, int length, int& done, int64_t timeoutMs)
    {
        done = 0;
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (!transfer) {
            errno = ENOMEM;
            return false;
        }
        int completed = 0;
        // libusb's own time-out ends the transfer (0 is its "no limit").
        const unsigned timeout =
            timeoutMs < 0 ? 0u : static_cast<unsigned>(std::clamp<int64_t>(timeoutMs, 1, UINT_MAX));
        libusb_fill_bulk_transfer(transfer, m_handle, endpoint, data, length, &Done, &completed, timeout);
        const int submitted = libusb_submit_transfer(transfer);
        if (submitted != 0) {
            libusb_free_transfer(transfer);
            errno = ErrnoFromLibusb(submitted);
            return false;
        }
        // m_current lets CancelIo reach the transfer while this loop waits.
        m_current = transfer;
        // The event thread may be handling events; libusb then lets this wait on it.
        while (!completed) {
            // Each slice waits at most kIdleSliceMs; passing completed lets libusb return as soon
            // as the callback sets it.
            timeval step{0, Clock::kIdleSliceMs * 1000};
            const int r = libusb_handle_events_timeout_completed(m_context, &step, &completed);
            // On a hard error, the transfer is cancelled so its callback still runs and ends the
            // loop.
            if (r != 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT && !completed)
                libusb_cancel_transfer(transfer); // the wait cannot go on: end the transfer
            if (!completed && m_idle)
                m_idle->Idle();
        }
        // m_current is cleared before the transfer is freed, so CancelIo never sees a freed
        // transfer.
        m_current = nullptr;
        // actual_length counts what moved even on time-out or stall, so callers get the partial
        // count.
        done = transfer->actual_length;
        const libusb_transfer_status status = transfer->status;
        libusb_free_transfer(transfer);
        switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return true;
        case LIBUSB_TRANSFER_TIMED_OUT:
            errno = ETIMEDOUT;
            break;
        case LIBUSB_TRANSFER_NO_DEVICE:
            errno = ENODEV;
            break;
        case LIBUSB_TRANSFER_STALL:
            errno = EPIPE;
            break;
        case LIBUSB_TRANSFER_CANCELLED:
            errno = ECANCELED;
            break;
        case LIBUSB_TRANSFER_OVERFLOW:
            errno = EOVERFLOW;
            break;
        default:
            errno = EIO;
            break;
        }
        return false;
    }

    libusb_context* m_context;
    libusb_device_handle* m_handle;
    PrinterInterface m_iface;
    bool m_claimed;
    bool m_detached;
    const Clock* m_idle;
    libusb_transfer* m_current = nullptr;
    std::vector<uint8_t> m_surplus;
};

// An empty path stands for a device whose descriptor could not be read; it is reported with EIO,
// and later indexes can still be read.
class PathSet : public UsbInterfaceSet {
public:
    explicit PathSet(std::vector<std::string> paths) : m_paths(std::move(paths)) {}

    bool EnumDeviceInterfaces(uint32_t index, std::string& path, int& error) override
    {
        if (index >= m_paths.size()) {
            error = ERROR_NO_MORE_ITEMS;
            return false;
        }
        if (m_paths[index].empty()) {
            error = EIO; // its descriptor could not be read
            return false;
        }
        path = m_paths[index];
        error = 0;
        return true;
    }

private:
    std::vector<std::string> m_paths;
};

// The device list of the moment, freed when this goes.
class DeviceList {
public:
    // A negative count means the list could not be had; loops over Count then run zero times and
    // nothing is freed. Devices from the list are used only while the list lives.
    explicit DeviceList(libusb_context* context) : m_count(libusb_get_device_list(context, &m_list)) {}
    ~DeviceList()
    {
        if (m_count >= 0)
            libusb_free_device_list(m_list, 1);
    }
    ssize_t Count() const { return m_count; }
    libusb_device* operator[](ssize_t i) const { return m_list[i]; }

private:
    libusb_device** m_list = nullptr;
    ssize_t m_count;
};

} // namespace

LibusbUsbSystem::LibusbUsbSystem(const Clock* idle, Watch watch, int pollMs)
    : m_idle(idle), m_watch(watch), m_pollMs(pollMs)
{}

LibusbUsbSystem::~LibusbUsbSystem()
{
    WatchDevices(false);
    if (m_context)
        libusb_exit(m_context);
}

libusb_context* LibusbUsbSystem::Context(int& error)
{
    // libusb_init is tried only once. For example, a LIBUSB_ERROR_OTHER failure is stored as EIO,
    // and every later call then reports ENODEV without trying again.
    if (!m_context && m_initError == 0) {
        const int r = libusb_init(&m_context);
        if (r != 0) {
            m_context = nullptr;
            m_initError = ErrnoFromLibusb(r);
        }
    }
    error = m_context ? 0 : (m_initError == EIO ? ENODEV : m_initError);
    return m_context;
}

std::unique_ptr<UsbInterfaceSet> LibusbUsbSystem::GetClassDevs()
{
    std::vector<std::string> paths;
    int error = 0;
    if (libusb_context* context = Context(error)) {
        DeviceList list(context);
        // Printer interfaces only, as the system's printer class would list them: a hub or a
        // keyboard opens on trial as well, and would end the walk before the printers after it.
        for (ssize_t i = 0; i < list.Count(); ++i)
            if (HasPrinterClassInterface(list[i]))
                paths.push_back(LibusbDevicePath(list[i]));
    }
    // Without a context the set is empty, so index 0 already gives ERROR_NO_MORE_ITEMS.
    return std::make_unique<PathSet>(std::move(paths));
}

std::unique_ptr<UsbDevice> LibusbUsbSystem::CreateFile(const std::string& path, Share share, int& error)
{
    libusb_context* context = Context(error);
    if (!context)
        return nullptr;
    libusb_device_handle* handle = nullptr;
    PrinterInterface iface;
    bool hasInterface = false;
    {
        DeviceList list(context);
        libusb_device* device = nullptr;
        for (ssize_t i = 0; i < list.Count() && !device; ++i)
            if (LibusbDevicePath(list[i]) == path)
                device = list[i];
        if (!device) {
            error = ENODEV;
            return nullptr;
        }
        // The device is opened inside the list's scope, because the list's devices are freed with
        // it.
        const int opened = libusb_open(device, &handle);
        if (opened != 0) {
            error = ErrnoFromLibusb(opened);
            return nullptr;
        }
        hasInterface = FindPrinterInterface(device, iface);
    }

    if (share == Share::Shared) {
        // Held by another program when its interface is claimed through usbfs; a kernel
        // printer driver bound to it is no program, and the link will ask it to make room.
        if (hasInterface && libusb_kernel_driver_active(handle, iface.number) != 1) {
            const int claimed = libusb_claim_interface(handle, iface.number);
            if (claimed != 0) {
                libusb_close(handle);
                error = ErrnoFromLibusb(claimed);
                return nullptr;
            }
            // The test claim is released at once, so the trial handle holds nothing.
            libusb_release_interface(handle, iface.number);
        }
        error = 0;
        return std::make_unique<LibusbDevice>(path, context, handle, iface, false, false, m_idle);
    }

    if (!hasInterface) {
        libusb_close(handle);
        error = ENOTSUP; // no bulk OUT endpoint: nothing a printer link could write to
        return nullptr;
    }
    bool detached = false;
    // The detached driver is given back on a failed claim here, and otherwise by the destructor.
    if (libusb_kernel_driver_active(handle, iface.number) == 1) {
        const int r = libusb_detach_kernel_driver(handle, iface.number);
        if (r != 0) {
            libusb_close(handle);
            error = ErrnoFromLibusb(r);
            return nullptr;
        }
        detached = true;
    }
    const int claimed = libusb_claim_interface(handle, iface.number);
    if (claimed != 0) {
        if (detached)
            libusb_attach_kernel_driver(handle, iface.number);
        libusb_close(handle);
        error = ErrnoFromLibusb(claimed);
        return nullptr;
    }
    error = 0;
    return std::make_unique<LibusbDevice>(path, context, handle, iface, true, detached, m_idle);
}

// Uses m_context directly; it is only called after Context has succeeded.
std::set<std::string> LibusbUsbSystem::PresentPaths()
{
    std::set<std::string> paths;
    DeviceList list(m_context);
    for (ssize_t i = 0; i < list.Count(); ++i) {
        std::string path = LibusbDevicePath(list[i]);
        if (!path.empty())
            paths.insert(std::move(path));
    }
    return paths;
}

void LibusbUsbSystem::WatchDevices(bool on)
{
    // Does nothing when the watcher thread is already in the asked-for state.
    if (on == m_thread.joinable())
        return;
    if (!on) {
        // m_run is cleared before the wake-up, so the loop exits once handle_events returns.
        m_run = false;
        // Deregistering wakes the event wait; the interruption covers polling.
        if (m_hotplug)
            libusb_hotplug_deregister_callback(m_context, m_hotplugHandle);
        libusb_interrupt_event_handler(m_context);
        m_thread.join();
        m_hotplug = false;
        return;
    }
    int error = 0;
    // Without a context, no thread is started, so a later call with true tries again.
    if (!Context(error))
        return; // no USB here: nothing will come or go
    m_hotplug = false;
    if (m_watch == Watch::HotplugWhereAvailable && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        const auto events =
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
        m_hotplug = libusb_hotplug_register_callback(
                        m_context, events, LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                        LIBUSB_HOTPLUG_MATCH_ANY, &LibusbCallbacks::Hotplug, this, &m_hotplugHandle) == LIBUSB_SUCCESS;
    }
    // The polling baseline is taken before the thread starts, so devices already present are not
    // reported as arrivals.
    if (!m_hotplug)
        m_known = PresentPaths();
    m_run = true;
    m_thread = std::thread([this] { EventLoop(); });
}

// Also handles the events of transfers under way; Transfer's own event waits share libusb's event
// handling with this loop.
void LibusbUsbSystem::EventLoop()
{
    auto nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_pollMs);
    while (m_run) {
        // Polling looks again after at most its interval.
        const int waitMs = m_hotplug ? kEventWaitMs : std::min(kEventWaitMs, m_pollMs);
        timeval wait{0, waitMs * 1000};
        libusb_handle_events_timeout_completed(m_context, &wait, nullptr);
        if (!m_hotplug && m_run && std::chrono::steady_clock::now() >= nextPoll) {
            Poll();
            nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_pollMs);
        }
    }
}

// Removals are posted before arrivals; m_known is touched only here and by WatchDevices before the
// thread starts.
void LibusbUsbSystem::Poll()
{
    std::set<std::string> now = PresentPaths();
    for (const std::string& path : m_known)
        if (!now.count(path))
            PostRemoval(path);
    for (const std::string& path : now)
        if (!m_known.count(path))
            PostArrival(path);
    m_known = std::move(now);
}

void LibusbUsbSystem::DeviceEvent(libusb_device* device, bool arrived)
{
    const std::string path = LibusbDevicePath(device);
    // A device whose descriptor cannot be read has no path, so its event is dropped.
    if (path.empty())
        return;
    if (arrived)
        PostArrival(path);
    else
        PostRemoval(path);
}

// The libusb back end end to end, against three printers that umockdev emulates: each one's
// usbfs node answers the kernel's requests through an ioctl handler that hands bulk OUT bytes
// to a simulated printer and its replies back through bulk IN. The printers are listed, opened,
// identified, and one is pulled out and plugged in again while a link holds it.
#include "exchange/Identification.h"
#include "fakes/TestPlatform.h"
#include "fakes/Umockdev.h"
#include "link/CPrinterPort.h"
#include "link/CUsbPort.h"
#include "link/UsbDiscovery.h"
#include "platform/Clock.h"
#include "platform/UsbLibusb.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <linux/usbdevice_fs.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace {

using umockdev::IoctlDataView;

umockdev::Library* g_umockdev = nullptr;

// The descriptors of a device of the vendor: one configuration, one interface of the given class
// (the printer class for a printer) with a bulk OUT and a bulk IN endpoint of 512 bytes, IN
// first, so the link must take them from the descriptors.
std::string DescriptorHex(uint16_t product, uint8_t interfaceClass)
{
    const uint8_t bytes[] = {
        0x12, 0x01, 0x00, 0x02, 0x00, 0x00,           0x00, 0x40, 0x2a, 0x7e, uint8_t(product), uint8_t(product >> 8),
        0x00, 0x01, 0x01, 0x02, 0x03, 0x01,                             // device
        0x09, 0x02, 0x20, 0x00, 0x01, 0x01,           0x00, 0xc0, 0x32, // configuration
        0x09, 0x04, 0x00, 0x00, 0x02, interfaceClass, 0x01, 0x02, 0x00, // interface
        0x07, 0x05, 0x82, 0x02, 0x00, 0x02,           0x00,             // bulk IN 0x82
        0x07, 0x05, 0x01, 0x02, 0x00, 0x02,           0x00,             // bulk OUT 0x01
    };
    std::string hex;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

// One emulated printer; its handler runs on umockdev's thread.
struct EmulatedPrinter {
    struct Urb {
        IoctlDataView* urb;
        IoctlDataView* buffer; // null for an empty one
        int actual;
        int status;
    };

    EmulatedPrinter(int port, uint16_t product, const char* model, uint8_t interfaceClass = 0x07) : devnum(port + 1)
    {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
        devNode = node;
        sysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
        char ids[48];
        std::snprintf(ids, sizeof ids, "A: idVendor=7e2a\nA: idProduct=%04x\n", product);
        const std::string hex = DescriptorHex(product, interfaceClass);
        // The node carries the descriptors: without contents it would be made a terminal.
        description = "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port) + "\n" +
                      "N: " + devNode.substr(5) + "=" + hex + "\n" + "E: DEVNAME=" + devNode + "\n" +
                      "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n" +
                      "E: BUSNUM=001\nE: DEVNUM=" + devNode.substr(devNode.size() - 3) + "\n" +
                      "A: busnum=1\\n\nA: devnum=" + std::to_string(devnum) + "\\n\n" + ids +
                      "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\nA: speed=480\n" + "H: descriptors=" + hex +
                      "\n\n";
        path = UsbInterfacePath(1, {port}, 0x7e2a, product);
        printer.state.model = model;
    }

    std::vector<uint8_t> Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return printer.received;
    }
    void SetPresent(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        present = on;
        claimed = false;
        replies.clear();
        for (auto* list : {&pendingIn, &finished})
            for (Urb& urb : *list)
                Drop(urb);
        pendingIn.clear();
        finished.clear();
    }
    void SetSilent(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        printer.faults.silent = on;
    }

    static void Drop(Urb& urb)
    {
        g_umockdev->objectUnref(urb.urb);
        if (urb.buffer)
            g_umockdev->objectUnref(urb.buffer);
    }

    int devnum;
    std::string devNode, sysPath, description, path;
    std::mutex mutex;
    sim::PrinterSim printer;
    std::deque<uint8_t> replies;
    std::deque<Urb> pendingIn; // IN requests waiting for the printer to say something
    std::deque<Urb> finished;  // to be reaped
    bool present = true;
    bool claimed = false;
    void* handler = nullptr;
};

template <class T>
void Put(IoctlDataView* data, size_t offset, T value)
{
    g_umockdev->dataUpdate(data, offset, reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

// umockdev's "handle-ioctl" for a printer's usbfs node: what libusb asks of the kernel.
int HandleUsbIoctl(void* /*handler*/, void* client, void* user)
{
    umockdev::Library& u = *g_umockdev;
    EmulatedPrinter& d = *static_cast<EmulatedPrinter*>(user);
    std::lock_guard<std::mutex> lock(d.mutex);
    auto* arg = static_cast<IoctlDataView*>(u.clientArg(client));
    auto complete = [&](long result, int error) {
        u.clientComplete(client, result, error);
        return 1;
    };
    // A handle still open on a printer that was pulled out.
    if (!d.present)
        return complete(-1, ENODEV);

    switch (u.clientRequest(client)) {
    case USBDEVFS_GET_CAPABILITIES: {
        IoctlDataView* caps = u.dataResolve(arg, 0, sizeof(uint32_t), nullptr);
        if (!caps)
            return complete(-1, EFAULT);
        Put<uint32_t>(caps, 0, 0);
        u.objectUnref(caps);
        return complete(0, 0);
    }
    case USBDEVFS_GETDRIVER:
        return complete(-1, ENODATA); // no kernel driver bound
    case USBDEVFS_CLAIMINTERFACE:
        if (d.claimed)
            return complete(-1, EBUSY);
        d.claimed = true;
        return complete(0, 0);
    case USBDEVFS_RELEASEINTERFACE:
        d.claimed = false;
        return complete(0, 0);
    case USBDEVFS_SUBMITURB: {
        IoctlDataView* urb = u.dataResolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (!urb)
            return complete(-1, EFAULT);
        const auto* view = reinterpret_cast<const usbdevfs_urb*>(urb->data);
        if (view->type != USBDEVFS_URB_TYPE_BULK) {
            u.objectUnref(urb);
            return complete(-1, EINVAL);
        }
        IoctlDataView* buffer = nullptr;
        if (view->buffer_length > 0) {
            buffer = u.dataResolve(urb, offsetof(usbdevfs_urb, buffer), size_t(view->buffer_length), nullptr);
            if (!buffer) {
                u.objectUnref(urb);
                return complete(-1, EFAULT);
            }
        }
        EmulatedPrinter::Urb entry{urb, buffer, 0, 0};
        if (view->endpoint & 0x80) {
            d.pendingIn.push_back(entry);
        } else {
            const std::vector<uint8_t> reply =
                d.printer.Receive(buffer ? buffer->data : nullptr, size_t(view->buffer_length));
            d.replies.insert(d.replies.end(), reply.begin(), reply.end());
            entry.actual = view->buffer_length;
            d.finished.push_back(entry);
        }
        return complete(0, 0);
    }
    case USBDEVFS_DISCARDURB: {
        // The argument is the request's own address.
        const unsigned long address = *reinterpret_cast<const unsigned long*>(arg->data);
        auto it = std::find_if(d.pendingIn.begin(), d.pendingIn.end(),
                               [&](const EmulatedPrinter::Urb& urb) { return urb.urb->clientAddr == address; });
        if (it == d.pendingIn.end())
            return complete(-1, EINVAL);
        it->status = -ENOENT;
        d.finished.push_back(*it);
        d.pendingIn.erase(it);
        return complete(0, 0);
    }
    case USBDEVFS_REAPURBNDELAY: {
        // A reply answers the oldest IN request, as much of it as fits.
        while (!d.replies.empty() && !d.pendingIn.empty()) {
            EmulatedPrinter::Urb urb = d.pendingIn.front();
            d.pendingIn.pop_front();
            const size_t n = std::min<size_t>(d.replies.size(), urb.buffer ? size_t(urb.buffer->dataLen) : 0);
            std::vector<uint8_t> bytes(d.replies.begin(), d.replies.begin() + long(n));
            d.replies.erase(d.replies.begin(), d.replies.begin() + long(n));
            if (n > 0)
                u.dataUpdate(urb.buffer, 0, bytes.data(), int(n));
            urb.actual = int(n);
            d.finished.push_back(urb);
        }
        if (d.finished.empty())
            return complete(-1, EAGAIN);
        // The argument points at the caller's pointer, which is given the request's address.
        IoctlDataView* target = u.dataResolve(arg, 0, sizeof(void*), nullptr);
        if (!target)
            return complete(-1, EFAULT);
        EmulatedPrinter::Urb urb = d.finished.front();
        d.finished.pop_front();
        Put<int>(urb.urb, offsetof(usbdevfs_urb, status), urb.status);
        Put<int>(urb.urb, offsetof(usbdevfs_urb, actual_length), urb.actual);
        u.dataSetPtr(target, 0, urb.urb);
        u.objectUnref(target);
        EmulatedPrinter::Drop(urb);
        return complete(0, 0);
    }
    default:
        return 0; // left to umockdev
    }
}

// Runs the user-interface thread's events until pred holds or five seconds have passed.
template <class Pred>
bool EventsUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string AskId(CUsbPort& link)
{
    const uint8_t ask[] = {0x1D, 0x49, 0x03}; // GS I 3
    if (link.Write(ask, 3) != 3)
        return "(write failed)";
    uint8_t reply[16] = {};
    const int n = link.ReadWithin(reply, sizeof reply, 1000);
    return std::string(reinterpret_cast<char*>(reply), size_t(std::max(n, 0)));
}

void RunAgainstEmulatedPrinters()
{
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::string(preload).find("umockdev") != std::string::npos)
        << "not running under umockdev-wrapper";
    umockdev::Library u;
    ASSERT_EQ(u.Load(), "");
    g_umockdev = &u;

    void* testbed = u.testbedNew();
    ASSERT_NE(testbed, nullptr);
    // The fourth device is no printer (a vendor-specific interface) but opens on trial like one.
    EmulatedPrinter printers[] = {{1, 0x001d, "KVT-610turboX"},
                                  {2, 0x001e, "KVT-612turboX"},
                                  {3, 0x001f, "KVT-610RX"},
                                  {4, 0x0030, "KVT-610RX", 0xff}};
    for (EmulatedPrinter& p : printers) {
        umockdev::GErrorView* error = nullptr;
        ASSERT_TRUE(u.addFromString(testbed, p.description.c_str(), &error)) << (error ? error->message : "");
        p.handler = u.objectNew(u.ioctlBaseType(), nullptr);
        u.signalConnect(p.handler, "handle-ioctl", reinterpret_cast<void (*)()>(&HandleUsbIoctl), &p, nullptr, 0);
        ASSERT_TRUE(u.attachIoctl(testbed, p.devNode.c_str(), p.handler, &error)) << (error ? error->message : "");
    }
    EmulatedPrinter& rx = printers[2];

    TestPlatform tp; // prompts and the rest; time and USB are real
    RealClock clock;
    LibusbUsbSystem usb(&clock);
    Platform platform{clock, tp.prompter, tp.serial, tp.parallel, tp.net, tp.spooler, usb};

    // Listed: one entry each, with the prefix of its model.
    std::string told;
    std::vector<std::string> entries =
        FindUsbPrinters(platform, [&told](const std::string& line) { told += line + "\n"; });
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"610RX:" + rx.path, "610turboX:" + printers[0].path,
                                                 "612turboX:" + printers[1].path}));
    EXPECT_EQ(told.find("FAILED"), std::string::npos) << told;

    // Only printer interfaces are in the set: a device of another kind that opens on trial would
    // otherwise end the walk before the printers further down the list were reached.
    {
        std::unique_ptr<UsbInterfaceSet> set = usb.GetClassDevs();
        std::vector<std::string> listed;
        std::string path;
        int error = 0;
        for (uint32_t index = 0; set->EnumDeviceInterfaces(index, path, error); ++index)
            listed.push_back(path);
        EXPECT_EQ(listed.size(), 3u);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), printers[3].path), 0);
    }

    // Opened and identified over the bulk endpoints.
    {
        CPrinterPort port(platform);
        PortSettings settings;
        settings.portName = "610RX:" + rx.path;
        ASSERT_EQ(port.Configure(settings), 1);
        ASSERT_EQ(port.Open(), 1) << port.OpenError();
        EXPECT_TRUE(usb.Watching());
        // The exchange's own pauses pass on virtual time; the transfers and their bounds are real.
        VirtualClock pauses;
        const Identification id = IdentifyPrinter(port, pauses, Usb);
        EXPECT_EQ(id.result, IdentifyResult::Connected);
        EXPECT_EQ(id.model, "KVT-610RX");
        const std::vector<uint8_t> received = rx.Received();
        ASSERT_GE(received.size(), 2u);
        EXPECT_EQ(received[0], 0x1B); // ESC @ first
        EXPECT_EQ(received[1], 0x40);

        // Held by the link, the printer is not listed.
        entries = FindUsbPrinters(platform, [](const std::string&) {});
        EXPECT_EQ(entries.size(), 2u);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "610RX:" + rx.path), 0);

        // A read with nothing to come ends at its bound.
        rx.SetSilent(true);
        uint8_t buffer[16] = {};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port.ReadWithin(buffer, sizeof buffer, 300), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(250));
        EXPECT_LT(took, std::chrono::seconds(3));
        rx.SetSilent(false);
        port.Close();
        EXPECT_FALSE(usb.Watching()) << "the event thread outlived the link";
    }

    // Pulled out and plugged in again while a link holds it, the news coming from libusb's
    // hot-plug callbacks and, as where the system has none, from a look at the device list.
    for (const LibusbUsbSystem::Watch watch :
         {LibusbUsbSystem::Watch::HotplugWhereAvailable, LibusbUsbSystem::Watch::Polling}) {
        const bool hotplug = watch == LibusbUsbSystem::Watch::HotplugWhereAvailable;
        SCOPED_TRACE(hotplug ? "hot-plug" : "polling");
        // Polling looks at the device list more often than the program's half second.
        LibusbUsbSystem watched(&clock, watch, 50);
        Platform following{clock, tp.prompter, tp.serial, tp.parallel, tp.net, tp.spooler, watched};
        CUsbPort link(following);
        PortSettings settings;
        settings.portName = rx.path;
        ASSERT_EQ(link.Configure(settings), 1);
        ASSERT_EQ(link.Open(), 1) << link.OpenError();
        ASSERT_TRUE(watched.Watching());
        EXPECT_EQ(watched.HotplugInUse(), hotplug);
        EXPECT_EQ(AskId(link), "c");

        rx.SetPresent(false);
        u.uevent(testbed, rx.sysPath.c_str(), "remove"); // first, while the device is there to read
        u.removeDevice(testbed, rx.sysPath.c_str());
        EXPECT_TRUE(EventsUntil([&] { return link.DeviceState() == CUsbPort::kRemoved; }))
            << "the removal did not reach the link";
        const uint8_t select[] = {0x1B, 0x3D, 0x01};
        EXPECT_EQ(link.Write(select, 3), 0);

        rx.SetPresent(true);
        // The handler stays attached to the node's name across the removal.
        umockdev::GErrorView* error = nullptr;
        ASSERT_TRUE(u.addFromString(testbed, rx.description.c_str(), &error)) << (error ? error->message : "");
        EXPECT_TRUE(EventsUntil([&] { return link.DeviceState() == CUsbPort::kReady; }))
            << "the arrival did not reach the link";
        EXPECT_EQ(AskId(link), "c");
        link.Close();
        EXPECT_FALSE(watched.Watching()) << "the event thread outlived the link";
    }

    for (EmulatedPrinter& p : printers)
        u.objectUnref(p.handler);
    u.objectUnref(testbed);
}

TEST(UsbLibusbUmockdev, EmulatedPrintersListedOpenedAndFollowedThroughUnplug)
{
    if (umockdev::InWrapperRun()) {
        RunAgainstEmulatedPrinters();
        return;
    }
    umockdev::RunAndJudge();
}

} // namespace

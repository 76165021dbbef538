#include "link/UsbDiscovery.h"

#include "platform/Platform.h"
#include "platform/Usb.h"
#include "protocol/Models.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

// Paths are handled in buffers of this many bytes, the ending zero included.
constexpr size_t kPathBufferSize = 256;
// The first batch of interface indices ends after 7; each later one ends at twice the end of
// the one before.
constexpr uint32_t kFirstBatchEnd = 8;

} // namespace

const char* UsbPrinterPrefix(const std::string& path)
{
    if (path.find(protocol::kUsbVendorPart) == std::string::npos)
        return nullptr;
    for (const protocol::PrinterModel& model : protocol::kPrinterModels)
        if (path.find(model.productPart) != std::string::npos)
            return model.prefix;
    return nullptr;
}

void PrintUsbTrialLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool OpenDeviceInterface(UsbSystem& usb, const std::string& path, const UsbTrialLog& log, int* openError)
{
    // A path the program's buffers cannot hold is not tried.
    if (path.empty() || path.size() >= kPathBufferSize)
        return false;
    log("Attempting to open " + path);
    int error = 0;
    std::unique_ptr<UsbDevice> device = usb.CreateFile(path, UsbSystem::Share::Shared, error);
    if (!device) {
        if (openError)
            *openError = error;
        log("FAILED to open " + path);
        return false;
    }
    return true; // closed again as it goes
}

std::string UsbPermissionHint(const std::vector<std::string>& notPermitted)
{
    if (notPermitted.empty())
        return {};
    std::string paths;
    for (const std::string& path : notPermitted)
        paths += (paths.empty() ? "" : ", ") + path;
    return "This user may not open the printer at " + paths +
           ": install TALO's udev rule (README, section \"USB printers\").";
}

std::vector<std::string> FindUsbPrinters(const Platform& platform, const UsbTrialLog& log,
                                         std::vector<std::string>* notPermitted)
{
    // The NT-family steps (Windows 9x listed no USB printer here).
    std::vector<std::string> entries;
    // Released when discovery ends, however it ends.
    std::unique_ptr<UsbInterfaceSet> set = platform.usb.GetClassDevs();
    bool opened = false;
    uint32_t index = 0;
    for (uint32_t batchEnd = kFirstBatchEnd;; batchEnd *= 2) {
        for (; index < batchEnd; ++index) {
            std::string path;
            int error = 0;
            if (!set->EnumDeviceInterfaces(index, path, error)) {
                if (error == ERROR_NO_MORE_ITEMS)
                    return entries;
                continue;
            }
            int openError = 0;
            if (!OpenDeviceInterface(platform.usb, path, log, &openError)) {
                // Without the udev rule the device node is the administrator's alone.
                if (notPermitted && (openError == EACCES || openError == EPERM) && UsbPrinterPrefix(path))
                    notPermitted->push_back(path);
                continue;
            }
            opened = true;
            if (const char* prefix = UsbPrinterPrefix(path))
                entries.push_back(prefix + path);
        }
        // Later interfaces are looked at only while none could be opened.
        if (opened || batchEnd > UINT32_MAX / 2)
            return entries;
    }
}

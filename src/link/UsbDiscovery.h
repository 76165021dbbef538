#pragma once
#include <string>
#include <vector>

class UsbSystem;
struct Platform;

// Port list entries ("610RX:" and a device path, ...) for the attached supported USB
// printers, in the order the system lists them. Writes a line to standard output for each
// device it tries to open, and another for each it could not. notPermitted, when given,
// receives the paths of supported printers that this user may not open (the device node's
// permissions refused it), which are not listed.
std::vector<std::string> FindUsbPrinters(const Platform& platform, std::vector<std::string>* notPermitted = nullptr);

// The line that follows the "no printer" message when printers were found that may not be
// opened: it names them and the fix. Empty when there were none.
std::string UsbPermissionHint(const std::vector<std::string>& notPermitted);

// The list prefix of a supported printer's device path ("610turboX:", "612turboX:", "610RX:");
// null for any other device.
const char* UsbPrinterPrefix(const std::string& path);

// The trial open: true when the device at path could be opened shared (and it is closed
// again at once). On failure error holds the errno value, when given.
bool OpenDeviceInterface(UsbSystem& usb, const std::string& path, int* error = nullptr);

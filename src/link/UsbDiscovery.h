#pragma once
#include <string>
#include <vector>

class UsbSystem;
struct Platform;

// Port list entries ("610RX:" and a device path, ...) for the attached supported USB
// printers, in the order the system lists them. Writes a line to standard output for each
// device it tries to open, and another for each it could not.
std::vector<std::string> FindUsbPrinters(const Platform& platform);

// The list prefix of a supported printer's device path ("610turboX:", "612turboX:", "610RX:");
// null for any other device.
const char* UsbPrinterPrefix(const std::string& path);

// The trial open: true when the device at path could be opened shared (and it is closed
// again at once).
bool OpenDeviceInterface(UsbSystem& usb, const std::string& path);

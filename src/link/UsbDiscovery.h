#pragma once
#include <functional>
#include <string>
#include <vector>

class UsbSystem;
struct Platform;

// Told, a line at a time and without the line break, each device discovery tries to open
// ("Attempting to open <path>") and each it could not ("FAILED to open <path>"). The caller
// decides where the lines go: the window prints them on standard output, talo-cli on standard
// error, where they cannot mix with its results.
using UsbTrialLog = std::function<void(const std::string& line)>;

// The window's log: each line on standard output, at once.
void PrintUsbTrialLine(const std::string& line);

// Port list entries ("610RX:" and a device path, ...) for the attached supported USB
// printers, in the order the system lists them. Tells log of every trial open. notPermitted,
// when given, receives the paths of supported printers that this user may not open (the
// device node's permissions refused it), which are not listed.
std::vector<std::string> FindUsbPrinters(const Platform& platform, const UsbTrialLog& log,
                                         std::vector<std::string>* notPermitted = nullptr);

// The line that follows the "no printer" message when printers were found that may not be
// opened: it names them and the fix. Empty when there were none.
std::string UsbPermissionHint(const std::vector<std::string>& notPermitted);

// The list prefix of a supported printer's device path ("610turboX:", "612turboX:", "610RX:");
// null for any other device.
const char* UsbPrinterPrefix(const std::string& path);

// The trial open: true when the device at path could be opened shared (and it is closed
// again at once); told to log. On failure error holds the errno value, when given.
bool OpenDeviceInterface(UsbSystem& usb, const std::string& path, const UsbTrialLog& log, int* error = nullptr);

#pragma once
#include <string>

// The devices the links open by name.
enum class DeviceKind { SerialPort, ParallelPort, UsbPrinter };

// Why opening a device failed (error: the errno of the open), in words a user of this machine
// can act on. portName is the name the user chose; device is the node or path it stands for,
// empty when it stands for none. Each kind names what its users can do about it: the group to
// join, the variable that points the name elsewhere, the udev rule.
std::string OpenCauseWords(DeviceKind kind, int error, const std::string& portName, const std::string& device);

// A device node that is no port of its kind ("/dev/null is not a serial port"), with the
// variable that points the name elsewhere when there is one.
std::string NotAPortWords(DeviceKind kind, const std::string& portName, const std::string& device);

// The system's words for an errno; "no reason given" for none.
std::string SystemErrorWords(int error);

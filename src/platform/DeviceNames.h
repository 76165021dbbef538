#pragma once
#include <string>
#include <string_view>

// The port names the user sees, written here once: "COM1" to "COM9", then "\\.\COM10" to
// "\\.\COM14" (the form a name past COM9 needs on the system the names come from), and "LPT1" to
// "LPT3".
inline constexpr std::string_view kSerialPrefix = "COM";
inline constexpr std::string_view kExtendedSerialPrefix = "\\\\.\\COM";
inline constexpr std::string_view kParallelPrefix = "LPT";
inline constexpr int kSerialPortCount = 14;
inline constexpr int kFirstExtendedSerialPort = 10;
inline constexpr int kParallelPortCount = 3;

// The name of serial port n ("COM3", "\\.\COM12") and of parallel port n ("LPT2").
std::string SerialPortName(int number);
std::string ParallelPortName(int number);
// Whether a name is of the serial kind ("COM..." or "\\.\COM...") or the parallel kind
// ("LPT..."); the number is not looked at.
bool IsSerialName(std::string_view name);
bool IsParallelName(std::string_view name);

// Maps the port names the user sees to device nodes:
//   "COMn" and "\\.\COMn"  -> /dev/ttyS(n-1), or the value of TALO_COMn
//   "LPTn"                 -> /dev/lp(n-1),   or the value of TALO_LPTn
// Any other name gives an empty text (no such device).
std::string MapDeviceName(const std::string& portName);

// The node a name maps to when its variable is not set; empty for a name of no kind.
std::string DefaultDeviceNode(const std::string& portName);

// The environment variable that maps a name elsewhere ("TALO_COM3" for "COM3" and "\\.\COM3");
// empty for a name of no kind.
std::string DeviceNameVariable(const std::string& portName);

// The reverse: the name ("COM1" ... "COM99", "LPT1" ... "LPT99", without the "\\.\" prefix) whose
// device node is node, with the overrides applied; empty when no name maps to it.
std::string PortNameForDevice(const std::string& node);

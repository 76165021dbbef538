#pragma once
#include <string>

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

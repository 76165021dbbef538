#pragma once
#include <string>

// Maps the port names the user sees to device nodes:
//   "COMn" and "\\.\COMn"  -> /dev/ttyS(n-1), or the value of TALO_COMn
//   "LPTn"                 -> /dev/lp(n-1),   or the value of TALO_LPTn
// Any other name gives an empty text (no such device).
std::string MapDeviceName(const std::string& portName);

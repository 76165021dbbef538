#pragma once
#include <string>
#include <vector>

struct Platform;

// Port list entries ("610RX:" and a device path, ...) for the attached supported USB printers.
// No USB back end is built in yet, so none are found.
std::vector<std::string> FindUsbPrinters(const Platform& platform);

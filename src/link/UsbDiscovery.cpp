#include "link/UsbDiscovery.h"

std::vector<std::string> FindUsbPrinters(const Platform&)
{
    return {};
}

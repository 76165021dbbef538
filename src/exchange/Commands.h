#pragma once
#include "link/CPrinterPort.h"

#include <cstddef>
#include <cstdint>

// Writes one of the printer's fixed commands whole; gives the bytes that went out.
template <size_t N>
int SendCommand(CPrinterPort& port, const uint8_t (&command)[N])
{
    return port.Write(command, static_cast<int32_t>(N));
}

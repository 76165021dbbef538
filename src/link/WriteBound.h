#pragma once
#include <algorithm>
#include <cstdint>

// How long a write to the printer may take before the link gives up on it: 3000 ms, plus 5 ms
// for each byte. Every link bounds its writes by this rule, so a printer that stops taking
// data is given up on after the same time whatever it is attached by.
inline constexpr uint32_t kWriteBoundConstantMs = 3000;
inline constexpr uint32_t kWriteBoundPerByteMs = 5;

constexpr int64_t WriteBoundMs(int64_t bytes)
{
    return kWriteBoundConstantMs + kWriteBoundPerByteMs * bytes;
}

// The time a serial write may take for each byte: 5 ms, but never less than twice the time a
// byte needs on the line (twiceTheByteTimeMs). Below about 4800 bit/s a byte takes more than
// 2.5 ms, and a printer taking its bytes as fast as the line carries them must not be cut off.
constexpr uint32_t SerialWritePerByteMs(uint32_t twiceTheByteTimeMs)
{
    return std::max(kWriteBoundPerByteMs, twiceTheByteTimeMs);
}

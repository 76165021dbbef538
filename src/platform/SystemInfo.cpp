#include "platform/SystemInfo.h"

uint32_t RealSystemInfo::GetVersion() const
{
    // Version 10.0, build 19041: an NT-family word.
    return (19041u << 16) | (0u << 8) | 10u;
}

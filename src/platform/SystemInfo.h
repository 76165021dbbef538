#pragma once
#include <cstdint>

// The operating system's version word, in the layout of the Windows GetVersion result:
// lowest byte major version, next byte minor, upper 16 bits build number, and the top bit
// set for the legacy (9x) family.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual uint32_t GetVersion() const = 0;
};

// Linux answers as the NT family (top bit clear, a non-zero build number).
class RealSystemInfo : public SystemInfo {
public:
    uint32_t GetVersion() const override;
};

class FixedSystemInfo : public SystemInfo {
public:
    explicit FixedSystemInfo(uint32_t version) : m_version(version) {}
    uint32_t GetVersion() const override { return m_version; }

private:
    uint32_t m_version;
};

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Value types, numbered as the registry numbers them (a .reg file writes hex(n) for type n).
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegMultiSz = 7;

enum class RegRoot { LocalMachine, CurrentUser };

// Where the system keeps its printers (under HKEY_LOCAL_MACHINE): a printer's key by its name,
// holding its "Port"; the serial settings of each port, as values named like the port ("COM1:");
// and the TCP port number of each network port, in a key named like the port.
namespace regkeys {
inline constexpr const char* kPrinters = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
inline constexpr const char* kPorts = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
inline constexpr const char* kTcpPorts =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
} // namespace regkeys

// The registry, read only. Key paths and value names are compared without regard to case;
// string data is UTF-8 text with its terminating zero, as the registry keeps it.
class Registry {
public:
    virtual ~Registry() = default;
    // A handle > 0 for reading the key, or 0 when there is no such key.
    virtual int OpenKey(RegRoot root, const std::string& path) = 0;
    // The size of the value's data in bytes; false when the key has no such value.
    virtual bool QueryValueSize(int key, const std::string& name, size_t& size) = 0;
    // Copies the value's data into data, which holds size bytes, and gives its type; false
    // when the value is missing or does not fit.
    virtual bool QueryValue(int key, const std::string& name, uint32_t& type, uint8_t* data, size_t size) = 0;
    virtual void CloseKey(int key) = 0;
};

// A registry with no keys, for a platform built without one.
Registry& NoRegistry();

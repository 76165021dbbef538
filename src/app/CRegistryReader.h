#pragma once
#include "platform/Registry.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// The data of one value read from the registry: its bytes, exactly as many as the registry
// said it holds, and its type. Lives for one read.
struct CRegistryValue {
    std::vector<uint8_t> bytes;
    uint32_t type = kRegNone;
};

// Reads single values under one root key. Both reads return 1 on success and 0 on failure, and
// leave the output unchanged on failure.
class CRegistryReader {
public:
    CRegistryReader(Registry& registry, RegRoot root) : m_registry(registry), m_root(root) {}
    virtual ~CRegistryReader() = default;

    // A 32-bit value (REG_DWORD or REG_DWORD_BIG_ENDIAN), its first four bytes as stored.
    int ReadDword(const QString& keyPath, const QString& valueName, int& value);
    // A text (REG_SZ, REG_EXPAND_SZ unexpanded, or the first text of a REG_MULTI_SZ), up to its
    // first zero byte or the end of the value.
    int ReadString(const QString& keyPath, const QString& valueName, QString& value);

private:
    // The steps both reads share: the value's bytes and type, or 0.
    int Read(const QString& keyPath, const QString& valueName, CRegistryValue& value);

    Registry& m_registry;
    RegRoot m_root;
};

#include "app/CRegistryReader.h"

#include <algorithm>
#include <cstring>

int CRegistryReader::Read(const QString& keyPath, const QString& valueName, CRegistryValue& value)
{
    const std::string name = valueName.toStdString();
    const int key = m_registry.OpenKey(m_root, keyPath.toStdString());
    if (!key)
        return 0;
    size_t size = 0;
    if (!m_registry.QueryValueSize(key, name, size)) {
        m_registry.CloseKey(key);
        return 0;
    }
    // A block of exactly the size the registry gave; it goes when the read is over.
    value.bytes.assign(size, 0);
    uint32_t type = kRegNone;
    if (!m_registry.QueryValue(key, name, type, value.bytes.data(), value.bytes.size())) {
        m_registry.CloseKey(key);
        return 0;
    }
    value.type = type;
    m_registry.CloseKey(key);
    return 1;
}

int CRegistryReader::ReadDword(const QString& keyPath, const QString& valueName, int& value)
{
    CRegistryValue read;
    if (!Read(keyPath, valueName, read))
        return 0;
    // A value shorter than four bytes has no number to give.
    if ((read.type != kRegDword && read.type != kRegDwordBigEndian) || read.bytes.size() < sizeof(int32_t))
        return 0;
    int32_t number = 0;
    std::memcpy(&number, read.bytes.data(), sizeof number);
    value = number;
    return 1;
}

int CRegistryReader::ReadString(const QString& keyPath, const QString& valueName, QString& value)
{
    CRegistryValue read;
    if (!Read(keyPath, valueName, read))
        return 0;
    if (read.type != kRegSz && read.type != kRegExpandSz && read.type != kRegMultiSz)
        return 0;
    // Up to the first zero byte, which for a multi-text ends its first text; a value stored
    // without its zero ends where its bytes end.
    const auto end = std::find(read.bytes.begin(), read.bytes.end(), uint8_t{0});
    value = QString::fromUtf8(reinterpret_cast<const char*>(read.bytes.data()), end - read.bytes.begin());
    return 1;
}

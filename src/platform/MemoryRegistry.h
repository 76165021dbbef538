#pragma once
#include "platform/Registry.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Registry keys and values held in memory. The program fills one at start from the system's
// print queues and from registry files; tests fill one directly.
class MemoryRegistry : public Registry {
public:
    int OpenKey(RegRoot root, const std::string& path) override;
    bool QueryValueSize(int key, const std::string& name, size_t& size) override;
    bool QueryValue(int key, const std::string& name, uint32_t& type, uint8_t* data, size_t size) override;
    void CloseKey(int key) override;

    // Writing; a key is created by its first value (or by CreateKey).
    void CreateKey(RegRoot root, const std::string& path);
    void SetValue(RegRoot root, const std::string& path, const std::string& name, uint32_t type,
                  std::vector<uint8_t> data);
    void SetString(RegRoot root, const std::string& path, const std::string& name, const std::string& text);
    void SetDword(RegRoot root, const std::string& path, const std::string& name, uint32_t value);
    void DeleteValue(RegRoot root, const std::string& path, const std::string& name);
    // Removes the key and every key below it.
    void DeleteKey(RegRoot root, const std::string& path);

    int openKeys = 0; // handles not yet closed

private:
    struct Value {
        uint32_t type = kRegNone;
        std::vector<uint8_t> data;
    };
    using Key = std::map<std::string, Value>; // by value name folded to lower case
    // By root and key path folded to lower case, without leading or trailing backslashes.
    using KeyId = std::pair<RegRoot, std::string>;
    std::map<KeyId, Key> m_keys;
    std::map<int, KeyId> m_handles; // a deleted key reads as empty through a handle still open
    int m_nextHandle = 1;

    const Value* Find(int key, const std::string& name) const;
};

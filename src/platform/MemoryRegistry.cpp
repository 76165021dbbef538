/*
 * Keeps registry keys in a map indexed by root and normalised path, each key holding its values by
 * folded name. The writers create keys as they go, while readers open a handle, look values up
 * through it and close it again. Handles record only the key's identity, and openKeys counts the
 * handles still open.
 */
#include "platform/MemoryRegistry.h"

#include <cstring>

namespace {

// Lowers only ASCII A to Z, so any other byte, non-ASCII letters included, keeps its case.
std::string Fold(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "\Software\Maker\" and "software\maker" name the same key.
std::string KeyName(const std::string& path)
{
    // Trims backslashes at both ends only, so "a\\b" keeps its doubled backslash and "\\" becomes
    // the empty name.
    size_t begin = 0;
    size_t end = path.size();
    while (begin < end && path[begin] == '\\')
        ++begin;
    while (end > begin && path[end - 1] == '\\')
        --end;
    return Fold(path.substr(begin, end - begin));
}

} // namespace

int MemoryRegistry::OpenKey(RegRoot root, const std::string& path)
{
    auto it = m_keys.find({root, KeyName(path)});
    if (it == m_keys.end())
        return 0;
    // Handles come from a counter and are never reused, so opening one key twice gives two
    // handles.
    const int handle = m_nextHandle++;
    // The handle records the key's identity rather than an iterator, so later deletes and inserts
    // leave it valid.
    m_handles[handle] = it->first;
    ++openKeys;
    return handle;
}

const MemoryRegistry::Value* MemoryRegistry::Find(int key, const std::string& name) const
{
    auto h = m_handles.find(key);
    if (h == m_handles.end())
        return nullptr;
    auto k = m_keys.find(h->second);
    if (k == m_keys.end())
        return nullptr;
    auto v = k->second.find(Fold(name));
    return v == k->second.end() ? nullptr : &v->second;
}

bool MemoryRegistry::QueryValueSize(int key, const std::string& name, size_t& size)
{
    const Value* value = Find(key, name);
    if (!value)
        return false;
    size = value->data.size();
    return true;
}

bool MemoryRegistry::QueryValue(int key, const std::string& name, uint32_t& type, uint8_t* data, size_t size)
{
    const Value* value = Find(key, name);
    // The buffer must hold the whole value; a smaller one fails without touching type or data.
    if (!value || value->data.size() > size)
        return false;
    type = value->type;
    // An empty value copies nothing, so data may then be null.
    if (!value->data.empty())
        std::memcpy(data, value->data.data(), value->data.size());
    return true;
}

void MemoryRegistry::CloseKey(int key)
{
    if (m_handles.erase(key))
        --openKeys;
}

void MemoryRegistry::CreateKey(RegRoot root, const std::string& path)
{
    // operator[] adds an empty key when missing and leaves an existing key's values alone.
    m_keys[{root, KeyName(path)}];
}

void MemoryRegistry::SetValue(RegRoot root, const std::string& path, const std::string& name, uint32_t type,
                              std::vector<uint8_t> data)
{
    m_keys[{root, KeyName(path)}][Fold(name)] = Value{type, std::move(data)};
}

void MemoryRegistry::SetString(RegRoot root, const std::string& path, const std::string& name, const std::string& text)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    // The stored size counts the terminator: "ab" is stored as 3 bytes.
    data.push_back(0);
    SetValue(root, path, name, kRegSz, std::move(data));
}

void MemoryRegistry::SetDword(RegRoot root, const std::string& path, const std::string& name, uint32_t value)
{
    // Stores the bytes low first: 0x12345678 becomes 78 56 34 12.
    SetValue(root, path, name, kRegDword,
             {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
              static_cast<uint8_t>(value >> 24)});
}

void MemoryRegistry::DeleteValue(RegRoot root, const std::string& path, const std::string& name)
{
    auto it = m_keys.find({root, KeyName(path)});
    if (it != m_keys.end())
        it->second.erase(Fold(name));
}

void MemoryRegistry::DeleteKey(RegRoot root, const std::string& path)
{
    // The keys below a key all begin with its name and a backslash, so they sort together: only
    // they are visited, not every key.
    const std::string name = KeyName(path);
    m_keys.erase({root, name});
    const std::string below = name + '\\';
    auto it = m_keys.lower_bound({root, below});
    while (it != m_keys.end() && it->first.first == root && it->first.second.compare(0, below.size(), below) == 0)
        it = m_keys.erase(it);
}

Registry& NoRegistry()
{
    // One empty instance shared by every caller, so any OpenKey on it gives 0.
    static MemoryRegistry empty;
    return empty;
}

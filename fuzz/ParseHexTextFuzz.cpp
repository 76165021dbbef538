// Any text must convert without a fault, give at most one byte per two characters (a last lone
// character counts as one), and read the same when the editor's own text for those bytes is
// converted back.
#include "text/HexText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const std::vector<uint8_t> bytes = hextext::ParseHexText(text, size);
    if (bytes.size() > (size + 1) / 2)
        std::abort();

    const std::string written = hextext::FormatHexBytes(bytes.data(), bytes.size());
    if (written.size() != bytes.size() * 3)
        std::abort();
    if (hextext::ParseHexText(written.data(), written.size()) != bytes)
        std::abort();
    return 0;
}

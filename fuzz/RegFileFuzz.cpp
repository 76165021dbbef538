// Any bytes as a registry file: parsing must stay within them, and a file that was taken must
// read back its values without fault.
#include "platform/MemoryRegistry.h"
#include "platform/RegFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MemoryRegistry registry;
    const regfile::ParseResult result = regfile::Parse(bytes, registry);
    if (result.ok != result.reason.empty())
        std::abort();
    for (int line : result.skippedLines)
        if (line < 2)
            std::abort(); // the header is never a skipped value line

    // The same bytes as the lines of a key and after each value form, so every run reaches
    // the value parsers.
    for (const char* form : {"", "\"v\"=dword:", "\"v\"=hex:", "\"v\"=hex(7):", "\"v\"=\"", "@="}) {
        for (const char* header : {"REGEDIT4\n", "Windows Registry Editor Version 5.00\n"}) {
            MemoryRegistry keyed;
            const std::string text = std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n" + form + std::string(bytes);
            if (!regfile::Parse(text, keyed).ok)
                std::abort();
        }
    }

    // Each UTF-16 unit gives at most three bytes of UTF-8.
    if (regfile::Utf16leToUtf8(bytes).size() > size / 2 * 3)
        std::abort();
    return 0;
}

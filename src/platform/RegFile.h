#pragma once
// Registry files in the REGEDIT text format, the form in which a driver package or a user hands
// over registry keys:
//
//   Windows Registry Editor Version 5.00          (or REGEDIT4)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Model]
//   "Port"="COM2"
//   "BaudRate"=dword:00009600
//   "Path"=hex(2):25,00,54,00,00,00               (hex(n): type n, hex: binary)
//   "Old"=-                                       (deletes a value; [-KEY] deletes a key)
//
// Files come as 8-bit text (UTF-8) or as UTF-16LE with its byte-order mark. The text is outside
// input: nothing in it is run or followed, every read is bounded by its end, and a line that is
// not understood is skipped and reported without stopping the rest.
#include "platform/MemoryRegistry.h"

#include <string>
#include <string_view>
#include <vector>

namespace regfile {

struct ParseResult {
    bool ok = false;               // the header was found; the values were taken
    std::string reason;            // why the file was refused, in words; empty when ok
    std::vector<int> skippedLines; // lines (from 1) that were not understood
};

// Adds the keys and values of one file's bytes to the registry; later values replace earlier ones.
ParseResult Parse(std::string_view bytes, MemoryRegistry& registry);

// UTF-16LE code units to UTF-8; an odd last byte is dropped, a lone surrogate becomes U+FFFD.
std::string Utf16leToUtf8(std::string_view bytes);

// The folders searched for *.reg files, in the order they are read (later ones win):
// /usr/share/talo/registry.d, /usr/local/share/talo/registry.d, /etc/talo/registry.d, then
// $TALO_REGISTRY_DIR when it is set.
std::vector<std::string> DefaultFolders();

// Reads every *.reg file of the folders, folder by folder and in name order within a folder.
// A folder that does not exist is passed over; every other problem comes back as one line of
// words naming the file.
std::vector<std::string> LoadFolders(const std::vector<std::string>& folders, MemoryRegistry& registry);

} // namespace regfile

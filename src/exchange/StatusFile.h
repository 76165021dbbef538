#pragma once
#include "exchange/PrinterStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Status files (*.sts): the status record as 73 little-endian 32-bit integers, the eight rows
// of nine slots each and then the double-byte font choice; no header.
namespace statusfile {

inline constexpr size_t kSize = 292;

std::array<uint8_t, kSize> Encode(const PrinterStatus& status);

// Takes a file's bytes as a load does: a short file reads as zeros where it ends, bytes past
// the image are ignored, and only switches 1, 2, 11 and 12 and the double-byte font choice are
// taken; switches 3 to 6 keep their values.
void Apply(const uint8_t* bytes, size_t size, PrinterStatus& status);

// Whether a name ends in exactly "sts" (case-sensitive), which is all a load looks at.
bool HasStatusExtension(const std::string& path);
// The name with ".sts" added when its last part has no extension, so that a file saved under a
// bare name can be loaded again.
std::string WithStatusExtension(const std::string& path);

struct Result {
    bool ok = false;
    std::string reason; // in words, for the user; empty when ok
};

// Writes the record beside the target and renames it over it, so a failed save leaves an
// existing file as it was.
Result Save(const std::string& path, const PrinterStatus& status);
// Reads a status file into the record as Apply takes it; on any failure the record is unchanged.
Result Load(const std::string& path, PrinterStatus& status);

} // namespace statusfile

#pragma once
#include "settings/PrinterStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Status files (*.sts): the status record as 73 little-endian 32-bit integers, the eight rows
// of nine slots each and then the double-byte font choice; no header.
namespace statusfile {

inline constexpr size_t kSize = 292;

std::array<uint8_t, kSize> Encode(const PrinterStatus& status);

// Takes an image's switches 1, 2, 11 and 12 and its double-byte font choice into the record, as
// a load does; switches 3 to 6 keep their values. Missing bytes read as zeros, bytes past the
// image are ignored.
void Apply(const uint8_t* bytes, size_t size, PrinterStatus& status);

// Why these bytes are not a status file the program could have written, in words; empty when
// they are one. Only the first kSize bytes are looked at. A shorter file is refused, and so is a
// value no record holds: pins other than 0, 1, 2 or -1 (a list left without selection), a spare
// slot other than 0, or a font choice outside -1 to 6.
std::string Check(const uint8_t* bytes, size_t size);

// Whether a name ends in exactly "sts" (case-sensitive), which is all a load looks at.
bool HasStatusExtension(const std::string& path);
// The name with ".sts" added when its last part has no extension, so that a file saved under a
// bare name can be loaded again.
std::string WithStatusExtension(const std::string& path);

struct Result {
    bool ok = false;
    std::string reason;  // in words, for the user; empty when ok
    size_t fileSize = 0; // of a loaded file, which may be longer than the image it gave
};

// Writes the record beside the target and renames it over it, so a failed save leaves an
// existing file as it was.
Result Save(const std::string& path, const PrinterStatus& status);
// Reads a status file into the record as Apply takes it, after Check; a longer file gives its
// first kSize bytes. On any failure the record is unchanged.
Result Load(const std::string& path, PrinterStatus& status);
// Reads every row of a status file, after Check, as the file holds it (a load leaves switches 3
// to 6 of the window as they were; a comparison or a conversion wants the file entire).
Result Read(const std::string& path, PrinterStatus& record);

} // namespace statusfile

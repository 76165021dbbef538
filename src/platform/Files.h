#pragma once
// Whole-file saving and loading for the program's own files (command files, status files).
// Plain POSIX, no Qt, so any layer can use it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace files {

// Where a failure happened: before the file was open (it is missing, not an ordinary file, too
// large, or could not be opened or created) or while its bytes were moving.
enum class Stage { Open, Transfer };

struct SaveResult {
    bool ok = false;
    std::string reason; // in words, for the user; empty when ok
    Stage stage = Stage::Open;
};

struct LoadResult {
    bool ok = false;
    std::string reason; // in words, for the user; empty when ok
    Stage stage = Stage::Open;
    bool missing = false; // nothing by that name
    std::vector<uint8_t> bytes;
};

// Writes the bytes to a new file beside the target, flushes it to the disk and only then
// renames it over the target, so a failure at any point leaves an existing file as it was. A
// target that exists and is not an ordinary file (a folder, a pipe, a device) is refused rather
// than replaced. Through a symbolic link the file it names is replaced and the link kept. A
// replaced file keeps its permission bits; a new one gets the usual ones (0666 less the umask).
SaveResult Save(const std::string& path, std::span<const uint8_t> bytes);

// Reads a whole ordinary file of at most maxBytes. Refuses a missing file (missing is set), a
// folder, pipe or device (without opening it, so nothing blocks), and a larger file.
LoadResult Load(const std::string& path, size_t maxBytes);

} // namespace files

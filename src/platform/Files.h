#pragma once
// Whole-file saving and loading for the program's own files (command files, status files).
// Plain POSIX, no Qt, so any layer can use it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace files {

// Where a failure happened: before the file was open (it is missing, not an ordinary file, too
// large, read-only, or could not be opened or created), while its bytes were moving (an existing
// file is left as it was), or, in the rare case that a file written in place could not be given
// its old bytes back, after that (the reason says where they are kept).
enum class Stage { Open, Transfer, Restore };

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

// Who may see a file the program writes. Private: the program's own state (made 0600), where a
// symbolic link or another user's file in the file's place is refused, never followed or read.
enum class Privacy { Usual, Private };

// A symbolic link that names no file yet: the file it names is made, or the save is refused. A
// name given on a command line and written as root is better refused: a link left dangling there
// is more likely a mistake, or one planted in a shared folder, than a wish.
enum class Dangling { Create, Refuse };

// Writes the bytes to a new file beside the target, flushes it to the disk and only then
// renames it over the target, so a failure at any point leaves an existing file as it was. A
// target that exists and is not an ordinary file (a folder, a pipe, a device) is refused rather
// than replaced, and so is a read-only file. Through a symbolic link, also one that names no
// file yet, the file it names is written and the link kept. A replaced file keeps its owner and
// permission bits; a new one gets the usual ones (0666 less the umask). A file with several
// names (hard links), or one whose owner a new file could not be given to, is written in place
// after its old bytes are copied beside it, and gets them back if the write fails. A private
// file is always written anew, 0600, and a link in its place is refused.
SaveResult Save(const std::string& path, std::span<const uint8_t> bytes, Privacy privacy = Privacy::Usual,
                Dangling dangling = Dangling::Create);

// Writes the bytes as a new file under the first of the names nameOf(number), nameOf(number + 1),
// ... that nothing in the folder has, never over a file, also when other programs write names
// of the same row into the same folder at the same time. The bytes are complete and on the disk
// before the file takes its name, so whoever reads the folder never sees a part of it. The names
// are in one folder (the first one's); at most maxTries of them are tried. On success number is
// the one taken and path its name.
struct NewFileResult : SaveResult {
    int number = 0;
    std::string path;
};
NewFileResult SaveNew(const std::function<std::string(int)>& nameOf, int number, std::span<const uint8_t> bytes,
                      int maxTries = 1000);

// Reads a whole ordinary file of at most maxBytes. Refuses a missing file (missing is set), a
// folder, pipe or device (without opening it, so nothing blocks), and a larger file.
// A private file is refused when it is a symbolic link or belongs to another user.
LoadResult Load(const std::string& path, size_t maxBytes, Privacy privacy = Privacy::Usual);

} // namespace files

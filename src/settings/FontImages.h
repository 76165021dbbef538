#pragma once
#include "protocol/CommandBytes.h"

#include <cstdint>
#include <string>
#include <vector>

// The double-byte font images the printer can take. They are product data the program does not
// carry with it: each is looked for by its identifier as a file in the font folders, and one
// that is missing or not what its identifier says is never replaced by anything made up, as a
// printer would store whatever it is sent as its font.
namespace fontimages {

struct ImageInfo {
    int listIndex;  // position in the double-byte font list
    int resourceId; // the image's identifier
    int blocks;     // N, the number of 256-byte blocks
    uint8_t kind;   // byte 13 of the header
    const char* listEntry;
};

inline constexpr size_t kHeaderSize = protocol::kFontImageHeaderSize;
inline constexpr size_t kBlockSize = protocol::kFontImageBlockSize;

// The image for a double-byte font choice, or null for a choice that downloads nothing.
const ImageInfo* ForListIndex(int listIndex);
const ImageInfo* ForResourceId(int resourceId);
// 15 + 256 * N.
size_t ImageSize(const ImageInfo& info);
// The file an image is kept in: "<identifier>.bin", for example "141.bin".
std::string FileName(const ImageInfo& info);

// Where the images are looked for, in order: $TALO_FONT_DIR when set; otherwise
// $XDG_DATA_HOME/talo/fonts (~/.local/share/talo/fonts), /usr/local/share/talo/fonts and
// /usr/share/talo/fonts.
std::vector<std::string> FontFolders();

// The images for the user, one table for every place that describes them (help, manual page,
// README): each double-byte font with its file and size, the image format, and the folders
// searched. Lines end in '\n'; indent starts each line.
std::string DescriptionText(const std::string& indent);

// Whether bytes are the image info describes: its header and its exact length.
bool IsImageOf(const std::vector<uint8_t>& bytes, const ImageInfo& info);

struct FindResult {
    bool found = false;
    std::vector<uint8_t> bytes;
    // For the user when nothing was found: the file looked for, the folders, and why.
    std::string reason;
};

// Finds the image in the first of the folders that holds its file.
FindResult Find(const ImageInfo& info, const std::vector<std::string>& folders);

// An image with the exact header and size of info and made-up blocks, for tests and the
// simulator only: never to be sent to a real printer.
std::vector<uint8_t> MakeTestImage(const ImageInfo& info);

} // namespace fontimages

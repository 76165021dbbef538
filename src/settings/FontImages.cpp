/*
 * Builds, at compile time, one ImageInfo for each double-byte font list entry with a nonzero image
 * id, by matching that id against a small shape table. Lookups by list index or identifier search
 * that array. Find walks the given folders, loading each "<id>.bin" capped at the image's exact
 * size, and accepts the first file whose length and rebuilt header match. DescriptionText reports
 * the same names, sizes and folders for users, and MakeTestImage pairs a matching header with
 * synthetic blocks.
 */
#include "settings/FontImages.h"

#include "platform/Files.h"
#include "settings/PrinterSettings.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

namespace fontimages {

namespace {

// What each image is like; which font it is for comes from the double-byte font list.
struct ImageShape {
    int resourceId;
    int blocks;
    uint8_t kind;
};
// Blocks is N, so the first row's image is kHeaderSize + kBlockSize * 2405 bytes; kind is copied
// into the header unchanged.
constexpr ImageShape kShapes[] = {
    {144, 2405, 0xA0}, {142, 2405, 0xA0}, {141, 4007, 0x40}, {143, 3296, 0x40}, {161, 4007, 0x40},
};

// Counts list entries with a nonzero imageId, so the array below has exactly one slot per font
// that downloads an image.
constexpr size_t kImageCount = [] {
    size_t count = 0;
    for (const printersettings::DoubleByteFont& font : printersettings::kDoubleByteFontTable)
        count += font.imageId != 0 ? 1 : 0;
    return count;
}();

// One image per list entry that downloads one, in the list's order.
constexpr std::array<ImageInfo, kImageCount> kImages = [] {
    // Value-initialised, so a slot no shape matches keeps blocks 0, which the static_assert below
    // rejects.
    std::array<ImageInfo, kImageCount> images{};
    size_t next = 0;
    for (size_t position = 0; position < printersettings::kDoubleByteFontTable.size(); ++position) {
        const printersettings::DoubleByteFont& font = printersettings::kDoubleByteFontTable[position];
        if (font.imageId == 0)
            continue;
        // listIndex is the entry's position in the whole list, including entries that download
        // nothing, so it can differ from the slot index next.
        for (const ImageShape& shape : kShapes)
            if (shape.resourceId == font.imageId)
                images[next] = {static_cast<int>(position), shape.resourceId, shape.blocks, shape.kind, font.name};
        // An image id without its shape leaves the row empty, which fails the build below.
        ++next;
    }
    return images;
}();
// Checked over the whole constexpr array, so an imageId with no row in kShapes stops the build
// instead of yielding a zero-block image.
static_assert(std::all_of(kImages.begin(), kImages.end(), [](const ImageInfo& info) { return info.blocks > 0; }),
              "every font image of the double-byte font list needs its shape");

// Rebuilds the header: the protocol's magic bytes, N low byte then high byte, five zero bytes,
// kind, then 0xFF. For 2405 blocks (0x0965) the count bytes are 0x65 then 0x09.
std::vector<uint8_t> Header(const ImageInfo& info)
{
    std::vector<uint8_t> header(std::begin(protocol::kFontImageMagic), std::end(protocol::kFontImageMagic));
    header.push_back(static_cast<uint8_t>(info.blocks & 0xFF));
    header.push_back(static_cast<uint8_t>((info.blocks >> 8) & 0xFF));
    header.insert(header.end(), 5, 0x00);
    header.push_back(info.kind);
    header.push_back(0xFF);
    return header;
}

// Puts ", " between parts and nothing before the first; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

// Linear search; the pointers refer to the static array, so they stay valid for the program's
// whole run.
const ImageInfo* ForListIndex(int listIndex)
{
    for (const ImageInfo& info : kImages)
        if (info.listIndex == listIndex)
            return &info;
    return nullptr;
}

const ImageInfo* ForResourceId(int resourceId)
{
    for (const ImageInfo& info : kImages)
        if (info.resourceId == resourceId)
            return &info;
    return nullptr;
}

// Header plus N blocks; for 4007 blocks that is kHeaderSize + 4007 * kBlockSize.
size_t ImageSize(const ImageInfo& info)
{
    return kHeaderSize + kBlockSize * static_cast<size_t>(info.blocks);
}

std::string FileName(const ImageInfo& info)
{
    return std::to_string(info.resourceId) + ".bin";
}

std::vector<std::string> FontFolders()
{
    // An empty variable counts as unset; when it is set, no other folder is searched.
    if (const char* dir = std::getenv("TALO_FONT_DIR"); dir && *dir)
        return {dir};
    std::vector<std::string> folders;
    // Without XDG_DATA_HOME or HOME, only the two system folders remain.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        folders.push_back(std::string(data) + "/talo/fonts");
    else if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.local/share/talo/fonts");
    folders.push_back("/usr/local/share/talo/fonts");
    folders.push_back("/usr/share/talo/fonts");
    return folders;
}

std::string DescriptionText(const std::string& indent)
{
    std::string text;
    for (const ImageInfo& info : kImages) {
        // The choice as talo-cli takes it: the list entry up to its bracket.
        const std::string entry = info.listEntry;
        // With no bracket, find_first_of gives npos and the whole entry is kept.
        const std::string choice = entry.substr(0, entry.find_first_of("(["));
        std::string row = indent + choice + " = " + FileName(info);
        // Pads to at least 22 columns after the indent so the sizes line up; a longer row keeps
        // its length and pushes its size right.
        row.resize(std::max(row.size(), indent.size() + 22), ' ');
        text += row + std::to_string(ImageSize(info)) + " bytes (" + std::to_string(info.blocks) + " blocks)\n";
    }
    text += indent + "Each image is a " + std::to_string(kHeaderSize) + "-byte header (its block count N in bytes 7\n" +
            indent + "and 8, low byte first) followed by N blocks of " + std::to_string(kBlockSize) + " bytes.\n" +
            indent + "Folders searched, in order: $TALO_FONT_DIR alone when it is set; otherwise\n" + indent +
            "$XDG_DATA_HOME/talo/fonts (~/.local/share/talo/fonts), /usr/local/share/talo/fonts,\n" + indent +
            "/usr/share/talo/fonts.\n";
    return text;
}

bool IsImageOf(const std::vector<uint8_t>& bytes, const ImageInfo& info)
{
    const std::vector<uint8_t> header = Header(info);
    // The size test runs first, so std::equal never reads past a buffer shorter than the header.
    return bytes.size() == ImageSize(info) && std::equal(header.begin(), header.end(), bytes.begin());
}

FindResult Find(const ImageInfo& info, const std::vector<std::string>& folders)
{
    FindResult result;
    const std::string name = FileName(info);
    std::string refused;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        // The load is capped at the image's exact size.
        files::LoadResult loaded = files::Load(path, ImageSize(info));
        if (!loaded.ok) {
            // Missing files are passed over silently; only the first file that exists but fails to
            // load is kept as the reason.
            if (!loaded.missing && refused.empty())
                refused = path + ": " + loaded.reason;
            continue;
        }
        // A file of the wrong size or header is skipped like a failed load, and is reported only
        // if nothing earlier was refused.
        if (!IsImageOf(loaded.bytes, info)) {
            if (refused.empty())
                refused = path + ": not the font image " + std::to_string(info.resourceId) + " (header or size differ)";
            continue;
        }
        // The first folder holding a valid image wins, even when a later folder holds one too.
        result.found = true;
        result.bytes = std::move(loaded.bytes);
        return result;
    }
    // A file that is there but cannot be used is not "not found": say what is wrong with it.
    if (!refused.empty())
        result.reason = "The font image " + name + " for " + info.listEntry + " cannot be used: " + refused +
                        "\n(looked for in " + Join(folders) + ")";
    else
        result.reason =
            "The font image " + name + " for " + info.listEntry + " was not found in " + Join(folders) + ".";
    return result;
}

std::vector<uint8_t> MakeTestImage(const ImageInfo& info)
{
    std::vector<uint8_t> image = Header(info);
    image.reserve(ImageSize(info));
    // The block bytes are a pattern of the offset and resourceId, so test images of different ids
    // differ; only the header is genuine.
    for (size_t i = 0; i < kBlockSize * static_cast<size_t>(info.blocks); ++i)
        image.push_back(static_cast<uint8_t>(i * 31 + (i >> 8) + static_cast<size_t>(info.resourceId)));
    return image;
}

} // namespace fontimages

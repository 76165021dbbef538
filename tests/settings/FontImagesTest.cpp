/*
 * Checks the font-image helpers: which double-byte list positions have an image to download, each
 * image's size and header, how Find searches folders in order and refuses files whose size or
 * header disagree, and where the folder list comes from. Images are built with MakeTestImage and
 * written under a fresh temporary directory, which the second test removes at its end.
 */
#include "settings/FontImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A std::ofstream opened with only binary still gets out and so truncates, which lets a later
// write replace an image already at that path.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(FontImages, EachDoubleByteChoiceHasItsImageOfTheRightSize)
{
    // Per list position: the image's resource id, its expected byte count, and the byte expected
    // at offset 13 of a generated image.
    const struct {
        int listIndex;
        int id;
        size_t size;
        uint8_t kind;
    } cases[] = {{2, 144, 615695, 0xA0},
                 {3, 142, 615695, 0xA0},
                 {4, 141, 1025807, 0x40},
                 {5, 143, 843791, 0x40},
                 {6, 161, 1025807, 0x40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const fontimages::ImageInfo* info = fontimages::ForListIndex(c.listIndex);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->resourceId, c.id);
        EXPECT_EQ(fontimages::ImageSize(*info), c.size);
        const std::vector<uint8_t> image = fontimages::MakeTestImage(*info);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image[13], c.kind);
        // Bytes 6 and 7 are read low byte first: 0x10 then 0x02 give 0x0210, 528, which must equal
        // the info's block count.
        EXPECT_EQ(image[6] | (image[7] << 8), info->blocks);
        EXPECT_TRUE(fontimages::IsImageOf(image, *info));
    }
    // No change, a single-byte font, or anything the list could not hold: nothing to download.
    for (int index : {-1, 0, 1, 7})
        EXPECT_EQ(fontimages::ForListIndex(index), nullptr) << index;
}

TEST(FontImages, FindTakesOnlyTheImageItsIdentifierDescribes)
{
    // mkdtemp rewrites the Xs in place, so pattern then holds the created directory's path for
    // both subfolders and for the removal at the end.
    char pattern[] = "/tmp/talo-fonts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path first = fs::path(pattern) / "first";
    const fs::path second = fs::path(pattern) / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    const fontimages::ImageInfo& info = *fontimages::ForResourceId(144);
    const std::vector<std::string> folders = {first.string(), second.string()};

    // Missing everywhere: the message names the file and the folders.
    fontimages::FindResult result = fontimages::Find(info, folders);
    EXPECT_FALSE(result.found);
    EXPECT_NE(result.reason.find("144.bin"), std::string::npos);
    EXPECT_NE(result.reason.find(second.string()), std::string::npos);
    EXPECT_NE(result.reason.find("was not found"), std::string::npos);

    // A file of the wrong size in the first folder is passed over, and said so.
    std::vector<uint8_t> image = fontimages::MakeTestImage(info);
    // One byte short of the right size, so Find must pass over it; the second folder is still
    // empty at this point.
    WriteFile(first / "144.bin", std::vector<uint8_t>(image.begin(), image.end() - 1));
    result = fontimages::Find(info, folders);
    EXPECT_FALSE(result.found);
    EXPECT_NE(result.reason.find("header or size"), std::string::npos);
    EXPECT_EQ(result.reason.find("not found"), std::string::npos) << "it was found, and refused";

    WriteFile(second / "144.bin", image);
    result = fontimages::Find(info, folders);
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.bytes, image);

    // Another image's bytes under this name are refused: its header says otherwise.
    WriteFile(second / "144.bin", fontimages::MakeTestImage(*fontimages::ForResourceId(141)));
    EXPECT_FALSE(fontimages::Find(info, {second.string()}).found);
    fs::remove_all(pattern);
}

TEST(FontImages, TheFontFolderCanBeChosen)
{
    ::setenv("TALO_FONT_DIR", "/opt/fonts", 1);
    EXPECT_EQ(fontimages::FontFolders(), std::vector<std::string>{"/opt/fonts"});
    ::unsetenv("TALO_FONT_DIR");
    const std::vector<std::string> folders = fontimages::FontFolders();
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders.back(), "/usr/share/talo/fonts");
}

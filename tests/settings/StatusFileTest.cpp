/*
 * Checks the status-file code in statusfile. Encode lays a PrinterStatus out as 292 bytes: eight
 * switch rows of nine little-endian 32-bit integers, then the font choice. Apply copies part of
 * such an image into a record, the name helpers test for and add the extension, and Save and Load
 * go through the disk. Load checks the whole image before taking anything; when it refuses, it
 * keeps the record and returns a reason whose exact words these tests fix.
 */
#include "settings/StatusFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fills every pin with (base + row * 9 + slot) % 3, so two samples whose bases differ by one
// disagree in every pin but row 3 pin 4, which both set to -1. With base 0, slot 0 of each row
// works out to 0, which the refusal test needs for its plain saved image to load.
PrinterStatus Sample(int32_t base)
{
    PrinterStatus status;
    for (size_t row = 0; row < status.switches.size(); ++row)
        for (size_t slot = 0; slot < 9; ++slot)
            status.switches[row].pin[slot] = static_cast<int32_t>((base + row * 9 + slot) % 3);
    status.switches[3].pin[4] = -1; // a list without selection
    status.doubleByteFont = 4;
    return status;
}

// Gives each test its own directory: mkdtemp fills in the XXXXXX in place, hence the writable
// array, and TearDown removes the directory with all it holds.
class StatusFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/talo-sts-XXXXXX";
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

// Offsets follow from four bytes per integer. Row 0 pin 1 is the second integer, bytes 4 to 8. Row
// 7 pin 8 is integer 7 * 9 + 8 = 71, bytes 284 to 288, and -1 shows as four 0xFF bytes. The font
// choice is integer 72, bytes 288 to 292.
TEST(StatusFileImage, IsTheRecordAsLittleEndianIntegersInFieldOrder)
{
    PrinterStatus status;
    status.switches[0].pin[1] = On;
    status.switches[7].pin[8] = -1;
    status.doubleByteFont = 6;
    const auto image = statusfile::Encode(status);
    ASSERT_EQ(image.size(), 292u);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4, image.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 252 + 32, image.begin() + 288),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 288, image.end()), (std::vector<uint8_t>{6, 0, 0, 0}));
}

// Apply takes rows 0, 1, 6 and 7 and the font choice, and keeps the other rows. It takes values
// without range checks, as the 9 put into a spare slot below shows.
TEST(StatusFileImage, LoadTakesSwitches1_2_11_12AndTheFontOnly)
{
    const PrinterStatus saved = Sample(0);
    const auto image = statusfile::Encode(saved);
    PrinterStatus status = Sample(1);
    const PrinterStatus before = status;
    statusfile::Apply(image.data(), image.size(), status);
    for (size_t row = 0; row < 8; ++row) {
        const bool loaded = row == 0 || row == 1 || row == 6 || row == 7;
        EXPECT_EQ(status.switches[row], loaded ? saved.switches[row] : before.switches[row]) << "row " << row;
    }
    EXPECT_EQ(status.doubleByteFont, 4);

    // A 10-byte image: the spare slot, pin 1, two bytes of pin 2; the rest reads as zeros.
    const uint8_t shortFile[] = {9, 0, 0, 0, 2, 0, 0, 0, 1, 1};
    statusfile::Apply(shortFile, sizeof shortFile, status);
    EXPECT_EQ(status.switches[0].pin[0], 9);
    EXPECT_EQ(status.switches[0].pin[1], 2);
    // Bytes 8 and 9 are 1 and 1, low byte first, and the two missing bytes count as zero, giving
    // 0x0101.
    EXPECT_EQ(status.switches[0].pin[2], 0x0101);
    EXPECT_EQ(status.switches[0].pin[3], 0);
    // Row 7 and the font lie wholly past the ten bytes, so they come out zero; row 2 is not a
    // loaded row and keeps its earlier value.
    EXPECT_EQ(status.switches[7], MemorySwitchRow());
    EXPECT_EQ(status.doubleByteFont, 0);
    EXPECT_EQ(status.switches[2], before.switches[2]);
}

// HasStatusExtension looks only at the last three characters and is case-sensitive.
// WithStatusExtension appends .sts only when the last path component has no extension of its own.
// So xsts passes the load check yet is saved as xsts.sts.
TEST(StatusFileNames, TheExtensionCheckAndTheAddedExtension)
{
    const struct {
        const char* name;
        bool loads;
        const char* saved;
    } cases[] = {
        {"/tmp/a.sts", true, "/tmp/a.sts"},
        {"/tmp/a.STS", false, "/tmp/a.STS"},
        {"/tmp/shop", false, "/tmp/shop.sts"},
        {"/tmp/v1.2/shop", false, "/tmp/v1.2/shop.sts"}, // a dot in a folder is no extension
        {"/tmp/.hidden", false, "/tmp/.hidden.sts"},
        {"/tmp/shop.txt", false, "/tmp/shop.txt"},
        {"ts", false, "ts.sts"},
        {"xsts", true, "xsts.sts"}, // ends in the three letters, as the load looks at it
    };
    for (const auto& c : cases) {
        // Tags any failure in this loop with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusfile::HasStatusExtension(c.name), c.loads);
        EXPECT_EQ(statusfile::WithStatusExtension(c.name), c.saved);
    }
}

// Save writes exactly the 292-byte image; loading it into a record that began as Sample(2) makes
// row 0 match Sample(0).
TEST_F(StatusFileTest, SavedAndLoadedThroughTheDisk)
{
    const std::string path = (dir / "shop.sts").string();
    ASSERT_TRUE(statusfile::Save(path, Sample(0)).ok);
    EXPECT_EQ(fs::file_size(path), 292u);
    PrinterStatus status = Sample(2);
    ASSERT_TRUE(statusfile::Load(path, status).ok);
    EXPECT_EQ(status.switches[0], Sample(0).switches[0]);

    // Longer files give their first 292 bytes, and say how long they were.
    {
        // The inner scope closes the stream, so the 100 extra bytes are on disk before Load reads
        // the file.
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << std::string(100, '\x7F');
    }
    PrinterStatus again = Sample(2);
    const statusfile::Result longer = statusfile::Load(path, again);
    ASSERT_TRUE(longer.ok) << longer.reason;
    EXPECT_EQ(longer.fileSize, 392u);
    // again and status both began as Sample(2) and took the same first 292 bytes, so equality
    // shows the extra bytes were ignored.
    EXPECT_EQ(again, status);

    // A failure leaves the record as it was and says why.
    PrinterStatus untouched = Sample(1);
    const statusfile::Result missing = statusfile::Load((dir / "none.sts").string(), untouched);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.reason.empty());
    EXPECT_EQ(untouched, Sample(1));
    // Save does not create the missing no folder, so writing there fails with a reason.
    const statusfile::Result unwritable = statusfile::Save((dir / "no" / "x.sts").string(), Sample(0));
    EXPECT_FALSE(unwritable.ok);
    EXPECT_FALSE(unwritable.reason.empty());
}

TEST_F(StatusFileTest, WhatNoSavedStatusHoldsIsRefusedAndTheRecordKept)
{
    const auto image = [](const std::function<void(PrinterStatus&)>& change) {
        PrinterStatus status = Sample(0);
        change(status);
        const auto bytes = statusfile::Encode(status);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string saved = image([](PrinterStatus&) {});
    // A fixed seed keeps the noise the same on every run; each mt19937 value is cut down to a
    // char.
    std::mt19937 random(21);
    std::string noise(statusfile::kSize, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const struct {
        const char* name;
        std::string bytes;
        std::string reason; // empty: loaded
    } cases[] = {
        {"saved", saved, ""},
        // What the window can save: lists left without selection, no font choice yet, every pin on.
        {"lists without selection", image([](PrinterStatus& s) {
             // Row 7 is switch 12: its slot 0 is the spare value and stays 0 while every real pin
             // is -1.
             s.switches[7].pin.fill(-1);
             s.switches[7].pin[0] = 0;
             s.doubleByteFont = -1;
         }),
         ""},
        {"every pin on", image([](PrinterStatus& s) {
             for (auto& row : s.switches)
                 row.pin = {0, 1, 1, 1, 1, 1, 1, 1, 1};
         }),
         ""},
        {"empty", "", "it is not a status file: it has 0 bytes, and a status file has 292"},
        {"one byte short", saved.substr(0, 291),
         "it is not a status file: it has 291 bytes, and a status file has 292"},
        {"ten bytes", saved.substr(0, 10), "it is not a status file: it has 10 bytes, and a status file has 292"},
        {"all ones", image([](PrinterStatus& s) {
             // Every spare slot becomes 1, and the report names the first check to fail, the spare
             // value of switch 1.
             for (auto& row : s.switches)
                 row.pin.fill(1);
             s.doubleByteFont = 1;
         }),
         "it is not a status file: the spare value of memory switch 1 holds 1, where a status file holds 0"},
        {"all bits set", std::string(statusfile::kSize, '\xFF'),
         "it is not a status file: the spare value of memory switch 1 holds -1, where a status file holds 0"},
        {"random bytes", noise, "*"},
        // Switches a load does not take are looked at all the same: they tell a status file.
        {"pin out of range", image([](PrinterStatus& s) { s.switches[4].pin[3] = 3; }),
         "it is not a status file: memory switch 5 pin 3 holds 3, where a status file holds 0, 1, 2 or -1"},
        {"pin below -1", image([](PrinterStatus& s) { s.switches[6].pin[8] = -2; }),
         "it is not a status file: memory switch 11 pin 8 holds -2, where a status file holds 0, 1, 2 or -1"},
        {"font out of range", image([](PrinterStatus& s) { s.doubleByteFont = 7; }),
         "it is not a status file: the double-byte font choice holds 7, where a status file holds -1 to 6"},
    };
    const std::string path = (dir / "x.sts").string();
    // Each case overwrites the one file and loads it into Sample(1): an empty expected reason
    // means the load must succeed, anything else that it must fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before Load opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        PrinterStatus status = Sample(1);
        const statusfile::Result result = statusfile::Load(path, status);
        EXPECT_EQ(result.ok, c.reason.empty());
        // Which check fails first on random bytes is not fixed, so only the common opening is
        // compared; rfind at position 0 is a starts-with test.
        if (c.reason == "*") {
            EXPECT_EQ(result.reason.rfind("it is not a status file: ", 0), 0u) << result.reason;
        } else {
            EXPECT_EQ(result.reason, c.reason);
        }
        // A refused load must leave every field as it was.
        if (!result.ok) {
            EXPECT_EQ(status, Sample(1));
        }
    }
}

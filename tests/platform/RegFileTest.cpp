/*
 * Tests regfile::Parse, which reads .reg text into a registry, and the folder loading built on it.
 * Each test parses into a fresh MemoryRegistry and reads values back through Get, comparing type
 * and bytes as one Read. Parse reports ok, a reason when it fails, and the numbers of the lines it
 * passed over. Parses into the same registry build on each other, so later text overwrites or
 * deletes what earlier text set. LoadFolders applies whole folders in order and returns one
 * problem text per troubled file.
 */
#include "platform/RegFile.h"
#include "platform/MemoryRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const RegRoot HKLM = RegRoot::LocalMachine;

// The type and bytes of one value, or type kRegNone with no bytes when it is missing.
struct Read {
    uint32_t type = kRegNone;
    Bytes data;
    // Defaulted equality compares type and bytes together, so a wrong type fails a check even when
    // the bytes match.
    bool operator==(const Read&) const = default;
};

// Opens, sizes, then reads a value; a missing key, a missing value or a failed read all yield
// Read{}.
Read Get(MemoryRegistry& r, const std::string& key, const std::string& name, RegRoot root = HKLM)
{
    Read out;
    const int h = r.OpenKey(root, key);
    size_t size = 0;
    if (h && r.QueryValueSize(h, name, size)) {
        // Filled with 0xEE so bytes the read leaves unwritten show up as a mismatch instead of as
        // zeros.
        out.data.assign(size, 0xEE);
        if (!r.QueryValue(h, name, out.type, out.data.data(), size))
            out = {};
    }
    // Closes only a handle that opened, so the openKeys count checked by the tests returns to
    // zero.
    if (h)
        r.CloseKey(h);
    return out;
}

// A REG_SZ as stored: the text plus its terminating NUL.
Read Sz(const std::string& text)
{
    Read r{kRegSz, Bytes(text.begin(), text.end())};
    r.data.push_back(0);
    return r;
}

// Byte order mark FF FE, then each character followed by a zero byte; this is UTF-16LE only for
// ASCII input.
std::string Utf16(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

} // namespace

TEST(RegFile, ReadsEveryValueFormOfAVersion5File)
{
    // Covers a comment line, the default value @, escaped quotes and backslashes, a hex(2) split
    // by a trailing backslash with an indented continuation, and one value each of hex(7), hex and
    // hex(5).
    const std::string text = "Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "; the maker driver's settings\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELDOR\\KVT-610RX\\ZUX\\Custom]\r\n"
                             "\"Port\"=\"COM2\"\r\n"
                             "\"BaudRate\"=dword:00009600\r\n"
                             "\"Quote\"=\"say \\\"hi\\\" C:\\\\x\"\r\n"
                             "@=\"default\"\r\n"
                             "\"Path\"=hex(2):25,00,41,00,\\\r\n"
                             "  25,00,00,00\r\n"
                             "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                             "\"Blob\"=hex:01,ff,7F\r\n"
                             "\"Big\"=hex(5):00,00,01,00\r\n";
    MemoryRegistry r;
    const regfile::ParseResult result = regfile::Parse(text, r);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(result.skippedLines.empty());
    const std::string key = "software\\queldor\\kvt-610rx\\zux\\custom"; // any case names it
    EXPECT_EQ(Get(r, key, "PORT"), Sz("COM2"));
    // dword digits are hex: 00009600 is 0x9600, stored little-endian as 00 96 00 00, not decimal
    // 9600.
    EXPECT_EQ(Get(r, key, "BaudRate"), (Read{kRegDword, {0x00, 0x96, 0x00, 0x00}}));
    EXPECT_EQ(Get(r, key, "Quote"), Sz("say \"hi\" C:\\x"));
    EXPECT_EQ(Get(r, key, ""), Sz("default"));
    // Version 5 texts in hex form are UTF-16LE in the file and UTF-8 for the program.
    EXPECT_EQ(Get(r, key, "Path"), (Read{kRegExpandSz, Bytes{'%', 'A', '%', 0}}));
    // The UTF-16 units a, NUL, b, NUL, NUL become the five bytes a 0 b 0 0.
    EXPECT_EQ(Get(r, key, "List"), (Read{kRegMultiSz, Bytes{'a', 0, 'b', 0, 0}}));
    EXPECT_EQ(Get(r, key, "Blob"), (Read{kRegBinary, {0x01, 0xFF, 0x7F}}));
    // hex(5) bytes are stored in file order, not reversed.
    EXPECT_EQ(Get(r, key, "Big"), (Read{kRegDwordBigEndian, {0, 0, 1, 0}}));
    // Every handle Get opened has been closed again.
    EXPECT_EQ(r.openKeys, 0);
}

TEST(RegFile, HeadersEncodingsAndRoots)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        Read port; // HKLM\Soft\Port after parsing
    };
    const std::string body = "[HKEY_LOCAL_MACHINE\\Soft]\n\"Port\"=\"LPT2:\"\n";
    // Accepted headers are REGEDIT4 or version 5.00, with or without a UTF-8 or UTF-16LE mark. A
    // file that begins with anything else fails as a whole and sets nothing.
    const Case cases[] = {
        {"REGEDIT4", "REGEDIT4\n" + body, true, Sz("LPT2:")},
        {"UTF-8 mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n" + body, true, Sz("LPT2:")},
        {"UTF-16LE mark", Utf16("Windows Registry Editor Version 5.00\r\n" + body), true, Sz("LPT2:")},
        {"blank lines first", "\n\n  REGEDIT4  \n" + body, true, Sz("LPT2:")},
        {"no header", body, false, {}},
        {"other header", "Windows Registry Editor Version 4.00\n" + body, false, {}},
        {"empty", "", false, {}},
        {"short name of the root", "REGEDIT4\n[HKLM\\Soft]\n\"Port\"=\"COM1:\"\n", true, Sz("COM1:")},
        {"another root is passed over", "REGEDIT4\n[HKEY_USERS\\Soft]\n\"Port\"=\"COM1:\"\n", true, {}},
        {"values before any key", "REGEDIT4\n\"Port\"=\"COM1:\"\n", true, {}},
        // REGEDIT4 keeps hex(2) texts as 8-bit bytes.
        {"REGEDIT4 hex(2)", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Soft]\n\"Port\"=hex(2):43,4f,4d,31,00\n", true,
         Read{kRegExpandSz, {'C', 'O', 'M', '1', 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRegistry r;
        const regfile::ParseResult result = regfile::Parse(c.bytes, r);
        EXPECT_EQ(result.ok, c.ok);
        // A reason is given exactly when parsing failed.
        EXPECT_EQ(result.reason.empty(), c.ok);
        // Keys under another root and values before the first key header are passed over without
        // failing the file, so those cases read as missing.
        EXPECT_EQ(Get(r, "Soft", "Port"), c.port);
    }
}

TEST(RegFile, MalformedLinesAreSkippedAndTheRestIsTaken)
{
    // The trailing numbers are the 1-based line numbers that skippedLines reports.
    const std::string text = "REGEDIT4\n"                    // 1
                             "[HKEY_LOCAL_MACHINE\\K]\n"     // 2
                             "\"A\"=\"unterminated\n"        // 3
                             "\"B\"=dword:123456789\n"       // 4 nine digits
                             "\"C\"=dword:xyz\n"             // 5
                             "\"D\"=hex:1,02\n"              // 6 one digit
                             "\"E\"=hex(zz):00\n"            // 7
                             "\"F\" \"G\"\n"                 // 8 no =
                             "[HKEY_LOCAL_MACHINE\\Broken\n" // 9 no ]
                             "garbage\n"                     // 10
                             "\"Good\"=dword:0000000a\n"     // 11
                             "\"H\"=\"x\" trailing\n"        // 12
                             "\"Cut\"=hex:01,\\\n";          // 13 continued past the end
    MemoryRegistry r;
    const regfile::ParseResult result = regfile::Parse(text, r);
    ASSERT_TRUE(result.ok);
    // Each line that fails on its own is skipped and listed, including a value whose continuation
    // runs past the end of the text.
    EXPECT_EQ(result.skippedLines, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 12, 13}));
    // Good still lands in K: the unclosed Broken header is skipped and leaves K as the current
    // key. A dword takes at most eight hex digits, so the nine-digit B is refused.
    EXPECT_EQ(Get(r, "K", "Good"), (Read{kRegDword, {10, 0, 0, 0}}));
    for (const char* name : {"A", "B", "C", "D", "E", "F", "H", "Cut"})
        EXPECT_EQ(Get(r, "K", name), Read{}) << name;
}

TEST(RegFile, LaterFilesReplaceAndDeleteWhatEarlierOnesSet)
{
    MemoryRegistry r;
    // First load: A\B with X and Y, its subkey C, and AB, a sibling whose name only starts like A.
    ASSERT_TRUE(regfile::Parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"X\"=\"1\"\n\"Y\"=\"2\"\n"
                               "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"Z\"=\"3\"\n[HKEY_LOCAL_MACHINE\\AB]\n\"W\"=\"4\"\n",
                               r)
                    .ok);
    // =- deletes a single value; setting X again replaces the earlier text.
    ASSERT_TRUE(regfile::Parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"X\"=\"one\"\n\"Y\"=-\n", r).ok);
    EXPECT_EQ(Get(r, "A\\B", "X"), Sz("one"));
    EXPECT_EQ(Get(r, "A\\B", "Y"), Read{});
    // A leading minus in the header deletes the key A.
    ASSERT_TRUE(regfile::Parse("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n", r).ok);
    EXPECT_EQ(r.OpenKey(HKLM, "A\\B\\C"), 0); // a deleted key takes its subkeys along
    EXPECT_EQ(Get(r, "AB", "W"), Sz("4"));    // but not a key whose name merely begins the same
}

TEST(RegFile, ADeletedKeyTakesItsSubkeysAndNothingElse)
{
    // Names that sort just before and just after the subkeys ('!' and '[' before the backslash,
    // ']' after it), the same names under the other root, and a deletion written in other case.
    MemoryRegistry r;
    const std::vector<std::string> keys = {"A", "A!", "A[", "A]", "A\\B", "A\\B\\C", "A\\]", "AA\\B", "B\\A"};
    std::string text = "REGEDIT4\n";
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"})
        for (size_t i = 0; i < keys.size(); ++i)
            text += "[" + std::string(root) + "\\" + keys[i] + "]\n\"V\"=\"" + std::to_string(i) + "\"\n";
    // Written in lower case, the deletion still matches A, so key names compare without case.
    text += "[-HKEY_LOCAL_MACHINE\\a]\n";
    ASSERT_TRUE(regfile::Parse(text, r).ok);
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        // Deleted are A and the names starting with A and a backslash; A!, A[, A] and AA\B stay.
        const bool deleted = keys[i] == "A" || keys[i].rfind("A\\", 0) == 0;
        EXPECT_EQ(Get(r, keys[i], "V"), deleted ? Read{} : Sz(std::to_string(i)));
        // The same names under the current-user root all survive.
        EXPECT_EQ(Get(r, keys[i], "V", RegRoot::CurrentUser), Sz(std::to_string(i)));
    }
}

TEST(RegFile, Utf16Conversion)
{
    using regfile::Utf16leToUtf8;
    EXPECT_EQ(Utf16leToUtf8(std::string("A\0\xE9\0\xAC\x20", 6)), "A\xC3\xA9\xE2\x82\xAC"); // A é €
    // The two 16-bit units form a surrogate pair and become one four-byte UTF-8 character.
    EXPECT_EQ(Utf16leToUtf8(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");       // a pair
    // A high surrogate not followed by a low one becomes the replacement character EF BF BD, and
    // the unit after it is still read.
    EXPECT_EQ(Utf16leToUtf8(std::string("\x3D\xD8"
                                        "A\0",
                                        4)),
              "\xEF\xBF\xBD"
              "A");                                        // lone surrogate
    // A trailing odd byte is dropped.
    EXPECT_EQ(Utf16leToUtf8(std::string("A\0B", 3)), "A"); // odd byte
}

TEST(RegFile, FoldersAreReadInOrderAndProblemsNamed)
{
    // mkdtemp replaces the XXXXXX in place, so the array must be writable.
    char pattern[] = "/tmp/talo-reg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "system");
    fs::create_directories(dir / "user");
    auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
    write(dir / "system" / "10-driver.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Port\"=\"COM1\"\n\"Baud\"=dword:1\n");
    // Upper-case .REG is still read, and after 10-driver, so its Baud of 2 wins.
    write(dir / "system" / "20-fix.REG", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Baud\"=dword:2\n");
    // Not a .reg file, so never read: Baud would otherwise be 3.
    write(dir / "system" / "notes.txt", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Baud\"=dword:3\n");
    write(dir / "system" / "30-bad.reg", "not a registry file\n");
    write(dir / "user" / "mine.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Port\"=\"COM2\"\noops\n");
    // A directory named like a .reg file is reported rather than read.
    fs::create_directories(dir / "system" / "folder.reg");

    ::setenv("TALO_REGISTRY_DIR", (dir / "user").c_str(), 1);
    // DefaultFolders adds the folder named by TALO_REGISTRY_DIR as its last entry; without the
    // variable the list is one shorter.
    std::vector<std::string> folders = regfile::DefaultFolders();
    ::unsetenv("TALO_REGISTRY_DIR");
    ASSERT_EQ(folders.back(), (dir / "user").string());
    EXPECT_EQ(regfile::DefaultFolders().size(), folders.size() - 1);

    MemoryRegistry r;
    // The missing folder yields no problem text, so three problems means one per bad file, in the
    // order the files were read.
    const std::vector<std::string> problems =
        regfile::LoadFolders({(dir / "system").string(), (dir / "missing").string(), (dir / "user").string()}, r);
    // The user folder comes last, so its COM2 overrides the driver's COM1 even though that file
    // also held a line that was not understood.
    EXPECT_EQ(Get(r, "K", "Port"), Sz("COM2"));
    EXPECT_EQ(Get(r, "K", "Baud"), (Read{kRegDword, {2, 0, 0, 0}}));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("30-bad.reg: it does not begin with"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("folder.reg: it is a directory"), std::string::npos) << problems[1];
    // The number reported is the line within mine.reg; the rest of that file still applied.
    EXPECT_NE(problems[2].find("mine.reg: lines not understood and passed over: 4"), std::string::npos) << problems[2];
    fs::remove_all(dir);
}

/*
 * Drives sim::PrinterSim the way a host would, through Receive, which takes bytes in pieces of any
 * size and returns the printer's answer. Each test checks the replies and what the printer records
 * in state, received and log. Small builders assemble the command bytes, and each case makes a
 * fresh printer so no state carries over. Some tests attach a Paper or Events observer, set faults
 * that bend the replies, change sensors with ApplyHealthChange and SetSensors, or call ResetParser
 * to drop a half-read command.
 */
#include "sim/PrinterSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

using sim::PrinterSim;
using Bytes = std::vector<uint8_t>;

namespace {

// Takes ints so that runtime values such as a switch number can sit in the braces without a
// narrowing error; each value keeps its low byte.
Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Joins the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// count must not exceed bytes.size().
Bytes Prefix(const Bytes& bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + count);
}

Bytes Feed(PrinterSim& printer, const Bytes& bytes)
{
    return printer.Receive(bytes.data(), bytes.size());
}

// The two bytes after 0x45 give, low byte first, the count of bytes that follow. Here that is 10:
// the function byte 0x03, the switch number and eight characters, so chars must be eight long for
// the frame to match.
Bytes SetSwitch(int number, const std::string& chars)
{
    return Cat({B({0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, number}), Str(chars)});
}
// Here the count is 2: the function byte 0x04 and the switch number.
Bytes GetSwitch(int number)
{
    return B({0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, number});
}

// Whole commands, named as the case table and log name them.
const Bytes kInit = B({0x1B, 0x40});
const Bytes kSelect = B({0x1B, 0x3D, 0x01});
const Bytes kNoAutoStatus = B({0x1D, 0x61, 0x00});
const Bytes kAutoStatusAll = B({0x1D, 0x61, 0xFF});
const Bytes kId = B({0x1D, 0x49, 0x03});
const Bytes kFirmware = B({0x1D, 0x49, 0x41});
const Bytes kMaker = B({0x1D, 0x49, 0x42});
const Bytes kModel = B({0x1D, 0x49, 0x43});
const Bytes kLanguage = B({0x1D, 0x49, 0x45});
const Bytes kSettingIn = B({0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E});
const Bytes kSettingOut = B({0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54});
const Bytes kPowerSaveQuery = B({0x08, 0x5E, 0x50, 0x31});
const Bytes kStatusSheet = B({0x08, 0x39, 0x01, 0x00});
const Bytes kCodePageSheet = B({0x08, 0x39, 0x02, 0x00});
const Bytes kSelfTest = B({0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02});

// Both values go into single bytes, so seconds above 255 would wrap.
Bytes PowerSaveSet(int on, int seconds)
{
    return B({0x08, 0x5E, 0x50, 0x30, on, seconds});
}

// Frames a name answer as these tests expect it: 0x5F, the text, then a 0x00 end byte.
Bytes NameReply(const std::string& text)
{
    return Cat({B({0x5F}), Str(text), B({0x00})});
}

// A 15-byte header followed by blocks * 256 data bytes. The block count sits at header offsets 6
// and 7, low byte first, and the tag at offset 13, which later tests read back as header[13].
Bytes FontImage(int blocks, uint8_t tag)
{
    Bytes image = B({0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06, blocks & 0xFF, blocks >> 8, 0, 0, 0, 0, 0, tag, 0xFF});
    // Block contents that look like commands must still be taken as font data.
    for (int i = 0; i < blocks * 256; ++i) {
        // Every third data byte comes from this list of command bytes and the rest are i * 7 cut
        // to a byte, so a parser that looked for commands inside block data would answer or log
        // something.
        static const uint8_t pattern[] = {0x1D, 0x49, 0x03, 0x1B, 0x40, 0x08, 0x5E, 0x50, 0x31};
        image.push_back(i % 3 == 0 ? pattern[(i / 3) % sizeof pattern] : static_cast<uint8_t>(i * 7));
    }
    return image;
}

} // namespace

// Each command with the reply the printer gives and what it does to the state.
struct CommandCase {
    const char* name;
    Bytes command;
    Bytes reply;
    // Null means only the reply and the received bytes are compared.
    std::function<bool(const sim::PrinterState&)> stateCheck;
};

// Each case gets a fresh printer preset below, and the expected replies follow from those
// settings. Switch 1 = 0xA5 reads back as 10100101, most significant bit first, and switch 12 =
// 0x01 as 00000001. The power-save query answers 0x01 for on and 0x1E for the 30 seconds. Switch 7
// gets no answer.
TEST(PrinterSimTest, AnswersEachCommandAsTheTableSays)
{
    const std::vector<CommandCase> cases = {
        {"ESC @", kInit, {}, [](auto& s) { return s.initCount == 1; }},
        {"ESC = 1", kSelect, {}, [](auto& s) { return s.selected; }},
        // The automatic status goes out at once when enabled, and GS a 0 turns it off again.
        {"GS a 255", kAutoStatusAll, B({0x10, 0x00, 0x00, 0x00}), [](auto& s) { return s.autoStatus == 0xFF; }},
        {"GS a 255, GS a 0", Cat({kAutoStatusAll, kNoAutoStatus}), B({0x10, 0x00, 0x00, 0x00}),
         [](auto& s) { return s.autoStatus == 0; }},
        {"GS I 3", kId, B({0x63}), nullptr},
        {"GS I A", kFirmware, NameReply("2.17"), nullptr},
        {"GS I B", kMaker, NameReply("QUELDOR"), nullptr},
        {"GS I C", kModel, NameReply("KVT-612turboX"), nullptr},
        {"GS I E", kLanguage, NameReply("KOREAN"), nullptr},
        {"GS ( E 1", kSettingIn, B({0x37, 0x20, 0x00}), [](auto& s) { return s.userSettingMode; }},
        {"GS ( E 2", Cat({kSettingIn, kSettingOut}), B({0x37, 0x20, 0x00}), [](auto& s) { return !s.userSettingMode; }},
        {"GS ( E 4 switch 1", GetSwitch(1), Cat({B({0x37, 0x01}), Str("10100101"), B({0x00})}), nullptr},
        {"GS ( E 4 switch 12", GetSwitch(12), Cat({B({0x37, 0x0C}), Str("00000001"), B({0x00})}), nullptr},
        {"GS ( E 4 unknown switch", GetSwitch(7), {}, nullptr},
        {"GS ( E 3", SetSwitch(3, "11111111"), {}, [](auto& s) { return s.memorySwitches.at(3) == 0xFF; }},
        {"power-save query", kPowerSaveQuery, B({0x50, 0x01, 0x1E, 0x00}), nullptr},
        {"power-save set",
         PowerSaveSet(0, 200),
         {},
         [](auto& s) { return !s.powerSaveOn && s.powerSaveSeconds == 200; }},
        {"status sheet",
         kStatusSheet,
         {},
         [](auto& s) { return s.statusSheets == 1 && s.printLog == std::vector<std::string>{"status sheet"}; }},
        {"code page sheet",
         kCodePageSheet,
         {},
         [](auto& s) { return s.codePageSheets == 1 && s.printLog == std::vector<std::string>{"code page sheet"}; }},
        {"self test",
         kSelfTest,
         {},
         [](auto& s) { return s.selfTestPrints == 1 && s.printLog == std::vector<std::string>{"self test"}; }},
        {"print data", Str("Hello\n"), {}, [](auto& s) { return s.printData == Str("Hello\n"); }},
        {"other GS ( command is not printed",
         B({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32}),
         {},
         [](auto& s) { return s.printData.empty(); }},
        // A command byte followed by a byte that names no command: both are passed over, and the
        // text after them prints.
        {"unknown BS sequence is passed over",
         B({0x08, 0x41, 0x42}),
         {},
         [](auto& s) { return s.printData == Str("B"); }},
        // The real-time status of a ready printer: only the fixed bits.
        {"DLE EOT 1", B({0x10, 0x04, 1}), B({0x12}), nullptr},
        {"DLE EOT 4", B({0x10, 0x04, 4}), B({0x12}), nullptr},
        {"DLE EOT 5 is not answered", B({0x10, 0x04, 5}), {}, [](auto& s) { return s.printData.empty(); }},
        {"unknown DLE sequence is passed over",
         B({0x10, 0x41, 0x42}),
         {},
         [](auto& s) { return s.printData == Str("B"); }},
        {"unknown ESC command and a control byte are passed over",
         B({0x1B, 0x06, 0x01, 0x43}),
         {},
         [](auto& s) { return s.printData == Str("C"); }},
        // The other status requests of a ready printer, with the drawer closed.
        {"GS r 1", B({0x1D, 0x72, 1}), B({0x00}), nullptr},
        {"GS r 50", B({0x1D, 0x72, 50}), B({0x00}), nullptr},
        {"GS r 3 is not answered", B({0x1D, 0x72, 3}), {}, [](auto& s) { return s.printData.empty(); }},
        {"DLE DC4 7 1: the automatic status on request", B({0x10, 0x14, 7, 1}), B({0x10, 0x00, 0x00, 0x00}), nullptr},
        {"DLE DC4 8: the buffers cleared", B({0x10, 0x14, 8, 1, 3, 20, 1, 6, 2, 8}), B({0x37, 0x25, 0x00}), nullptr},
        {"DLE DC4 1 and DLE ENQ: consumed, no reply",
         B({0x10, 0x14, 1, 0, 5, 0x10, 0x05, 2}),
         {},
         [](auto& s) { return s.printData.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSim printer;
        printer.state.firmware = "2.17";
        printer.state.model = "KVT-612turboX";
        printer.state.language = "KOREAN";
        printer.state.memorySwitches[1] = 0xA5;
        printer.state.memorySwitches[12] = 0x01;
        printer.state.powerSaveOn = true;
        printer.state.powerSaveSeconds = 30;
        EXPECT_EQ(Feed(printer, c.command), c.reply);
        // received holds every input byte as given, whatever the reply.
        EXPECT_EQ(printer.received, c.command);
        if (c.stateCheck) {
            EXPECT_TRUE(c.stateCheck(printer.state));
        }
    }
}

TEST(PrinterSimTest, SetSwitchTakesZerosAndOnesAndKeepsTwos)
{
    PrinterSim printer;
    printer.state.memorySwitches[2] = 0b11110000;
    // Bits 8..1: set 8 to 1 (already), clear 7, keep 6 and 5, set 4, keep 3, clear 2, junk keeps 1.
    Feed(printer, SetSwitch(2, "10221200"));
    EXPECT_EQ(printer.state.memorySwitches.at(2), 0b10111000);
    // A 2 keeps its bit and so does an unknown character, so this second setting changes nothing.
    Feed(printer, SetSwitch(2, "2222222x"));
    EXPECT_EQ(printer.state.memorySwitches.at(2), 0b10111000);
    EXPECT_EQ(Feed(printer, GetSwitch(2)), Cat({B({0x37, 0x02}), Str("10111000"), B({0x00})}));
    // A switch the printer does not have changes nothing and adds none.
    Feed(printer, SetSwitch(9, "11111111"));
    // count rather than at or operator[]: at would throw for a missing key, and operator[] would
    // insert one.
    EXPECT_EQ(printer.state.memorySwitches.count(9), 0u);
}

// The reference reply and state come from one whole Receive. Every split into two calls, and one
// byte per call, must give the same bytes and state, which shows the parser carries partial
// commands and data between calls.
TEST(PrinterSimTest, CommandsSplitAtAnyPointDecodeAsWhole)
{
    const Bytes stream =
        Cat({kInit, kSelect, kNoAutoStatus, kId, kMaker, Str("AB"), kSettingIn, SetSwitch(5, "01010101"), kSettingOut,
             GetSwitch(5), PowerSaveSet(1, 45), kPowerSaveQuery, kStatusSheet, kSelfTest, FontImage(2, 0x40), kModel,
             kCodePageSheet, B({0x10, 0x04, 2}), Str("Z")});
    PrinterSim whole;
    const Bytes expected = Feed(whole, stream);
    ASSERT_FALSE(expected.empty());

    // Compares a chosen set of fields. whole holds the one font from the stream, and the size
    // comparison comes first, so && reads a.fonts[0] only when a holds a font too.
    auto sameState = [&](const PrinterSim& p) {
        const auto& a = p.state;
        const auto& b = whole.state;
        return a.initCount == b.initCount && a.selected == b.selected && a.autoStatus == b.autoStatus &&
               a.memorySwitches == b.memorySwitches && a.powerSaveOn == b.powerSaveOn &&
               a.powerSaveSeconds == b.powerSaveSeconds && a.printLog == b.printLog && a.printData == b.printData &&
               a.fonts.size() == b.fonts.size() && a.fonts[0].blocks == b.fonts[0].blocks &&
               a.userSettingMode == b.userSettingMode;
    };

    // Every single cut point.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        PrinterSim printer;
        Bytes reply = printer.Receive(stream.data(), cut);
        Bytes rest = printer.Receive(stream.data() + cut, stream.size() - cut);
        reply.insert(reply.end(), rest.begin(), rest.end());
        // ASSERT stops at the first bad cut and names it, rather than repeating the failure for
        // each later cut.
        ASSERT_EQ(reply, expected) << "cut at " << cut;
        ASSERT_TRUE(sameState(printer)) << "cut at " << cut;
    }
    // One byte at a time.
    PrinterSim printer;
    Bytes reply;
    for (uint8_t b : stream) {
        Bytes part = printer.Receive(&b, 1);
        reply.insert(reply.end(), part.begin(), part.end());
    }
    EXPECT_EQ(reply, expected);
    EXPECT_TRUE(sameState(printer));
    // Only the text bytes A, B and Z reach printData; none of the command or font bytes do.
    EXPECT_EQ(printer.state.printData, Str("ABZ"));
}

// A lone 0x1D at the end of a piece is held until the next call completes it, while the A before
// it prints at once. A default printer answers the power-save query with 0x00 and 0x14, that is
// 20.
TEST(PrinterSimTest, AnIncompleteCommandWaitsForItsRest)
{
    PrinterSim printer;
    EXPECT_TRUE(Feed(printer, B({0x41, 0x1D})).empty());
    EXPECT_EQ(printer.state.printData, Str("A"));
    EXPECT_EQ(Feed(printer, B({0x49, 0x03})), B({0x63}));
    EXPECT_TRUE(Feed(printer, B({0x08, 0x5E, 0x50})).empty());
    EXPECT_EQ(Feed(printer, B({0x31})), B({0x50, 0x00, 0x14, 0x00}));
    EXPECT_EQ(printer.state.printData, Str("A"));
}

// The stream goes in 100-byte pieces, so piece edges fall inside headers and blocks. Each image
// must still be stored as its 15-byte header and its blocks, with no reply and no print data, and
// must mark the printer as needing a reboot.
TEST(PrinterSimTest, StoresFontImagesWholeAndAnswersNothingInside)
{
    PrinterSim printer;
    const Bytes first = FontImage(3, 0x40);
    const Bytes second = FontImage(1, 0xA0);
    const Bytes stream = Cat({first, second, kId});
    Bytes reply;
    for (size_t at = 0; at < stream.size(); at += 100) {
        const size_t len = std::min<size_t>(100, stream.size() - at);
        Bytes part = printer.Receive(stream.data() + at, len);
        reply.insert(reply.end(), part.begin(), part.end());
    }
    EXPECT_EQ(reply, B({0x63})); // only the GS I 3 after the images is answered
    ASSERT_EQ(printer.state.fonts.size(), 2u);
    EXPECT_EQ(printer.state.fonts[0].blockCount, 3);
    EXPECT_EQ(printer.state.fonts[0].header, Bytes(first.begin(), first.begin() + 15));
    EXPECT_EQ(printer.state.fonts[0].blocks, Bytes(first.begin() + 15, first.end()));
    EXPECT_EQ(printer.state.fonts[1].header[13], 0xA0);
    EXPECT_EQ(printer.state.fonts[1].blocks, Bytes(second.begin() + 15, second.end()));
    EXPECT_TRUE(printer.state.rebootNeeded);
    EXPECT_TRUE(printer.state.printData.empty());
    EXPECT_TRUE(printer.state.fonts[0].headerKnown && printer.state.fonts[1].headerKnown);

    // A header with a kind byte the printer does not know is stored but marked.
    Bytes odd = FontImage(1, 0x41);
    // Tags 0x40 and 0xA0 gave headerKnown; 0x41 does not.
    printer.Receive(odd.data(), odd.size());
    ASSERT_EQ(printer.state.fonts.size(), 3u);
    EXPECT_FALSE(printer.state.fonts[2].headerKnown);
}

TEST(PrinterSimTest, LogsOneLinePerDecodedCommand)
{
    PrinterSim printer;
    Feed(printer, Cat({kInit, kSelect, kId, kMaker, Str("Hi"), GetSwitch(11), PowerSaveSet(1, 9), kStatusSheet}));
    EXPECT_EQ(printer.log,
              (std::vector<std::string>{"ESC @", "ESC = 1", "GS I 3", "GS I 66", "data 48 69", "GS ( E 4 switch 11",
                                        "power save set on 9", "print status sheet"}));
}

// The faults, each with what GS I 3 and a name query then give.
struct FaultCase {
    const char* name;
    std::function<void(PrinterSim&)> arrange;
    Bytes idReply;
    Bytes makerReply;
    Bytes switchReply; // to GS ( E 4 for switch 1 (value 0x81)
};

// silentAfterReplyBytes counts across calls: the ID reply is one byte and 0x5F plus QUE four more,
// so after five bytes the maker reply stops and the switch reply is empty.
// freezeAfterReceivedBytes = 4 is one byte past the three-byte ID query, inside the maker query.
TEST(PrinterSimTest, FaultsShapeTheReplies)
{
    const Bytes goodSwitch = Cat({B({0x37, 0x01}), Str("10000001"), B({0x00})});
    const std::vector<FaultCase> cases = {
        {"none", [](PrinterSim&) {}, B({0x63}), NameReply("QUELDOR"), goodSwitch},
        {"silent", [](PrinterSim& p) { p.faults.silent = true; }, {}, {}, {}},
        {"stray byte", [](PrinterSim& p) { p.faults.strayByteBeforeReply = true; }, B({0x11, 0x63}),
         Cat({B({0x11}), NameReply("QUELDOR")}), Cat({B({0x11}), goodSwitch})},
        {"error on id", [](PrinterSim& p) { p.faults.errorOnId = true; }, B({0x45}), NameReply("QUELDOR"), goodSwitch},
        {"no id byte", [](PrinterSim& p) { p.faults.noIdByte = true; }, {}, NameReply("QUELDOR"), goodSwitch},
        {"short reply", [](PrinterSim& p) { p.faults.shortReply = true; }, B({0x63}), Cat({B({0x5F}), Str("QUE")}),
         Cat({B({0x37, 0x01}), Str("1000")})},
        {"garbled reply", [](PrinterSim& p) { p.faults.garbledReply = true; }, B({0x3F}), NameReply("???????"),
         Cat({B({0x37, 0x01}), Str("????????"), B({0x00})})},
        {"wrong maker", [](PrinterSim& p) { p.state.maker = "queldor"; }, B({0x63}), NameReply("queldor"), goodSwitch},
        {"silent after 5 reply bytes",
         [](PrinterSim& p) { p.faults.silentAfterReplyBytes = 5; },
         B({0x63}),
         Cat({B({0x5F}), Str("QUE")}),
         {}},
        // Hung in the middle of the maker query: it answers the ID, then nothing at all.
        {"frozen after 4 bytes", [](PrinterSim& p) { p.faults.freezeAfterReceivedBytes = 4; }, B({0x63}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSim printer;
        printer.state.memorySwitches[1] = 0x81;
        c.arrange(printer);
        EXPECT_EQ(Feed(printer, kId), c.idReply);
        EXPECT_EQ(Feed(printer, kMaker), c.makerReply);
        EXPECT_EQ(Feed(printer, GetSwitch(1)), c.switchReply);
        // Faults change what the printer says, never what reaches it.
        EXPECT_EQ(printer.received, Cat({kId, kMaker, GetSwitch(1)}));
    }
}

// Commands complete before the freeze still take effect, as the setting mode shows, but the switch
// characters come after it; the log's last line names the byte count.
TEST(PrinterSimTest, AFrozenPrinterTakesNoCommandAfterItsPoint)
{
    PrinterSim printer;
    printer.faults.freezeAfterReceivedBytes = 8 + 7; // "IN" and half of a switch setting
    Feed(printer, Cat({B({0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}),
                       B({0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x01}), Str("11111111")}));
    EXPECT_TRUE(printer.state.userSettingMode);
    EXPECT_EQ(printer.state.memorySwitches.at(1), 0x00);
    EXPECT_EQ(printer.log.back(), "frozen after 15 bytes: takes nothing more and answers nothing");
}

// Commands cut short, as a peer that went away mid-command leaves them.
struct HalfCommandCase {
    const char* name;
    Bytes half;
};

// A function-local static, built on the first call and shared by every later one.
const std::vector<HalfCommandCase>& HalfCommands()
{
    static const std::vector<HalfCommandCase> cases = {
        {"GS ( E announcing 65535 parameter bytes", B({0x1D, 0x28, 0x45, 0xFF, 0xFF, 0x03})},
        {"power-save set without its values", B({0x08, 0x5E, 0x50, 0x30})},
        {"GS I without its argument", B({0x1D, 0x49})},
        {"font image cut inside its first block", Prefix(FontImage(2, 0x40), 100)},
    };
    return cases;
}

// Each case first gives the printer a switch, a font with an unknown kind byte and text, then a
// half command. After ResetParser the printer answers again. Its state and received bytes stay,
// the earlier log lines stay as a prefix, and the half font image is not stored.
TEST(PrinterSimTest, ResetParserDropsAHalfCommandAndKeepsThePrinter)
{
    for (const auto& c : HalfCommands()) {
        SCOPED_TRACE(c.name);
        PrinterSim printer;
        Feed(printer, Cat({SetSwitch(3, "10000001"), FontImage(1, 0x41), Str("ok")}));
        Feed(printer, c.half);
        {
            // Without the reset the half command swallows the next one.
            PrinterSim stuck = printer;
            EXPECT_NE(Feed(stuck, kId), B({0x63}));
        }
        const auto logBefore = printer.log;

        printer.ResetParser();
        EXPECT_EQ(Feed(printer, kId), B({0x63}));
        EXPECT_EQ(Feed(printer, kMaker), NameReply("QUELDOR"));
        // The printer is the same one: settings, completed fonts, what it printed and its logs.
        EXPECT_EQ(printer.state.memorySwitches.at(3), 0x81);
        ASSERT_EQ(printer.state.fonts.size(), 1u);
        EXPECT_EQ(printer.state.fonts[0].header[13], 0x41);
        EXPECT_EQ(printer.state.printData, Str("ok"));
        EXPECT_EQ(printer.received,
                  Cat({SetSwitch(3, "10000001"), FontImage(1, 0x41), Str("ok"), c.half, kId, kMaker}));
        ASSERT_GE(printer.log.size(), logBefore.size());
        EXPECT_TRUE(std::equal(logBefore.begin(), logBefore.end(), printer.log.begin()));
    }
}

// ApplyHealthChange sets one condition from a phrase. Each case feeds DLE EOT 1 to 4 in one call
// and compares the four reply bytes in order; none of the requests prints anything.
TEST(PrinterSimTest, TheRealTimeStatusFollowsTheSensors)
{
    const struct {
        const char* change;
        Bytes replies; // to DLE EOT 1, 2, 3 and 4
    } cases[] = {
        {"ready", B({0x12, 0x12, 0x12, 0x12})},
        {"paper near-end", B({0x12, 0x12, 0x12, 0x1E})},
        {"paper out", B({0x1A, 0x32, 0x12, 0x7E})},
        {"cover open", B({0x1A, 0x16, 0x12, 0x12})},
        {"feed-button held", B({0x52, 0x1A, 0x12, 0x12})},
        {"cutter-error on", B({0x1A, 0x52, 0x1A, 0x12})},
        {"unrecoverable on", B({0x1A, 0x52, 0x32, 0x12})},
        {"recoverable on", B({0x1A, 0x52, 0x52, 0x12})},
    };
    const Bytes requests = B({0x10, 0x04, 1, 0x10, 0x04, 2, 0x10, 0x04, 3, 0x10, 0x04, 4});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        PrinterSim printer;
        std::string error;
        ASSERT_TRUE(sim::ApplyHealthChange(printer.state.health, c.change, error)) << error;
        EXPECT_EQ(Feed(printer, requests), c.replies);
        EXPECT_TRUE(printer.state.printData.empty());
    }
    // A change given back in the same words, and words that are not a change are refused whole.
    sim::Sensors health;
    std::string error;
    ASSERT_TRUE(sim::ApplyHealthChange(health, "paper out", error));
    ASSERT_TRUE(sim::ApplyHealthChange(health, "cover open", error));
    // DescribeHealth lists the set conditions joined by a comma and a space.
    EXPECT_EQ(sim::DescribeHealth(health), "paper out, cover open");
    // A refused phrase returns false and leaves health equal to what it was before.
    for (const char* bad : {"paper", "paper gone", "cover", "ready now", "", "cutter-error yes"}) {
        sim::Sensors before = health;
        EXPECT_FALSE(sim::ApplyHealthChange(health, bad, error)) << bad;
        EXPECT_EQ(health, before);
    }
    // A printer that does not know the requests answers nothing to them.
    PrinterSim mute;
    // With noRealTimeStatus the four requests get no reply at all.
    mute.faults.noRealTimeStatus = true;
    EXPECT_TRUE(Feed(mute, requests).empty());
}

namespace {

// What reaches the paper, as one stream with the cuts, sheets and settings marked in it.
class StreamPaper : public sim::Paper {
public:
    void Print(const uint8_t* bytes, size_t count) override { text.append(bytes, bytes + count); }
    void Cut() override { text += "<cut>"; }
    void PrintSheet(sim::Sheet, const sim::PrinterState&) override { text += "<sheet>"; }
    // Shows switch 2 in decimal and whether a restart follows; at throws if the printer has no
    // switch 2.
    void Settings(const sim::PrinterState& state, bool restart) override
    {
        text += "<settings " + std::to_string(state.memorySwitches.at(2)) + (restart ? " restart>" : ">");
    }
    std::string text;
};

// Every event as one line of text.
class EventLines : public sim::Events {
public:
    // The parameter count appears only when there are parameters.
    void Command(const std::string& name, const uint8_t* params, size_t count) override
    {
        lines.push_back(name + (count ? " +" + std::to_string(count) : ""));
    }
    void Text(const uint8_t* bytes, size_t count) override
    {
        lines.push_back("text " + std::string(bytes, bytes + count));
    }
    void Drawer(const std::string& command, int pin, int onMs, int offMs) override
    {
        lines.push_back("drawer " + command + " pin " + std::to_string(pin) + " " + std::to_string(onMs) + "/" +
                        std::to_string(offMs));
    }
    void Sensors(const std::string& words) override { lines.push_back("sensors " + words); }
    void Settings(const sim::PrinterState&, bool restart) override
    {
        lines.push_back(restart ? "settings restart" : "settings");
    }
    std::vector<std::string> lines;
};

// Starts from default sensors and applies one phrase. It uses EXPECT rather than ASSERT because a
// fatal assertion cannot sit in a function that returns a value.
sim::Sensors Health(const std::string& change)
{
    sim::Sensors health;
    std::string error;
    EXPECT_TRUE(sim::ApplyHealthChange(health, change, error)) << error;
    return health;
}

// Feeds bytes in pieces of the given sizes, in turn, so commands and text runs break anywhere.
Bytes FeedInPieces(PrinterSim& printer, const Bytes& bytes, std::initializer_list<size_t> sizes)
{
    Bytes reply;
    size_t at = 0;
    // Walks the size list in a cycle and cuts the last piece to what is left: sizes 3, 1, 2 on
    // seven bytes give pieces of 3, 1, 2 and 1. A list of only zeros would never advance.
    for (size_t turn = 0; at < bytes.size(); ++turn) {
        const size_t size = std::min(*(sizes.begin() + turn % sizes.size()), bytes.size() - at);
        const Bytes part = printer.Receive(bytes.data() + at, size);
        reply.insert(reply.end(), part.begin(), part.end());
        at += size;
    }
    return reply;
}

} // namespace

// Each single condition gives a fixed four-byte automatic status. Whatever the sensors, byte 1
// masked with 0x93 is 0x10 and bytes 2 to 4 have 0x90 clear.
TEST(PrinterSimTest, TheAutomaticStatusCarriesItsFixedBitsAndTheSensors)
{
    const struct {
        const char* sensors;
        std::array<uint8_t, 4> status;
    } cases[] = {
        {"ready", {0x10, 0x00, 0x00, 0x00}},           {"drawer open", {0x14, 0x00, 0x00, 0x00}},
        {"cover open", {0x38, 0x00, 0x00, 0x00}},      {"feed-button held", {0x50, 0x00, 0x00, 0x00}},
        {"cutter-error on", {0x18, 0x08, 0x00, 0x00}}, {"unrecoverable on", {0x18, 0x20, 0x00, 0x00}},
        {"recoverable on", {0x18, 0x40, 0x00, 0x00}},  {"paper near-end", {0x10, 0x00, 0x03, 0x00}},
        {"paper out", {0x18, 0x00, 0x0F, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sensors);
        const auto status = sim::AutomaticStatus(Health(c.sensors));
        EXPECT_EQ(status, c.status);
        // How a client tells the automatic status from any other reply.
        EXPECT_EQ(status[0] & 0x93, 0x10);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(status[i] & 0x90, 0x00) << "byte " << i + 1;
    }
    // GS r: the paper sensors, the drawer.
    EXPECT_EQ(sim::TransmitStatusByte(Health("paper near-end"), 49), 0x03);
    EXPECT_EQ(sim::TransmitStatusByte(Health("paper out"), 1), 0x0F);
    EXPECT_EQ(sim::TransmitStatusByte(Health("drawer open"), 2), 0x01);
    EXPECT_EQ(sim::TransmitStatusByte(Health("paper out"), 2), 0x00);
    // DLE EOT 1 shows the drawer on bit 2 too.
    EXPECT_EQ(sim::RealTimeStatusByte(Health("drawer open"), 1), 0x16);
}

// Turning GS a on sends the current status at once as four bytes, and GS a 0 sends nothing.
// SetSensors returns a status only when n selects the condition that changed, and only when
// something did change.
TEST(PrinterSimTest, TheAutomaticStatusFollowsWhatGsASelects)
{
    const struct {
        int n;
        const char* change;
        bool sent;
    } cases[] = {
        {0x01, "drawer open", true},     {0x01, "cover open", false},     {0x02, "cover open", true},
        {0x02, "paper out", true}, // the printer goes off-line
        {0x02, "paper near-end", false}, {0x04, "cutter-error on", true}, {0x04, "paper out", false},
        {0x08, "paper near-end", true},  {0x08, "drawer open", false},    {0xFF, "feed-button held", true},
        {0x00, "paper out", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + ": " + c.change);
        PrinterSim printer;
        const Bytes first = Feed(printer, B({0x1D, 0x61, c.n}));
        EXPECT_EQ(first.size(), c.n ? 4u : 0u);
        const sim::Sensors changed = Health(c.change);
        const auto status = sim::AutomaticStatus(changed);
        EXPECT_EQ(printer.SetSensors(changed), c.sent ? Bytes(status.begin(), status.end()) : Bytes());
        // The same sensors again are no change.
        EXPECT_TRUE(printer.SetSensors(changed).empty());
    }
}

// More than 100 KiB of zeros, an unknown ESC command, an unused GS ( function, status requests and
// control bytes go in pieces of 1000, 3, 1 and 4096 bytes. The reply is one automatic status per
// GS a 255, then 0x00 for GS r 1 and 0x12 for DLE EOT 1; DLE ENQ gets no answer. The paper string
// is built with an explicit length of 8 because the GS ( z frame holds a 0x00 byte.
TEST(PrinterSimTest, NothingButTextReachesThePrintDataOrThePaper)
{
    PrinterSim printer;
    StreamPaper paper;
    printer.paper = &paper;
    const Bytes stream = Cat({Bytes(100 * 1024, 0x00), kInit, kAutoStatusAll, Bytes(64, 0x00), kInit, kAutoStatusAll,
                              B({0x1B, 0x06, 0x01}),                         // an inquiry the printer does not know
                              B({0x1D, 0x28, 0x7A, 0x03, 0x00}), Str("TXT"), // a function of no use here
                              B({0x1D, 0x72, 0x01, 0x10, 0x04, 0x01, 0x10, 0x05, 0x02, 0x07, 0x0E}), Str("OK\n")});
    const Bytes reply = FeedInPieces(printer, stream, {1000, 3, 1, 4096});
    EXPECT_EQ(reply, Cat({B({0x10, 0, 0, 0}), B({0x10, 0, 0, 0}), B({0x00}), B({0x12})}));
    EXPECT_EQ(printer.state.printData, Str("OK\n"));
    // The paper hears of the resets, of the command it may draw (the GS ( function, whole) and
    // of the text; of the zeros, the status and the unknown command, nothing.
    EXPECT_EQ(paper.text, "\x1b@\x1b@" + std::string("\x1d(z\x03\x00TXT", 8) + "OK\n");
    const auto has = [&](const std::string& line) {
        return std::find(printer.log.begin(), printer.log.end(), line) != printer.log.end();
    };
    // The first zero run, 100 * 1024 = 102400 bytes, is logged as one line although the pieces
    // split it.
    EXPECT_TRUE(has("passed over 102400 control bytes of no command"));
    EXPECT_TRUE(has("unknown command 1b 06 (passed over)"));
    EXPECT_TRUE(has("GS ( z 3 bytes"));
    EXPECT_TRUE(has("DLE ENQ 02"));
}

// For paper out and then cover open, text, a cut and a self test are held while the printer is off
// line, though a real-time status request is still answered. Setting the paper to near end ends
// paper out, so that case prints the held job; cover open stays set and holds the job until all
// sensors clear.
TEST(PrinterSimTest, OffLineThePrinterHoldsTheJobAndPrintsItOnceClear)
{
    for (const char* offline : {"paper out", "cover open"}) {
        SCOPED_TRACE(offline);
        PrinterSim printer;
        StreamPaper paper;
        printer.paper = &paper;
        Feed(printer, Str("before\n"));
        printer.SetSensors(Health(offline));
        // Status requests are still answered; nothing is printed.
        EXPECT_EQ(Feed(printer, Cat({Str("held\n"), B({0x1D, 0x56, 0x00}), kSelfTest, B({0x10, 0x04, 0x01})})),
                  B({0x1A}));
        EXPECT_EQ(paper.text, "before\n");
        // Near its end the paper still prints; the job waits for both sensors to clear.
        sim::Sensors both = Health(offline);
        both.paper = sim::PaperLevel::NearEnd;
        printer.SetSensors(both);
        EXPECT_EQ(paper.text, std::string(offline) == "paper out" ? "before\nheld\n<cut><sheet>" : "before\n");
        printer.SetSensors(sim::Sensors());
        Feed(printer, Str("after\n"));
        EXPECT_EQ(paper.text, "before\nheld\n<cut><sheet>after\n");
    }
    // DLE DC4 8 clears the buffers, the held job with them.
    PrinterSim printer;
    StreamPaper paper;
    printer.paper = &paper;
    printer.SetSensors(Health("paper out"));
    // The reply still comes while the paper is out, and the dropped text never reaches the paper
    // after the sensors clear.
    EXPECT_EQ(Feed(printer, Cat({Str("dropped\n"), B({0x10, 0x14, 8, 1, 3, 20, 1, 6, 2, 8})})), B({0x37, 0x25, 0x00}));
    printer.SetSensors(sim::Sensors());
    Feed(printer, Str("kept\n"));
    EXPECT_EQ(paper.text, "kept\n");
}

// Pieces of 3, 1 and 2 bytes split the text runs, yet each run between commands comes out as one
// text event. Events keep stream order, with each drawer event right after its command. ESC p's
// time bytes 0x32 and 0xFA, that is 50 and 250, show as 100 and 500.
TEST(PrinterSimTest, EventsTellEachCommandTextAndDrawerKickInOrder)
{
    PrinterSim printer;
    EventLines events;
    printer.events = &events;
    const Bytes stream = Cat({kInit, Str("Hello world"), B({0x0A, 0x1B, 0x21, 0x08}), Str("TOTAL"), B({0x09}),
                              Str("3.40\n"), B({0x1B, 0x70, 0x00, 0x32, 0xFA}), B({0x10, 0x14, 0x01, 0x01, 0x03}),
                              B({0x00, 0x1B, 0x06}), B({0x1D, 0x56, 0x42, 0x03})});
    FeedInPieces(printer, stream, {3, 1, 2});
    printer.SetSensors(Health("paper out"));
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"ESC @", "text Hello world", "LF", "ESC ! +1", "text TOTAL", "HT", "text 3.40",
                                        "LF", "ESC p +3", "drawer ESC p pin 2 100/500", "DLE DC4 +3",
                                        "drawer DLE DC4 pin 5 300/300", "unknown +2", "GS V +2", "sensors paper out"}));
}

// Setting switch 2 to 0b01001000 = 72 gives one notice without a restart, and setting switch 9
// gives none. Leaving setting mode gives one with a restart, and storing a font image gives one
// more without. Events count the same two plain notices and one restart.
TEST(PrinterSimTest, ThePaperHearsOfEachChangeOfTheSwitchesAndOfTheRestart)
{
    PrinterSim printer;
    StreamPaper paper;
    EventLines events;
    printer.paper = &paper;
    printer.events = &events;
    Feed(printer, Cat({kSettingIn, SetSwitch(2, "01001000"), SetSwitch(9, "11111111"), kSettingOut, Str("x")}));
    // Switch 9 is no switch of this printer: nothing changed.
    EXPECT_EQ(paper.text, "<settings 72><settings 72 restart>x");
    Feed(printer, FontImage(1, 0x40));
    EXPECT_EQ(paper.text, "<settings 72><settings 72 restart>x<settings 72>");
    EXPECT_EQ(std::count(events.lines.begin(), events.lines.end(), "settings"), 2);
    EXPECT_EQ(std::count(events.lines.begin(), events.lines.end(), "settings restart"), 1);
}

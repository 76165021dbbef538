/*
 * Tests MeasureCommand, which looks at the start of a receipt byte stream and says whether it
 * begins with plain data, a complete command of some length, a command still arriving, or a
 * command it does not know, and CommandName, which names what was measured. The first test gives
 * one example of each way a length is found: fixed arguments, counts in pL pH or p1 to p4, width
 * times height, and a run ending at NUL. The second walks the whole command table and checks that
 * every command is named once and recognised by its own prefix.
 */
#include "protocol/ReceiptCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using protocol::CommandMeasure;
using Bytes = std::vector<uint8_t>;

struct Case {
    const char* what;
    Bytes bytes;
    CommandMeasure::Result result;
    // Zero means the length is not checked; for NeedMore it is the length once whole: GS ( L with
    // 299 of its 300 data bytes still reports 305.
    size_t length; // for a complete command, or the whole length of one still arriving
    const char* name;
};

// Appends count filler bytes as a command's data, so the length rests only on the header given.
Bytes Padded(Bytes head, size_t count)
{
    head.insert(head.end(), count, 0x55);
    return head;
}

} // namespace

TEST(ReceiptCommands, EachFormIsMeasuredWhole)
{
    // Worked lengths: GS ( L has pL 0x2C, pH 0x01, so 300 data bytes plus 5 is 305; GS 8 L counts
    // 0x00010002 = 65538 plus 7; ESC * 24-dot takes 3 bytes per column, 9 plus 5 is 14; GS * 1 x 2
    // takes 1*2*8 = 16 plus 4; GS v 0 with 2 by 3 takes 6 plus 8; FS q 1 x 1 takes 8 plus 7; ESC &
    // is 5 header bytes, then 1 + 3 and 1 + 6 for its two characters, 16 in all.
    const Case cases[] = {
        {"a printable byte", {'A'}, CommandMeasure::Data, 0, ""},
        {"NUL is no command", {0x00}, CommandMeasure::Data, 0, ""},
        {"line feed", {0x0A}, CommandMeasure::Complete, 1, "LF"},
        {"fixed, one argument", {0x1B, '!', 0x30}, CommandMeasure::Complete, 3, "ESC !"},
        {"fixed, argument missing", {0x1B, '!'}, CommandMeasure::NeedMore, 0, "ESC !"},
        {"ESC alone", {0x1B}, CommandMeasure::NeedMore, 0, ""},
        {"relative position", {0x1B, '\\', 0x20, 0x00, 'x'}, CommandMeasure::Complete, 4, "ESC \\"},
        {"page mode area", Padded({0x1B, 'W'}, 8), CommandMeasure::Complete, 10, "ESC W"},
        {"drawer kick", {0x1B, 'p', 0, 25, 250}, CommandMeasure::Complete, 5, "ESC p"},
        {"GS ( E counted by pL pH",
         {0x1D, '(', 'E', 0x03, 0x00, 0x01, 'I', 'N'},
         CommandMeasure::Complete,
         8,
         "GS ( E"},
        {"GS ( L counted, 300 bytes", Padded({0x1D, '(', 'L', 0x2C, 0x01}, 300), CommandMeasure::Complete, 305,
         "GS ( L"},
        {"GS ( L still arriving", Padded({0x1D, '(', 'L', 0x2C, 0x01}, 299), CommandMeasure::NeedMore, 305, "GS ("},
        {"GS 8 L counted by p1 to p4", Padded({0x1D, '8', 'L', 0x02, 0x00, 0x01, 0x00}, 65538),
         CommandMeasure::Complete, 7 + 65538, "GS 8 L"},
        {"ESC * 8-dot, 3 columns", Padded({0x1B, '*', 0, 3, 0}, 3), CommandMeasure::Complete, 8, "ESC *"},
        {"ESC * 24-dot, 3 columns", Padded({0x1B, '*', 33, 3, 0}, 9), CommandMeasure::Complete, 14, "ESC *"},
        {"ESC & two characters",
         {0x1B, '&', 3, 'A', 'B', 1, 1, 2, 3, 2, 1, 2, 3, 4, 5, 6},
         CommandMeasure::Complete,
         16,
         "ESC &"},
        {"GS * 1 x 2", Padded({0x1D, '*', 1, 2}, 16), CommandMeasure::Complete, 20, "GS *"},
        {"GS v 0, 2 x 3", Padded({0x1D, 'v', '0', 0, 2, 0, 3, 0}, 6), CommandMeasure::Complete, 14, "GS v 0"},
        {"GS V cut", {0x1D, 'V', 1}, CommandMeasure::Complete, 3, "GS V"},
        {"GS V feed and cut", {0x1D, 'V', 66, 40}, CommandMeasure::Complete, 4, "GS V"},
        {"GS k form A up to NUL", {0x1D, 'k', 2, '1', '2', '3', 0}, CommandMeasure::Complete, 7, "GS k"},
        {"GS k form B counted", {0x1D, 'k', 73, 3, '1', '2', '3'}, CommandMeasure::Complete, 7, "GS k"},
        {"ESC D tab stops", {0x1B, 'D', 8, 16, 0}, CommandMeasure::Complete, 5, "ESC D"},
        {"DLE EOT", {0x10, 0x04, 1}, CommandMeasure::Complete, 3, "DLE EOT"},
        {"DLE DC4 pulse", {0x10, 0x14, 1, 0, 1}, CommandMeasure::Complete, 5, "DLE DC4"},
        {"FS q one image 1 x 1", Padded({0x1C, 'q', 1, 1, 0, 1, 0}, 8), CommandMeasure::Complete, 15, "FS q"},
        {"font image, 1 block", Padded({0x1C, 'l', 'd', 's', 'X', 0x06, 1, 0}, 7 + 256), CommandMeasure::Complete,
         15 + 256, "font image"},
        {"power-save set", {0x08, '^', 'P', '0', 1, 30}, CommandMeasure::Complete, 6, "BS ^ P"},
        {"power-save query", {0x08, '^', 'P', '1'}, CommandMeasure::Complete, 4, "BS ^ P"},
        {"an ESC the table does not name", {0x1B, 0x06, 0x01}, CommandMeasure::Unknown, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandMeasure measure = protocol::MeasureCommand(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(measure.result, c.result);
        // A complete command is checked for its exact length; a trailing byte, as the 'x' after
        // ESC \, must not be counted.
        if (c.length != 0) {
            EXPECT_EQ(measure.length, c.length);
        }
        EXPECT_EQ(protocol::CommandName(measure, c.bytes.data()), c.name);
    }
}

TEST(ReceiptCommands, EveryCommandIsNamedOnceAndKnownByItsOwnBytes)
{
    std::set<std::string> names;
    // Walks the table as a pointer range, so every entry is checked however many there are.
    for (const protocol::ReceiptCommand* c = protocol::ReceiptCommandsBegin(); c != protocol::ReceiptCommandsEnd();
         ++c) {
        SCOPED_TRACE(c->name);
        EXPECT_TRUE(names.insert(c->name).second);
        // A command's own prefix, followed by zero parameters, is that command and no other.
        Bytes bytes(c->prefix, c->prefix + c->prefixSize);
        // Every parameter zero means counts of zero add no data and a run ending at NUL ends at
        // once; 64 bytes give the fixed arguments room.
        bytes.resize(64, 0);
        const CommandMeasure measure = protocol::MeasureCommand(bytes.data(), bytes.size());
        // measure.command points into the table, so equality with c shows no other entry, such as
        // one with a shorter prefix, wins.
        EXPECT_EQ(measure.command, c);
        EXPECT_NE(measure.result, CommandMeasure::Unknown);
        // Cut short inside the prefix, it is waited for, never taken for something else.
        if (c->prefixSize > 1) {
            EXPECT_EQ(protocol::MeasureCommand(bytes.data(), c->prefixSize - 1u).result, CommandMeasure::NeedMore);
        }
    }
}

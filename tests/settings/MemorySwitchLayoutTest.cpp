#include "settings/MemorySwitchLayout.h"
#include "settings/PrinterStatus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<int> FixedPins(int position)
{
    std::set<int> pins;
    const SwitchLayout* layout = LayoutOfPosition(position);
    for (int k = 1; k <= 8; ++k)
        if (layout->pins[static_cast<size_t>(k - 1)].fixed)
            pins.insert(k);
    return pins;
}

} // namespace

// The positions run over the record's rows 0 to 6; switch 12, and the switches the program
// does not handle, have none.
TEST(MemorySwitchLayout, PositionsFollowTheRecordRows)
{
    for (int position = kFirstSwitchPosition; position <= kLastSwitchPosition; ++position) {
        SCOPED_TRACE(position);
        ASSERT_NE(LayoutOfPosition(position), nullptr);
        const int number = LayoutOfPosition(position)->switchNumber;
        EXPECT_EQ(number, kSwitchNumbers[static_cast<size_t>(position - 1)]);
        EXPECT_EQ(PositionOfSwitch(number), position);
    }
    for (int number : {12, 7, 10, 0, 13})
        EXPECT_EQ(PositionOfSwitch(number), 0) << number;
    for (int position : {0, 8, -1})
        EXPECT_EQ(LayoutOfPosition(position), nullptr) << position;
}

// The pins of the printer setting page's named choices are read-only here, and only those:
// print speed, destination and code page, emulation, single-byte font.
TEST(MemorySwitchLayout, FixedPinsAreThoseOfTheNamedSettings)
{
    const struct {
        int position;
        std::set<int> fixed;
    } cases[] = {
        {1, {1, 2}}, {2, {1, 3, 4, 5, 6, 7, 8}}, {3, {1, 2, 3}}, {4, {3, 4}}, {5, {}}, {6, {}}, {7, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedPins(c.position), c.fixed) << c.position;
}

TEST(MemorySwitchLayout, LabelsNameThePinsAsTheWindowDoes)
{
    const struct {
        int position;
        int pin;
        const char* label;
    } cases[] = {
        {1, 1, "Print Speed (Set in Printer Setting Tab)"},
        {1, 3, "[PIN 3] Reserved"},
        {2, 1, "[PIN 1] Specification for Destination"},
        {2, 8, "Codepage(Set in Printer Setting Tab)"},
        {4, 1, "Swap font B and C"},
        {6, 2, "[PIN 2] Auto Internal buzzer control"},
        {7, 6, "[PIN 6] Reserved"},
        // No layout, or no such pin: the plain reserved label.
        {8, 2, "[PIN 2] Reserved"},
        {0, 5, "[PIN 5] Reserved"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinLabel(c.position, c.pin), c.label) << c.position << ' ' << c.pin;
}

// Whatever the texts, index 1 sets the bit and index 2 clears it: on switch 11's reversed
// lists the set bit reads "Disable".
TEST(MemorySwitchLayout, ListEntriesByIndex)
{
    const struct {
        PinList list;
        std::string on;
        std::string off;
    } cases[] = {
        {PinList::Standard, "Enable", "Disable"},
        {PinList::Destination, "Double byte Country", "Single byte Country"},
        {PinList::FontB, "Font B(9x24)", "Font B(9x17)"},
        {PinList::BuzzerCount, "1 time", "3 times"},
        {PinList::Reversed, "Disable", "Enable"},
    };
    for (const auto& c : cases) {
        const auto& entries = PinListEntries(c.list);
        EXPECT_EQ(entries[NoChange], std::string("No Change"));
        EXPECT_EQ(entries[On], c.on);
        EXPECT_EQ(entries[Off], c.off);
    }
    EXPECT_EQ(LayoutOfPosition(7)->pins[5].list, PinList::Reversed);
    EXPECT_EQ(LayoutOfPosition(7)->pins[4].list, PinList::Standard);
}

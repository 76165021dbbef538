/*
 * Holds a fixed table of seven page positions, each giving a switch number and its eight pins'
 * labels, lists and read-only flags. Lookups answer by position, by switch number, for a pin's
 * shown label, and for the three texts of each list.
 */
#include "settings/MemorySwitchLayout.h"

namespace {

// The default layout: an empty label, so the reserved text, with the standard list, editable.
constexpr PinLayout R{};
// Marked fixed, so the memory switch page shows these pins read-only.
constexpr PinLayout kPrintSpeed{"Print Speed (Set in Printer Setting Tab)", PinList::Standard, true};
constexpr PinLayout kCodepage{"Codepage(Set in Printer Setting Tab)", PinList::Standard, true};
constexpr PinLayout kEmulation{"Select Emulation (Set in Printer Setting Tab)", PinList::Standard, true};
constexpr PinLayout kSingleByteFont{"Single byte Font election(Set in Printer Setting Tab)", PinList::Standard, true};
// Pins 6 to 8 of switch 11 disable their function when set, so "Disable" comes first.
constexpr PinLayout kReversed{"", PinList::Reversed, false};

// Entry k - 1 is position k: switches 1 to 6, then 11.
constexpr std::array<SwitchLayout, kLastSwitchPosition> kLayouts{{
    {1, {kPrintSpeed, kPrintSpeed, R, R, R, R, R, R}},
    // The destination follows the double-byte font chosen on the printer setting page.
    {2,
     {PinLayout{"[PIN 1] Specification for Destination", PinList::Destination, true}, R, kCodepage, kCodepage,
      kCodepage, kCodepage, kCodepage, kCodepage}},
    {3, {kEmulation, kEmulation, kEmulation, R, R, R, R, R}},
    {4, {PinLayout{"Swap font B and C", PinList::FontB, false}, R, kSingleByteFont, kSingleByteFont, R, R, R, R}},
    {5, {R, R, PinLayout{"[PIN 3] Two-Color Support"}, R, R, R, R, R}},
    {6,
     {PinLayout{"[PIN 1] Auto generate pulse to internal Buzzer"},
      PinLayout{"[PIN 2] Auto Internal buzzer control", PinList::BuzzerCount, false}, R,
      PinLayout{"[PIN 4] Auto external buzzer after cutting"}, R, R, R, R}},
    {11, {R, R, R, R, R, kReversed, kReversed, kReversed}},
}};

} // namespace

const SwitchLayout* LayoutOfPosition(int position)
{
    if (position < kFirstSwitchPosition || position > kLastSwitchPosition)
        return nullptr;
    // The bounds check above keeps the index within 0 to 6.
    return &kLayouts[static_cast<size_t>(position - 1)];
}

// Linear scan over the positions; for example, 11 gives 7 and 12 gives 0.
int PositionOfSwitch(int switchNumber)
{
    for (int position = kFirstSwitchPosition; position <= kLastSwitchPosition; ++position)
        if (LayoutOfPosition(position)->switchNumber == switchNumber)
            return position;
    return 0;
}

std::string ReservedPinLabel(int pin)
{
    return "[PIN " + std::to_string(pin) + "] Reserved";
}

std::string PinLabel(int position, int pin)
{
    const SwitchLayout* layout = LayoutOfPosition(position);
    // A pin outside 1 to 8 still gets a reserved label carrying its own number.
    if (!layout || pin < 1 || pin > 8)
        return ReservedPinLabel(pin);
    const char* label = layout->pins[static_cast<size_t>(pin - 1)].label;
    // An empty label in the table means the pin shows the reserved text.
    return *label ? std::string(label) : ReservedPinLabel(pin);
}

const std::array<const char*, 3>& PinListEntries(PinList list)
{
    static const std::array<const char*, 3> kStandard{"No Change", "Enable", "Disable"};
    static const std::array<const char*, 3> kDestination{"No Change", "Double byte Country", "Single byte Country"};
    static const std::array<const char*, 3> kFontB{"No Change", "Font B(9x24)", "Font B(9x17)"};
    static const std::array<const char*, 3> kBuzzerCount{"No Change", "1 time", "3 times"};
    // Index 1 stays On and index 2 Off; only the texts are swapped, so On reads "Disable" for pins
    // that disable their function when set.
    static const std::array<const char*, 3> kReversedList{"No Change", "Disable", "Enable"};
    switch (list) {
    case PinList::Destination:
        return kDestination;
    case PinList::FontB:
        return kFontB;
    case PinList::BuzzerCount:
        return kBuzzerCount;
    case PinList::Reversed:
        return kReversedList;
    // Standard and any other value fall through to the standard texts.
    case PinList::Standard:
        break;
    }
    return kStandard;
}

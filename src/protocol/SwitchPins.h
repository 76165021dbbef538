#pragma once
#include <array>
#include <cstddef>

// Which memory switch pins carry each named setting, and in what order; the setting page, the
// profiles and the printer's own self-test sheet all read them from here. Pins count from 1.
namespace protocol {

struct PinGroup {
    int switchNumber;
    std::array<int, 8> pins; // the first `count` are used
    size_t count;

    constexpr const int* begin() const { return pins.data(); }
    constexpr const int* end() const { return pins.data() + count; }
};

inline constexpr PinGroup kPrintSpeedPins{1, {1, 2}, 2};
// Pin 3 of switch 1 also counts in the print speed the switch gives, but no entry of the list
// sets it.
inline constexpr PinGroup kPrintSpeedAlsoReadPins{1, {3}, 1};
inline constexpr PinGroup kEmulationPins{3, {1, 2, 3}, 3};
inline constexpr PinGroup kSingleByteFontPins{4, {3, 4}, 2};
// The code page number's bits, lowest first: pin 3 carries the highest.
inline constexpr PinGroup kCodePagePins{2, {4, 5, 6, 7, 8, 3}, 6};
// The double-byte font: its code on all of switch 12 (pin 1 the lowest bit), and its
// destination on switch 2 pin 1.
inline constexpr PinGroup kDoubleByteFontPins{12, {1, 2, 3, 4, 5, 6, 7, 8}, 8};
inline constexpr PinGroup kDoubleByteDestinationPins{2, {1}, 1};
// Switch 2 pin 2 left to the printer leaves the code page unknown.
inline constexpr int kCodePageKnownPin = 2;

} // namespace protocol

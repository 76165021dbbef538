#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The printer's command bytes, each written once here.
namespace protocol {

inline constexpr uint8_t kEscInit[] = {0x1B, 0x40};                 // ESC @
inline constexpr uint8_t kEscSelectPrinter[] = {0x1B, 0x3D, 0x01};  // ESC = 1
inline constexpr uint8_t kGsNoAutoStatus[] = {0x1D, 0x61, 0x00};    // GS a 0
inline constexpr uint8_t kGsPrinterId[] = {0x1D, 0x49, 0x03};       // GS I 3
inline constexpr uint8_t kGsFirmwareVersion[] = {0x1D, 0x49, 0x41}; // GS I 'A'
inline constexpr uint8_t kGsMakerName[] = {0x1D, 0x49, 0x42};       // GS I 'B' (66)
inline constexpr uint8_t kGsModelName[] = {0x1D, 0x49, 0x43};       // GS I 'C' (67)
inline constexpr uint8_t kGsLanguage[] = {0x1D, 0x49, 0x45};        // GS I 'E'
// GS ( E function 4: transmit memory switch a; the switch number follows these bytes.
inline constexpr uint8_t kGsTransmitSwitch[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x04};
inline constexpr uint8_t kPowerSaveQuery[] = {0x08, 0x5E, 0x50, 0x31};
// Power-save set: on (1) or off (0) and the entrance time in seconds follow these bytes.
inline constexpr uint8_t kPowerSaveSet[] = {0x08, 0x5E, 0x50, 0x30};
// GS ( E function 1 "IN" and function 2 "OUT": the user setting mode begins and ends.
inline constexpr uint8_t kGsBeginSetting[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
inline constexpr uint8_t kGsEndSetting[] = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
// What the printer answers to "IN" once it is in its user setting mode.
inline constexpr uint8_t kSettingModeAck[] = {0x37, 0x20, 0x00};
// GS ( E function 3: set memory switch a; the switch number and eight characters follow.
inline constexpr uint8_t kGsSetSwitch[] = {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03};
inline constexpr uint8_t kPrintStatusSheet[] = {0x08, 0x39, 0x01, 0x00};
inline constexpr uint8_t kPrintCodePageSheet[] = {0x08, 0x39, 0x02, 0x00};
inline constexpr uint8_t kGsSelfTest[] = {0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02}; // GS ( A
// Two lines of text for a test print, then ESC J 255 to print them and feed the paper out.
inline constexpr std::string_view kTestString = "Command Test String Line1\r\nCommand Test String Line2";
static_assert(kTestString.size() == 52);                          // sent without a terminating zero
inline constexpr uint8_t kEscPrintAndFeed[] = {0x1B, 0x4A, 0xFF}; // ESC J 255

// DLE EOT n: the real-time status (n = 1 printer, 2 off-line cause, 3 error cause, 4 paper
// sensor), one byte back each. Only the health check sends it: no exchange of the windows does.
inline constexpr uint8_t kDleRealTimeStatus[] = {0x10, 0x04};
// Every real-time status byte has bits 1 and 4 set and bits 0 and 7 clear.
inline constexpr uint8_t kRealTimeStatusFixedMask = 0x93;
inline constexpr uint8_t kRealTimeStatusFixedBits = 0x12;

// A double-byte font image: a header of kFontImageHeaderSize bytes that begins with these
// (its block count N follows, low byte first), then N blocks of kFontImageBlockSize bytes for
// the printer's memory.
inline constexpr uint8_t kFontImageMagic[] = {0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06};
inline constexpr size_t kFontImageHeaderSize = 15;
inline constexpr size_t kFontImageBlockSize = 256;

inline constexpr uint8_t kIdReplyC = 0x63;          // 'c', the reply to GS I 3
inline constexpr uint8_t kNameReplyHeader = 0x5F;   // '_' before a name reply
inline constexpr uint8_t kErrorReply = 0x45;        // 'E'
inline constexpr uint8_t kSwitchReplyHeader = 0x37; // before a memory switch reply

} // namespace protocol

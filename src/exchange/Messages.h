#pragma once

// The printer's users know these texts from the windows; the command line gives the same words,
// so each is written here once. Texts tied to an exchange's result live beside that result
// (IdentifyMessage, StatusMessageText, WriteFailureText).
namespace messages {

// Check Communication.
inline constexpr char kPortConfigurationError[] = "Port Configuration Set Error!";
inline constexpr char kCantOpenPort[] = "Can't open port and Printer is disconnected";
inline constexpr char kPrinterConnected[] = "Printer is connected.";
inline constexpr char kNoUsbPrinter[] = "Printer is not connected by USB.\nPlease, turn on the printer!!";

// The status window.
inline constexpr char kGetStatusSuccess[] = "Success to get status of printer.";
inline constexpr char kSetStatusSuccess[] = "Success to set status of printer";

// The font download.
inline constexpr char kFontFinalChunkError[] = "Font Download Error at less than 4096";
inline constexpr char kFontDownloadSuccess[] = "Success to Download Font!, And Reboot Printer";
inline constexpr char kFontDownloadFailed[] = "Fail to download Font!";
// A printer stopped half-way through a font image takes whatever comes next as font data.
inline constexpr char kSwitchOffAndOn[] = "Switch the printer off and on before using it again.";
inline constexpr char kFontUnanswered[] = "The font image was sent, but the printer stopped answering; it may hold "
                                          "part of the new font; switch it off and on before using it again.";

} // namespace messages

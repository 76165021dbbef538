// The printers a round is given: network addresses and port names, as talo-cli and the printers
// window take them. Nothing here reaches a printer.
#include "fleet/PrinterTargets.h"
#include "fleet/ShownText.h"

#include <gtest/gtest.h>

namespace {

TEST(PrinterTargetTest, AddressesAndPortNames)
{
    const struct {
        const char* text;
        const char* label; // nullptr: refused
        const char* host;
        int port;
    } networks[] = {
        {"10.0.0.5", "10.0.0.5:9100", "10.0.0.5", 9100},
        {" 10.0.0.5:9101 ", "10.0.0.5:9101", "10.0.0.5", 9101},
        {"printer.shop:515", "printer.shop:515", "printer.shop", 515},
        {"[::1]:9102", "[::1]:9102", "::1", 9102},
        {"fe80::1", "[fe80::1]:9100", "fe80::1", 9100},
        {"10.0.0.5:0", nullptr, "", 0},
        {"10.0.0.5:65536", nullptr, "", 0},
        {"10.0.0.5:x", nullptr, "", 0},
        {":9100", nullptr, "", 0},
        {"[::1", nullptr, "", 0},
        // Numeric addresses that are none: refused before any connection is tried.
        {"1.2.3", nullptr, "", 0},
        {"999.1.1.1", nullptr, "", 0},
        {"127.000.000.001", nullptr, "", 0},
        {"127.0.0.1:19800:1", nullptr, "", 0},
        // No host name holds a control character; the message shows it escaped, so that it
        // can neither recolour a terminal nor start a line of its own.
        {"till\x1b[31m.shop", nullptr, "", 0},
        {"till\x07:9100", nullptr, "", 0},
        {"[::1\x1b]:9100", nullptr, "", 0},
    };
    for (const auto& c : networks) {
        PrinterTarget target;
        QString error;
        const bool ok = targets::NetworkTarget(QString::fromLatin1(c.text), target, error);
        ASSERT_EQ(ok, c.label != nullptr) << c.text;
        if (!ok) {
            EXPECT_TRUE(
                error.startsWith(QStringLiteral("bad address \"%1\"").arg(EscapeControls(QString::fromLatin1(c.text)))))
                << error.toStdString();
            EXPECT_EQ(EscapeControls(error), error) << "a control character in " << c.text;
            continue;
        }
        EXPECT_EQ(target.label, c.label);
        EXPECT_EQ(target.settings.portName, c.host);
        EXPECT_EQ(target.settings.tcpPort, c.port);
    }

    const struct {
        const char* text;
        const char* portName; // nullptr: refused
    } ports[] = {
        {"COM1", "COM1"},         {"com9", "COM9"},        {"COM10", "\\\\.\\COM10"}, {"\\\\.\\COM14", "\\\\.\\COM14"},
        {"LPT3", "LPT3"},         {"COM15", nullptr},      {"COM0", nullptr},         {"LPT4", nullptr},
        {"\\\\.\\LPT1", nullptr}, {"/dev/ttyS0", nullptr},
    };
    SerialChoice serial;
    serial.baudRate = 38400;
    for (const auto& c : ports) {
        PrinterTarget target;
        QString error;
        const bool ok = targets::PortTarget(QString::fromLatin1(c.text), serial, target, error);
        ASSERT_EQ(ok, c.portName != nullptr) << c.text;
        if (ok) {
            EXPECT_EQ(target.settings.portName, c.portName) << c.text;
        }
    }
}

} // namespace

// The simulator's events file: one JSON object a line, text in the code page the printer prints it in.
#include "sim/tool/EventLog.h"

#include "sim/PrinterSim.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A printer with its events written to lines, as talo-printer-sim --events writes them.
struct Recorded {
    explicit Recorded(const sim::PrinterState& state = {})
        : log(state, [this](const std::string& line) { lines.push_back(line); })
    {
        printer.state = state;
        printer.events = &log;
    }
    void Feed(const Bytes& bytes) { printer.Receive(bytes.data(), bytes.size()); }
    // Each line must be one JSON object; gives them.
    std::vector<QJsonObject> Objects() const
    {
        std::vector<QJsonObject> objects;
        for (const std::string& line : lines) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_TRUE(document.isObject()) << line << ": " << error.errorString().toStdString();
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            objects.push_back(document.object());
        }
        return objects;
    }
    std::vector<QString> Texts() const
    {
        std::vector<QString> texts;
        for (const QJsonObject& object : Objects())
            if (object.value(QStringLiteral("event")).toString() == QStringLiteral("text"))
                texts.push_back(object.value(QStringLiteral("text")).toString());
        return texts;
    }
    std::vector<std::string> lines;
    EventLog log;
    sim::PrinterSim printer;
};

TEST(EventLog, EachEventIsOneJsonLineWithItsFields)
{
    Recorded recorded;
    recorded.Feed(Str("Say \"hi\" \\ there\n"));
    recorded.Feed({0x1B, 0x70, 0x01, 0x19, 0x32, 0x1D, 0x28, 0x4C, 0x90, 0x00, 0x30, 0x70});
    recorded.Feed(Bytes(0x90 - 2, 0xAA));
    recorded.log.Picture("/tmp/paper \"1\".png", "cut", 812);
    recorded.printer.SetSensors([] {
        sim::Sensors health;
        health.coverOpen = true;
        return health;
    }());

    const auto objects = recorded.Objects();
    ASSERT_EQ(objects.size(), 7u);
    const auto field = [&](size_t i, const char* key) { return objects[i].value(QLatin1String(key)); };
    EXPECT_EQ(field(0, "text").toString(), QStringLiteral("Say \"hi\" \\ there"));
    EXPECT_EQ(field(1, "name").toString(), QStringLiteral("LF"));
    EXPECT_EQ(field(2, "name").toString(), QStringLiteral("ESC p"));
    EXPECT_EQ(field(2, "params").toString(), QStringLiteral("01 19 32"));
    EXPECT_EQ(field(3, "event").toString(), QStringLiteral("drawer"));
    EXPECT_EQ(field(3, "pin").toInt(), 5);
    EXPECT_EQ(field(3, "on_ms").toInt(), 50);
    EXPECT_EQ(field(3, "off_ms").toInt(), 100);
    // A long command shows its first bytes and says how long it is.
    EXPECT_EQ(field(4, "name").toString(), QStringLiteral("GS ( L"));
    EXPECT_TRUE(field(4, "params").toString().startsWith(QStringLiteral("90 00 30 70 aa")));
    EXPECT_TRUE(field(4, "params").toString().endsWith(QStringLiteral(" ...")));
    EXPECT_EQ(field(4, "length").toInt(), 0x90 + 2);
    EXPECT_EQ(field(5, "path").toString(), QStringLiteral("/tmp/paper \"1\".png"));
    EXPECT_EQ(field(5, "why").toString(), QStringLiteral("cut"));
    EXPECT_EQ(field(5, "height").toInt(), 812);
    EXPECT_EQ(field(6, "sensors").toString(), QStringLiteral("cover open"));
    // Every line names its event first, for a reader's eye and a grep.
    for (const std::string& line : recorded.lines)
        EXPECT_EQ(line.rfind("{\"event\":\"", 0), 0u) << line;
}

TEST(EventLog, TextIsReadInTheCodePageThePrinterPrintsIn)
{
    // The switches hold PC858 (switch number 9 on memory switch 2, pins 4 to 8 and 3).
    sim::PrinterState pc858;
    pc858.memorySwitches[2] = 0x08 | 0x40; // pins 4 and 7: bits 0 and 3 of the number
    Recorded recorded(pc858);
    const Bytes euro{0xD5};
    recorded.Feed(euro);
    recorded.Feed({0x1B, 0x74, 0x00}); // ESC t 0: PC437
    recorded.Feed(euro);
    recorded.Feed({0x1B, 0x40}); // ESC @: back to the switches' code page
    recorded.Feed(euro);
    recorded.Feed({0x1B, 0x74, 0x07}); // an ESC t argument with no table: the code page stays
    recorded.Feed(euro);
    // A Set Status to PC437 changes what ESC @ goes back to, and the restart at its end
    // goes there at once.
    recorded.Feed({0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x02, '0', '0', '0', '0', '0', '0', '0', '0'});
    recorded.Feed({0x1B, 0x74, 0x13});
    recorded.Feed(euro);
    recorded.Feed({0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 'O', 'U', 'T'});
    recorded.Feed(euro);
    recorded.Feed({0x0A});
    EXPECT_EQ(recorded.Texts(),
              (std::vector<QString>{QStringLiteral("\u20AC"), QStringLiteral("\u2552"), QStringLiteral("\u20AC"),
                                    QStringLiteral("\u20AC"), QStringLiteral("\u20AC"), QStringLiteral("\u2552")}));
}

} // namespace

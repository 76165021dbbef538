// Settings profiles: the readable file, its refusals, the way to and from status files, and the
// comparison of settings. Nothing here reaches a printer.
#include "settings/SettingsProfile.h"
#include "settings/PrinterSettings.h"
#include "settings/ProfileDrift.h"
#include "settings/ProfileJson.h"
#include "settings/SettingChanges.h"
#include "settings/StatusFile.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using namespace printersettings;

int32_t& Pin(PrinterStatus& status, int switchNumber, int pin)
{
    const size_t row = static_cast<size_t>(std::find(kSwitchNumbers.begin(), kSwitchNumbers.end(), switchNumber) -
                                           kSwitchNumbers.begin());
    return status.switches[row].pin[static_cast<size_t>(pin)];
}

profile::Profile Parsed(const char* json)
{
    profile::Profile read;
    QString error;
    EXPECT_TRUE(profile::Parse(json, read, error)) << error.toStdString() << "\n" << json;
    return read;
}

// A printer as Get Status leaves the record: every pin On or Off.
PrinterStatus PrinterWith(uint32_t seed)
{
    std::mt19937 random(seed);
    PrinterStatus status;
    status.doubleByteFont = -1;
    for (MemorySwitchRow& row : status.switches)
        for (int pin = 1; pin <= 8; ++pin)
            row.pin[static_cast<size_t>(pin)] = random() % 2 ? On : Off;
    return status;
}

std::vector<std::string> Keys(const std::vector<profile::Difference>& differences)
{
    std::vector<std::string> keys;
    for (const profile::Difference& d : differences)
        keys.push_back(d.key.toStdString());
    return keys;
}

} // namespace

TEST(SettingsProfile, StatusFilesComeBackByteForByte)
{
    // Records as the windows and status files hold them: every pin -1 to 2, any font choice.
    std::mt19937 random(7);
    std::vector<PrinterStatus> records;
    for (int i = 0; i < 400; ++i) {
        PrinterStatus record;
        for (MemorySwitchRow& row : record.switches)
            for (int pin = 1; pin <= 8; ++pin)
                row.pin[static_cast<size_t>(pin)] = static_cast<int32_t>(random() % 4) - 1;
        record.doubleByteFont = static_cast<int32_t>(random() % 8) - 1;
        records.push_back(record);
    }
    // And records whose pins are the pages' choices, which become named settings.
    for (int32_t position = 1; position < static_cast<int32_t>(kCodePages.size()); ++position) {
        PrinterStatus record;
        record.doubleByteFont = position % 7;
        SelectCodePage(record, position);
        SelectPrintSpeed(record, position % 4);
        SelectEmulation(record, position % 6);
        SelectSingleByteFont(record, position % 4);
        Pin(record, 11, 6) = On;
        records.push_back(record);
    }
    for (const PrinterStatus& record : records) {
        const profile::Profile made = profile::FromStatusRecord(record);
        profile::Profile read;
        QString error;
        ASSERT_TRUE(profile::Parse(profile::ToJson(made), read, error))
            << error.toStdString() << profile::ToJson(made).toStdString();
        EXPECT_TRUE(read == made) << profile::ToJson(made).toStdString();
        QStringList notes;
        ASSERT_EQ(statusfile::Encode(profile::ToStatusRecord(read, notes)), statusfile::Encode(record))
            << profile::ToJson(made).toStdString();
        EXPECT_TRUE(notes.isEmpty());
    }
    // The pages' choices read as words, not bits.
    PrinterStatus record;
    SelectCodePage(record, 10);
    SelectPrintSpeed(record, 2);
    const QByteArray json = profile::ToJson(profile::FromStatusRecord(record));
    EXPECT_TRUE(json.contains("\"codePage\": \"PC858 (Euro)\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"printSpeed\": \"Print speed 2\"")) << json.toStdString();
    EXPECT_FALSE(json.contains("bit")) << json.toStdString();
}

TEST(SettingsProfile, ProfilesThatCannotBeAppliedAreRefusedWithTheirReason)
{
    const struct {
        const char* json;
        const char* said;
    } cases[] = {
        {"[]", "no JSON object"},
        {"{\"version\": 1,", "not JSON"},
        {"{\"settings\": {}}", "no \"version\""},
        {"{\"version\": 2}", "version 2"},
        {"{\"version\": 1, \"colour\": \"red\"}", "\"colour\""},
        {"{\"version\": 1, \"settings\": {\"codePage\": \"PC999\"}}", "settings.codePage"},
        {"{\"version\": 1, \"settings\": {\"codePage\": 858}}", "as text"},
        {"{\"version\": 1, \"settings\": {\"speed\": \"Print speed 2\"}}", "\"speed\""},
        {"{\"version\": 1, \"settings\": {\"powerSave\": \"maybe\"}}", "powerSave"},
        {"{\"version\": 1, \"settings\": {\"powerSaveTime\": 5}}", "6 to 255"},
        {"{\"version\": 1, \"settings\": {\"powerSaveTime\": 256}}", "6 to 255"},
        {"{\"version\": 1, \"settings\": {\"powerSaveTime\": 20.5}}", "whole number"},
        {"{\"version\": 1, \"switches\": {\"7\": {\"1\": \"bit1\"}}}", "no such memory switch"},
        {"{\"version\": 1, \"switches\": {\"11\": {\"9\": \"enable\"}}}", "no such pin"},
        {"{\"version\": 1, \"switches\": {\"11\": {\"6\": \"sometimes\"}}}", "switches.11.6"},
        {"{\"version\": 1, \"switches\": {\"2\": {\"4\": \"enable\"}}}", "bit1, bit0 or keep"},
        // A profile that contradicts itself.
        {"{\"version\": 1, \"settings\": {\"codePage\": \"PC858\"}, \"switches\": {\"2\": {\"4\": \"bit1\"}}}",
         "switch 2 pin 4"},
        {"{\"version\": 1, \"settings\": {\"doubleByteFont\": \"KS5601\"}, \"switches\": {\"12\": {\"1\": \"bit0\"}}}",
         "switch 12 pin 1"},
        {"{\"version\": 1, \"settings\": {\"codePage\": \"PC858\", \"doubleByteFont\": \"KS5601\"}}",
         "code page and a double-byte font"},
        // A profile that says one thing twice: which was meant cannot be known.
        {R"({"version": 1, "settings": {"printSpeed": "Print speed 2", "printSpeed": "Print speed 1"}})",
         "\"settings.printSpeed\" is given twice"},
        {R"({"version": 1, "settings": {"emulation": "2"}, "settings": {"codePage": "PC858"}})",
         "\"settings\" is given twice"},
        {R"({"version": 7, "version": 1})", "\"version\" is given twice"},
        {R"({"version": 1, "settings": {"printSpeed": "2", "print\u0053peed": "2"}})",
         "\"settings.printSpeed\" is given twice"},
        {R"({"version": 1, "switches": {"11": {"6": "enable", "6": "disable"}}})", "\"switches.11.6\" is given twice"},
        {R"({"version": 1, "switches": {"6": {"2": "3times"}, "6": {"2": "1time"}}})", "\"switches.6\" is given twice"},
        // One spelling of a number, the one a save writes: "06" beside "6" would be the same switch.
        {R"({"version": 1, "switches": {"06": {"2": "3times"}}})", "no such memory switch: \"06\""},
        {R"({"version": 1, "switches": {"6": {"02": "3times"}}})", "no such pin: \"02\""},
        {R"({"version": 1, "switches": {"+6": {"2": "3times"}}})", "no such memory switch"},
        {R"({"version": 1, "switches": {" 6": {"2": "3times"}}})", "no such memory switch"},
        // Named settings that pins elsewhere in the profile make the printer read otherwise.
        {R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit1", "2": "bit0", "3": "bit0",
             "4": "bit0", "5": "bit0", "6": "bit0", "7": "bit0", "8": "bit0"}}})",
         "switch 12 names a double-byte font"},
        {R"({"version": 1, "settings": {"printSpeed": "Print speed 2"}, "switches": {"1": {"3": "bit1"}}})",
         "switch 1 pin 3 is on"},
    };
    for (const auto& c : cases) {
        profile::Profile read;
        read.settings.printSpeed = 3;
        QString error;
        EXPECT_FALSE(profile::Parse(c.json, read, error)) << c.json;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << c.json << " -> " << error.toStdString();
        EXPECT_EQ(read.settings.printSpeed, 3) << "a refused profile leaves nothing behind";
    }
    // Words as the pages and --pin take them, in any case.
    const profile::Profile read = Parsed(
        "{\"version\": 1, \"settings\": {\"codePage\": \"pc858\", \"singleByteFont\": \"B\", \"powerSave\": \"ON\", "
        "\"powerSaveTime\": 45}, \"switches\": {\"6\": {\"2\": \"3 times\"}, \"11\": {\"6\": \"Enable\", \"7\": "
        "null}}}");
    EXPECT_EQ(read.settings.codePage, 10);
    EXPECT_EQ(read.settings.singleByteFont, 2);
    EXPECT_EQ(read.settings.powerSave, 1);
    EXPECT_EQ(read.settings.powerSaveTime, 45);
    EXPECT_EQ(read.pins.at({6, 2}), Off);
    EXPECT_EQ(read.pins.at({11, 6}), Off); // switch 11's pins 6 to 8 say "Enable" with the bit clear
    EXPECT_EQ(read.pins.at({11, 7}), -1);
}

TEST(SettingsProfile, AWordInAReasonIsQuotedShort)
{
    const QString word(100000, u'x');
    const struct {
        const char* name;
        QString json;
    } cases[] = {
        {"an entry", QStringLiteral("{\"version\": 1, \"%1\": 1}").arg(word)},
        {"a setting", QStringLiteral("{\"version\": 1, \"settings\": {\"%1\": 1}}").arg(word)},
        {"a list entry", QStringLiteral("{\"version\": 1, \"settings\": {\"codePage\": \"%1\"}}").arg(word)},
        {"a pin word", QStringLiteral("{\"version\": 1, \"switches\": {\"11\": {\"6\": \"%1\"}}}").arg(word)},
        {"a switch", QStringLiteral("{\"version\": 1, \"switches\": {\"%1\": {}}}").arg(word)},
        {"a version", QStringLiteral("{\"version\": \"%1\"}").arg(word)},
        {"a key twice", QStringLiteral("{\"version\": 1, \"%1\": 1, \"%1\": 2}").arg(word)},
    };
    for (const auto& c : cases) {
        profile::Profile read;
        QString error;
        EXPECT_FALSE(profile::Parse(c.json.toUtf8(), read, error)) << c.name;
        EXPECT_LT(error.size(), 300) << c.name << ": " << error.left(300).toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("xxxxxxxxxxxxxxxxxxxx\u2026")))
            << c.name << ": " << error.left(300).toStdString();
    }
    // A short word is quoted whole, and a character of two UTF-16 units is never cut in half.
    EXPECT_EQ(settingchanges::Quoted(QStringLiteral("PC999")), QStringLiteral("\"PC999\""));
    const QString emoji = QString(39, u'a') + QStringLiteral("\U0001F600") + QStringLiteral("tail");
    EXPECT_EQ(settingchanges::Quoted(emoji), QStringLiteral("\"") + QString(39, u'a') + QStringLiteral("\u2026\""));
}

TEST(SettingsProfile, PinsAndNamedSettingsThatCanAgreeAreTakenAndThoseAPrinterContradictsAreNotWritten)
{
    // Keys repeated in different objects are different entries; switch 12 pins that name no
    // double-byte font leave the code page its meaning; pins the profile leaves to the printer
    // decide nothing when it is read.
    for (
        const char* json : {
            R"({"version": 1, "switches": {"6": {"2": "3times"}, "11": {"2": "disable", "6": "enable"}}})",
            R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit0", "2": "bit0", "3": "bit0",
                 "4": "bit0", "5": "bit0", "6": "bit0", "7": "bit0", "8": "bit0"}}})",
            R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit1"}}})",
            R"({"version": 1, "settings": {"printSpeed": "Print speed 2"}, "switches": {"1": {"3": "bit0"}}})",
        })
        Parsed(json);

    // Such a profile is judged on the printer: whatever its other pins make of it, it is refused
    // unless it reads back as written, and the printer's status is left as it was.
    const struct {
        const char* name;
        const char* json;
        std::map<std::pair<int, int>, int32_t> printer; // pins set on a printer that has every pin off
        const char* said;                               // empty: applied
    } cases[] = {
        {"switch 12 pin 1 makes KS5601",
         R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit1"}}})",
         {},
         "switch 12 names a double-byte font"},
        {"switch 12 pin 1 with pin 3 makes no font",
         R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit1"}}})",
         {{{12, 3}, On}},
         ""},
        {"the printer's pin 3 leaves no print speed",
         R"({"version": 1, "settings": {"printSpeed": "Print speed 2"}})",
         {{{1, 3}, On}},
         "switch 1 pin 3 is on"},
        {"the profile turns the printer's double-byte font off first",
         R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit0", "2": "bit0"}}})",
         {{{12, 1}, On}, {{2, 1}, On}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterStatus printer;
        for (MemorySwitchRow& row : printer.switches)
            for (int pin = 1; pin <= 8; ++pin)
                row.pin[static_cast<size_t>(pin)] = Off;
        for (const auto& [key, setting] : c.printer)
            Pin(printer, key.first, key.second) = setting;
        const PrinterStatus before = printer;
        PowerSaveSetting save{0, 20};
        std::optional<int32_t> font;
        const profile::Profile wanted = Parsed(c.json);
        const std::string refused = profile::ApplyToPrinter(wanted, printer, save, font);
        if (*c.said) {
            EXPECT_NE(refused.find(c.said), std::string::npos) << refused;
            EXPECT_EQ(printer, before);
        } else {
            EXPECT_EQ(refused, "");
            EXPECT_TRUE(profile::Drift(wanted, profile::FromPrinter(printer, save)).empty());
        }
    }

    // A status file's record whose switch 12 names a double-byte font keeps its code page pins as
    // pins, so the profile made of it reads again and gives the same record back.
    PrinterStatus record;
    SelectCodePage(record, 10);
    for (int pin = 1; pin <= 8; ++pin)
        Pin(record, 12, pin) = pin == 1 ? On : Off;
    const QByteArray json = profile::ToJson(profile::FromStatusRecord(record));
    EXPECT_FALSE(json.contains("codePage")) << json.toStdString();
    QStringList notes;
    EXPECT_EQ(profile::ToStatusRecord(Parsed(json.constData()), notes), record);
}

TEST(SettingsProfile, TheStatusWindowsChoicesSayTheFontToDownload)
{
    // The window's list names the font Set Status downloads; its pins cannot tell the Chinese
    // fonts apart, and a font without a switch code is in the list alone.
    const struct {
        const char* name;
        int32_t choice;
        bool pinsChangedSince;
        std::optional<int32_t> font; // in the profile
    } cases[] = {
        {"nothing chosen: the pins say", 0, false, 2},
        {"BIG5, which the pins cannot tell from GB2312", 4, false, 4},
        {"SHIFT-JIS, which has no pins", 6, false, 6},
        {"KS5601, with switch 12 changed since", 2, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterStatus record = PrinterWith(11);
        int32_t index = 0;
        SelectDoubleByteFont(record, 2, FontPinsOf(record), index); // the printer has KS5601
        if (c.choice)
            SelectDoubleByteFont(record, c.choice, FontPinsOf(record), index);
        if (c.pinsChangedSince)
            Pin(record, 12, 8) = On;
        const profile::Profile made = profile::FromChoices(record, {1, 45}, c.choice);
        EXPECT_EQ(made.settings.doubleByteFont, c.font);
        EXPECT_EQ(made.settings.powerSave, 1);
        EXPECT_EQ(made.settings.powerSaveTime, 45);
        const profile::Profile read = Parsed(profile::ToJson(made).constData());
        EXPECT_TRUE(read == made) << profile::ToJson(made).toStdString();
    }
    // A power save that is neither on nor off is not written as either.
    EXPECT_FALSE(profile::FromChoices(PrinterWith(12), {-1, 45}, 0).settings.powerSave.has_value());
}

TEST(SettingsProfile, APrintersProfileAppliedToAnotherGivesItTheSameSettings)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        PrinterStatus first = PrinterWith(seed);
        // Some printers with a double-byte font, some with the single-byte one.
        int32_t codePageIndex = 0;
        SelectDoubleByteFont(first, static_cast<int32_t>(seed % 6), FontPinsOf(first), codePageIndex);
        for (MemorySwitchRow& row : first.switches)
            for (int pin = 1; pin <= 8; ++pin)
                if (row.pin[static_cast<size_t>(pin)] == NoChange)
                    row.pin[static_cast<size_t>(pin)] = Off;
        first.doubleByteFont = -1;
        const PowerSaveSetting firstSave{1, static_cast<int32_t>(seed)};
        const profile::Profile saved = profile::FromPrinter(first, firstSave);
        profile::Profile read;
        QString error;
        ASSERT_TRUE(profile::Parse(profile::ToJson(saved), read, error)) << error.toStdString();

        PrinterStatus second = PrinterWith(seed + 1000);
        second.doubleByteFont = -1;
        PowerSaveSetting secondSave{0, 200};
        std::optional<int32_t> font;
        ASSERT_EQ(profile::ApplyToPrinter(read, second, secondSave, font), "") << profile::ToJson(saved).toStdString();
        // What the printer holds afterwards: written pins take their value, "2" keeps the bit.
        PrinterStatus after = PrinterWith(seed + 1000);
        for (size_t row = 0; row < after.switches.size(); ++row)
            for (int pin = 1; pin <= 8; ++pin)
                if (second.switches[row].pin[static_cast<size_t>(pin)] == On ||
                    second.switches[row].pin[static_cast<size_t>(pin)] == Off)
                    after.switches[row].pin[static_cast<size_t>(pin)] =
                        second.switches[row].pin[static_cast<size_t>(pin)];
        const profile::Profile got = profile::FromPrinter(after, secondSave);
        EXPECT_TRUE(profile::Drift(read, got).empty())
            << profile::ToJson(saved).toStdString() << profile::ToJson(got).toStdString();
    }
}

TEST(SettingsProfile, DriftNamesExactlyTheSettingsThatDiffer)
{
    PrinterStatus printer = PrinterWith(3);
    SelectCodePage(printer, 1); // PC437
    SelectPrintSpeed(printer, 2);
    Pin(printer, 1, 3) = Off;
    int32_t index = 0;
    SelectDoubleByteFont(printer, 1, FontPinsOf(printer), index);
    for (int pin = 1; pin <= 8; ++pin)
        Pin(printer, 12, pin) = Off;
    Pin(printer, 11, 6) = On; // "Disable"
    Pin(printer, 6, 2) = Off; // "3 times"
    const profile::Profile found = profile::FromPrinter(printer, {1, 30});

    const profile::Profile expected =
        Parsed("{\"version\": 1, \"settings\": {\"codePage\": \"PC858\", \"printSpeed\": \"Print speed 2\", "
               "\"powerSaveTime\": 60, \"doubleByteFont\": \"[Single Byte Font]\"},"
               " \"switches\": {\"6\": {\"2\": \"3times\"}, \"11\": {\"6\": \"enable\", \"7\": \"keep\"}}}");
    const std::vector<profile::Difference> drift = profile::Drift(expected, found);
    EXPECT_EQ(Keys(drift), (std::vector<std::string>{"codePage", "powerSaveTime", "switches.11.6"}));
    ASSERT_EQ(drift.size(), 3u);
    EXPECT_EQ(drift[0].expected, "PC858 (Euro)");
    EXPECT_EQ(drift[0].found, "PC437 (USA: Standard Europe)");
    EXPECT_EQ(drift[1].found, "30");
    EXPECT_EQ(drift[2].expected, "enable");
    EXPECT_EQ(drift[2].found, "disable");
    // A pin named by bits on one side and covered by a named setting on the other compares by value.
    EXPECT_TRUE(profile::Drift(Parsed("{\"version\": 1, \"switches\": {\"2\": {\"3\": \"bit0\"}}}"), found).empty());
    // Either Chinese font matches a printer set to their shared code.
    SelectDoubleByteFont(printer, 4, FontPinsOf(printer), index);
    const profile::Profile chinese = profile::FromPrinter(printer, {1, 30});
    EXPECT_TRUE(
        profile::Drift(Parsed("{\"version\": 1, \"settings\": {\"doubleByteFont\": \"GB2312\"}}"), chinese).empty());
    EXPECT_EQ(Keys(profile::Drift(Parsed("{\"version\": 1, \"settings\": {\"doubleByteFont\": \"KS5601\"}}"), chinese)),
              (std::vector<std::string>{"doubleByteFont"}));
    // And it is never written as one of them.
    EXPECT_FALSE(profile::ToJson(chinese).contains("doubleByteFont"));

    // Diff compares what both sides hold, and a pin one side names with the other's source.
    const std::vector<profile::Difference> diff =
        profile::Diff(Parsed("{\"version\": 1, \"settings\": {\"emulation\": \"2\", \"powerSave\": \"on\"}}"),
                      Parsed("{\"version\": 1, \"settings\": {\"emulation\": \"3\", \"codePage\": \"PC858\"}}"));
    EXPECT_EQ(Keys(diff), (std::vector<std::string>{"emulation"}));
    const std::vector<profile::Difference> pins = profile::Diff(
        found, Parsed("{\"version\": 1, \"switches\": {\"11\": {\"6\": \"enable\"}, \"2\": {\"3\": \"bit0\"}}}"));
    EXPECT_EQ(Keys(pins), (std::vector<std::string>{"switches.11.6"}));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].expected, "disable");
    EXPECT_EQ(pins[0].found, "enable");
}

TEST(SettingsProfile, AFontThePrinterHasIsNotDownloadedAgain)
{
    PrinterStatus printer = PrinterWith(5);
    int32_t index = 0;
    SelectDoubleByteFont(printer, 2, FontPinsOf(printer), index); // KS5601
    const PrinterStatus before = printer;
    PowerSaveSetting save{0, 20};
    std::optional<int32_t> font;
    ASSERT_EQ(profile::ApplyToPrinter(Parsed("{\"version\": 1, \"settings\": {\"doubleByteFont\": \"KS5601\"}}"),
                                      printer, save, font),
              "");
    EXPECT_FALSE(font.has_value());
    EXPECT_EQ(printer, before);
    // Another font, and either Chinese one (whose pins cannot say which is stored), is sent.
    for (const char* name : {"BIG5_Serif", "GB2312", "BIG5("}) {
        PrinterStatus other = before;
        if (std::string(name) == "BIG5(")
            SelectDoubleByteFont(other, 3, FontPinsOf(other), index);
        ASSERT_EQ(profile::ApplyToPrinter(
                      Parsed((std::string("{\"version\": 1, \"settings\": {\"doubleByteFont\": \"") +
                              (std::string(name) == "BIG5(" ? "BIG5(Traditional Chinese)" : name) + "\"}}")
                                 .c_str()),
                      other, save, font),
                  "");
        EXPECT_TRUE(font.has_value()) << name;
    }
    // A code page beside a double-byte font the printer has is refused, as the page refuses it.
    PrinterStatus refused = before;
    EXPECT_NE(profile::ApplyToPrinter(Parsed("{\"version\": 1, \"settings\": {\"codePage\": \"PC858\"}}"), refused,
                                      save, font),
              "");
    EXPECT_EQ(refused, before);
}

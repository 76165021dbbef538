// Settings profiles from the command line: saved from a printer, applied to others, compared
// with a fleet (drift), turned to and from status files, and refused before anything is written.
#include "settings/StatusFile.h"
#include "tests/cli/CliFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <fstream>

namespace {

// A printer set otherwise than a new one on every named setting and several pins.
void ShopPrinter(sim::PrinterSim& p)
{
    p.state.memorySwitches[1] = 0b00000001;  // print speed 2
    p.state.memorySwitches[2] = 0b01001000;  // PC858
    p.state.memorySwitches[3] = 0b00000010;  // emulation 3
    p.state.memorySwitches[4] = 0b00000101;  // font B, font B 9x17
    p.state.memorySwitches[6] = 0b00000001;  // buzzer on, 3 times
    p.state.memorySwitches[11] = 0b00100000; // pin 6: "Disable"
    p.state.powerSaveOn = true;
    p.state.powerSaveSeconds = 45;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CliProfileTest : public CliTest {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // What status get --json says of a printer: its switches and named settings.
    QJsonObject Status(const QString& host)
    {
        EXPECT_EQ(Run({"status", "get", "--json", "--host", host}), cli::kExitOk) << err.str();
        const QJsonObject result = ResultOf(host);
        return QJsonObject{{"switches", result["switches"]}, {"settings", result["settings"]}};
    }
};

} // namespace

TEST_F(CliProfileTest, AProfileSavedFromOnePrinterGivesAnotherTheSameStatus)
{
    const QString first = AddPrinter(ShopPrinter);
    const QString second = AddPrinter();
    const QString third = AddPrinter([](sim::PrinterSim& p) { p.state.memorySwitches[5] = 0xFF; });
    const QString file = Path("shop.talo.json");
    ASSERT_EQ(Run({"status", "save", "--host", first, file}), cli::kExitOk) << err.str();
    EXPECT_NE(out.str().find("saved to"), std::string::npos);
    const QByteArray json = FileBytes(file);
    EXPECT_TRUE(json.contains("\"codePage\": \"PC858 (Euro)\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"2\": \"3times\"")) << json.toStdString();

    EXPECT_EQ(Run({"status", "set", "--profile", file, "--host", second, "--host", third}), cli::kExitOk) << err.str();
    const QJsonObject expected = Status(first);
    EXPECT_EQ(Status(second), expected);
    EXPECT_EQ(Status(third), expected);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(State(i).userSettingMode);
        EXPECT_TRUE(State(i).fonts.empty()) << "the printer had the single-byte font already";
    }

    // The fleet now matches; a printer changed since drifts on exactly what changed.
    ASSERT_EQ(Run({"status", "set", "--host", third, "--code-page", "PC437", "--pin", "6:2=1time"}), cli::kExitOk);
    EXPECT_EQ(Run({"status", "check", "--profile", file, "--json", "--host", first, "--host", second, "--host", third}),
              cli::kExitAttention);
    EXPECT_TRUE(ResultOf(first)["matches"].toBool());
    EXPECT_TRUE(ResultOf(second)["matches"].toBool());
    const QJsonArray drift = ResultOf(third)["drift"].toArray();
    ASSERT_EQ(drift.size(), 2) << out.str();
    EXPECT_EQ(drift[0].toObject()["setting"].toString(), "codePage");
    EXPECT_EQ(drift[0].toObject()["expected"].toString(), "PC858 (Euro)");
    EXPECT_EQ(drift[0].toObject()["found"].toString(), "PC437 (USA: Standard Europe)");
    EXPECT_EQ(drift[1].toObject()["setting"].toString(), "switches.6.2");
    EXPECT_EQ(drift[1].toObject()["expected"].toString(), "3times");
    EXPECT_EQ(drift[1].toObject()["found"].toString(), "1time");
    // In words.
    EXPECT_EQ(Run({"status", "check", "--profile", file, "--host", third}), cli::kExitAttention);
    EXPECT_NE(out.str().find("2 settings differ from the profile"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  code page: profile PC858 (Euro), printer PC437 (USA: Standard Europe)"),
              std::string::npos);
    EXPECT_EQ(Run({"status", "check", "--profile", file, "--host", second}), cli::kExitOk);
    EXPECT_NE(out.str().find("matches the profile"), std::string::npos);
}

TEST_F(CliProfileTest, AStatusFileTurnedIntoAProfileAndBackIsTheSameFile)
{
    const QString host = AddPrinter(ShopPrinter);
    const QString saved = Path("shop.sts");
    ASSERT_EQ(Run({"status", "save", "--host", host, saved}), cli::kExitOk) << err.str();
    // And a file as the window keeps it after a page was edited: pins to keep, a list left
    // without a selection, a double-byte choice, and one pin changed (switch 11 pin 7).
    PrinterStatus edited;
    ASSERT_TRUE(statusfile::Read(saved.toStdString(), edited).ok);
    edited.switches[4].pin[3] = NoChange;
    edited.switches[6].pin[8] = -1;
    edited.switches[6].pin[7] = On;
    edited.doubleByteFont = 2;
    const QString window = Path("window.sts");
    ASSERT_TRUE(statusfile::Save(window.toStdString(), edited).ok);

    for (const QString& file : {saved, window}) {
        SCOPED_TRACE(file.toStdString());
        const QString profile = file + ".talo.json";
        const QString back = file + ".back.sts";
        ASSERT_EQ(Run({"profile", file, "-o", profile}), cli::kExitOk) << err.str();
        EXPECT_EQ(Run({"profile", file}), cli::kExitOk);
        EXPECT_EQ(QByteArray::fromStdString(out.str()), FileBytes(profile)) << "standard output and --output agree";
        ASSERT_EQ(Run({"profile", profile, "--to-sts", "--output", back}), cli::kExitOk) << err.str();
        EXPECT_EQ(FileBytes(back), FileBytes(file));
        EXPECT_EQ(FileBytes(back).size(), 292);
        // The two compare equal, and with the printer they came from.
        EXPECT_EQ(Run({"status", "diff", file, profile}), cli::kExitOk) << out.str();
    }
    EXPECT_EQ(Run({"status", "diff", saved, "--host", host}), cli::kExitOk) << out.str() << err.str();
    EXPECT_EQ(Run({"status", "diff", window, "--host", host, "--json"}), cli::kExitAttention) << err.str();
    const QJsonObject diff = QJsonDocument::fromJson(QByteArray::fromStdString(out.str())).object();
    EXPECT_FALSE(diff["same"].toBool());
    ASSERT_EQ(diff["differences"].toArray().size(), 1) << out.str();
    // Pins the file keeps say nothing; the changed one differs.
    EXPECT_EQ(diff["differences"][0]["setting"].toString(), "switches.11.7");
    EXPECT_EQ(diff["differences"][0]["a"].toString(), "disable");
    EXPECT_EQ(diff["differences"][0]["b"].toString(), "enable");
}

TEST_F(CliProfileTest, AProfileThatCannotBeAppliedIsRefusedBeforeAnyPrinterIsWritten)
{
    const QString host = AddPrinter(ShopPrinter);
    struct Refused {
        const char* name;
        const char* text;
        const char* said;
    };
    const Refused files[] = {
        {"word.talo.json", R"({"version": 1, "settings": {"codePage": "PC999"}})", "settings.codePage"},
        {"both.talo.json", R"({"version": 1, "settings": {"printSpeed": "2"}, "switches": {"1": {"1": "bit0"}}})",
         "switch 1 pin 1"},
        {"future.talo.json", R"({"version": 7})", "version 7"},
        {"broken.talo.json", R"({"version": 1,)", "not JSON"},
        {"twice.talo.json", R"({"version": 1, "settings": {"printSpeed": "2", "printSpeed": "3"}})",
         "\"settings.printSpeed\" is given twice"},
        {"zero.talo.json", R"({"version": 1, "switches": {"06": {"2": "3times"}}})", "no such memory switch: \"06\""},
        {"font.talo.json", R"({"version": 1, "settings": {"codePage": "PC858"}, "switches": {"12": {"1": "bit1",
             "2": "bit0", "3": "bit0", "4": "bit0", "5": "bit0", "6": "bit0", "7": "bit0", "8": "bit0"}}})",
         "switch 12 names a double-byte font"},
    };
    for (const Refused& f : files) {
        std::ofstream(Path(f.name).toStdString()) << f.text;
        EXPECT_EQ(Run({"status", "set", "--profile", Path(f.name), "--host", host}), cli::kExitFailed) << f.name;
        EXPECT_NE(err.str().find(f.said), std::string::npos) << err.str();
        EXPECT_EQ(Run({"status", "check", "--profile", Path(f.name), "--host", host}), cli::kExitFailed) << f.name;
    }
    // A word the profile does not know is quoted short, however long it is.
    std::ofstream(Path("long.talo.json").toStdString())
        << R"({"version": 1, "settings": {"codePage": ")" << std::string(1 << 19, 'x') << R"("}})";
    EXPECT_EQ(Run({"status", "set", "--profile", Path("long.talo.json"), "--host", host}), cli::kExitFailed);
    EXPECT_NE(err.str().find("settings.codePage"), std::string::npos) << err.str().substr(0, 400);
    EXPECT_LT(err.str().size(), 400u) << err.str().substr(0, 400);
    EXPECT_TRUE(servers[0]->Received().empty()) << "nothing reached the printer";
    EXPECT_EQ(Run({"status", "set", "--profile", Path("missing.talo.json"), "--host", host}), cli::kExitFailed);
    // The profile says everything: other choices beside it are a usage error.
    std::ofstream(Path("ok.talo.json").toStdString()) << R"({"version": 1, "settings": {"emulation": "2"}})";
    EXPECT_EQ(Run({"status", "set", "--profile", Path("ok.talo.json"), "--code-page", "PC437", "--host", host}),
              cli::kExitUsage);
    // A profile whose code page the printer's double-byte font forbids is refused on that printer.
    const QString korean = AddPrinter([](sim::PrinterSim& p) {
        p.state.memorySwitches[12] = 0x01;
        p.state.memorySwitches[2] = 0x01;
    });
    std::ofstream(Path("page.talo.json").toStdString()) << R"({"version": 1, "settings": {"codePage": "PC858"}})";
    EXPECT_EQ(Run({"status", "set", "--profile", Path("page.talo.json"), "--host", korean}), cli::kExitFailed);
    EXPECT_NE(err.str().find("nothing was written"), std::string::npos) << err.str();
    EXPECT_FALSE(State(1).userSettingMode);
    EXPECT_EQ(State(1).memorySwitches.at(2), 0x01);
    // A code page whose switch 12 pin the profile turns into a double-byte font on this printer
    // would be written and then fail its own check: it is refused before anything is written.
    std::ofstream(Path("pin.talo.json").toStdString())
        << R"({"version": 1, "settings": {"codePage": "PC437"}, "switches": {"12": {"1": "bit1"}}})";
    EXPECT_EQ(Run({"status", "set", "--profile", Path("pin.talo.json"), "--host", host}), cli::kExitFailed);
    EXPECT_NE(err.str().find("switch 12 names a double-byte font"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("nothing was written"), std::string::npos) << err.str();
    EXPECT_FALSE(State(0).userSettingMode);
    EXPECT_EQ(State(0).memorySwitches.at(12), 0x00);
    EXPECT_EQ(State(0).memorySwitches.at(2), 0b01001000);
    // And the command lines of the file commands.
    for (const QStringList& arguments :
         {QStringList{"profile"}, QStringList{"profile", Path("ok.talo.json")},
          QStringList{"profile", Path("ok.talo.json"), "--to-sts"}, QStringList{"profile", "a.sts", "--host", host},
          QStringList{"status", "diff", Path("ok.talo.json")}, QStringList{"status", "check", "--host", host}})
        EXPECT_EQ(Run(arguments), cli::kExitUsage) << arguments.join(' ').toStdString();
}

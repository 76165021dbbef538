// The command line's commands against one simulated printer each: what they print and what
// the printer was sent.
#include "fakes/Loopback.h"
#include "fleet/CollectingPrompter.h"
#include "settings/FontImages.h"
#include "settings/StatusFile.h"
#include "tests/cli/CliFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netdb.h>
#include <optional>
#include <thread>

namespace {

QJsonArray Pins(std::initializer_list<int> on)
{
    QJsonArray pins;
    for (int pin = 1; pin <= 8; ++pin)
        pins.append(std::find(on.begin(), on.end(), pin) != on.end());
    return pins;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST_F(CliTest, IdentifyPrintsMakerModelFirmwareAndLanguage)
{
    const QString host = AddPrinter([](sim::PrinterSim& p) {
        p.state.model = "KVT-612turboX";
        p.state.firmware = "2.31b";
        p.state.language = "KOREAN";
    });
    ASSERT_EQ(Run({"identify", "--host", host, "--json"}), cli::kExitOk) << err.str();
    const QJsonObject result = ResultOf(host);
    EXPECT_TRUE(result["ok"].toBool());
    EXPECT_EQ(result["maker"].toString(), "QUELDOR");
    EXPECT_EQ(result["model"].toString(), "KVT-612turboX");
    EXPECT_EQ(result["firmware"].toString(), "2.31b");
    EXPECT_EQ(result["language"].toString(), "KOREAN");
    EXPECT_FALSE(result.contains("error"));

    // The same facts for people.
    ASSERT_EQ(Run({"identify", "--host", host}), cli::kExitOk);
    EXPECT_EQ(out.str(),
              host.toStdString() + ": QUELDOR KVT-612turboX\n  firmware version  2.31b\n  language          KOREAN\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, StatusGetShowsEveryPinAndTheNamedChoices)
{
    const QString host = AddPrinter([](sim::PrinterSim& p) {
        p.state.memorySwitches[1] = 0x02;        // pin 2: print speed 1
        p.state.memorySwitches[2] = 0x10 | 0x02; // pin 5: code page 2, pin 2 set
        p.state.memorySwitches[3] = 0x04;        // pin 3: emulation 5
        p.state.memorySwitches[4] = 0x08;        // pin 4: font C
        p.state.memorySwitches[11] = 0x80;
        p.state.memorySwitches[12] = 0x01; // KS5601
        p.state.powerSaveOn = true;
        p.state.powerSaveSeconds = 45;
    });
    ASSERT_EQ(Run({"status", "get", "--host", host, "--json"}), cli::kExitOk) << err.str();
    const QJsonObject result = ResultOf(host);
    const QJsonObject switches = result["switches"].toObject();
    EXPECT_EQ(switches["1"].toArray(), Pins({2}));
    EXPECT_EQ(switches["2"].toArray(), Pins({2, 5}));
    EXPECT_EQ(switches["5"].toArray(), Pins({}));
    EXPECT_EQ(switches["11"].toArray(), Pins({8}));
    EXPECT_EQ(switches["12"].toArray(), Pins({1}));
    EXPECT_EQ(switches.size(), 8);
    const QJsonObject settings = result["settings"].toObject();
    // A double-byte font on switch 12 leaves no code page to choose.
    EXPECT_EQ(settings["codePage"].toString(), "No Change");
    EXPECT_EQ(settings["printSpeed"].toString(), "Print speed 1");
    EXPECT_EQ(settings["emulation"].toString(), "Emulation 5");
    EXPECT_EQ(settings["singleByteFont"].toString(), "Font C (9x24)");
    EXPECT_EQ(settings["doubleByteFont"].toString(), "KS5601(Korean)");
    EXPECT_TRUE(settings["powerSave"].toBool());
    EXPECT_EQ(settings["powerSaveTime"].toInt(), 45);
    EXPECT_EQ(result["firmware"].toString(), "1.00");
}

TEST_F(CliTest, StatusSaveWritesTheWindowsImageAndSetTakesItAsLoadDoes)
{
    QTemporaryDir dir;
    const QString source = AddPrinter([](sim::PrinterSim& p) {
        p.state.memorySwitches = {{1, 0x01}, {2, 0x81}, {3, 0x07},  {4, 0x0C},
                                  {5, 0x04}, {6, 0x09}, {11, 0xE0}, {12, 0x02}};
    });
    const QString target = AddPrinter([](sim::PrinterSim& p) {
        p.state.memorySwitches = {{1, 0x00}, {2, 0x00}, {3, 0x02},  {4, 0x00},
                                  {5, 0x00}, {6, 0x40}, {11, 0x00}, {12, 0x00}};
    });
    // A name without an extension gets ".sts", so the file can be loaded again.
    const std::string path = (dir.path() + "/shop").toStdString();
    ASSERT_EQ(Run({"status", "save", QString::fromStdString(path), "--host", source, "--json"}), cli::kExitOk)
        << err.str();
    EXPECT_EQ(ResultOf(source)["file"].toString().toStdString(), path + ".sts");
    const std::vector<uint8_t> image = ReadFile(path + ".sts");
    ASSERT_EQ(image.size(), statusfile::kSize);
    PrinterStatus saved;
    statusfile::Apply(image.data(), image.size(), saved);
    EXPECT_EQ(saved.switches[1].pin, (std::array<int32_t, 9>{0, On, Off, Off, Off, Off, Off, Off, On}));
    EXPECT_EQ(saved.doubleByteFont, -1);

    // What follows the record in a longer file is left, and the output says so.
    std::ofstream(path + ".sts", std::ios::app | std::ios::binary) << "trailing";
    ASSERT_EQ(Run({"status", "set", "--from", QString::fromStdString(path + ".sts"), "--host", target}), cli::kExitOk)
        << err.str();
    EXPECT_EQ(err.str().rfind("talo-cli: " + path +
                                  ".sts: the file has 300 bytes; only its first 292, the status "
                                  "record, are used\n",
                              0),
              0u)
        << err.str();
    const sim::PrinterState after = State(1);
    // Switches 1, 2, 11 and 12 come from the file; 3 to 6 keep the target's own values.
    const std::map<int, uint8_t> expected{{1, 0x01}, {2, 0x81}, {3, 0x02},  {4, 0x00},
                                          {5, 0x00}, {6, 0x40}, {11, 0xE0}, {12, 0x02}};
    EXPECT_EQ(after.memorySwitches, expected);
    EXPECT_FALSE(after.userSettingMode);
    EXPECT_FALSE(after.powerSaveOn); // as the target reported it
    EXPECT_EQ(after.powerSaveSeconds, 20);
    EXPECT_NE(out.str().find("Success to set status of printer"), std::string::npos) << out.str();
}

// The printer closes the connection after 40 bytes, before the first switch reply: no status
// came, so nothing is saved and the command fails as for a printer that cannot be reached.
TEST_F(CliTest, APrinterLostDuringTheReadingSavesNothing)
{
    QTemporaryDir dir;
    const QString host = AddPrinter([](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 40; });
    const std::string path = (dir.path() + "/x.sts").toStdString();
    EXPECT_EQ(Run({"status", "save", QString::fromStdString(path), "--host", host, "--json"}), cli::kExitUnreachable);
    EXPECT_FALSE(ResultOf(host)["ok"].toBool());
    EXPECT_EQ(ResultOf(host)["error"].toString(), "Can't connect printer. Please restart printer.");
    EXPECT_FALSE(ResultOf(host).contains("switches")) << "no setting the printer never sent";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

// Printer texts reach a terminal with their control characters escaped: an escape sequence
// cannot retitle or clear it, a line break cannot forge a line, a stray XON is seen.
TEST_F(CliTest, PrinterTextsCannotSteerTheTerminal)
{
    const QString host = AddPrinter([](sim::PrinterSim& p) {
        p.state.firmware = "1.0\x1b]0;pwned\x07\x1b[2J";
        p.state.language = "EN\nFAKE: all printers ok";
    });
    ASSERT_EQ(Run({"identify", "--host", host}), cli::kExitOk) << err.str();
    const std::string text = out.str();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find("\nFAKE"), std::string::npos) << text;
    EXPECT_NE(text.find("1.0\\x1b]0;pwned\\x07\\x1b[2J"), std::string::npos) << text;
    EXPECT_NE(text.find("EN\\x0aFAKE: all printers ok"), std::string::npos) << text;
    // JSON keeps the texts as they are; its own escaping makes them safe.
    ASSERT_EQ(Run({"identify", "--host", host, "--json"}), cli::kExitOk);
    EXPECT_EQ(ResultOf(host)["language"].toString(), "EN\nFAKE: all printers ok");

    const QString foreign = AddPrinter([](sim::PrinterSim& p) { p.state.maker = "\x11QUELDOR"; });
    EXPECT_EQ(Run({"identify", "--host", foreign}), cli::kExitWrongAnswer);
    EXPECT_NE(err.str().find("gives its maker as \"\\x11QUELDOR\""), std::string::npos) << err.str();
}

TEST_F(CliTest, StatusSetAppliesNamedChoicesByThePagesRules)
{
    const QString host = AddPrinter([](sim::PrinterSim& p) {
        p.state.memorySwitches[2] = 0x02; // pin 2 is not a code page pin and stays
        p.state.memorySwitches[5] = 0x01;
        p.state.memorySwitches[11] = 0x60;
    });
    ASSERT_EQ(Run({"status",
                   "set",
                   "--host",
                   host,
                   "--code-page",
                   "PC866 (Cyrillic #2)",
                   "--print-speed",
                   "2",
                   "--emulation",
                   "4",
                   "--single-byte-font",
                   "B",
                   "--power-save",
                   "on",
                   "--power-save-time",
                   "6",
                   "--pin",
                   "5:1=disable",
                   "--pin",
                   "5:3=Enable",
                   "--pin",
                   "11:7=keep",
                   "--pin",
                   "11:6=enable",
                   "--json"}),
              cli::kExitOk)
        << err.str();
    const sim::PrinterState after = State(0);
    EXPECT_EQ(after.memorySwitches.at(1), 0x01);        // print speed 2: pin 1
    EXPECT_EQ(after.memorySwitches.at(2), 0x02 | 0x38); // code page 7: pins 4, 5, 6
    EXPECT_EQ(after.memorySwitches.at(3), 0x03);        // emulation 4: pins 1, 2
    EXPECT_EQ(after.memorySwitches.at(4), 0x04);        // font B: pin 3
    EXPECT_EQ(after.memorySwitches.at(5), 0x04);
    EXPECT_EQ(after.memorySwitches.at(11), 0x40); // "Enable" of pin 6 clears its bit; pin 7 kept
    EXPECT_TRUE(after.powerSaveOn);
    EXPECT_EQ(after.powerSaveSeconds, 6);
    const QJsonObject settings = ResultOf(host)["settings"].toObject();
    EXPECT_EQ(settings["codePage"].toString(), "PC866 (Cyrillic #2)");
    EXPECT_EQ(ResultOf(host)["message"].toString(), "Success to set status of printer");
    // Each pin both ways: the bit, and the word of the page that --pin takes back.
    EXPECT_EQ(ResultOf(host)["switches"].toObject()["11"].toArray()[5].toBool(), false);
    EXPECT_EQ(ResultOf(host)["pinWords"].toObject()["11"].toArray()[5].toString(), "enable");
    EXPECT_EQ(ResultOf(host)["pinWords"].toObject()["5"].toArray()[2].toString(), "enable");
    EXPECT_FALSE(ResultOf(host)["pinWords"].toObject().contains("12")) << "switch 12 is the font code";
}

TEST_F(CliTest, StatusSetRefusesACodePageUnderADoubleByteFontAndWritesNothing)
{
    const QString host = AddPrinter([](sim::PrinterSim& p) { p.state.memorySwitches[12] = 0x02; });
    EXPECT_EQ(Run({"status", "set", "--host", host, "--code-page", "0", "--json"}), cli::kExitFailed);
    EXPECT_NE(ResultOf(host)["error"].toString().indexOf("double-byte font"), -1);
    EXPECT_EQ(State(0).memorySwitches.at(2), 0x00);
    EXPECT_EQ(servers[0]->Connections(), 1);
    const std::vector<uint8_t> received = servers[0]->Received();
    const uint8_t begin[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    EXPECT_EQ(std::search(received.begin(), received.end(), std::begin(begin), std::end(begin)), received.end());
}

// A code page chosen with a double-byte font: the refusal names the choice, not the printer.
TEST_F(CliTest, ACodePageWithADoubleByteFontIsRefusedForWhatWasAsked)
{
    QTemporaryDir fonts;
    const fontimages::ImageInfo& info = *fontimages::ForResourceId(144);
    const std::vector<uint8_t> image = fontimages::MakeTestImage(info);
    std::ofstream((fonts.path() + "/" + QString::fromStdString(fontimages::FileName(info))).toStdString(),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    setenv("TALO_FONT_DIR", fonts.path().toLocal8Bit().constData(), 1);
    const QString host = AddPrinter();
    EXPECT_EQ(Run({"status", "set", "--host", host, "--code-page", "5", "--double-byte-font", "KS5601", "--json"}),
              cli::kExitFailed);
    unsetenv("TALO_FONT_DIR");
    EXPECT_NE(ResultOf(host)["error"].toString().indexOf("together with a double-byte font"), -1)
        << ResultOf(host)["error"].toString().toStdString();
}

TEST_F(CliTest, DoubleByteFontSetsTheSwitchesThenDownloadsItsImage)
{
    QTemporaryDir fonts;
    const fontimages::ImageInfo& info = *fontimages::ForResourceId(144);
    const std::vector<uint8_t> image = fontimages::MakeTestImage(info);
    {
        std::ofstream file((fonts.path() + "/" + QString::fromStdString(fontimages::FileName(info))).toStdString(),
                           std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    setenv("TALO_FONT_DIR", fonts.path().toLocal8Bit().constData(), 1);
    const QString host = AddPrinter();
    errIsTerminal = true;
    const int status = Run({"status", "set", "--host", host, "--double-byte-font", "KS5601", "--json"});
    const std::string bar = err.str();
    // Quiet when standard error is no terminal.
    errIsTerminal = false;
    EXPECT_EQ(Run({"status", "set", "--host", host, "--double-byte-font", "KS5601"}), cli::kExitOk);
    EXPECT_EQ(err.str(), "");
    unsetenv("TALO_FONT_DIR");
    ASSERT_EQ(status, cli::kExitOk) << err.str();
    // The bar grows on one line of the terminal and is gone again before the result.
    EXPECT_EQ(bar.rfind("\rfont download [", 0), 0u) << bar;
    EXPECT_NE(bar.find("] 50%"), std::string::npos) << bar;
    EXPECT_NE(bar.find("[" + std::string(30, '#') + "] 100%"), std::string::npos) << bar;
    EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K");
    EXPECT_EQ(bar.find('\n'), std::string::npos);
    const sim::PrinterState after = State(0);
    EXPECT_EQ(after.memorySwitches.at(12), 0x01);
    EXPECT_EQ(after.memorySwitches.at(2) & 0x01, 0x01); // double-byte destination
    ASSERT_EQ(after.fonts.size(), 2u);
    EXPECT_TRUE(after.fonts[0].headerKnown);
    EXPECT_EQ(after.fonts[0].blocks, std::vector<uint8_t>(image.begin() + 15, image.end()));
    EXPECT_NE(out.str().find("Success to Download Font!, And Reboot Printer"), std::string::npos) << out.str();
}

TEST_F(CliTest, AMissingFontImageStopsBeforeAnyPrinterIsReached)
{
    QTemporaryDir empty;
    setenv("TALO_FONT_DIR", empty.path().toLocal8Bit().constData(), 1);
    const QString host = AddPrinter();
    const int status = Run({"status", "set", "--host", host, "--double-byte-font", "SHIFT-JIS"});
    unsetenv("TALO_FONT_DIR");
    EXPECT_EQ(status, cli::kExitFailed);
    EXPECT_NE(err.str().find("161.bin"), std::string::npos) << err.str();
    EXPECT_EQ(servers[0]->Connections(), 0);
}

TEST_F(CliTest, SendWritesTheFileOrTheHexTextAsTheEditorDoes)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/cut.bin").toStdString();
    const std::vector<uint8_t> bytes{0x1B, 0x40, 'H', 'i', 0x0A, 0x1D, 0x56, 0x42, 0x00};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 9);
    const QString host = AddPrinter();

    ASSERT_EQ(Run({"send", QString::fromStdString(path), "--host", host, "--json"}), cli::kExitOk) << err.str();
    EXPECT_EQ(ResultOf(host)["bytesSent"].toInt(), 9);
    ASSERT_EQ(Run({"send", "--hex", "41 42\n0a", "--host", host}), cli::kExitOk) << err.str();
    EXPECT_EQ(out.str(), host.toStdString() + ": QUELDOR KVT-610RX: 3 bytes sent\n");

    // After the identification's own commands, the bytes as given, in order, and the
    // connection of each run ends with them. The simulator takes the last bytes on its own
    // thread, a moment after talo-cli has sent them and returned.
    const std::vector<uint8_t> hexBytes{'A', 'B', 0x0A};
    const auto arrived = [&] {
        const std::vector<uint8_t> got = servers[0]->Received();
        return got.size() >= 3 && std::equal(hexBytes.begin(), hexBytes.end(), got.end() - 3);
    };
    for (int i = 0; i < 500 && !arrived(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<uint8_t> received = servers[0]->Received();
    const auto file = std::search(received.begin(), received.end(), bytes.begin(), bytes.end());
    ASSERT_NE(file, received.end());
    const std::vector<uint8_t> hex{'A', 'B', 0x0A};
    EXPECT_EQ(std::vector<uint8_t>(received.end() - 3, received.end()), hex);
    EXPECT_NE(std::search(file + 9, received.end(), hex.begin(), hex.end()), received.end());
}

// A file longer than one piece goes out piece by piece, and a terminal sees it go.
TEST_F(CliTest, ALongSendShowsItsProgressOnATerminal)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/long.bin").toStdString();
    const std::vector<uint8_t> bytes(10000, 'x');
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 10000);
    const QString host = AddPrinter();
    errIsTerminal = true;
    ASSERT_EQ(Run({"send", QString::fromStdString(path), "--host", host}), cli::kExitOk) << err.str();
    const std::string bar = err.str();
    EXPECT_EQ(bar.rfind("\rsending [", 0), 0u) << bar;
    EXPECT_NE(bar.find("40%"), std::string::npos) << bar; // after the first of three pieces
    EXPECT_NE(bar.find("100%"), std::string::npos) << bar;
    EXPECT_EQ(out.str(), host.toStdString() + ": QUELDOR KVT-610RX: 10000 bytes sent\n");
}

TEST_F(CliTest, SerialPrinterIsReachedWithTheGivenSettings)
{
    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("\\\\.\\COM10");
    printer.state.firmware = "3.0";
    makeBackEnds = [&tp](Notifier& prompter) -> std::unique_ptr<BackEnds> {
        return std::make_unique<TestBackEnds>(tp, prompter);
    };
    ASSERT_EQ(Run({"identify", "--port", "com10", "--baud", "19200", "--parity", "even", "--data-bits", "7", "--json"}),
              cli::kExitOk)
        << err.str();
    EXPECT_EQ(ResultOf("COM10")["firmware"].toString(), "3.0");
    EXPECT_EQ(tp.serial.lastDcb.BaudRate, 19200u);
    EXPECT_EQ(tp.serial.lastDcb.ByteSize, 7);
    EXPECT_EQ(tp.serial.lastDcb.Parity, 2);
    EXPECT_EQ(tp.serial.openDevices, 0); // closed again
}

TEST_F(CliTest, AnOpenFailureCarriesTheLinksOwnWords)
{
    TestPlatform tp;
    tp.serial.Faults("COM2").busy = true;
    makeBackEnds = [&tp](Notifier& prompter) -> std::unique_ptr<BackEnds> {
        return std::make_unique<TestBackEnds>(tp, prompter);
    };
    EXPECT_EQ(Run({"status", "get", "--port", "COM2"}), cli::kExitUnreachable);
    EXPECT_NE(err.str().find("COM2: Can't open port and Printer is disconnected"), std::string::npos) << err.str();
    // The system's reason follows the window's message.
    EXPECT_GT(err.str().find('\n'), err.str().find("disconnected")) << err.str();
}

TEST_F(CliTest, ANetworkOpenFailureNamesTheAddressAndItsCause)
{
    const uint16_t closed = UnusedLoopbackPort();
    const struct {
        std::optional<ConnectFailure> failure; // none: a real connection to a closed loopback port
        QString host;
        std::string cause;
    } cases[] = {
        {std::nullopt, QStringLiteral("127.0.0.1:%1").arg(closed),
         "127.0.0.1:" + std::to_string(closed) + ": connection refused (nothing listens on that port)"},
        {ConnectFailure{ConnectFailure::Step::Lookup, EAI_NONAME}, QStringLiteral("nonexistent.invalid"),
         "nonexistent.invalid:9100: the name does not resolve"},
        {ConnectFailure{ConnectFailure::Step::LookupTimedOut, 0}, QStringLiteral("printer.shop:9101"),
         "printer.shop:9101: the name look-up timed out after 20 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        TestPlatform tp;
        tp.net.failConnect = c.failure;
        makeBackEnds = [&tp](Notifier& prompter) -> std::unique_ptr<BackEnds> {
            return std::make_unique<TestBackEnds>(tp, prompter);
        };
        EXPECT_EQ(Run({"identify", "--host", c.host}), cli::kExitUnreachable);
        // The window's two messages, then the cause on a line of its own.
        EXPECT_NE(err.str().find("Can't open port and Printer is disconnected\n  " + c.cause + "\n"), std::string::npos)
            << err.str();
    }
}

} // namespace

namespace {

// Where "IN" begins in what a printer received over a whole status set.
int OffsetOfIn(const std::vector<uint8_t>& received)
{
    const uint8_t in[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    const auto at = std::search(received.begin(), received.end(), std::begin(in), std::end(in));
    EXPECT_NE(at, received.end());
    return static_cast<int>(at - received.begin());
}

} // namespace

// A printer that hangs, or whose connection goes, part-way through a status set is a printer
// that did not answer (exit 3), never one that was written, and the error says what is known.
TEST_F(CliTest, StatusSetToAPrinterThatStopsPartWayFailsInItsOwnWords)
{
    const QStringList set = {"status", "set", "--power-save", "on", "--power-save-time", "45", "--json", "--host"};
    // The same command against a printer that answers throughout shows where "IN" falls.
    const QString reference = AddPrinter();
    ASSERT_EQ(Run(set + QStringList{reference}), cli::kExitOk) << err.str();
    const int in = OffsetOfIn(servers[0]->Received());
    const int switches = in + 8, powerSave = switches + 8 * 15 + 9;

    const struct {
        const char* name;
        std::function<void(sim::PrinterSim&)> arrange;
        const char* words;
    } cases[] = {
        {"frozen at switch 1", [&](sim::PrinterSim& p) { p.faults.freezeAfterReceivedBytes = switches; },
         "the printer stopped answering; it may hold part of the new settings; switch it off and on"},
        {"frozen at IN", [&](sim::PrinterSim& p) { p.faults.freezeAfterReceivedBytes = in; },
         "did not acknowledge the start of the user setting mode: none of the settings were written"},
        {"connection lost in the power save",
         [&](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = powerSave + 4; },
         "may have taken none, some or all of the settings"},
        {"connection lost before IN", [&](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = in + 2; },
         "lost before it acknowledged the start of the user setting mode: none of the settings were written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString host = AddPrinter(c.arrange);
        EXPECT_EQ(Run(set + QStringList{host}), cli::kExitUnreachable) << out.str();
        const QJsonObject result = ResultOf(host);
        EXPECT_FALSE(result["ok"].toBool());
        EXPECT_TRUE(result["error"].toString().contains(QString::fromLatin1(c.words))) << out.str();
        EXPECT_FALSE(out.str().find("Success") != std::string::npos) << out.str();
    }
    EXPECT_FALSE(State(3).powerSaveOn) << "the printer kept its power save off";
}

// A printer that goes silent in the middle of its status gives no status: nothing is shown,
// saved or compared of the switches it never sent.
TEST_F(CliTest, APrinterSilentInTheMiddleOfItsStatusDidNotAnswer)
{
    QTemporaryDir dir;
    const QString profile = dir.path() + "/p.json";
    const QString host = AddPrinter([](sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 60; });
    EXPECT_EQ(Run({"status", "get", "--host", host, "--json"}), cli::kExitUnreachable) << out.str();
    EXPECT_FALSE(ResultOf(host)["ok"].toBool());
    EXPECT_FALSE(ResultOf(host).contains("switches")) << out.str();
    EXPECT_EQ(ResultOf(host)["error"].toString(), "Can't connect printer. Please restart printer.");

    const QString frozen = AddPrinter([](sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 60; });
    EXPECT_EQ(Run({"status", "save", profile, "--host", frozen, "--json"}), cli::kExitUnreachable) << out.str();
    EXPECT_FALSE(QFile::exists(profile));
}

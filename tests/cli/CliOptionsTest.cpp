// The command line's words: usage errors, help, and the names of choices. Nothing here reaches
// a printer.
#include "cli/Command.h"
#include "exchange/PrinterHealth.h"
#include "fleet/PrinterTargets.h"
#include "link/ConnectionChoices.h"
#include "protocol/CommandBytes.h"
#include "protocol/Models.h"
#include "settings/SettingChanges.h"
#include "tests/cli/CliFixture.h"

#include <QRegularExpression>

#include <QTemporaryDir>

#include <fstream>
#include <sys/stat.h>

namespace {

// One refused command line: the words handed to Run, the exit status it must give, and a piece of
// what standard error must say.
struct UsageCase {
    QStringList arguments;
    int status;
    // Matched with find, so any fragment of the message will do, not the whole text.
    const char* said; // a part of the error text
};

// Each case must fail with its own status and reason, with standard error beginning "talo-cli: "
// and nothing on standard output. Usage errors give kExitUsage; a file that is missing, of the
// wrong size or kind, or empty gives kExitFailed.
TEST_F(CliTest, WrongCommandLinesAreRefusedWithTheirReasonAndStatus)
{
    QTemporaryDir dir;
    // Only one byte long, and named in capitals; its case expects "Wrong format files loaded.".
    const QString upper = dir.path() + "/SHOP.STS";
    std::ofstream(upper.toStdString()) << "x";
    const QString shortFile = dir.path() + "/short.sts";
    // 291 zero bytes, one fewer than the 292 of a status file, so the message can give both
    // counts.
    std::ofstream(shortFile.toStdString()) << std::string(291, '\0');
    const QString empty = dir.path() + "/empty.bin";
    // Opening and flushing an ofstream creates the file with no bytes, for the "the file is empty"
    // case of send.
    std::ofstream(empty.toStdString()).flush();
    const QString fifo = dir.path() + "/hosts.fifo";
    // A named pipe needs POSIX mkfifo; if it cannot be made, ASSERT ends the test before any case
    // runs. The pipe is never written, so reading it would wait forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Every printer address is loopback: none of these gets as far as connecting.
    const QString host = QStringLiteral("127.0.0.1:9");
    // Built after the files above, because several cases take their paths from dir.
    const UsageCase cases[] = {
        {{}, cli::kExitUsage, "no command given"},
        {{"print", "--host", host}, cli::kExitUsage, "unknown command \"print\""},
        {{"status", "--host", host}, cli::kExitUsage, "status wants get, save, set, check or diff"},
        {{"identify"}, cli::kExitUsage, "no printer given"},
        {{"identify", "--host", host, "--from", "a.sts"}, cli::kExitUsage, "Unknown option 'from'"},
        {{"identify", "--host", host, "extra"}, cli::kExitUsage, "identify takes no arguments"},
        {{"identify", "--host"}, cli::kExitUsage, "Missing value after '--host'"},
        {{"identify", "--host", "127.0.0.1:0"}, cli::kExitUsage, "the port must be a number from 1 to 65535"},
        {{"identify", "--host", "1.2.3"}, cli::kExitUsage, "bad address \"1.2.3\": not an address"},
        {{"identify", "--host", "127.0.0.1:19800:1"}, cli::kExitUsage, "not an address"},
        {{"identify", "--host", host, "--jobs", "0"}, cli::kExitUsage, "--jobs must be a number from 1 to 4096"},
        {{"identify", "--host", host, "--baud", "9600"}, cli::kExitUsage, "go with --port COMn"},
        {{"identify", "--port", "COM1", "--baud", "12345"}, cli::kExitUsage, "--baud must be one of"},
        {{"identify", "--port", "LPT4"}, cli::kExitUsage, "unknown port \"LPT4\""},
        {{"status", "save", "--host", host}, cli::kExitUsage, "status save takes one file name"},
        {{"status", "save", "a.sts", "--host", host, "--host", "127.0.0.1:10"}, cli::kExitUsage, "name one printer"},
        {{"status", "set", "--host", host}, cli::kExitUsage, "nothing to set"},
        {{"status", "set", "--host", host, "--power-save-time", "5"},
         cli::kExitUsage,
         "Enterance time should be from 6 to 255."},
        {{"status", "set", "--host", host, "--power-save-time", "256"},
         cli::kExitUsage,
         "Enterance time should be from 6 to 255."},
        {{"status", "set", "--host", host, "--power-save", "maybe"}, cli::kExitUsage, "on or off"},
        {{"status", "set", "--host", host, "--code-page", "PC852"}, cli::kExitUsage, "could be any of"},
        {{"status", "set", "--host", host, "--code-page", "PC999"}, cli::kExitUsage, "no such choice"},
        {{"status", "set", "--host", host, "--pin", "1:1=on"}, cli::kExitUsage, "choose it by name"},
        {{"status", "set", "--host", host, "--pin", "12:1=on"}, cli::kExitUsage, "switch 12 cannot be set pin by pin"},
        {{"status", "set", "--host", host, "--pin", "2:9=on"}, cli::kExitUsage, "pins are numbered 1 to 8"},
        // "on" would read as "enable" but set the bit that switch 11 calls "Disable".
        {{"status", "set", "--host", host, "--pin", "11:6=on"}, cli::kExitUsage, "takes disable, enable"},
        {{"status", "set", "--host", host, "--from", upper}, cli::kExitFailed, "Wrong format files loaded."},
        {{"status", "set", "--host", host, "--from", dir.path() + "/none.sts"}, cli::kExitFailed, "none.sts"},
        {{"status", "set", "--host", host, "--from", shortFile},
         cli::kExitFailed,
         "short.sts: it is not a status file: it has 291 bytes, and a status file has 292"},
        {{"send", "--host", host}, cli::kExitUsage, "send takes one command file or --hex TEXT"},
        {{"send", empty, "--host", host}, cli::kExitFailed, "the file is empty"},
        {{"status", "save", "", "--host", host}, cli::kExitUsage, "no file name was given"},
        {{"send", "--host", host, "--hex", "0x1b 0x40"}, cli::kExitUsage, "not hexadecimal"},
        {{"send", "--host", host, "--hex", " \n "}, cli::kExitUsage, "nothing to send"},
        {{"send", dir.path() + "/none.bin", "--host", host}, cli::kExitFailed, "none.bin"},
        {{"identify", "--hosts", dir.path() + "/none.txt"}, cli::kExitFailed, "cannot read the hosts file"},
        // Read whole before any printer is reached: nothing that blocks, never ends or is no list.
        {{"identify", "--hosts", fifo}, cli::kExitFailed, "hosts.fifo: it is a pipe, not an ordinary file"},
        {{"identify", "--hosts", "/dev/null"}, cli::kExitFailed, "/dev/null: it is a device, not an ordinary file"},
        {{"identify", "--hosts", "/dev/zero"}, cli::kExitFailed, "/dev/zero: it is a device, not an ordinary file"},
        {{"identify", "--hosts", dir.path()}, cli::kExitFailed, "it is a directory, not an ordinary file"},
    };
    // The joined arguments go into the trace, so a failure names the command line that broke.
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(Run(c.arguments), c.status);
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        // rfind from position 0 returns 0 only when the text starts with the prefix, so this is a
        // starts-with test.
        EXPECT_EQ(err.str().rfind("talo-cli: ", 0), 0u) << err.str();
        // A refused command line writes nothing to standard output, not even part of a result.
        EXPECT_EQ(out.str(), "");
    }
}

// A bare --usb that opens nothing fails as unreachable. A named entry is reported under that entry
// string itself, which is why ResultOf is given the whole entry.
TEST_F(CliTest, UsbWithoutAnAttachedPrinterSaysSo)
{
    EXPECT_EQ(Run({"identify", "--usb"}), cli::kExitUnreachable);
    EXPECT_NE(err.str().find("Printer is not connected by USB.\nPlease, turn on the printer!!"), std::string::npos);
    // An entry is taken as given; a printer no longer there fails to open and says why.
    EXPECT_EQ(Run({"identify", "--usb", "610RX:usb:1-4:vid_7e2a&pid_001f", "--json"}), cli::kExitUnreachable);
    const QString error = ResultOf("610RX:usb:1-4:vid_7e2a&pid_001f")["error"].toString();
    // The first line is the general open failure; the reason "not plugged in" follows it after the
    // line break.
    EXPECT_TRUE(error.startsWith("Can't open port and Printer is disconnected\n")) << error.toStdString();
    EXPECT_TRUE(error.contains("not plugged in")) << error.toStdString();
}

// A printer this user may not open is named on standard error, with the fix.
TEST_F(CliTest, UsbPrinterThatMayNotBeOpenedNamesTheFix)
{
    // A simulated USB printer of model k610RX. PlugPrinter reports its device path through the
    // pointer, and notPermitted makes opening that path fail for lack of permission.
    TestPlatform tp;
    std::string path;
    tp.usb.PlugPrinter(k610RX, &path);
    tp.usb.Faults(path).notPermitted = true;
    // Run now builds its back ends on tp. The lambda captures tp and path by reference, which
    // holds only because both stay alive until the end of this test.
    makeBackEnds = [&](Notifier& prompter) -> std::unique_ptr<BackEnds> {
        return std::make_unique<TestBackEnds>(tp, prompter);
    };
    EXPECT_EQ(Run({"identify", "--usb"}), cli::kExitUnreachable);
    // The message goes on from the ordinary "not connected" text to the device path and the udev
    // rule.
    EXPECT_NE(err.str().find("Printer is not connected by USB.\nPlease, turn on the printer!!\nThis user may not open "
                             "the printer at " +
                             path + ": install TALO's udev rule (README, section \"USB printers\")."),
              std::string::npos)
        << err.str();
}

// The general help must name every command, every link option and the exit statuses; help is no
// error, so standard error stays empty.
TEST_F(CliTest, HelpDescribesEveryCommandAndItsOptions)
{
    ASSERT_EQ(Run({"--help"}), cli::kExitOk);
    for (const char* word : {"identify", "status get", "status save FILE.sts", "status set", "send FILE.bin", "--host",
                             "--hosts", "--port", "--baud", "--usb", "--jobs", "--json", "Exit status"})
        EXPECT_NE(out.str().find(word), std::string::npos) << word;
    EXPECT_EQ(err.str(), "");

    // Each pair holds a command's help arguments and words its help must show; "-h" is accepted as
    // well as "--help".
    const std::pair<QStringList, std::vector<const char*>> commands[] = {
        {{"status", "set", "--help"},
         {"--from", "--code-page", "--print-speed", "--emulation", "--single-byte-font", "--double-byte-font",
          "--power-save-time", "--pin", "\"PC437 (USA: Standard Europe)\"", "\"SHIFT-JIS(Japanese)\"", "--host"}},
        {{"send", "-h"}, {"--hex", "Write Command", "--host"}},
        {{"identify", "--help"}, {"firmware", "--json"}},
        {{"health", "--help"}, {"--watch", "--require-status", "--prometheus", "-o, --output <FILE>"}},
        {{"status", "--help"}, {"status get", "status save", "status set"}},
    };
    // Each Run must start standard output afresh: the last check would fail if the earlier status
    // set help, which names --code-page, were still in it.
    for (const auto& [arguments, words] : commands) {
        ASSERT_EQ(Run(arguments), cli::kExitOk);
        for (const char* word : words)
            EXPECT_NE(out.str().find(word), std::string::npos) << arguments.join(' ').toStdString() << ": " << word;
    }
    ASSERT_EQ(Run({"identify", "--help"}), cli::kExitOk);
    EXPECT_EQ(out.str().find("--code-page"), std::string::npos);
}

// Each command of the list is known by its name and has its own help, and the general help names
// it: a command added to the list needs nothing else for that.
TEST_F(CliTest, EveryCommandOfTheListHasItsHelp)
{
    // Kept in a string of its own because every Run in the loop replaces the output.
    ASSERT_EQ(Run({"--help"}), cli::kExitOk);
    const std::string general = out.str();
    // A command's name may hold a space, as in "status get", so it is split into separate
    // arguments below.
    for (const std::unique_ptr<cli::Command>& command : cli::AllCommands()) {
        const QString name = QString::fromLatin1(command->Name());
        SCOPED_TRACE(name.toStdString());
        // The general help lists each command as a line break, two spaces, its usage, a line
        // break, six spaces and its summary.
        EXPECT_NE(general.find("\n  " + std::string(command->Usage()) + "\n      " + command->Summary() + "\n"),
                  std::string::npos);
        ASSERT_EQ(Run(name.split(' ') + QStringList{"--help"}), cli::kExitOk) << err.str();
        EXPECT_EQ(out.str().rfind("Usage: talo-cli " + name.toStdString(), 0), 0u) << out.str();
    }
}

// The help names every entry of the tables it describes, in the words the options take.
TEST_F(CliTest, HelpNamesEveryEntryOfTheTablesItDescribes)
{
    // simplified() folds every run of white space into one space, so a word the help wraps across
    // lines still matches.
    const auto shown = [this](const QStringList& arguments) {
        EXPECT_EQ(Run(arguments), cli::kExitOk);
        return QString::fromStdString(out.str()).simplified();
    };
    const QString general = shown({"--help"});
    QStringList words;
    // The five choice tables are copied into vectors of one type so that a single loop walks them
    // all; their entries are looked for in lower case.
    for (const auto& list :
         {std::vector<std::string_view>(choices::kBaudRates.begin(), choices::kBaudRates.end()),
          std::vector<std::string_view>(choices::kDataBits.begin(), choices::kDataBits.end()),
          std::vector<std::string_view>(choices::kParities.begin(), choices::kParities.end()),
          std::vector<std::string_view>(choices::kStopBits.begin(), choices::kStopBits.end()),
          std::vector<std::string_view>(choices::kFlowControls.begin(), choices::kFlowControls.end())})
        for (std::string_view entry : list)
            words.append(QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())).toLower());
    // Both the name and the prefix of each model must appear.
    for (const protocol::PrinterModel& model : protocol::kPrinterModels) {
        words.append(QString::fromLatin1(model.name));
        words.append(QString::fromLatin1(model.prefix));
    }
    // The highest serial and parallel port numbers, for instance COM followed by kSerialPortCount.
    words << QStringLiteral("COM%1").arg(kSerialPortCount) << QStringLiteral("LPT%1").arg(kParallelPortCount);
    for (const QString& word : words)
        EXPECT_TRUE(general.contains(word)) << word.toStdString();
    // Each failure kind must be followed by " (", which is where its explanation starts.
    for (const char* kind : {"unreachable", "no-answer", "lost", "not-supported", "refused", "local"})
        EXPECT_TRUE(general.contains(QStringLiteral("%1 (").arg(QString::fromLatin1(kind)))) << kind;
    // Every status from kExitOk up to kExitAttention is tried in turn. Each must follow ':' or ';'
    // and be followed by "when" or "for", as in "; 3 when".
    for (int status = cli::kExitOk; status <= cli::kExitAttention; ++status)
        EXPECT_TRUE(general.contains(QRegularExpression(QStringLiteral("[:;] %1 (when|for) ").arg(status)))) << status;

    // The health help must give the words of every condition in kHealthConditions.
    const QString health = shown({"health", "--help"});
    for (const HealthConditionInfo& info : kHealthConditions)
        EXPECT_TRUE(health.contains(QString::fromLatin1(info.words))) << info.words;
}

// Choices are accepted by entry text, case aside, or by number. A number is counted from 0, so
// "36" gives position 37 and "37" is refused. For PrintSpeed the number runs the other way: "3"
// gives 1 and "1" gives 3. "PC852" alone is refused, while "PC852 (MSAN)" gives 33.
TEST(SettingChoiceTest, ChoicesByEntryWordOrNumber)
{
    const struct {
        SettingList list;
        const char* text;
        int32_t position; // -1: refused
    } cases[] = {
        {SettingList::CodePage, "PC437 (USA: Standard Europe)", 1},
        {SettingList::CodePage, "pc437", 1},
        {SettingList::CodePage, "0", 1},
        {SettingList::CodePage, "36", 37},
        {SettingList::CodePage, "37", -1},
        {SettingList::CodePage, "PC852", -1},
        {SettingList::CodePage, "PC852 (MSAN)", 33},
        {SettingList::CodePage, "Thai", -1},
        {SettingList::PrintSpeed, "3", 1},
        {SettingList::PrintSpeed, "1", 3},
        {SettingList::PrintSpeed, "4", -1},
        {SettingList::Emulation, "5", 5},
        {SettingList::SingleByteFont, "b", 2},
        {SettingList::SingleByteFont, "Font C (9x24)", 3},
        {SettingList::DoubleByteFont, "KS5601", 2},
        {SettingList::DoubleByteFont, "BIG5", 4},
        {SettingList::DoubleByteFont, "BIG5_Serif", 5},
        {SettingList::DoubleByteFont, "shift-jis", 6},
        {SettingList::DoubleByteFont, "[Single Byte Font]", 1},
        {SettingList::DoubleByteFont, "", -1},
    };
    for (const auto& c : cases) {
        int32_t position = -1;
        QString error;
        // ParseChoice reports success by its return value and fills position or error through its
        // reference arguments.
        const bool ok = settingchanges::ParseChoice(c.list, QString::fromLatin1(c.text), position, error);
        EXPECT_EQ(ok, c.position >= 0) << c.text << ": " << error.toStdString();
        if (ok) {
            // The position is compared only on success; a refusal leaves it unchecked.
            EXPECT_EQ(position, c.position) << c.text;
        }
    }
}

// A pin change is written "switch:pin=word". The word must be one of that pin's own list, or bit1,
// bit0, keep or "No Change". Plain "on" and an empty word are refused, just as the command-line
// case for 11:6 is.
TEST(SettingChoiceTest, PinsInThePagesWordsOrAsRawBits)
{
    const struct {
        const char* text;
        int switchNumber;
        int pin;
        int32_t setting; // -1: refused
    } cases[] = {
        {"5:3=enable", 5, 3, On},
        {"5:3=Disable", 5, 3, Off},
        {"11:6=enable", 11, 6, Off}, // switch 11 pins 6 to 8 disable their function when set
        {"11:6=DISABLE", 11, 6, On},
        {"11:8=bit1", 11, 8, On},
        {"11:8=bit0", 11, 8, Off},
        {"11:7=keep", 11, 7, NoChange},
        {"11:7=No Change", 11, 7, NoChange},
        {"6:2=1time", 6, 2, On},
        {"6:2=3 times", 6, 2, Off},
        {"4:1=Font B(9x24)", 4, 1, On},
        {"4:1=fontb9x17", 4, 1, Off},
        {"6:2=enable", 6, 2, -1}, // not a word of this pin's list
        {"5:3=on", 5, 3, -1},
        {"5:3=", 5, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PinChange change;
        QString error;
        const bool ok = settingchanges::ParsePinChange(QString::fromLatin1(c.text), change, error);
        // ASSERT stops the run at the first case accepted or refused wrongly, so the field checks
        // below never read a change that was not filled in.
        ASSERT_EQ(ok, c.setting >= 0) << error.toStdString();
        if (!ok) {
            // A refusal must mention bit1, so the user learns that raw bits are always an answer.
            EXPECT_TRUE(error.contains("bit1")) << error.toStdString();
            continue;
        }
        EXPECT_EQ(change.switchNumber, c.switchNumber);
        EXPECT_EQ(change.pin, c.pin);
        // On, Off and NoChange are compared directly: "keep" and "No Change" must both give
        // NoChange.
        EXPECT_EQ(change.setting, c.setting);
    }
}

} // namespace

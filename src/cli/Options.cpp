#include "cli/Options.h"

#include "cli/RenderCommand.h"
#include "settings/SettingChanges.h"
#include "settings/FontImages.h"
#include "startup/ProgramVersion.h"

namespace cli {

namespace {

enum CommandBit : unsigned {
    kGlobal = 0,
    kIdentify = 1u << 0,
    kStatusGet = 1u << 1,
    kStatusSave = 1u << 2,
    kStatusSet = 1u << 3,
    kSend = 1u << 4,
    kHealth = 1u << 5,
    kStatusCheck = 1u << 6,
    kStatusDiff = 1u << 7,
    kProfile = 1u << 8,
    kNoCommand = 1u << 9, // only without a command (--version)
};

unsigned BitOf(CliCommand command)
{
    switch (command) {
    case CliCommand::Identify:
        return kIdentify;
    case CliCommand::StatusGet:
        return kStatusGet;
    case CliCommand::StatusSave:
        return kStatusSave;
    case CliCommand::StatusSet:
        return kStatusSet;
    case CliCommand::Send:
        return kSend;
    case CliCommand::Health:
        return kHealth;
    case CliCommand::StatusCheck:
        return kStatusCheck;
    case CliCommand::StatusDiff:
        return kStatusDiff;
    case CliCommand::Profile:
        return kProfile;
    }
    return 0;
}

struct OptionDef {
    QCommandLineOption option;
    unsigned commands; // kGlobal: every command
};

QString ListText(SettingList list)
{
    QStringList entries;
    for (const char* entry : settingchanges::Entries(list))
        entries.append(QStringLiteral("\"%1\"").arg(QString::fromLatin1(entry)));
    return entries.join(QStringLiteral(", "));
}

const std::vector<OptionDef>& OptionTable()
{
    static const std::vector<OptionDef> options{
        {QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help; after a command, the command's own.")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version of talo-cli.")),
         kNoCommand},
        {QCommandLineOption(QStringLiteral("host"),
                            QStringLiteral("A network printer: an address or host name, with :PORT when it is not "
                                           "9100 ([::1]:9100 for IPv6). May be given several times."),
                            QStringLiteral("ADDR[:PORT]")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("hosts"),
                            QStringLiteral("Network printers from a file: one address a line as for --host; blank "
                                           "lines and text after # are skipped."),
                            QStringLiteral("FILE")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("port"),
                            QStringLiteral("A serial printer on COM1 to COM14, or a parallel one on LPT1 to LPT3 "
                                           "(COMn is /dev/ttyS(n-1), LPTn /dev/lp(n-1); TALO_COM1=/dev/ttyUSB0 "
                                           "names another device)."),
                            QStringLiteral("NAME")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("baud"),
                            QStringLiteral("Serial speed: 2400, 4800, 9600, 19200, 38400, 57600 or 115200 "
                                           "(default 9600)."),
                            QStringLiteral("RATE")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("data-bits"), QStringLiteral("Serial data bits: 8 or 7 (default 8)."),
                            QStringLiteral("N")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("parity"),
                            QStringLiteral("Serial parity: none, odd, even, mark or space (default none)."),
                            QStringLiteral("P")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("stop-bits"), QStringLiteral("Serial stop bits: 1, 1.5 or 2 (default 1)."),
                            QStringLiteral("N")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("flow"),
                            QStringLiteral("Serial flow control: hardware, xon/xoff or none (default hardware)."),
                            QStringLiteral("F")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("usb"),
                            QStringLiteral("A USB printer: alone, the first supported printer attached; or the "
                                           "entry 610RX:<path> (or 610turboX:, 612turboX:) of that printer."),
                            QStringLiteral("ENTRY")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("jobs"),
                            QStringLiteral("Handle up to N printers at once (default %1; at most %2, and no more than "
                                           "the limit of open files allows).")
                                .arg(kDefaultJobs)
                                .arg(kMaxJobs),
                            QStringLiteral("N")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("json"),
                            QStringLiteral("Print one JSON object per printer, a line each, with the same facts "
                                           "and, when it failed, \"error\".")),
         kGlobal},
        {QCommandLineOption(QStringLiteral("from"),
                            QStringLiteral("Take switches 1, 2, 11 and 12 from a status file, as Load Status "
                                           "takes them; the name must end in \"sts\"."),
                            QStringLiteral("FILE.sts")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("code-page"),
                            QStringLiteral("Default code page: its entry, a word that begins it (PC437) or its "
                                           "number (0 is PC437). Not with a double-byte font."),
                            QStringLiteral("CHOICE")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("print-speed"), QStringLiteral("Print speed: 1, 2 or 3."),
                            QStringLiteral("CHOICE")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("emulation"), QStringLiteral("Emulation: 1 to 5."),
                            QStringLiteral("CHOICE")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("single-byte-font"), QStringLiteral("Single-byte font: A, B or C."),
                            QStringLiteral("CHOICE")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("double-byte-font"),
                            QStringLiteral("Double-byte font: KS5601, GB2312, BIG5, BIG5_Serif, SHIFT-JIS (its "
                                           "font image is then downloaded after the switches) or \"[Single Byte "
                                           "Font]\"."),
                            QStringLiteral("CHOICE")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("power-save"), QStringLiteral("Power save: on or off."),
                            QStringLiteral("on|off")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("power-save-time"),
                            QStringLiteral("Power save entrance time in seconds, 6 to 255."),
                            QStringLiteral("SECONDS")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("pin"),
                            QStringLiteral("One pin of switch 1 to 6 or 11 as the memory switch page sets it, "
                                           "in the page's words: enable or disable (switch 11 pins 6 to 8 too, "
                                           "where disable sets the bit), 1time or 3times, ...; keep for the "
                                           "printer's own; bit1 or bit0 for the raw bit. May be given several "
                                           "times."),
                            QStringLiteral("SWITCH:PIN=CHOICE")),
         kStatusSet},
        {QCommandLineOption(QStringLiteral("profile"),
                            QStringLiteral("A settings profile (*.talo.json): status set applies it by the pages' "
                                           "rules, status check compares every printer with it."),
                            QStringLiteral("FILE.talo.json")),
         kStatusSet | kStatusCheck},
        {QCommandLineOption(QStringLiteral("watch"),
                            QStringLiteral("Ask again every SECONDS (0.1 or more) and print only the printers whose "
                                           "state changed, until interrupted."),
                            QStringLiteral("SECONDS")),
         kHealth},
        {QCommandLineOption(QStringLiteral("rounds"), QStringLiteral("With --watch, stop after N rounds."),
                            QStringLiteral("N")),
         kHealth},
        {QCommandLineOption(QStringLiteral("require-status"),
                            QStringLiteral("A printer that does not report its status fails (exit status 3, "
                                           "\"errorKind\": \"no-answer\") instead of passing.")),
         kHealth},
        {QCommandLineOption(QStringLiteral("to-sts"),
                            QStringLiteral("Turn a profile into a status file (give --output) instead of a status file "
                                           "into a profile.")),
         kProfile},
        {QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")},
                            QStringLiteral("Write the result to FILE instead of standard output (a status file must "
                                           "go to a file)."),
                            QStringLiteral("FILE")),
         kProfile},
        {QCommandLineOption(QStringLiteral("hex"),
                            QStringLiteral("The commands as hexadecimal byte values instead of a file, as typed "
                                           "in the Command Test Editor: \"1b 40 1d 56 42 00\"."),
                            QStringLiteral("TEXT")),
         kSend},
    };
    return options;
}

void AddOptions(QCommandLineParser& parser, unsigned commands)
{
    for (const OptionDef& def : OptionTable())
        if (def.commands == kGlobal || (def.commands & commands) != 0)
            parser.addOption(def.option);
}

struct CommandInfo {
    CliCommand command;
    const char* usage;
    const char* summary;
    const char* about;
};

const CommandInfo kCommands[] = {
    {CliCommand::Identify, "identify", "the printer's maker, model, firmware version and language",
     "Runs Check Communication's exchange and prints the printer's maker, model, firmware\n"
     "version and language."},
    {CliCommand::StatusGet, "status get", "every memory switch and the named settings, as Get Status reads them",
     "Checks that the printer is ready and reads its status, as Get Status does: every memory\n"
     "switch as its eight pins (1 on, 0 off, - unknown), and the named choices of the printer\n"
     "setting page: code page, print speed, emulation, single- and double-byte font, power save\n"
     "and its entrance time."},
    {CliCommand::StatusSave, "status save FILE.sts|FILE.talo.json",
     "the same, written to a status file as Save Status does, or to a settings profile",
     "Reads the status as \"status get\" does and writes it to a status file, the same 292 bytes\n"
     "as Save Status (a name without an extension gets .sts), or, for a name ending in\n"
     ".talo.json, to a settings profile: every setting in the pages' words. One printer only."},
    {CliCommand::StatusSet, "status set [--from FILE.sts] [CHOICES] | status set --profile FILE.talo.json",
     "a status file's switches and named choices, written as Set Status does",
     "Reads the printer's status, takes switches 1, 2, 11 and 12 from the status file, applies\n"
     "the named choices and pins by the rules of the two pages, and writes everything back as Set\n"
     "Status does. A double-byte font choice then downloads its font image (progress on a terminal);\n"
     "the font images are listed below. Anything not chosen keeps the value the printer gave.\n"
     "With --profile, the profile's settings instead; its double-byte font is downloaded only to a\n"
     "printer that does not have it already."},
    {CliCommand::StatusCheck, "status check --profile FILE.talo.json",
     "the settings that differ from a profile, printer by printer",
     "Reads every printer's status as \"status get\" does and names each setting of the profile\n"
     "the printer holds otherwise, with the profile's value and the printer's. Exit status 5 when\n"
     "any printer differs."},
    {CliCommand::StatusDiff, "status diff A B",
     "the settings that differ between two of: a printer, a status file, a profile",
     "Compares two sets of settings, entry by entry in the pages' words. Each side is a status\n"
     "file (*.sts), a profile (*.talo.json) or a printer (--host, --port, --usb): two files, a\n"
     "file and a printer, or two printers. Exit status 5 when they differ."},
    {CliCommand::Health, "health",
     "whether each printer is ready or needs someone: paper, cover, cutter, errors",
     "Asks each printer its real-time status (DLE EOT 1 to 4) and prints \"ready\", or what needs\n"
     "attention: off-line, cover open, paper near its end, paper out, feed button held, cutter\n"
     "error, unrecoverable error, recoverable error. A printer that does not answer within a\n"
     "second \"does not report its status\"; that alone is no failure, unless --require-status\n"
     "is given. Exit status 5 when any printer needs attention and none failed."},
    {CliCommand::Profile, "profile FILE.sts | profile FILE.talo.json --to-sts -o FILE.sts",
     "a status file as a readable settings profile, and back",
     "Writes a status file as a settings profile (to standard output, or to --output), or with\n"
     "--to-sts a profile as a status file. A status file turned into a profile and back is the\n"
     "same file, byte for byte. No printer is reached."},
    {CliCommand::Send, "send FILE.bin | send --hex TEXT", "printer commands, written as Write Command does",
     "Writes the bytes of a command file, or of hexadecimal text, to the printer as the Command\n"
     "Test Editor's Write Command does."},
};

const CommandInfo& InfoOf(CliCommand command)
{
    for (const CommandInfo& info : kCommands)
        if (info.command == command)
            return info;
    return kCommands[0];
}

// The options part of Qt's help text, without its usage line.
QString OptionsText(unsigned commands)
{
    QCommandLineParser parser;
    AddOptions(parser, commands);
    const QString text = parser.helpText();
    const qsizetype at = text.indexOf(QStringLiteral("Options:"));
    return at >= 0 ? text.mid(at) : text;
}

const char* const kExitText =
    "Exit status: 0 when every printer succeeded; 1 when something failed on this side (a file,\n"
    "a choice the printer's state refuses); 2 for a wrong command line; 3 when a printer could\n"
    "not be reached or did not answer; 4 when a printer answered, but not as a supported one;\n"
    "5 when a printer needs attention (health) or differs from the profile (status check,\n"
    "status diff). When printers end in different ways, a failure outranks 5: the highest of\n"
    "1 to 4 when any printer failed, 5 only when none did.\n"
    "With --json each failed printer has \"errorKind\": unreachable (no link), no-answer (the\n"
    "printer said nothing), lost (the link went during the exchange), not-supported (exit 4),\n"
    "refused (the printer's state refuses a choice) or local (a file on this side).\n";

QString GeneralHelp()
{
    QString text = QStringLiteral(
        "Usage: talo-cli COMMAND [options]\n"
        "The printer exchanges of TALO for QUELDOR receipt printers (KVT-610RX, KVT-610turboX,\n"
        "KVT-612turboX) from a terminal or a script, the same bytes as the windows send. Several\n"
        "printers are handled at once, each on its own link; each printer's result is printed as it\n"
        "finishes, and failures go to standard error with the windows' own messages.\n"
        "\n"
        "Commands:\n");
    for (const CommandInfo& info : kCommands)
        text += QStringLiteral("  %1\n      %2\n").arg(QString::fromLatin1(info.usage), QString::fromLatin1(info.summary));
    text += QString::fromLatin1(kRenderSummary);
    text += QStringLiteral("\n") + OptionsText(kNoCommand) + QStringLiteral("\n") + QString::fromLatin1(kExitText);
    text += QStringLiteral(
        "\nExamples:\n"
        "  talo-cli identify --host 127.0.0.1:9100\n"
        "  talo-cli status get --port COM1 --baud 19200\n"
        "  talo-cli status set --hosts shop.txt --from shop.sts --json\n"
        "  talo-cli health --hosts shop.txt --watch 30\n"
        "  talo-cli status check --hosts shop.txt --profile shop.talo.json\n"
        "\"talo-cli COMMAND --help\" describes a command and its own options.\n");
    return text;
}

QString CommandHelp(CliCommand command)
{
    const CommandInfo& info = InfoOf(command);
    QString text = QStringLiteral("Usage: talo-cli %1 [options]\n%2\n\n")
                       .arg(QString::fromLatin1(info.usage), QString::fromLatin1(info.about));
    text += OptionsText(BitOf(command));
    if (command == CliCommand::StatusSet) {
        const std::pair<const char*, SettingList> lists[] = {
            {"--code-page", SettingList::CodePage},
            {"--print-speed", SettingList::PrintSpeed},
            {"--emulation", SettingList::Emulation},
            {"--single-byte-font", SettingList::SingleByteFont},
            {"--double-byte-font", SettingList::DoubleByteFont},
        };
        text += QStringLiteral("\nThe choices, as the printer setting page lists them:\n");
        for (const auto& [name, list] : lists)
            text += QStringLiteral("  %1: %2\n").arg(QString::fromLatin1(name), ListText(list));
        text += QStringLiteral("\nThe font images, one file each:\n") +
                QString::fromStdString(fontimages::DescriptionText("  "));
    }
    text += QStringLiteral("\n") + QString::fromLatin1(kExitText);
    return text;
}

QString StatusHelp()
{
    QString text = QStringLiteral("Usage: talo-cli status get|save|set|check|diff [options]\n\n");
    for (CliCommand command : {CliCommand::StatusGet, CliCommand::StatusSave, CliCommand::StatusSet,
                               CliCommand::StatusCheck, CliCommand::StatusDiff})
        text += QStringLiteral("talo-cli %1\n%2\n\n")
                    .arg(QString::fromLatin1(InfoOf(command).usage), QString::fromLatin1(InfoOf(command).about));
    text += QStringLiteral("\"talo-cli status set --help\" lists the choices.\n");
    return text;
}

// "--usb" may stand alone: it then takes the first attached printer, which an empty value says.
QStringList WithUsbValues(const QStringList& arguments)
{
    QStringList result{QStringLiteral("talo-cli")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        result.append(arg);
        if (arg != u"--usb")
            continue;
        const bool entryFollows = i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-') &&
                                  arguments[i + 1].contains(u':');
        if (entryFollows)
            result.append(arguments[++i]);
        else
            result.last() = QStringLiteral("--usb=");
    }
    return result;
}

} // namespace

Options::Options(const QStringList& arguments)
{
    Read(arguments);
}

void Options::Read(const QStringList& arguments)
{
    const QStringList args = WithUsbValues(arguments);
    QCommandLineParser all;
    all.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(all, ~0u);
    if (!all.parse(args)) {
        m_refusal = Refusal{kExitUsage, all.errorText()};
        return;
    }
    const bool help = all.isSet(QStringLiteral("help"));
    QStringList words = all.positionalArguments();
    if (words.isEmpty()) {
        if (help)
            m_info = GeneralHelp();
        else if (all.isSet(QStringLiteral("version")))
            m_info = QStringLiteral("talo-cli %1\n").arg(QString::fromLatin1(ProgramVersion()));
        else
            m_refusal = Refusal{kExitUsage, QStringLiteral("no command given")};
        return;
    }

    // The command's words are the ones its name gives: "identify", "status get", ...
    const QString first = words.takeFirst();
    const QString second = words.isEmpty() ? QString() : words.first();
    std::optional<CliCommand> command;
    for (const CommandInfo& info : kCommands) {
        const QString name = QString::fromLatin1(CommandName(info.command));
        if (name == first || name == first + u' ' + second)
            command = info.command;
    }
    if (command && QString::fromLatin1(CommandName(*command)).contains(u' '))
        words.removeFirst();
    if (!command && first == u"status") {
        if (help && second.isEmpty()) {
            m_info = StatusHelp();
            return;
        }
        m_refusal = Refusal{kExitUsage, QStringLiteral("status wants get, save, set, check or diff, not \"%1\"").arg(second)};
        return;
    }
    if (!command) {
        m_refusal = Refusal{kExitUsage, QStringLiteral("unknown command \"%1\"").arg(first)};
        return;
    }
    if (help) {
        m_info = CommandHelp(*command);
        return;
    }

    // Parsed again with the command's own options only, so one of another command is refused.
    m_own.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(m_own, BitOf(*command));
    if (!m_own.parse(args)) {
        m_refusal = Refusal{kExitUsage, QStringLiteral("%1 (%2)").arg(m_own.errorText(),
                                                                    QString::fromLatin1(CommandName(*command)))};
        return;
    }
    m_command = *command;
    m_words = words;
}

} // namespace cli

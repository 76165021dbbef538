/*
 * Reads talo-cli's command line in two passes and builds its help texts. Read first parses the
 * arguments with every command's options at once, so an option of any command is known while the
 * command is still unfound. It then finds the command from the first one or two positional words
 * and answers help and version requests with a text. Otherwise it parses again with only the
 * global options and that command's own, so an option of another command is refused. The help
 * texts are built from the model, connection-choice and command tables, so they list what those
 * tables hold.
 */
#include "cli/Options.h"

#include "cli/Command.h"
#include "cli/HelpText.h"
#include "fleet/PrinterTargets.h"
#include "link/ConnectionChoices.h"
#include "protocol/CommandBytes.h"
#include "protocol/Models.h"
#include "startup/ProgramVersion.h"

#include <algorithm>
#include <vector>

namespace cli {

namespace {

// A global option, with a flag for the ones offered only in the general listing; OptionsOf drops
// flagged ones from any command's options.
struct GlobalOption {
    QCommandLineOption option;
    bool withoutCommand = false; // only without a command (--version)
};

// A list of the main window's, as the options take it: in small letters, "a, b or c".
template <size_t N>
QString ListOf(const std::array<std::string_view, N>& entries)
{
    QStringList words;
    for (std::string_view entry : entries)
        words.append(QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())).toLower());
    return Listed(words);
}

template <size_t N>
QString EntryOf(const std::array<std::string_view, N>& entries, int position)
{
    // position must be an index into entries; the entry is lowered as ListOf lowers the whole
    // list, so the default reads like one of the choices.
    const std::string_view entry = entries[static_cast<size_t>(position)];
    return QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())).toLower();
}

// The USB port list prefixes in the order of their names: "610RX:", "610turboX:", ...
QStringList UsbPrefixes()
{
    QStringList prefixes;
    for (const protocol::PrinterModel* model : protocol::ModelsByName())
        prefixes.append(QString::fromLatin1(model->prefix));
    return prefixes;
}

QString UsbHelp()
{
    QStringList prefixes = UsbPrefixes();
    // The first prefix goes into the sentence's pattern and the rest into the parenthesis;
    // takeFirst needs at least one model in the list.
    const QString first = prefixes.takeFirst();
    return QStringLiteral(
               "A USB printer: alone, the first supported printer attached; or the entry %1<path> (or %2) of "
               "that printer.")
        .arg(first, prefixes.join(QStringLiteral(", ")));
}

// The options every command takes, in the order the help lists them.
const std::vector<GlobalOption>& GlobalOptions()
{
    // Built once, on the first call, and kept for the program's life; --version is the only entry
    // flagged withoutCommand, so no command's options include it.
    static const std::vector<GlobalOption> options{
        {QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help; after a command, the command's own."))},
        {QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version of talo-cli.")), true},
        {QCommandLineOption(QStringLiteral("host"),
                            QStringLiteral("A network printer: an address or host name, with :PORT when it is not "
                                           "%1 ([::1]:%1 for IPv6). May be given several times.")
                                .arg(targets::kDefaultTcpPort),
                            QStringLiteral("ADDR[:PORT]"))},
        {QCommandLineOption(QStringLiteral("hosts"),
                            QStringLiteral("Network printers from a file: one address a line as for --host; blank "
                                           "lines and text after # are skipped."),
                            QStringLiteral("FILE"))},
        {QCommandLineOption(QStringLiteral("port"),
                            QStringLiteral("A serial printer on COM1 to COM%1, or a parallel one on LPT1 to LPT%2 "
                                           "(COMn is /dev/ttyS(n-1), LPTn /dev/lp(n-1); TALO_COM1=/dev/ttyUSB0 "
                                           "names another device).")
                                .arg(kSerialPortCount)
                                .arg(kParallelPortCount),
                            QStringLiteral("NAME"))},
        {QCommandLineOption(
            QStringLiteral("baud"),
            QStringLiteral("Serial speed: %1 (default %2).")
                .arg(ListOf(choices::kBaudRates), EntryOf(choices::kBaudRates, choices::kDefaultBaudRateIndex)),
            QStringLiteral("RATE"))},
        {QCommandLineOption(QStringLiteral("data-bits"),
                            QStringLiteral("Serial data bits: %1 (default %2).")
                                .arg(ListOf(choices::kDataBits), QString::number(choices::kDefaultDataBits)),
                            QStringLiteral("N"))},
        {QCommandLineOption(QStringLiteral("parity"),
                            QStringLiteral("Serial parity: %1 (default %2).")
                                .arg(ListOf(choices::kParities), EntryOf(choices::kParities, choices::kDefaultParity)),
                            QStringLiteral("P"))},
        {QCommandLineOption(
            QStringLiteral("stop-bits"),
            QStringLiteral("Serial stop bits: %1 (default %2).")
                .arg(ListOf(choices::kStopBits), EntryOf(choices::kStopBits, choices::kDefaultStopBits)),
            QStringLiteral("N"))},
        {QCommandLineOption(
            QStringLiteral("flow"),
            QStringLiteral("Serial flow control: %1 (default %2).")
                .arg(ListOf(choices::kFlowControls), EntryOf(choices::kFlowControls, choices::kDefaultFlowControl)),
            QStringLiteral("F"))},
        {QCommandLineOption(QStringLiteral("usb"), UsbHelp(), QStringLiteral("ENTRY"))},
        {QCommandLineOption(QStringLiteral("jobs"),
                            QStringLiteral("Handle up to N printers at once (default %1; at most %2, and no more than "
                                           "the limit of open files allows).")
                                .arg(kDefaultJobs)
                                .arg(kMaxJobs),
                            QStringLiteral("N"))},
        {QCommandLineOption(QStringLiteral("json"),
                            QStringLiteral("Print one JSON object per printer, a line each, with the same facts "
                                           "and, when it failed, \"error\"."))},
    };
    return options;
}

// The options a parser takes, each once: those of every command too for the first reading, only
// a command's own and the global ones for the second.
void AddOptions(QCommandLineParser& parser, const QList<QCommandLineOption>& options)
{
    // Options are told apart by their first name only. The first option met with a name is added,
    // with its help text, and later ones with that name are skipped. This matters for the first
    // reading, which puts every command's options into one parser.
    QStringList added;
    for (const QCommandLineOption& option : options) {
        if (added.contains(option.names().constFirst()))
            continue;
        added.append(option.names().constFirst());
        parser.addOption(option);
    }
}

// The options of a command (null: of none, the general help's), the global ones first.
QList<QCommandLineOption> OptionsOf(const Command* command)
{
    QList<QCommandLineOption> options;
    for (const GlobalOption& global : GlobalOptions())
        if (!command || !global.withoutCommand)
            options.append(global.option);
    if (command)
        options.append(command->OwnOptions());
    return options;
}

// The options part of Qt's help text, without its usage line.
QString OptionsText(const Command* command)
{
    QCommandLineParser parser;
    AddOptions(parser, OptionsOf(command));
    const QString text = parser.helpText();
    // Qt's help begins with its own usage line, which GeneralHelp and CommandHelp replace with
    // theirs. Everything from "Options:" on is kept, or the whole text when that heading is
    // missing.
    const qsizetype at = text.indexOf(QStringLiteral("Options:"));
    return at >= 0 ? text.mid(at) : text;
}

// The printers talo-cli is for, by name.
QString ModelNames()
{
    return QString::fromStdString(protocol::ModelNameList(", "));
}

QString GeneralHelp()
{
    // The text runs in this order: usage, the wrapped description, each command's usage with its
    // summary on the next line, the options offered without a command, the exit statuses and the
    // examples.
    QString text =
        QStringLiteral("Usage: talo-cli COMMAND [options]\n") +
        Wrapped(QStringLiteral("The printer exchanges of TALO for %1 receipt printers (%2) from a terminal or "
                               "a script, the same bytes as the windows send. Several printers are handled at "
                               "once, each on its own link; each printer's result is printed as it finishes, "
                               "and failures go to standard error with the windows' own messages.")
                    .arg(QString::fromLatin1(protocol::kMakerName), ModelNames())) +
        QStringLiteral("\nCommands:\n");
    for (const std::unique_ptr<Command>& command : AllCommands())
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QString::fromLatin1(command->Usage()), QString::fromLatin1(command->Summary()));
    text += QStringLiteral("\n") + OptionsText(nullptr) + QStringLiteral("\n") + ExitStatusHelp();
    text += QStringLiteral("\nExamples:\n"
                           "  talo-cli identify --host 127.0.0.1:9100\n"
                           "  talo-cli status get --port COM1 --baud 19200\n"
                           "  talo-cli status set --hosts shop.txt --from shop.sts --json\n"
                           "  talo-cli health --hosts shop.txt --watch 30\n"
                           "  talo-cli status check --hosts shop.txt --profile shop.talo.json\n"
                           "\"talo-cli COMMAND --help\" describes a command and its own options.\n");
    return text;
}

QString CommandHelp(const Command& command)
{
    // About comes under the usage line, then the command's options with the global ones, then
    // MoreHelp, then the exit statuses.
    QString text = QStringLiteral("Usage: talo-cli %1 [options]\n%2\n\n")
                       .arg(QString::fromLatin1(command.Usage()), command.About());
    text += OptionsText(&command);
    text += command.MoreHelp();
    text += QStringLiteral("\n") + ExitStatusHelp();
    return text;
}

// The commands whose names begin with "status ", which "status --help" describes together.
const QString kStatusGroup = QStringLiteral("status");

bool InStatusGroup(const Command& command)
{
    // Because of the space in the test, a command named just "status" would not count, while
    // "status get" does.
    return QString::fromLatin1(command.Name()).startsWith(kStatusGroup + u' ');
}

// "get", "save", ...: the second words of the group's commands.
QStringList StatusWords()
{
    QStringList words;
    for (const std::unique_ptr<Command>& command : AllCommands())
        if (InStatusGroup(*command))
            words.append(QString::fromLatin1(command->Name()).section(u' ', 1));
    return words;
}

QString StatusHelp()
{
    // The second words are joined by '|' into one usage line, then each group command's usage and
    // About follow in turn.
    QString text = QStringLiteral("Usage: talo-cli status %1 [options]\n\n").arg(StatusWords().join(u'|'));
    for (const std::unique_ptr<Command>& command : AllCommands())
        if (InStatusGroup(*command))
            text += QStringLiteral("talo-cli %1\n%2\n\n").arg(QString::fromLatin1(command->Usage()), command->About());
    text += QStringLiteral("\"talo-cli status set --help\" lists the choices.\n");
    return text;
}

// "--usb" may stand alone: it then takes the first attached printer, which an empty value says.
QStringList WithUsbValues(const QStringList& arguments)
{
    // The program's name goes first, as QCommandLineParser::parse takes the first entry as the
    // program rather than as an argument.
    QStringList result{QStringLiteral("talo-cli")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        result.append(arg);
        if (arg != u"--usb")
            continue;
        // The next argument becomes --usb's value only when it holds a colon and does not start
        // with '-'. "--usb --json" and "--usb identify" both become "--usb=" and leave the next
        // word as it is, while "--usb PREFIX:path" keeps its entry.
        const bool entryFollows =
            i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-') && arguments[i + 1].contains(u':');
        if (entryFollows)
            result.append(arguments[++i]);
        else
            result.last() = QStringLiteral("--usb=");
    }
    return result;
}

} // namespace

QCommandLineOption ProfileOption()
{
    return QCommandLineOption(QStringLiteral("profile"),
                              QStringLiteral("A settings profile (*.talo.json): status set applies it by the pages' "
                                             "rules, status check compares every printer with it."),
                              QStringLiteral("FILE.talo.json"));
}

Options::Options(const QStringList& arguments)
{
    // All reading happens at construction, and its outcome stays in the members for the caller.
    Read(arguments);
}

Options::~Options() = default;

void Options::Read(const QStringList& arguments)
{
    const QStringList args = WithUsbValues(arguments);
    // The commands that read their own command line (render) are known only as its first word.
    std::vector<std::unique_ptr<Command>> commands = AllCommands();
    // These commands are left out of both passes, so neither parser knows their options.
    std::erase_if(commands, [](const std::unique_ptr<Command>& command) { return command->ReadsItsOwnLine(); });

    QCommandLineParser all;
    // ParseAsLongOptions reads "-watch" as "--watch" rather than as single letters.
    all.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QList<QCommandLineOption> every = OptionsOf(nullptr);
    for (const std::unique_ptr<Command>& command : commands)
        every.append(command->OwnOptions());
    AddOptions(all, every);
    // The first pass refuses only what no command would take, such as an unknown option. An option
    // that belongs to a different command gets past it and is caught by the second pass.
    if (!all.parse(args)) {
        m_refusal = Refusal{kExitUsage, all.errorText()};
        return;
    }
    const bool help = all.isSet(QStringLiteral("help"));
    QStringList words = all.positionalArguments();
    // Without a command word, --help comes before --version; either one gives a text, and no
    // command is read.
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
    // second stays in words for now; it is taken out only when the matched name has two words.
    const QString second = words.isEmpty() ? QString() : words.first();
    for (std::unique_ptr<Command>& command : commands) {
        const QString name = QString::fromLatin1(command->Name());
        // A one-word name matches first alone, and a two-word name matches first and second. The
        // matched command is moved out of the vector, and a later match would replace an earlier
        // one.
        if (name == first || name == first + u' ' + second)
            m_command = std::move(command);
    }
    if (m_command && QString::fromLatin1(m_command->Name()).contains(u' '))
        words.removeFirst();
    // "status" with no matching second word: --help with no second word gives the group's help.
    // Otherwise the result is a refusal that lists the group's second words and names the one
    // given.
    if (!m_command && first == kStatusGroup) {
        if (help && second.isEmpty()) {
            m_info = StatusHelp();
            return;
        }
        m_refusal =
            Refusal{kExitUsage, QStringLiteral("status wants %1, not \"%2\"").arg(Listed(StatusWords()), second)};
        return;
    }
    if (!m_command) {
        m_refusal = Refusal{kExitUsage, QStringLiteral("unknown command \"%1\"").arg(first)};
        return;
    }
    // Help for a found command is given before the second pass, so it shows even when an option of
    // another command was given.
    if (help) {
        m_info = CommandHelp(*m_command);
        return;
    }

    // Parsed again with the command's own options only, so one of another command is refused.
    m_own.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(m_own, OptionsOf(m_command.get()));
    // The refusal is the parser's own message with the command's name after it in parentheses.
    if (!m_own.parse(args)) {
        m_refusal = Refusal{kExitUsage,
                            QStringLiteral("%1 (%2)").arg(m_own.errorText(), QString::fromLatin1(m_command->Name()))};
        return;
    }
    // The words after the command's name, kept for the command.
    m_words = words;
}

} // namespace cli

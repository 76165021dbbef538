#include "cli/Cli.h"

#include "cli/PrinterJob.h"
#include "cli/TerminalText.h"
#include "cli/PrinterTargets.h"
#include "cli/SettingChanges.h"
#include "cli/CollectingPrompter.h"
#include "cli/RenderCommand.h"
#include "editor/HexText.h"
#include "exchange/FontImages.h"
#include "exchange/SetStatusRun.h"
#include "exchange/Messages.h"
#include "exchange/StatusFile.h"
#include "exchange/StatusWriting.h"
#include "link/UsbDiscovery.h"
#include "platform/Files.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

// USB discovery names each device it tries on standard output. Here that would mix with the
// results (and spoil --json), so while this lives it goes to the diagnostic stream instead.
class StdoutToStderr {
public:
    StdoutToStderr()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (m_saved >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            ::close(m_saved);
            m_saved = -1;
        }
    }
    ~StdoutToStderr()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int m_saved = -1;
};

// The largest command file send takes; more is surely not a file of printer commands.
constexpr size_t kMaxSendBytes = size_t{16} << 20;
constexpr int kMaxJobs = 256;
constexpr int kProgressWidth = 30;

enum CommandBit : unsigned {
    kGlobal = 0,
    kIdentify = 1u << 0,
    kStatusGet = 1u << 1,
    kStatusSave = 1u << 2,
    kStatusSet = 1u << 3,
    kSend = 1u << 4,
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

const std::vector<OptionDef>& Options()
{
    static const std::vector<OptionDef> options{
        {QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help; after a command, the command's own.")),
         kGlobal},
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
                            QStringLiteral("Handle up to N printers at once (default 16)."), QStringLiteral("N")),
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
    for (const OptionDef& def : Options())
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
    {CliCommand::StatusSave, "status save FILE.sts", "the same, written to a status file as Save Status does",
     "Reads the status as \"status get\" does and writes it to a status file, the same 292 bytes\n"
     "as Save Status (a name without an extension gets .sts). One printer only."},
    {CliCommand::StatusSet, "status set [--from FILE.sts] [CHOICES]",
     "a status file's switches and named choices, written as Set Status does",
     "Reads the printer's status, takes switches 1, 2, 11 and 12 from the status file, applies\n"
     "the named choices and pins by the rules of the two pages, and writes everything back as Set\n"
     "Status does. A double-byte font choice then downloads its font image (progress on a terminal);\n"
     "the font images are listed below. Anything not chosen keeps the value the printer gave."},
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
    "not be reached or did not answer; 4 when a printer answered, but not as a supported one.\n"
    "When printers fail in different ways, the highest of these.\n";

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
    text += QStringLiteral("\n") + OptionsText(kGlobal) + QStringLiteral("\n") + QString::fromLatin1(kExitText);
    text += QStringLiteral(
        "\nExamples:\n"
        "  talo-cli identify --host 127.0.0.1:9100\n"
        "  talo-cli status get --port COM1 --baud 19200\n"
        "  talo-cli status set --hosts shop.txt --from shop.sts --json\n"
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
    QString text = QStringLiteral("Usage: talo-cli status get|save|set [options]\n\n");
    for (CliCommand command : {CliCommand::StatusGet, CliCommand::StatusSave, CliCommand::StatusSet})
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

struct Request {
    JobOrder order;
    std::vector<PrinterTarget> targets;
    int jobs = kDefaultJobs;
    bool json = false;
    QStringList notes; // said on standard error before any printer is reached
};

// Why a command line cannot run, and the status to end with.
struct Refusal {
    int status = kExitUsage;
    QString text;
};

class RequestBuilder {
public:
    RequestBuilder(const QCommandLineParser& parser, const QStringList& positional, CliCommand command,
                   const BackEndsFactory& makeBackEnds)
        : m_parser(parser), m_positional(positional), m_command(command), m_makeBackEnds(makeBackEnds)
    {
    }

    // Empty when the request is ready.
    std::optional<Refusal> Build(Request& request)
    {
        request.order.command = m_command;
        request.json = m_parser.isSet(QStringLiteral("json"));
        if (auto refused = Jobs(request))
            return refused;
        if (auto refused = Targets(request))
            return refused;
        switch (m_command) {
        case CliCommand::Identify:
        case CliCommand::StatusGet:
            return Arguments(0);
        case CliCommand::StatusSave:
            return Save(request);
        case CliCommand::StatusSet:
            return Set(request);
        case CliCommand::Send:
            return Send(request);
        }
        return std::nullopt;
    }

private:
    static std::optional<Refusal> Usage(const QString& text) { return Refusal{kExitUsage, text}; }

    std::optional<Refusal> Arguments(qsizetype wanted) const
    {
        if (m_positional.size() == wanted)
            return std::nullopt;
        return Usage(QStringLiteral("%1 takes %2, not \"%3\"")
                         .arg(QString::fromLatin1(CommandName(m_command)),
                              wanted == 0 ? QStringLiteral("no arguments") : QStringLiteral("one file name"),
                              m_positional.join(u' ')));
    }

    std::optional<Refusal> Jobs(Request& request) const
    {
        if (!m_parser.isSet(QStringLiteral("jobs")))
            return std::nullopt;
        bool ok = false;
        request.jobs = m_parser.value(QStringLiteral("jobs")).toInt(&ok);
        if (!ok || request.jobs < 1 || request.jobs > kMaxJobs)
            return Usage(QStringLiteral("--jobs must be a number from 1 to %1").arg(kMaxJobs));
        return std::nullopt;
    }

    std::optional<Refusal> Targets(Request& request) const
    {
        QString error;
        SerialChoice serial;
        bool serialGiven = false;
        const struct {
            const char* name;
            bool (*parse)(const QString&, int32_t&, QString&);
            int32_t* value;
        } serialOptions[] = {
            {"baud", targets::ParseBaudRate, &serial.baudRate},
            {"data-bits", targets::ParseDataBits, &serial.dataBits},
            {"parity", targets::ParseParity, &serial.parity},
            {"stop-bits", targets::ParseStopBits, &serial.stopBits},
            {"flow", targets::ParseFlowControl, &serial.flowControl},
        };
        for (const auto& option : serialOptions) {
            const QString name = QString::fromLatin1(option.name);
            if (!m_parser.isSet(name))
                continue;
            serialGiven = true;
            if (!option.parse(m_parser.value(name), *option.value, error))
                return Usage(error);
        }

        std::vector<PrinterTarget> found;
        bool serialPort = false;
        for (const QString& name : m_parser.values(QStringLiteral("port"))) {
            PrinterTarget target;
            if (!targets::PortTarget(name, serial, target, error))
                return Usage(error);
            serialPort = serialPort || target.settings.portName.find("COM") != std::string::npos;
            found.push_back(target);
        }
        if (serialGiven && !serialPort)
            return Usage(QStringLiteral("--baud, --data-bits, --parity, --stop-bits and --flow go with --port COMn"));

        for (const QString& entry : m_parser.values(QStringLiteral("usb"))) {
            if (!entry.isEmpty()) {
                found.push_back(targets::UsbTarget(entry.toStdString()));
                continue;
            }
            CollectingPrompter prompter;
            std::vector<std::string> attached;
            std::vector<std::string> notPermitted;
            {
                const StdoutToStderr diverted;
                attached = FindUsbPrinters(m_makeBackEnds(prompter)->Get(), &notPermitted);
            }
            if (attached.empty()) {
                QString text = QString::fromLatin1(messages::kNoUsbPrinter);
                if (const std::string hint = UsbPermissionHint(notPermitted); !hint.empty())
                    text += QLatin1Char('\n') + QString::fromStdString(hint);
                return Refusal{kExitUnreachable, text};
            }
            found.push_back(targets::UsbTarget(attached.front()));
        }

        QStringList addresses = m_parser.values(QStringLiteral("host"));
        for (const QString& file : m_parser.values(QStringLiteral("hosts")))
            if (!targets::ReadHostsFile(file, addresses, error))
                return Refusal{kExitFailed, error};
        for (const QString& address : addresses) {
            PrinterTarget target;
            if (!targets::NetworkTarget(address, target, error))
                return Usage(error);
            found.push_back(target);
        }

        // A printer named twice would get two links at once; it is handled once.
        for (const PrinterTarget& target : found)
            if (std::find(request.targets.begin(), request.targets.end(), target) == request.targets.end())
                request.targets.push_back(target);
        if (request.targets.empty())
            return Usage(QStringLiteral("no printer given: name one with --host, --hosts, --port or --usb"));
        return std::nullopt;
    }

    std::optional<Refusal> Save(Request& request) const
    {
        if (auto refused = Arguments(1))
            return refused;
        if (request.targets.size() != 1)
            return Usage(QStringLiteral("status save writes one file: name one printer"));
        // Refused before any printer is reached, not after its status has been read.
        if (m_positional.front().trimmed().isEmpty())
            return Usage(QStringLiteral("status save: no file name was given"));
        request.order.savePath = statusfile::WithStatusExtension(QFile::encodeName(m_positional.front()).toStdString());
        return std::nullopt;
    }

    std::optional<Refusal> Choice(const char* option, SettingList list, std::optional<int32_t>& position) const
    {
        const QString name = QString::fromLatin1(option);
        if (!m_parser.isSet(name))
            return std::nullopt;
        int32_t value = 0;
        QString error;
        if (!settingchanges::ParseChoice(list, m_parser.value(name), value, error))
            return Usage(QStringLiteral("--%1: %2").arg(name, error));
        position = value;
        return std::nullopt;
    }

    std::optional<Refusal> Set(Request& request) const
    {
        if (auto refused = Arguments(0))
            return refused;
        SettingChanges& changes = request.order.changes;
        const std::pair<const char*, std::pair<SettingList, std::optional<int32_t>*>> lists[] = {
            {"code-page", {SettingList::CodePage, &changes.codePage}},
            {"print-speed", {SettingList::PrintSpeed, &changes.printSpeed}},
            {"emulation", {SettingList::Emulation, &changes.emulation}},
            {"single-byte-font", {SettingList::SingleByteFont, &changes.singleByteFont}},
            {"double-byte-font", {SettingList::DoubleByteFont, &changes.doubleByteFont}},
        };
        for (const auto& [name, list] : lists)
            if (auto refused = Choice(name, list.first, *list.second))
                return refused;

        QString error;
        if (m_parser.isSet(QStringLiteral("power-save"))) {
            int32_t enabled = 0;
            if (!settingchanges::ParsePowerSave(m_parser.value(QStringLiteral("power-save")), enabled, error))
                return Usage(error);
            changes.powerSave = enabled;
        }
        if (m_parser.isSet(QStringLiteral("power-save-time"))) {
            bool ok = false;
            const int seconds = m_parser.value(QStringLiteral("power-save-time")).toInt(&ok);
            if (!ok || !IsEntranceTime(seconds))
                return Usage(QStringLiteral("--power-save-time: ") + QString::fromLatin1(messages::kEntranceTimeRange));
            changes.powerSaveTime = seconds;
        }
        for (const QString& text : m_parser.values(QStringLiteral("pin"))) {
            PinChange change;
            if (!settingchanges::ParsePinChange(text, change, error))
                return Usage(error);
            changes.pins.push_back(change);
        }

        if (m_parser.isSet(QStringLiteral("from"))) {
            const std::string path = QFile::encodeName(m_parser.value(QStringLiteral("from"))).toStdString();
            if (!statusfile::HasStatusExtension(path))
                return Refusal{kExitFailed, QStringLiteral("%1: %2").arg(m_parser.value(QStringLiteral("from")),
                                                                          QString::fromLatin1(messages::kWrongStatusFile))};
            PrinterStatus loaded;
            const statusfile::Result result = statusfile::Load(path, loaded);
            if (!result.ok)
                return Refusal{kExitFailed, QStringLiteral("%1: %2").arg(m_parser.value(QStringLiteral("from")),
                                                                          QString::fromStdString(result.reason))};
            request.order.fromFile = loaded;
            if (result.fileSize > statusfile::kSize)
                request.notes.append(QStringLiteral("%1: the file has %2 bytes; only its first %3, the status record, are used")
                                         .arg(m_parser.value(QStringLiteral("from")))
                                         .arg(result.fileSize)
                                         .arg(statusfile::kSize));
        }

        const bool anyChange = request.order.fromFile || changes.codePage || changes.printSpeed || changes.emulation ||
                               changes.singleByteFont || changes.doubleByteFont || changes.powerSave ||
                               changes.powerSaveTime || !changes.pins.empty();
        if (!anyChange)
            return Usage(QStringLiteral("status set: nothing to set; give --from or a choice (see --help)"));

        // The image is looked for before any printer is written: a printer switched to a
        // double-byte font whose image never comes is worse off than one left untouched.
        if (changes.doubleByteFont)
            if (const fontimages::ImageInfo* info = fontimages::ForListIndex(*changes.doubleByteFont)) {
                fontimages::FindResult image = FindInstalledFontImage(info->resourceId);
                if (!image.found)
                    return Refusal{kExitFailed, QString::fromStdString(image.reason)};
                request.order.fontImage = std::move(image.bytes);
            }
        return std::nullopt;
    }

    std::optional<Refusal> Send(Request& request) const
    {
        const bool hex = m_parser.isSet(QStringLiteral("hex"));
        if (hex == (m_positional.size() == 1) || m_positional.size() > 1)
            return Usage(QStringLiteral("send takes one command file or --hex TEXT"));
        std::vector<uint8_t>& bytes = request.order.sendBytes;
        if (hex) {
            const QByteArray text = m_parser.value(QStringLiteral("hex")).toLatin1();
            const auto length = static_cast<size_t>(text.size());
            const hextext::HexTextCount count = hextext::CountHexText(text.constData(), length);
            if (count.fromOtherCharacters > 0)
                return Usage(QStringLiteral("--hex: %1 of the %2 bytes would come from characters that are not "
                                            "hexadecimal digits or blanks")
                                 .arg(count.fromOtherCharacters)
                                 .arg(count.bytes));
            bytes = hextext::ParseHexText(text.constData(), length);
        } else {
            const files::LoadResult loaded = files::Load(QFile::encodeName(m_positional.front()).toStdString(), kMaxSendBytes);
            if (!loaded.ok)
                return Refusal{kExitFailed,
                               QStringLiteral("%1: %2").arg(m_positional.front(), QString::fromStdString(loaded.reason))};
            bytes = loaded.bytes;
        }
        // An empty file is a file's fault, not the command line's.
        if (bytes.empty())
            return hex ? Usage(QStringLiteral("send: nothing to send"))
                       : Refusal{kExitFailed, QStringLiteral("%1: the file is empty; nothing to send").arg(m_positional.front())};
        return std::nullopt;
    }

    const QCommandLineParser& m_parser;
    const QStringList& m_positional;
    CliCommand m_command;
    const BackEndsFactory& m_makeBackEnds;
};

// What the command line asks for: help, a refusal or a request to run.
struct Parsed {
    std::optional<QString> help;
    std::optional<Refusal> refusal;
    Request request;
};

Parsed Parse(const QStringList& arguments, const BackEndsFactory& makeBackEnds)
{
    Parsed parsed;
    const QStringList args = WithUsbValues(arguments);
    QCommandLineParser all;
    all.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(all, ~0u);
    if (!all.parse(args)) {
        parsed.refusal = Refusal{kExitUsage, all.errorText()};
        return parsed;
    }
    const bool help = all.isSet(QStringLiteral("help"));
    QStringList words = all.positionalArguments();
    if (words.isEmpty()) {
        if (help)
            parsed.help = GeneralHelp();
        else
            parsed.refusal = Refusal{kExitUsage, QStringLiteral("no command given")};
        return parsed;
    }

    std::optional<CliCommand> command;
    const QString first = words.takeFirst();
    if (first == u"identify") {
        command = CliCommand::Identify;
    } else if (first == u"send") {
        command = CliCommand::Send;
    } else if (first == u"status") {
        const QString second = words.isEmpty() ? QString() : words.takeFirst();
        if (second == u"get")
            command = CliCommand::StatusGet;
        else if (second == u"save")
            command = CliCommand::StatusSave;
        else if (second == u"set")
            command = CliCommand::StatusSet;
        else if (help && second.isEmpty()) {
            parsed.help = StatusHelp();
            return parsed;
        } else {
            parsed.refusal = Refusal{kExitUsage, QStringLiteral("status wants get, save or set, not \"%1\"").arg(second)};
            return parsed;
        }
    } else {
        parsed.refusal = Refusal{kExitUsage, QStringLiteral("unknown command \"%1\"").arg(first)};
        return parsed;
    }
    if (help) {
        parsed.help = CommandHelp(*command);
        return parsed;
    }

    // Parsed again with the command's own options only, so one of another command is refused.
    QCommandLineParser own;
    own.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(own, BitOf(*command));
    if (!own.parse(args)) {
        parsed.refusal = Refusal{kExitUsage, QStringLiteral("%1 (%2)").arg(own.errorText(),
                                                                         QString::fromLatin1(CommandName(*command)))};
        return parsed;
    }
    parsed.refusal = RequestBuilder(own, words, *command, makeBackEnds).Build(parsed.request);
    return parsed;
}

// Prints each printer's result as it comes, and the progress of font downloads on a terminal.
class Output : public TransferProgress {
public:
    // barTitle names the long transfers the bar follows.
    Output(const Streams& streams, bool json, std::string barTitle)
        : m_streams(streams), m_json(json), m_barTitle(std::move(barTitle))
    {
    }

    void Print(const PrinterResult& result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ClearBar();
        if (m_json) {
            Out(QJsonDocument(result.facts).toJson(QJsonDocument::Compact).toStdString());
        } else if (result.failure == Failure::None) {
            Out(result.lines.join(u'\n').toStdString());
        } else {
            m_streams.err << result.printer << ": " << Indented(result.error) << '\n';
            m_streams.err.flush();
        }
        DrawBar();
    }

    void Update(const std::string& printer, size_t done, size_t total) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_transfers[printer] = {done, total};
        DrawBar();
    }

    void Finish(const std::string& printer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_transfers.erase(printer);
        ClearBar();
        DrawBar();
    }

    // Why the results could not all be written (a closed pipe, a full disk); empty while they
    // could.
    std::string OutputFailure() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputFailure;
    }

private:
    // One result on standard output. Once that has failed, nothing more is tried there: the
    // reader has gone or the disk is full, and the first cause is the one told.
    void Out(const std::string& text)
    {
        if (!m_outputFailure.empty())
            return;
        errno = 0;
        m_streams.out << text << '\n';
        m_streams.out.flush();
        if (!m_streams.out) {
            const int cause = errno;
            m_outputFailure = cause ? std::strerror(cause) : "the stream refused it";
        }
    }

    // A message of several lines stays under its printer's name.
    static std::string Indented(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r')
                continue;
            out += text[i];
            // Blank lines stay blank.
            if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r')
                out += "  ";
        }
        return out;
    }

    void DrawBar()
    {
        if (!m_streams.errIsTerminal || m_transfers.empty())
            return;
        size_t done = 0;
        size_t total = 0;
        for (const auto& [printer, transfer] : m_transfers) {
            done += transfer.first;
            total += transfer.second;
        }
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (m_barShown && percent == m_shownPercent)
            return;
        const int filled = percent * kProgressWidth / 100;
        m_streams.err << "\r" << m_barTitle << " [" << std::string(static_cast<size_t>(filled), '#')
                      << std::string(static_cast<size_t>(kProgressWidth - filled), '-') << "] " << percent << "%";
        if (m_transfers.size() > 1)
            m_streams.err << " (" << m_transfers.size() << " printers)";
        m_streams.err.flush();
        m_barShown = true;
        m_shownPercent = percent;
    }

    void ClearBar()
    {
        if (!m_barShown)
            return;
        m_streams.err << "\r\033[K";
        m_streams.err.flush();
        m_barShown = false;
    }

    const Streams& m_streams;
    const bool m_json;
    const std::string m_barTitle;
    mutable std::mutex m_mutex;
    std::string m_outputFailure;
    std::map<std::string, std::pair<size_t, size_t>> m_transfers;
    bool m_barShown = false;
    int m_shownPercent = -1;
};

// How many printers can be handled at once within the process's limit of open files, leaving
// room for what the program itself holds.
size_t JobsTheFileLimitAllows()
{
    constexpr rlim_t kPerPrinter = 8;
    constexpr rlim_t kReserve = 32;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(std::max<rlim_t>(1, (limit.rlim_cur - std::min(limit.rlim_cur, kReserve)) / kPerPrinter));
}

int ExitStatus(Failure failure)
{
    return static_cast<int>(failure);
}

} // namespace

int Run(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds)
{
    // Rendering needs no printer: it has its own options and none of the printers'.
    if (!arguments.isEmpty() && arguments.front() == u"render")
        return RunRender(arguments.mid(1), streams);
    const Parsed parsed = Parse(arguments, makeBackEnds);
    if (parsed.help) {
        errno = 0;
        streams.out << parsed.help->toStdString();
        streams.out.flush();
        if (!streams.out) {
            const int cause = errno;
            streams.err << "talo-cli: the help could not be written to standard output: "
                        << (cause ? std::strerror(cause) : "the stream refused it") << '\n';
            return kExitFailed;
        }
        return kExitOk;
    }
    if (parsed.refusal) {
        streams.err << "talo-cli: " << EscapeControls(parsed.refusal->text, true).toStdString() << '\n';
        if (parsed.refusal->status == kExitUsage)
            streams.err << "Try \"talo-cli --help\".\n";
        streams.err.flush();
        return parsed.refusal->status;
    }

    const Request& request = parsed.request;
    for (const QString& note : request.notes)
        streams.err << "talo-cli: " << note.toStdString() << '\n';
    streams.err.flush();
    Output output(streams, request.json, request.order.command == CliCommand::Send ? "sending" : "font download");
    std::atomic<size_t> next{0};
    std::atomic<int> worst{kExitOk};
    std::atomic<size_t> notStarted{0};
    auto work = [&] {
        for (size_t i = next++; i < request.targets.size(); i = next++) {
            // Nobody reads the results any more: the printers begun finish their sequences,
            // and no other is started.
            if (!output.OutputFailure().empty()) {
                ++notStarted;
                continue;
            }
            const PrinterResult result = RunPrinterJob(request.targets[i], request.order, makeBackEnds, &output);
            output.Print(result);
            const int status = ExitStatus(result.failure);
            int seen = worst.load();
            while (status > seen && !worst.compare_exchange_weak(seen, status)) {
            }
        }
    };
    size_t threads = std::min(request.targets.size(), static_cast<size_t>(request.jobs));
    // Each printer holds a few descriptors while it is handled (its link, the device's own):
    // more at once than the open-file limit allows would fail printers that are fine.
    if (const size_t most = JobsTheFileLimitAllows(); threads > most) {
        streams.err << "talo-cli: " << most << " printers at a time, not " << threads
                    << ": the limit of open files allows no more\n";
        threads = most;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();

    const std::string failure = output.OutputFailure();
    if (failure.empty())
        return worst.load();
    streams.err << "talo-cli: the results could not be written to standard output: " << failure;
    if (notStarted > 0)
        streams.err << "; " << notStarted.load() << " of " << request.targets.size()
                    << " printers were not started";
    streams.err << '\n';
    streams.err.flush();
    return std::max(worst.load(), kExitFailed);
}

} // namespace cli

#include "cli/Request.h"

#include "fleet/CollectingPrompter.h"
#include "settings/ProfileJson.h"
#include "settings/SettingChanges.h"
#include "settings/FontImages.h"
#include "exchange/Messages.h"
#include "settings/ProfileFile.h"
#include "exchange/SetStatusRun.h"
#include "settings/SettingTexts.h"
#include "settings/StatusFile.h"
#include "exchange/StatusWriting.h"
#include "platform/Files.h"
#include "text/HexText.h"

#include <QFile>

#include <algorithm>

namespace cli {

namespace {

// The largest command file send takes; more is surely not a file of printer commands.
constexpr size_t kMaxSendBytes = size_t{16} << 20;
// Rounds closer than this would only keep the printers busy answering.
constexpr double kShortestWatchSeconds = 0.1;

class RequestBuilder {
public:
    RequestBuilder(const Options& options, const BackEndsFactory& makeBackEnds, const UsbTrialLog& usbLog)
        : m_parser(options.Parser()), m_positional(options.Words()), m_command(options.Command()),
          m_makeBackEnds(makeBackEnds), m_usbLog(usbLog)
    {
    }

    // Empty when the request is ready.
    std::optional<Refusal> Build(Request& request)
    {
        request.order.command = m_command;
        request.json = m_parser.isSet(QStringLiteral("json"));
        if (auto refused = Jobs(request))
            return refused;
        // The commands that compare or turn files may have no printer at all.
        const bool printersOptional = m_command == CliCommand::StatusDiff || m_command == CliCommand::Profile;
        if (auto refused = Targets(request, printersOptional))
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
        case CliCommand::Health:
            return Health(request);
        case CliCommand::StatusCheck:
            return Check(request);
        case CliCommand::StatusDiff:
            return Diff(request);
        case CliCommand::Profile:
            return ProfileFiles(request);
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

    std::optional<Refusal> Targets(Request& request, bool optional) const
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
            std::vector<std::string> notPermitted;
            const std::vector<std::string> attached = FindUsbPrinters(m_makeBackEnds(prompter)->Get(), m_usbLog, &notPermitted);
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
        if (request.targets.empty() && !optional)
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
        if (m_parser.isSet(QStringLiteral("profile")))
            return SetProfile(request);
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

    // status set --profile: the profile alone says what to set.
    std::optional<Refusal> SetProfile(Request& request) const
    {
        for (const char* other : {"from", "code-page", "print-speed", "emulation", "single-byte-font",
                                  "double-byte-font", "power-save", "power-save-time", "pin"})
            if (m_parser.isSet(QString::fromLatin1(other)))
                return Usage(QStringLiteral("status set --profile takes its settings from the profile alone, not "
                                            "with --%1")
                                 .arg(QString::fromLatin1(other)));
        profile::Profile loaded;
        if (auto refused = LoadProfile(m_parser.value(QStringLiteral("profile")), loaded))
            return refused;
        // The image is read before any printer is written, as for --double-byte-font; printers
        // that already have the font are not sent it.
        if (loaded.settings.doubleByteFont)
            if (const fontimages::ImageInfo* info = fontimages::ForListIndex(*loaded.settings.doubleByteFont)) {
                fontimages::FindResult image = FindInstalledFontImage(info->resourceId);
                if (!image.found)
                    return Refusal{kExitFailed, QString::fromStdString(image.reason)};
                request.order.fontImage = std::move(image.bytes);
            }
        request.order.profile = std::move(loaded);
        return std::nullopt;
    }

    std::optional<Refusal> Health(Request& request) const
    {
        if (auto refused = Arguments(0))
            return refused;
        if (m_parser.isSet(QStringLiteral("watch"))) {
            bool ok = false;
            const double seconds = m_parser.value(QStringLiteral("watch")).toDouble(&ok);
            if (!ok || !(seconds >= kShortestWatchSeconds) || seconds > 24 * 3600)
                return Usage(QStringLiteral("--watch wants seconds between rounds, from 0.1 to a day, not \"%1\"")
                                 .arg(m_parser.value(QStringLiteral("watch"))));
            request.watchMs = static_cast<int>(seconds * 1000 + 0.5);
        }
        request.order.requireStatus = m_parser.isSet(QStringLiteral("require-status"));
        if (m_parser.isSet(QStringLiteral("rounds"))) {
            if (!request.watchMs)
                return Usage(QStringLiteral("--rounds goes with --watch"));
            bool ok = false;
            request.rounds = m_parser.value(QStringLiteral("rounds")).toInt(&ok);
            if (!ok || *request.rounds < 1)
                return Usage(QStringLiteral("--rounds wants a number of rounds, 1 or more"));
        }
        return std::nullopt;
    }

    std::optional<Refusal> Check(Request& request) const
    {
        if (auto refused = Arguments(0))
            return refused;
        if (!m_parser.isSet(QStringLiteral("profile")))
            return Usage(QStringLiteral("status check compares with a profile: give --profile FILE.talo.json"));
        profile::Profile loaded;
        if (auto refused = LoadProfile(m_parser.value(QStringLiteral("profile")), loaded))
            return refused;
        request.order.profile = std::move(loaded);
        return std::nullopt;
    }

    // A status file or a profile, as a profile.
    static std::optional<Refusal> LoadSettingsFile(const QString& name, profile::Profile& loaded)
    {
        QString error;
        if (!profile::LoadSettingsFile(QFile::encodeName(name).toStdString(), loaded, error))
            return Refusal{kExitFailed, QStringLiteral("%1: %2").arg(name, error)};
        return std::nullopt;
    }

    std::optional<Refusal> Diff(Request& request) const
    {
        if (m_positional.size() + static_cast<qsizetype>(request.targets.size()) != 2)
            return Usage(QStringLiteral("status diff compares two: status files, profiles or printers (--host, "
                                        "--port, --usb), not %1")
                             .arg(m_positional.size() + static_cast<qsizetype>(request.targets.size())));
        for (const QString& name : m_positional) {
            profile::Profile loaded;
            if (auto refused = LoadSettingsFile(name, loaded))
                return refused;
            request.files.emplace_back(name, std::move(loaded));
        }
        return std::nullopt;
    }

    std::optional<Refusal> ProfileFiles(Request& request) const
    {
        if (!request.targets.empty())
            return Usage(QStringLiteral("profile turns files; it reaches no printer"));
        if (auto refused = Arguments(1))
            return refused;
        request.input = m_positional.front();
        request.output = m_parser.value(QStringLiteral("output"));
        request.toStatusFile = m_parser.isSet(QStringLiteral("to-sts"));
        const std::string input = QFile::encodeName(request.input).toStdString();
        if (request.toStatusFile) {
            if (!profile::HasProfileExtension(input))
                return Usage(QStringLiteral("profile --to-sts turns a profile (*.talo.json) into a status file"));
            if (request.output.isEmpty() || !statusfile::HasStatusExtension(QFile::encodeName(request.output).toStdString()))
                return Usage(QStringLiteral("profile --to-sts writes a status file: give --output FILE.sts"));
        } else if (!statusfile::HasStatusExtension(input)) {
            return Usage(QStringLiteral("profile turns a status file (*.sts) into a profile, or with --to-sts back"));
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
            if (std::optional<QString> refused = HexOptionBytes(m_parser.value(QStringLiteral("hex")), bytes))
                return Usage(*refused);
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
    const UsbTrialLog& m_usbLog;
};

} // namespace

std::optional<QString> HexOptionBytes(const QString& text, std::vector<uint8_t>& bytes)
{
    const QByteArray latin = text.toLatin1();
    const auto length = static_cast<size_t>(latin.size());
    const hextext::HexTextCount count = hextext::CountHexText(latin.constData(), length);
    if (count.fromOtherCharacters > 0)
        return QStringLiteral("--hex: %1 of the %2 bytes would come from characters that are not hexadecimal digits "
                              "or blanks")
            .arg(count.fromOtherCharacters)
            .arg(count.bytes);
    bytes = hextext::ParseHexText(latin.constData(), length);
    return std::nullopt;
}

std::optional<Refusal> LoadProfile(const QString& path, profile::Profile& loaded)
{
    QString error;
    if (!profile::Load(QFile::encodeName(path).toStdString(), loaded, error))
        return Refusal{kExitFailed, QStringLiteral("%1: %2").arg(path, error)};
    return std::nullopt;
}

std::optional<Refusal> BuildRequest(const Options& options, const BackEndsFactory& makeBackEnds,
                                    const UsbTrialLog& usbLog, Request& request)
{
    return RequestBuilder(options, makeBackEnds, usbLog).Build(request);
}

} // namespace cli

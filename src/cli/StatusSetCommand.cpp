// talo-cli status set: Set Status on each printer, with a status file's switches, named choices
// and pins, or a profile.
#include "cli/Command.h"
#include "cli/Report.h"
#include "exchange/Messages.h"
#include "exchange/StatusWriting.h"
#include "settings/FontImages.h"
#include "settings/SettingChanges.h"
#include "settings/SettingTexts.h"
#include "settings/StatusFile.h"

#include <QFile>

namespace cli {

namespace {

// The choices of the printer setting page's lists, each an option named as its list.
struct ListChoice {
    // The option name without its dashes; it must match a QCommandLineOption declared in
    // OwnOptions, or the parser never reports it set.
    const char* option;
    SettingList list;
    // A pointer to the SettingChanges field this list fills, which lets Read store each parsed
    // position through one loop without naming the field.
    std::optional<int32_t> SettingChanges::*change;
};
// Read's parsing and MoreHelp's lists both come from this table, so a list added here shows up in
// both once OwnOptions declares its option.
constexpr ListChoice kListChoices[] = {
    {"code-page", SettingList::CodePage, &SettingChanges::codePage},
    {"print-speed", SettingList::PrintSpeed, &SettingChanges::printSpeed},
    {"emulation", SettingList::Emulation, &SettingChanges::emulation},
    {"single-byte-font", SettingList::SingleByteFont, &SettingChanges::singleByteFont},
    {"double-byte-font", SettingList::DoubleByteFont, &SettingChanges::doubleByteFont},
};

// A list's entries as the help names them: "\"PC437 (USA: Standard Europe)\", ...".
QString ListText(SettingList list)
{
    QStringList entries;
    for (const char* entry : settingchanges::Entries(list))
        entries.append(QStringLiteral("\"%1\"").arg(QString::fromLatin1(entry)));
    return entries.join(QStringLiteral(", "));
}

// Parses either a profile or a set of explicit changes, together with any status file and font
// image, before any printer is reached. Show then reports each printer's message, the status it
// ended with and how many font bytes were sent.
class StatusSetCommand final : public Command {
public:
    StatusSetCommand()
        : Command({.name = "status set",
                   .usage = "status set [--from FILE.sts] [CHOICES] | status set --profile FILE.talo.json",
                   .summary = "a status file's switches and named choices, written as Set Status does"})
    {}

    QString About() const override
    {
        return QStringLiteral(
            "Reads the printer's status, takes switches 1, 2, 11 and 12 from the status file, applies\n"
            "the named choices and pins by the rules of the two pages, and writes everything back as Set\n"
            "Status does. A double-byte font choice then downloads its font image (progress on a terminal);\n"
            "the font images are listed below. Anything not chosen keeps the value the printer gave.\n"
            "With --profile, the profile's settings instead; its double-byte font is downloaded only to a\n"
            "printer that does not have it already.");
    }

    QList<QCommandLineOption> OwnOptions() const override
    {
        return {
            QCommandLineOption(QStringLiteral("from"),
                               QStringLiteral("Take switches 1, 2, 11 and 12 from a status file, as Load Status "
                                              "takes them; the name must end in \"sts\"."),
                               QStringLiteral("FILE.sts")),
            QCommandLineOption(QStringLiteral("code-page"),
                               QStringLiteral("Default code page: its entry, a word that begins it (PC437) or its "
                                              "number (0 is PC437). Not with a double-byte font."),
                               QStringLiteral("CHOICE")),
            QCommandLineOption(QStringLiteral("print-speed"), QStringLiteral("Print speed: 1, 2 or 3."),
                               QStringLiteral("CHOICE")),
            QCommandLineOption(QStringLiteral("emulation"), QStringLiteral("Emulation: 1 to 5."),
                               QStringLiteral("CHOICE")),
            QCommandLineOption(QStringLiteral("single-byte-font"), QStringLiteral("Single-byte font: A, B or C."),
                               QStringLiteral("CHOICE")),
            QCommandLineOption(QStringLiteral("double-byte-font"),
                               QStringLiteral("Double-byte font: KS5601, GB2312, BIG5, BIG5_Serif, SHIFT-JIS (its "
                                              "font image is then downloaded after the switches) or \"[Single Byte "
                                              "Font]\"."),
                               QStringLiteral("CHOICE")),
            QCommandLineOption(QStringLiteral("power-save"), QStringLiteral("Power save: on or off."),
                               QStringLiteral("on|off")),
            QCommandLineOption(QStringLiteral("power-save-time"),
                               QStringLiteral("Power save entrance time in seconds, 6 to 255."),
                               QStringLiteral("SECONDS")),
            QCommandLineOption(QStringLiteral("pin"),
                               QStringLiteral("One pin of switch 1 to 6 or 11 as the memory switch page sets it, "
                                              "in the page's words: enable or disable (switch 11 pins 6 to 8 too, "
                                              "where disable sets the bit), 1time or 3times, ...; keep for the "
                                              "printer's own; bit1 or bit0 for the raw bit. May be given several "
                                              "times."),
                               QStringLiteral("SWITCH:PIN=CHOICE")),
            ProfileOption(),
        };
    }

    QString MoreHelp() const override
    {
        QString text = QStringLiteral("\nThe choices, as the printer setting page lists them:\n");
        for (const ListChoice& choice : kListChoices)
            text += QStringLiteral("  --%1: %2\n").arg(QString::fromLatin1(choice.option), ListText(choice.list));
        return text + QStringLiteral("\nThe font images, one file each:\n") +
               QString::fromStdString(fontimages::DescriptionText("  "));
    }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        // The task is set first, even when the command line is refused further down.
        request.order.task = PrinterTask::SetStatus;
        if (auto refused = Words(options, 0))
            return refused;
        const QCommandLineParser& parser = options.Parser();
        // A profile replaces every other way of choosing, so its path returns at once; ReadProfile
        // refuses any of the other options that come with it.
        if (parser.isSet(QStringLiteral("profile")))
            return ReadProfile(options, request);
        SettingChanges& changes = request.order.changes;
        // Each list option given is parsed into a position and stored through the table's member
        // pointer. "--print-speed 2", for example, fills changes.printSpeed with whatever position
        // ParseChoice returns for "2".
        for (const ListChoice& choice : kListChoices) {
            const QString name = QString::fromLatin1(choice.option);
            if (!parser.isSet(name))
                continue;
            int32_t position = 0;
            QString error;
            if (!settingchanges::ParseChoice(choice.list, parser.value(name), position, error))
                return UsageError(QStringLiteral("--%1: %2").arg(name, error));
            changes.*choice.change = position;
        }

        // One error string is shared by the parsers below; each refusal returns as soon as it is
        // set.
        QString error;
        if (parser.isSet(QStringLiteral("power-save"))) {
            int32_t enabled = 0;
            if (!settingchanges::ParsePowerSave(parser.value(QStringLiteral("power-save")), enabled, error))
                return UsageError(error);
            changes.powerSave = enabled;
        }
        if (parser.isSet(QStringLiteral("power-save-time"))) {
            bool ok = false;
            const int seconds = parser.value(QStringLiteral("power-save-time")).toInt(&ok);
            // Both a non-number and a number outside the entrance time range are refused with the
            // same range message; "5" is refused, since the help gives 6 to 255.
            if (!ok || !IsEntranceTime(seconds))
                return UsageError(QStringLiteral("--power-save-time: ") +
                                  QString::fromLatin1(messages::kEntranceTimeRange));
            changes.powerSaveTime = seconds;
        }
        // Every --pin adds one change, in command-line order; a pin that is repeated is kept
        // twice.
        for (const QString& text : parser.values(QStringLiteral("pin"))) {
            PinChange change;
            if (!settingchanges::ParsePinChange(text, change, error))
                return UsageError(error);
            changes.pins.push_back(change);
        }
        // --from is read after the choices; ReadStatusFile stores its status in order.fromFile,
        // which the check below counts as a change.
        if (parser.isSet(QStringLiteral("from")))
            if (auto refused = ReadStatusFile(parser.value(QStringLiteral("from")), request))
                return refused;

        // A bare "status set" has none of these and is refused; a status file alone or a single
        // --pin is enough.
        const bool anyChange = request.order.fromFile || changes.codePage || changes.printSpeed || changes.emulation ||
                               changes.singleByteFont || changes.doubleByteFont || changes.powerSave ||
                               changes.powerSaveTime || !changes.pins.empty();
        if (!anyChange)
            return UsageError(QStringLiteral("status set: nothing to set; give --from or a choice (see --help)"));
        // The font image is read last, after every other check passes, and still before any
        // printer is reached.
        return ReadFontImage(changes.doubleByteFont, request.order);
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        // The heading line is always added, ending in ": " when there is no message, while the
        // message fact is set only when a message exists.
        const QString message = QString::fromStdString(result.message.value_or(std::string()));
        shown.lines.append(Heading(result) + QStringLiteral(": ") + message);
        if (result.status)
            AddStatus(*result.status, result.powerSave, shown);
        if (result.fontBytes)
            shown.facts[QStringLiteral("fontBytes")] = static_cast<qint64>(*result.fontBytes);
        if (result.message)
            shown.facts[QStringLiteral("message")] = message;
    }

private:
    // --from: the switches of a status file, as Load Status takes them.
    static std::optional<Refusal> ReadStatusFile(const QString& name, Request& request)
    {
        // The extension is checked before loading, and every problem with the file is refused as
        // kExitFailed, not as a usage error.
        const std::string path = QFile::encodeName(name).toStdString();
        if (!statusfile::HasStatusExtension(path))
            return Refusal{kExitFailed,
                           QStringLiteral("%1: %2").arg(name, QString::fromLatin1(messages::kWrongStatusFile))};
        PrinterStatus loaded;
        const statusfile::Result result = statusfile::Load(path, loaded);
        if (!result.ok)
            return Refusal{kExitFailed, QStringLiteral("%1: %2").arg(name, QString::fromStdString(result.reason))};
        request.order.fromFile = loaded;
        // A file longer than the status record is still accepted. The note is printed on standard
        // error before any printer is reached, giving the file's size and the size actually used.
        if (result.fileSize > statusfile::kSize)
            request.notes.append(
                QStringLiteral("%1: the file has %2 bytes; only its first %3, the status record, are used")
                    .arg(name)
                    .arg(result.fileSize)
                    .arg(statusfile::kSize));
        return std::nullopt;
    }

    // --profile: the profile alone says what to set.
    std::optional<Refusal> ReadProfile(const Options& options, Request& request) const
    {
        // Every own option other than profile is checked by its first name. "--profile p.talo.json
        // --from x.sts", for example, is refused with a message naming --from.
        for (const QCommandLineOption& other : OwnOptions()) {
            const QString name = other.names().constFirst();
            if (name != u"profile" && options.Parser().isSet(name))
                return UsageError(
                    QStringLiteral("status set --profile takes its settings from the profile alone, not with --%1")
                        .arg(name));
        }
        profile::Profile loaded;
        if (auto refused = ReadProfileOption(options, loaded))
            return refused;
        // Printers that already have the profile's double-byte font are not sent it.
        if (auto refused = ReadFontImage(loaded.settings.doubleByteFont, request.order))
            return refused;
        // The profile is moved into the order only after the font image has been read, so a
        // refusal leaves order.profile unset.
        request.order.profile = std::move(loaded);
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<Command> MakeStatusSetCommand()
{
    return std::make_unique<StatusSetCommand>();
}

} // namespace cli

// talo-cli send: printer commands written to each printer as Write Command does.
#include "cli/Command.h"
#include "cli/Report.h"
#include "platform/Files.h"

#include <QFile>

namespace cli {

namespace {

// The largest command file send takes; more is surely not a file of printer commands.
constexpr size_t kMaxSendBytes = size_t{16} << 20;

// Reads the bytes to send while the command line is read, so a missing, oversized or empty file
// stops the run before any printer is reached; Show reports how many bytes each printer took.
class SendCommand final : public Command {
public:
    SendCommand()
        : Command({.name = "send",
                   .usage = "send FILE.bin | send --hex TEXT",
                   .summary = "printer commands, written as Write Command does"})
    {}

    QString About() const override
    {
        return QStringLiteral(
            "Writes the bytes of a command file, or of hexadecimal text, to the printer as the Command\n"
            "Test Editor's Write Command does.");
    }
    QList<QCommandLineOption> OwnOptions() const override
    {
        return {QCommandLineOption(QStringLiteral("hex"),
                                   QStringLiteral("The commands as hexadecimal byte values instead of a file, as typed "
                                                  "in the Command Test Editor: \"1b 40 1d 56 42 00\"."),
                                   QStringLiteral("TEXT"))};
    }
    const char* TransferName() const override { return "sending"; }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::Send;
        const QStringList& words = options.Words();
        const bool hex = options.Parser().isSet(QStringLiteral("hex"));
        // Exactly one of the two forms is accepted: --hex with no file, or one file without --hex.
        // Tracing it: --hex with no words gives true==false, which is accepted; a file without
        // --hex gives false==true, also accepted; --hex with a file, or neither, makes the two
        // sides equal and is refused; two or more files are refused whatever --hex says.
        if (hex == (words.size() == 1) || words.size() > 1)
            return UsageError(QStringLiteral("send takes one command file or --hex TEXT"));
        std::vector<uint8_t>& bytes = request.order.sendBytes;
        if (hex) {
            if (std::optional<QString> refused = HexOptionBytes(options.Parser().value(QStringLiteral("hex")), bytes))
                return UsageError(*refused);
        } else {
            // The name is encoded for the local file system, and files::Load gets a cap of
            // kMaxSendBytes, 16 MiB.
            const files::LoadResult loaded = files::Load(QFile::encodeName(words.front()).toStdString(), kMaxSendBytes);
            if (!loaded.ok)
                return Refusal{kExitFailed,
                               QStringLiteral("%1: %2").arg(words.front(), QString::fromStdString(loaded.reason))};
            bytes = loaded.bytes;
        }
        // An empty file is a file's fault, not the command line's.
        if (bytes.empty())
            return hex ? UsageError(QStringLiteral("send: nothing to send"))
                       : Refusal{kExitFailed,
                                 QStringLiteral("%1: the file is empty; nothing to send").arg(words.front())};
        return std::nullopt;
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        // A result without a byte count adds nothing to the report.
        if (!result.bytesSent)
            return;
        // The same count goes into facts for --json and into a text line headed by the printer.
        shown.facts[QStringLiteral("bytesSent")] = *result.bytesSent;
        shown.lines.append(Heading(result) + QStringLiteral(": %1 bytes sent").arg(*result.bytesSent));
    }
};

} // namespace

std::unique_ptr<Command> MakeSendCommand()
{
    return std::make_unique<SendCommand>();
}

} // namespace cli

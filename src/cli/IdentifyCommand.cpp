// talo-cli identify: who each printer is.
#include "cli/Command.h"
#include "cli/Report.h"
#include "fleet/ShownText.h"

namespace cli {

namespace {

// The identify command takes no words of its own. For each result it shows the printer's heading,
// with rows for its firmware version and language taken from TextsOf.
class IdentifyCommand final : public Command {
public:
    IdentifyCommand()
        : Command({.name = "identify",
                   .usage = "identify",
                   .summary = "the printer's maker, model, firmware version and language"})
    {}

    QString About() const override
    {
        return QStringLiteral("Runs Check Communication's exchange and prints the printer's maker, model, firmware\n"
                              "version and language.");
    }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::Identify;
        return Words(options, 0);
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        // Unlike health's Show, no check comes first: the heading and both rows are added for
        // every result.
        const PrinterTexts texts = TextsOf(result);
        shown.lines.append(Heading(result));
        shown.lines.append(Row(QStringLiteral("firmware version"), ShownPrinterText(texts.firmwareVersion)));
        shown.lines.append(Row(QStringLiteral("language"), ShownPrinterText(texts.language)));
    }
};

} // namespace

std::unique_ptr<Command> MakeIdentifyCommand()
{
    return std::make_unique<IdentifyCommand>();
}

} // namespace cli

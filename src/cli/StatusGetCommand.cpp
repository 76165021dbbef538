// talo-cli status get: each printer's memory switches and named settings.
#include "cli/Command.h"
#include "cli/Report.h"

namespace cli {

namespace {

// Sets the order to read the status and takes no file names; Show uses the same AddStatusRead as
// status save, so both report a status alike.
class StatusGetCommand final : public Command {
public:
    StatusGetCommand()
        : Command({.name = "status get",
                   .usage = "status get",
                   .summary = "every memory switch and the named settings, as Get Status reads them"})
    {}

    QString About() const override
    {
        return QStringLiteral(
            "Checks that the printer is ready and reads its status, as Get Status does: every memory\n"
            "switch as its eight pins (1 on, 0 off, - unknown), and the named choices of the printer\n"
            "setting page: code page, print speed, emulation, single- and double-byte font, power save\n"
            "and its entrance time.");
    }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::ReadStatus;
        // The count 0 means a stray word after the command is refused.
        return Words(options, 0);
    }

    void Show(const PrinterResult& result, Shown& shown) const override { AddStatusRead(result, shown); }
};

} // namespace

std::unique_ptr<Command> MakeStatusGetCommand()
{
    return std::make_unique<StatusGetCommand>();
}

} // namespace cli

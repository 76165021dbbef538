// Measures arbitrary print data with the command table, and checks what a reader that takes the
// data in pieces relies on: a complete command measures the same when nothing follows it, and
// every shorter piece of it waits for more rather than reading as something else. The first byte
// picks a command of the table whose name goes before the rest, so that each one is reached.
#include "protocol/ReceiptCommands.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using protocol::CommandMeasure;
    if (size == 0)
        return 0;
    const auto count = static_cast<size_t>(protocol::ReceiptCommandsEnd() - protocol::ReceiptCommandsBegin());
    const protocol::ReceiptCommand& named = protocol::ReceiptCommandsBegin()[data[0] % count];
    std::vector<uint8_t> bytes(named.prefix, named.prefix + named.prefixSize);
    bytes.insert(bytes.end(), data + 1, data + size);

    const CommandMeasure whole = protocol::MeasureCommand(bytes.data(), bytes.size());
    switch (whole.result) {
    case CommandMeasure::Complete: {
        if (!whole.command || whole.length < whole.command->prefixSize || whole.length > bytes.size())
            std::abort();
        const CommandMeasure alone = protocol::MeasureCommand(bytes.data(), whole.length);
        if (alone.result != CommandMeasure::Complete || alone.length != whole.length || alone.command != whole.command)
            std::abort();
        for (size_t piece = 1; piece < whole.length; ++piece)
            if (protocol::MeasureCommand(bytes.data(), piece).result != CommandMeasure::NeedMore)
                std::abort();
        if (protocol::CommandName(whole, bytes.data()).empty())
            std::abort();
        break;
    }
    case CommandMeasure::NeedMore:
        if (whole.length != 0 && whole.length <= bytes.size())
            std::abort();
        break;
    case CommandMeasure::Unknown:
        if (bytes.size() < 2)
            std::abort();
        break;
    case CommandMeasure::Data:
        break;
    }
    return 0;
}

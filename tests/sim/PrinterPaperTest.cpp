#include "sim/PrinterSim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// Writes down what reaches the paper: the bytes as one stream, cuts and sheets as markers in it.
class RecordingPaper : public sim::Paper {
public:
    void Print(const uint8_t* bytes, size_t count) override { stream.insert(stream.end(), bytes, bytes + count); }
    void Cut() override { Mark("<cut>"); }
    void PrintSheet(sim::Sheet sheet, const sim::PrinterState& state) override
    {
        Mark(sheet == sim::Sheet::SelfTest ? "<self test " + state.model + ">"
             : sheet == sim::Sheet::Status ? "<status sheet>"
                                           : "<code page sheet>");
    }
    std::string Text() const { return {stream.begin(), stream.end()}; }
    Bytes stream;

private:
    void Mark(const std::string& mark) { stream.insert(stream.end(), mark.begin(), mark.end()); }
};

Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(PrinterPaper, GetsWhatIsPrintedAndNothingOfTheConversation)
{
    const Bytes identify{0x1B, 0x40, 0x1B, 0x3D, 0x01, 0x1D, 0x61, 0x00, 0x1D, 0x49, 0x03, 0x1D, 0x49, 0x43};
    const Bytes qr{0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x50, 0x30, 'Q'};
    const Bytes switchGet{0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, 0x01};
    Bytes all = identify;
    for (const Bytes& part : {Str("AB\n"), Bytes{0x1D, 0x56, 0x42, 0x00}, qr, switchGet, Bytes{0x08, 0x5E, 0x50, 0x31},
                              Bytes{0x08, 0x39, 0x02, 0x00}, Bytes{0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02}, Str("Z"),
                              Bytes{0x1D, 0x56, 0x00}})
        all.insert(all.end(), part.begin(), part.end());

    sim::PrinterSim plain;
    plain.state.model = "KVT-612turboX";
    const Bytes plainReply = plain.Receive(all.data(), all.size());

    // The same bytes, a byte at a time, to a printer whose paper is watched.
    sim::PrinterSim watched;
    watched.state.model = "KVT-612turboX";
    RecordingPaper paper;
    watched.paper = &paper;
    Bytes reply;
    for (uint8_t b : all) {
        const Bytes r = watched.Receive(&b, 1);
        reply.insert(reply.end(), r.begin(), r.end());
    }
    // ESC @ resets the print modes, so it goes on paper; identification, settings queries and
    // the power-save query do not.
    EXPECT_EQ(paper.Text(), "\x1b@AB\n<cut>" + std::string(qr.begin(), qr.end()) +
                                "<code page sheet><self test KVT-612turboX>Z<cut>");
    // Watching changes nothing of what the printer answers or records.
    EXPECT_EQ(reply, plainReply);
    EXPECT_EQ(watched.state.printData, plain.state.printData);
    EXPECT_EQ(watched.state.printLog, plain.state.printLog);
}

} // namespace

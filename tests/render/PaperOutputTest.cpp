// The simulator's paper folder: pictures are numbered and none is ever written over, also when
// two simulators write into the same folder.
#include "PaperReader.h"
#include "SymbolReader.h"

#include "exchange/StatusWriting.h"
#include "protocol/CommandBytes.h"
#include "settings/PrinterSettings.h"
#include "sim/PrinterSim.h"
#include "sim/tool/PaperOutput.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PaperOutput, TwoPrintersOnOneFolderNeverWriteOverEachOther)
{
    QTemporaryDir dir;
    sim::PrinterState state;
    std::vector<std::string> said;
    const auto say = [&](const std::string& line) { said.push_back(line); };
    PaperOutput first(state, dir.path().toStdString(), false, say);
    PaperOutput second(state, dir.path().toStdString(), false, say);
    std::string error;
    // Both look at the empty folder before either has printed, so both count from 1.
    ASSERT_TRUE(first.Prepare(error)) << error;
    ASSERT_TRUE(second.Prepare(error)) << error;

    // Pieces of 1, 2, 3 and 4 lines, taking turns, so each picture's height tells whose it is.
    const auto print = [](PaperOutput& output, int lines) {
        std::vector<uint8_t> bytes;
        for (int line = 0; line < lines; ++line)
            bytes.insert(bytes.end(), {'X', '\n'});
        output.Print(bytes.data(), bytes.size());
        output.Cut();
    };
    print(first, 1);
    print(second, 2);
    print(first, 3);
    print(second, 4);

    const QStringList pictures = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(pictures.join(QStringLiteral(" ")).toStdString(),
              "paper-0001.png paper-0002.png paper-0003.png paper-0004.png");
    ASSERT_EQ(said.size(), 4u);
    int previous = 0;
    for (int n = 0; n < 4; ++n) {
        const int height = QImage(dir.filePath(pictures[n])).height();
        EXPECT_GT(height, previous) << pictures[n].toStdString() << " holds the piece printed " << n + 1
                                    << (n ? "th" : "st");
        previous = height;
        const std::string& line = said[static_cast<size_t>(n)];
        EXPECT_NE(line.find(pictures[n].toStdString() + " (cut, " + std::to_string(height) + " dots)"),
                  std::string::npos)
            << line;
    }
}

// The pictures a printer's paper writes into a folder of its own, and what was said of each.
struct Pictures {
    Pictures()
        : output(printer.state, dir.path().toStdString(), false,
                 [this](const std::string& line) { said.push_back(line); })
    {
        std::string error;
        EXPECT_TRUE(output.Prepare(error)) << error;
        printer.paper = &output;
        output.SetPictureHandler([this](const std::string&, const char* why, int) { ends.push_back(why); });
    }
    void Feed(const std::vector<uint8_t>& bytes) { printer.Receive(bytes.data(), bytes.size()); }
    QImage Picture(int n) const
    {
        return QImage(dir.filePath(QStringLiteral("paper-%1.png").arg(n, 4, 10, QLatin1Char('0'))));
    }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
    sim::PrinterSim printer;
    std::vector<std::string> said;
    std::vector<std::string> ends;
    PaperOutput output;
};

const std::vector<uint8_t> kCut{0x1D, 0x56, 0x00};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(PaperOutput, AfterSetStatusToPc858TextPrintsInPc858)
{
    // Set Status as the program sends it: Initialize Status (every pin off), then PC858 chosen
    // on the printer setting page.
    PrinterStatus status;
    for (auto& row : status.switches)
        for (int pin = 1; pin <= 8; ++pin)
            row.pin[static_cast<size_t>(pin)] = Off;
    printersettings::SelectCodePage(status, 10);
    ASSERT_STREQ(printersettings::kCodePages[10], "PC858 (Euro)");
    std::vector<uint8_t> setStatus(std::begin(protocol::kGsBeginSetting), std::end(protocol::kGsBeginSetting));
    for (size_t row = 0; row < kSwitchNumbers.size(); ++row) {
        const std::string command = SetSwitchCommand(kSwitchNumbers[row], status.switches[row]);
        setStatus.insert(setStatus.end(), command.begin(), command.end());
    }
    setStatus.insert(setStatus.end(), std::begin(protocol::kGsEndSetting), std::end(protocol::kGsEndSetting));

    const auto euro = Join({{0x1D, 0x21, 0x11, 0xD5}, Bytes(" 5.00\n"), kCut});
    Pictures set; // a printer started with PC437
    set.Feed(setStatus);
    set.Feed(euro);
    set.Feed(Join({{0x1B, 0x40}, euro})); // and ESC @ keeps it

    Pictures chosen; // the same text with PC858 chosen by ESC t
    chosen.Feed(Join({{0x1B, 0x40, 0x1B, 0x74, 0x13}, euro}));
    Pictures before; // and without
    before.Feed(Join({{0x1B, 0x40}, euro}));

    ASSERT_EQ(set.Files().size(), 2);
    ASSERT_FALSE(chosen.Picture(1).isNull());
    EXPECT_EQ(set.Picture(1), chosen.Picture(1));
    EXPECT_EQ(set.Picture(2), chosen.Picture(1));
    EXPECT_NE(before.Picture(1), chosen.Picture(1));
}

TEST(PaperOutput, TheDoubleByteFontTheSwitchesHoldIsThePapers)
{
    // Set Status choosing KS5601 on the printer setting page, as the program sends it.
    PrinterStatus status;
    for (auto& row : status.switches)
        for (int pin = 1; pin <= 8; ++pin)
            row.pin[static_cast<size_t>(pin)] = Off;
    int32_t codePage = 0;
    printersettings::SelectDoubleByteFont(status, 2, printersettings::FontPinsOf(status), codePage);
    ASSERT_STREQ(printersettings::kDoubleByteFonts[2], "KS5601(Korean)");
    std::vector<uint8_t> setStatus(std::begin(protocol::kGsBeginSetting), std::end(protocol::kGsBeginSetting));
    for (size_t row = 0; row < kSwitchNumbers.size(); ++row) {
        const std::string command = SetSwitchCommand(kSwitchNumbers[row], status.switches[row]);
        setStatus.insert(setStatus.end(), command.begin(), command.end());
    }
    setStatus.insert(setStatus.end(), std::begin(protocol::kGsEndSetting), std::end(protocol::kGsEndSetting));

    // "영수증합계" in KS5601, twice the normal size so the reader has room.
    const auto korean =
        Join({{0x1C, 0x21, 0x0C, 0xBF, 0xB5, 0xBC, 0xF6, 0xC1, 0xF5, 0xC7, 0xD5, 0xB0, 0xE8, 0x0A}, kCut});
    Pictures set;
    set.Feed(setStatus);
    set.Feed(korean);
    set.Feed(Join({{0x1B, 0x40}, korean})); // ESC @ starts from the switches' font too
    Pictures before;                        // a printer left with the single-byte font
    before.Feed(korean);

    ASSERT_EQ(set.Files().size(), 2);
    // The line of text alone: the reader takes the cut's dashes below it for characters.
    const auto text = [](const QImage& picture) {
        return paper::ReadTextIn(picture.copy(0, 0, picture.width(), 48), QStringLiteral("kor"));
    };
    for (int n : {1, 2})
        EXPECT_TRUE(text(set.Picture(n)).contains(QStringLiteral("영수증합계"))) << n;
    EXPECT_FALSE(text(before.Picture(1)).contains(QStringLiteral("영수증")));
}

TEST(PaperOutput, IdlePaperBecomesAPictureAfterItsBreakAndBlankPaperNone)
{
    using std::chrono::milliseconds;
    Pictures pictures;
    pictures.output.SetIdleBreak(milliseconds(500));
    pictures.Feed(Bytes("IDLE\n"));
    const auto printed = std::chrono::steady_clock::now();
    pictures.output.Idle(printed + milliseconds(400));
    EXPECT_TRUE(pictures.Files().isEmpty());
    pictures.output.Idle(printed + milliseconds(600));
    EXPECT_EQ(pictures.Files().size(), 1);

    // After a cut, paper fed with nothing on it is no picture, neither when idle nor at the end.
    pictures.Feed(Join({Bytes("CUT\n"), kCut, {0x1B, 0x64, 0x05, 0x0A, 0x0A}}));
    pictures.output.Idle(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    pictures.output.Close();
    EXPECT_EQ(pictures.Files().size(), 2);
    EXPECT_EQ(pictures.ends, (std::vector<std::string>{"idle", "cut"}));
    EXPECT_TRUE(paper::ReadText(pictures.Picture(2)).contains(QStringLiteral("cut")));

    // With no idle break, paper becomes a picture only at a cut or at the end of the run.
    Pictures cutsOnly;
    cutsOnly.output.SetIdleBreak(milliseconds(0));
    cutsOnly.Feed(Bytes("WAITING\n"));
    cutsOnly.output.Idle(std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(cutsOnly.Files().isEmpty());
    cutsOnly.output.Close();
    EXPECT_EQ(cutsOnly.ends, std::vector<std::string>{"stopped"});
    ASSERT_EQ(cutsOnly.said.size(), 1u);
    EXPECT_NE(cutsOnly.said[0].find("paper-0001.png (stopped, "), std::string::npos) << cutsOnly.said[0];
}

} // namespace

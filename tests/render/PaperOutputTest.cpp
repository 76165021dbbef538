// The simulator's paper folder: pictures are numbered and none is ever written over, also when
// two simulators write into the same folder.
#include "PaperReader.h"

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

} // namespace

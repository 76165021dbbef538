// The simulator's paper as --show shows it: the roll follows the printer, and a cut leaves a gap
// between the pieces.
#include "PaperReader.h"

#include "sim/PrinterSim.h"
#include "sim/tool/PaperOutput.h"
#include "sim/tool/PaperWindow.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(PaperWindow, FollowsThePrinterAndShowsTheCut)
{
    sim::PrinterSim printer;
    std::vector<std::string> said;
    PaperOutput output(printer.state, std::string(), true, [&](const std::string& line) { said.push_back(line); });
    printer.paper = &output;
    PaperWindow window(QStringLiteral("paper"));
    window.resize(640, 400);
    window.show();

    // A long first receipt, so that the window must scroll to show the end of the paper.
    std::vector<uint8_t> bytes = paper::Join({{0x1D, 0x21, 0x11}, paper::Bytes("TOP\n")});
    for (int i = 0; i < 30; ++i)
        bytes.push_back('\n');
    bytes = paper::Join({bytes, paper::Bytes("END\n"), {0x1D, 0x56, 0x00}, paper::Bytes("NEXT\n")});
    printer.Receive(bytes.data(), bytes.size());
    window.Append(output.TakePieces());
    QTRY_VERIFY_WITH_TIMEOUT(window.verticalScrollBar()->maximum() > 0 &&
                                 window.verticalScrollBar()->value() == window.verticalScrollBar()->maximum(),
                             5000);

    // The visible end of the roll: the last receipt's end, a gap of the window's own colour, and
    // the next one; the first receipt's top has scrolled away.
    const QImage shown = window.viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const QString read = paper::ReadText(shown);
    EXPECT_TRUE(read.contains(QStringLiteral("end"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("next"))) << read.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("top"))) << read.toStdString();
    EXPECT_TRUE(said.empty()) << "no files were asked for";
}

} // namespace

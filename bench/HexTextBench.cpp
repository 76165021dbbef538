// Figures for the hex command text: conversion speed both ways, and how long the editor takes
// to show a loaded command file and to send its text, for a few file sizes.
#include "editor/CCommandEditorDlg.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "text/HexText.h"
#include "ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> RandomBytes(size_t count)
{
    // A fixed seed gives every run the same bytes, and because the sequence restarts for each
    // call, a smaller buffer is a prefix of a larger one; each generator result is cut to its low
    // byte.
    std::mt19937 random(12345);
    std::vector<uint8_t> out(count);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

void ConversionFigures()
{
    // 4u << 20 is 4 MiB of input, large enough that the formatting and parsing dominate the clock
    // reads.
    const std::vector<uint8_t> bytes = RandomBytes(4u << 20);
    auto start = Clock::now();
    const std::string text = hextext::FormatHexBytes(bytes.data(), bytes.size());
    const double formatSeconds = Seconds(start);
    start = Clock::now();
    const std::vector<uint8_t> parsed = hextext::ParseHexText(text.data(), text.size());
    const double parseSeconds = Seconds(start);
    // The parse must give back exactly the bytes that were formatted, or the speeds below would
    // describe a broken conversion, so a mismatch ends the program with status 1.
    if (parsed != bytes) {
        std::fprintf(stderr, "round trip differs\n");
        std::exit(1);
    }
    const double mib = static_cast<double>(bytes.size()) / (1 << 20);
    std::printf("format %.0f MiB of bytes: %.3f s (%.1f MiB/s)\n", mib, formatSeconds, mib / formatSeconds);
    // The text size is printed as three characters per byte, while the speed is still per MiB of
    // bytes recovered.
    std::printf("parse  %.0f MiB of text:  %.3f s (%.1f MiB/s of bytes)\n", mib * 3, parseSeconds, mib / parseSeconds);
}

void EditorFigures()
{
    QTemporaryDir dir;
    for (int kib : {4, 64, 256}) {
        const QString path = dir.filePath(QStringLiteral("bench%1.bin").arg(kib));
        const std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(kib) * 1024);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::exit(1);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();

        // A fresh platform and simulated serial printer for each size keep printer.received to
        // this file's send alone.
        TestPlatform tp;
        sim::PrinterSim& printer = tp.serial.Attach("COM1");
        CPrinterPort port(tp.platform);
        PortSettings settings;
        settings.portName = "COM1";
        settings.baudRate = 9600;
        settings.dataBits = 8;
        port.Configure(settings);
        port.Open();
        CCommandEditorDlg editor(tp.platform);
        editor.SetPort(&port);
        editor.show();

        // The file answer is queued before the click so that the prompter's file request returns
        // this path.
        tp.prompter.fileAnswers.push_back(path);
        auto start = Clock::now();
        Control<QAbstractButton>(&editor, 12)->click();
        // Processing events here brings the work the load queued into the measured time; the write
        // below is timed on the click alone.
        QApplication::processEvents();
        const double loadSeconds = Seconds(start);
        start = Clock::now();
        Control<QAbstractButton>(&editor, 11)->click();
        const double writeSeconds = Seconds(start);
        port.Close();
        std::printf("editor %4d KiB file: load and show %.3f s, write command %.3f s (%zu bytes reached the printer)\n",
                    kib, loadSeconds, writeSeconds, printer.received.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless the caller chose a platform, so the editor can be shown without a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ConversionFigures();
    EditorFigures();
    return 0;
}

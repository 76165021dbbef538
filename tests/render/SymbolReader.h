#pragma once
// Reads the paper back with readers from Debian: 2D codes through zxing-cpp's Python module
// (python3-zxing-cpp, which runs on the system's /usr/bin/python3), and text in a given
// tesseract language (kor, chi_sim).
#include "PaperReader.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace paper {

// The page on a white margin, as readers want a quiet zone around what they read.
inline QImage WithMargin(const QImage& image, int margin = 40)
{
    QImage page(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_Grayscale8);
    page.fill(255);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        std::copy(grey.constScanLine(y), grey.constScanLine(y) + grey.width(), page.scanLine(y + margin) + margin);
    return page;
}

// The smallest rectangle holding every dark dot; empty for a page without ink.
inline QRect InkBounds(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QRect bounds;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] < 128)
                bounds = bounds.united(QRect(x, y, 1, 1));
    }
    return bounds;
}

// Every symbol zxing-cpp finds, one "FORMAT:text" a line (formats as zxing names them: PDF417,
// DataMatrix, Aztec, MaxiCode, DataBar, DataBarExpanded); "<error ...>" when it could not run.
// The reader is aimed at the ink, as a person aims a scanner: zxing looks for an Aztec code's
// centre at the picture's centre.
// aimed false: the whole picture, as a scanner held over the whole receipt sees it.
inline QString ReadSymbols(const QImage& image, bool aimed = true)
{
    QTemporaryDir dir;
    const QRect ink = InkBounds(image);
    const QImage page = WithMargin(ink.isEmpty() || !aimed ? image : image.copy(ink));
    // A plain PGM, so that the reader needs nothing but numpy to load it.
    const QString file = dir.filePath(QStringLiteral("paper.pgm"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("<error: cannot write %1>").arg(file);
    out.write(QStringLiteral("P5\n%1 %2\n255\n").arg(page.width()).arg(page.height()).toLatin1());
    for (int y = 0; y < page.height(); ++y)
        out.write(reinterpret_cast<const char*>(page.constScanLine(y)), page.width());
    out.close();
    static const char* const kScript = R"(
import sys, numpy, zxingcpp
data = open(sys.argv[1], 'rb').read()
magic, size, depth, pixels = data.split(b'\n', 3)
width, height = map(int, size.split())
image = numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(height, width)
for found in zxingcpp.read_barcodes(image):
    print(found.format.name + ':' + found.text)
)";
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript), file});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("<error: the reader did not finish: %1>").arg(process.errorString());
    }
    if (process.exitCode() != 0)
        return QStringLiteral("<error: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The text tesseract reads in language (its traineddata name), without white space.
inline QString ReadTextIn(const QImage& image, const QString& language)
{
    const QImage page = WithMargin(image);
    const QImage big =
        page.scaled(page.width() * 2, page.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QString text = RunReader(QStringLiteral("tesseract"),
                             {QStringLiteral("%FILE%"), QStringLiteral("stdout"), QStringLiteral("--psm"),
                              QStringLiteral("6"), QStringLiteral("-l"), language},
                             big);
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace paper

#pragma once
// Reads rendered paper back the way a person would: the text through the tesseract OCR engine,
// barcodes and QR codes through zbar's zbarimg, each run as a program on a PNG file.
#include "render/PageCollector.h"
#include "render/ReceiptRenderer.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace paper {

struct Page {
    QImage image;
    render::PageCollector::End end;
};

// Renders a whole stream and gives its pages.
inline std::vector<Page> Render(const std::vector<uint8_t>& bytes, render::RenderOptions options = {},
                                int maxHeight = 32000)
{
    std::vector<Page> pages;
    render::PageCollector collector(
        [&](const QImage& image, render::PageCollector::End end) {
            pages.push_back({image, end});
        },
        maxHeight);
    render::ReceiptRenderer renderer(collector, options);
    renderer.Feed(bytes);
    renderer.Finish();
    collector.Finish();
    return pages;
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs a reader on the image; its standard output, or "<error ...>" when it could not run.
inline QString RunReader(const QString& program, QStringList arguments, const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("paper.png"));
    if (!image.save(file))
        return QStringLiteral("<error: cannot save %1>").arg(file);
    arguments.replaceInStrings(QStringLiteral("%FILE%"), file);
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("<error: %1 did not finish: %2>").arg(program, process.errorString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text OCR reads, lower case and without white space, so that a test compares what a
// reader sees rather than how the engine spaced it. The picture is enlarged twice and given a
// margin, as OCR engines read printed pages best at that size.
inline QString ReadText(const QImage& image)
{
    QImage page(image.width() + 80, image.height() + 80, QImage::Format_Grayscale8);
    page.fill(255);
    for (int y = 0; y < image.height(); ++y)
        std::copy(image.constScanLine(y), image.constScanLine(y) + image.width(), page.scanLine(y + 40) + 40);
    const QImage big =
        page.scaled(page.width() * 2, page.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QString text = RunReader(QStringLiteral("tesseract"),
                             {QStringLiteral("%FILE%"), QStringLiteral("stdout"), QStringLiteral("--psm"),
                              QStringLiteral("6"), QStringLiteral("-l"), QStringLiteral("eng")},
                             big);
    text = text.toLower();
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

inline QString Squeeze(QString text)
{
    text = text.toLower();
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Every symbol zbar finds, one "TYPE:data" a line.
inline QString ReadCodes(const QImage& image)
{
    QImage page(image.width() + 80, image.height() + 80, QImage::Format_Grayscale8);
    page.fill(255);
    for (int y = 0; y < image.height(); ++y)
        std::copy(image.constScanLine(y), image.constScanLine(y) + image.width(), page.scanLine(y + 40) + 40);
    return RunReader(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("%FILE%")}, page).trimmed();
}

} // namespace paper

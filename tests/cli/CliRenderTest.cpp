#include "CliFixture.h"
#include "render/PaperReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class CliRenderTest : public CliTest {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    void WriteFile(const QString& name, const std::vector<uint8_t>& bytes)
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    QTemporaryDir dir;
};

TEST_F(CliRenderTest, EachCutEndsAPictureNamedOnTheOutput)
{
    // Double size, then a cut as the editor's "Paper Cut" inserts it, then more.
    WriteFile(QStringLiteral("receipt.bin"), paper::Join({{0x1D, 0x21, 0x11}, paper::Bytes("FIRST\n"),
                                                          {0x0A, 0x1D, 0x56, 0x42, 0x00}, paper::Bytes("SECOND\n")}));
    const QString picture = Path(QStringLiteral("receipt.png"));
    ASSERT_EQ(Run({QStringLiteral("render"), Path(QStringLiteral("receipt.bin")), QStringLiteral("-o"), picture}),
              cli::kExitOk)
        << err.str();
    const QString second = Path(QStringLiteral("receipt-2.png"));
    EXPECT_EQ(out.str(), (picture + QStringLiteral(": 576 x 90 dots, cut\n") + second + QStringLiteral(": 576 x 48 dots\n"))
                             .toStdString());
    const QString first = paper::ReadText(QImage(picture));
    EXPECT_TRUE(first.contains(QStringLiteral("first"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("second"))) << first.toStdString();
    EXPECT_TRUE(paper::ReadText(QImage(second)).contains(QStringLiteral("second")));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("receipt-3.png"))));
}

TEST_F(CliRenderTest, CodePageAndFontAreTheStartingOnes)
{
    const QString picture = Path(QStringLiteral("euro.png"));
    // D5h is the euro sign in PC858 (and a box-drawing character in PC437).
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("1d 21 11 54 4f 54 41 4c 20 d5 35 0a"),
                   QStringLiteral("--code-page"), QStringLiteral("PC858"), QStringLiteral("-o"), picture}),
              cli::kExitOk)
        << err.str();
    const QString read = paper::ReadText(QImage(picture));
    EXPECT_TRUE(read.contains(QStringLiteral("total€5"))) << read.toStdString();

    // Font B is 9 dots a character, font A 12: "MM" ends by dot 18 in B, runs to 24 in A.
    auto rightmostInk = [](const QImage& image) {
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 128)
                    right = std::max(right, x);
        return right;
    };
    const QString a = Path(QStringLiteral("a.png")), b = Path(QStringLiteral("b.png"));
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("4d 4d 0a"), QStringLiteral("-o"), a}), 0);
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("4d 4d 0a"), QStringLiteral("--font"),
                   QStringLiteral("B"), QStringLiteral("-o"), b}),
              0);
    EXPECT_GT(rightmostInk(QImage(a)), 18);
    EXPECT_LT(rightmostInk(QImage(b)), 18);
}

TEST_F(CliRenderTest, TheReadmeReceiptRendersAsShown)
{
    // The example beside the README's picture: one piece of paper whose codes read back.
    const QString picture = Path(QStringLiteral("receipt.png"));
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral(TALO_SOURCE_DIR "/data/examples/receipt.bin"), QStringLiteral("-o"),
                   picture}),
              cli::kExitOk)
        << err.str();
    const QImage image(picture);
    EXPECT_EQ(image.size(), QImage(QStringLiteral(TALO_SOURCE_DIR "/data/examples/receipt.png")).size());
    const QString codes = paper::ReadCodes(image);
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:https://example.org/r/1042"))) << codes.toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("CODE-128:10421216"))) << codes.toStdString();
    const QString text = paper::ReadText(image);
    EXPECT_TRUE(text.contains(QStringLiteral("queldorcafe"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("£17.50"))) << text.toStdString();
}

struct RenderRefusal {
    const char* what;
    QStringList arguments; // %DIR% stands for the test's folder
    int status;
    const char* message;
};

TEST_F(CliRenderTest, RefusesWithTheReason)
{
    WriteFile(QStringLiteral("empty.bin"), {});
    const RenderRefusal cases[] = {
        {"no picture named", {QStringLiteral("--hex"), QStringLiteral("41 0a")}, cli::kExitUsage, "render needs -o PICTURE.png"},
        {"a file and --hex", {QStringLiteral("%DIR%/x.bin"), QStringLiteral("--hex"), QStringLiteral("41"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitUsage, "one command file or --hex TEXT"},
        {"text that is not hexadecimal", {QStringLiteral("--hex"), QStringLiteral("0x41"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitUsage, "not hexadecimal digits"},
        {"an unknown code page", {QStringLiteral("--hex"), QStringLiteral("41"), QStringLiteral("--code-page"), QStringLiteral("PC999"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitUsage, "--code-page"},
        {"a missing file", {QStringLiteral("%DIR%/missing.bin"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")}, cli::kExitFailed, "missing.bin"},
        {"nothing to print", {QStringLiteral("%DIR%/empty.bin"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")}, cli::kExitFailed, "print nothing"},
        {"a folder that is not there", {QStringLiteral("--hex"), QStringLiteral("41 0a"), QStringLiteral("-o"), QStringLiteral("%DIR%/no/x.png")},
         cli::kExitFailed, "cannot write"},
    };
    for (const RenderRefusal& c : cases) {
        QStringList arguments{QStringLiteral("render")};
        for (QString argument : c.arguments)
            arguments << argument.replace(QStringLiteral("%DIR%"), dir.path());
        EXPECT_EQ(Run(arguments), c.status) << c.what;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.what << ": " << err.str();
        EXPECT_EQ(out.str(), "") << c.what;
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.png")}), QStringList()) << "no picture was left behind";
}

} // namespace

/*
 * Renders the same bytes through the render command with and without --double-byte-font, then
 * reads both pictures back as Korean text. Only the run given KS5601 shows the word. An unknown
 * font name is refused with the list of choices and leaves no picture behind.
 */
#include "CliFixture.h"
#include "render/SymbolReader.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

class CliRenderDoubleByteTest : public CliTest {
protected:
    // Holds one test's pictures and is removed with it.
    QTemporaryDir dir;
};

// The double-byte font is what the switches would hold: the same bytes are Korean with KS5601
// and single-byte characters without it.
TEST_F(CliRenderDoubleByteTest, TheFontOptionReadsTheBytesInItsEncoding)
{
    // FS ! double width and height, then 영수증 in KS5601.
    const QString bytes = QStringLiteral("1c 21 0c bf b5 bc f6 c1 f5 0a");
    const QString korean = dir.filePath(QStringLiteral("korean.png"));
    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), bytes, QStringLiteral("--double-byte-font"),
                   QStringLiteral("KS5601"), QStringLiteral("-o"), korean}),
              cli::kExitOk)
        << err.str();
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), bytes, QStringLiteral("-o"), plain}),
              cli::kExitOk)
        << err.str();
    // Korean text recognition finds the word only if the font drew those bytes as Korean
    // characters.
    const QString read = paper::ReadTextIn(QImage(korean), QStringLiteral("kor"));
    EXPECT_TRUE(read.contains(QStringLiteral("영수증"))) << read.toStdString();
    EXPECT_FALSE(paper::ReadTextIn(QImage(plain), QStringLiteral("kor")).contains(QStringLiteral("영수증")));
}

TEST_F(CliRenderDoubleByteTest, AnUnknownFontIsRefusedWithTheChoices)
{
    EXPECT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("41 0a"),
                   QStringLiteral("--double-byte-font"), QStringLiteral("UTF-8"), QStringLiteral("-o"),
                   dir.filePath(QStringLiteral("x.png"))}),
              cli::kExitUsage);
    EXPECT_NE(err.str().find("--double-byte-font: \"UTF-8\" is not a double-byte font (KS5601, GB2312, BIG5, "
                             "SHIFT-JIS or none)"),
              std::string::npos)
        << err.str();
    // The refusal comes before any picture is written.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.png")}), QStringList());
}

} // namespace

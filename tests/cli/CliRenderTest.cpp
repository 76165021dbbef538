/*
 * Drives the command line's render command on command files or --hex bytes and checks the pictures
 * it writes. Each cut ends a picture, and the next one is named with -2, -3 and so on. Each
 * picture is listed on standard output with its size. Pictures are read back through text and code
 * recognition. Other tests cover usage and failure statuses with their messages, --report of bytes
 * consumed without drawing, which kinds of file -o may replace and how, and a write stopped
 * part-way by a file size limit.
 */
#include "CliFixture.h"
#include "render/PaperReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class CliRenderTest : public CliTest {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Writes the bytes to a file in the test's folder. A file that cannot be opened fails the
    // test, returning from this helper only.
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
    WriteFile(
        QStringLiteral("receipt.bin"),
        paper::Join(
            {{0x1D, 0x21, 0x11}, paper::Bytes("FIRST\n"), {0x0A, 0x1D, 0x56, 0x42, 0x00}, paper::Bytes("SECOND\n")}));
    const QString picture = Path(QStringLiteral("receipt.png"));
    ASSERT_EQ(Run({QStringLiteral("render"), Path(QStringLiteral("receipt.bin")), QStringLiteral("-o"), picture}),
              cli::kExitOk)
        << err.str();
    // The picture after the first cut gets -2 before the extension.
    const QString second = Path(QStringLiteral("receipt-2.png"));
    // Only the first picture, which ends with the cut, says ", cut".
    EXPECT_EQ(out.str(),
              (picture + QStringLiteral(": 576 x 90 dots, cut\n") + second + QStringLiteral(": 576 x 48 dots\n"))
                  .toStdString());
    const QString first = paper::ReadText(QImage(picture));
    EXPECT_TRUE(first.contains(QStringLiteral("first"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("second"))) << first.toStdString();
    EXPECT_TRUE(paper::ReadText(QImage(second)).contains(QStringLiteral("second")));
    // The cut ended one picture and the rest made one more, so there is no third.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("receipt-3.png"))));
}

TEST_F(CliRenderTest, BlankPaperAfterTheLastCutIsNoPictureOfItsOwn)
{
    // What follows the last cut becomes a picture only if it has ink; a piece the cutter cut off
    // is paper even when blank.
    const struct {
        const char* what;
        const char* hex;
        std::vector<const char*> ends; // how each picture written ends on the output
    } cases[] = {
        {"a cut, then blank lines and a feed", "41 0a 1d 56 00 0a 0a 1b 64 03", {", cut"}},
        {"a cut, then text", "41 0a 1d 56 00 0a 42 0a", {", cut", ""}},
        {"two cuts, the second piece blank", "41 0a 1d 56 00 1d 56 00 0a", {", cut", ", cut"}},
    };
    // Numbers the cases' pictures, from case1.png onward.
    int n = 0;
    for (const auto& c : cases) {
        const QString picture = Path(QStringLiteral("case%1.png").arg(++n));
        ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QString::fromLatin1(c.hex),
                       QStringLiteral("-o"), picture}),
                  cli::kExitOk)
            << c.what << ": " << err.str();
        // One listed line per picture written, in order.
        const QStringList lines = QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.ends.size())) << c.what << ": " << out.str();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The first line names the picture given to -o; line i names the picture with -(i+1).
            // Example: the third case's second line must name case3-2.png.
            const QString name = i == 0 ? picture : Path(QStringLiteral("case%1-%2.png").arg(n).arg(i + 1));
            EXPECT_TRUE(lines[i].startsWith(name + QStringLiteral(": 576 x ")))
                << c.what << ": " << lines[i].toStdString();
            EXPECT_TRUE(lines[i].endsWith(QStringLiteral(" dots") + QLatin1String(c.ends[static_cast<size_t>(i)])))
                << c.what << ": " << lines[i].toStdString();
            EXPECT_TRUE(QFile::exists(name)) << c.what;
        }
        // No picture exists past the listed ones. With two lines, for example, there is no
        // case3-3.png.
        EXPECT_FALSE(QFile::exists(Path(QStringLiteral("case%1-%2.png").arg(n).arg(c.ends.size() + 1)))) << c.what;
    }
}

TEST_F(CliRenderTest, CodePageAndFontAreTheStartingOnes)
{
    const QString picture = Path(QStringLiteral("euro.png"));
    // D5h is the euro sign in PC858 (and a box-drawing character in PC437).
    ASSERT_EQ(
        Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("1d 21 11 54 4f 54 41 4c 20 d5 35 0a"),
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
    ASSERT_EQ(
        Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("4d 4d 0a"), QStringLiteral("-o"), a}),
        0);
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("4d 4d 0a"),
                   QStringLiteral("--font"), QStringLiteral("B"), QStringLiteral("-o"), b}),
              0);
    // Without --font the rendering starts in font A, so the ink runs past dot 18.
    EXPECT_GT(rightmostInk(QImage(a)), 18);
    EXPECT_LT(rightmostInk(QImage(b)), 18);
}

TEST_F(CliRenderTest, TheReadmeReceiptRendersAsShown)
{
    // The example beside the README's picture: one piece of paper whose codes read back.
    const QString picture = Path(QStringLiteral("receipt.png"));
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral(TALO_SOURCE_DIR "/data/examples/receipt.bin"),
                   QStringLiteral("-o"), picture}),
              cli::kExitOk)
        << err.str();
    const QImage image(picture);
    // The picture has the same size as the one kept beside the example.
    EXPECT_EQ(image.size(), QImage(QStringLiteral(TALO_SOURCE_DIR "/data/examples/receipt.png")).size());
    // The QR code and the barcode must both read back with their contents.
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
    // The exit status expected.
    int status;
    // Text that must appear somewhere on standard error.
    const char* message;
};

TEST_F(CliRenderTest, ReportCountsWhatWasConsumedWithoutDrawing)
{
    // A status client's bytes around "A": NUL padding, its inquiry (an unknown ESC command and a
    // control byte), automatic status back. Only "A" is drawn.
    const QString picture = Path(QStringLiteral("report.png"));
    const QString hex = QStringLiteral("00 00 1b 06 01 1d 61 ff 41 0a");
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), hex, QStringLiteral("--report"),
                   QStringLiteral("-o"), picture}),
              cli::kExitOk)
        << err.str();
    // The report counts each kind of byte or command consumed without drawing. The drawn "A" and
    // its line feed are not counted.
    EXPECT_EQ(err.str(), "talo-cli: render: consumed without drawing:\n"
                         "  GS a: 1\n"
                         "  NUL: 2\n"
                         "  SOH: 1\n"
                         "  unknown ESC 06h: 1\n");
    // The picture must equal one rendered from "A\n" alone. Both are converted to the same pixel
    // format, so only the pixels are compared.
    EXPECT_EQ(QImage(picture), paper::Render(paper::Bytes("A\n"))[0].image.convertToFormat(QImage(picture).format()));

    // Without --report, nothing on standard error; with nothing drawn, the report still comes.
    err.str({});
    ASSERT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), hex, QStringLiteral("-o"), picture}),
              cli::kExitOk);
    EXPECT_EQ(err.str(), "");
    // Nothing drawn is a failure, yet the report is still written, followed by the reason.
    EXPECT_EQ(Run({QStringLiteral("render"), QStringLiteral("--hex"), QStringLiteral("00 00 00"),
                   QStringLiteral("--report"), QStringLiteral("-o"), picture}),
              cli::kExitFailed);
    EXPECT_NE(err.str().find("  NUL: 3\n"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("the commands print nothing"), std::string::npos) << err.str();
}

TEST_F(CliRenderTest, RefusesWithTheReason)
{
    // An empty command file, for the case with nothing to print.
    WriteFile(QStringLiteral("empty.bin"), {});
    const RenderRefusal cases[] = {
        {"no picture named",
         {QStringLiteral("--hex"), QStringLiteral("41 0a")},
         cli::kExitUsage,
         "render needs -o PICTURE.png"},
        {"a file and --hex",
         {QStringLiteral("%DIR%/x.bin"), QStringLiteral("--hex"), QStringLiteral("41"), QStringLiteral("-o"),
          QStringLiteral("%DIR%/x.png")},
         cli::kExitUsage,
         "one command file or --hex TEXT"},
        {"text that is not hexadecimal",
         {QStringLiteral("--hex"), QStringLiteral("0x41"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitUsage,
         "not hexadecimal digits"},
        {"an unknown code page",
         {QStringLiteral("--hex"), QStringLiteral("41"), QStringLiteral("--code-page"), QStringLiteral("PC999"),
          QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitUsage,
         "--code-page"},
        {"a missing file",
         {QStringLiteral("%DIR%/missing.bin"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitFailed,
         "missing.bin"},
        {"nothing to print",
         {QStringLiteral("%DIR%/empty.bin"), QStringLiteral("-o"), QStringLiteral("%DIR%/x.png")},
         cli::kExitFailed,
         "print nothing"},
        {"only paper fed",
         {QStringLiteral("--hex"), QStringLiteral("0a 0a 1b 64 05"), QStringLiteral("-o"),
          QStringLiteral("%DIR%/x.png")},
         cli::kExitFailed,
         "print nothing"},
        {"a folder that is not there",
         {QStringLiteral("--hex"), QStringLiteral("41 0a"), QStringLiteral("-o"), QStringLiteral("%DIR%/no/x.png")},
         cli::kExitFailed,
         "cannot write"},
    };
    for (const RenderRefusal& c : cases) {
        QStringList arguments{QStringLiteral("render")};
        // Each argument is a copy, so replacing %DIR% leaves the case itself unchanged.
        for (QString argument : c.arguments)
            arguments << argument.replace(QStringLiteral("%DIR%"), dir.path());
        EXPECT_EQ(Run(arguments), c.status) << c.what;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.what << ": " << err.str();
        // A refusal writes nothing on standard output.
        EXPECT_EQ(out.str(), "") << c.what;
    }
    // No refused run left a picture, not even those whose -o was writable.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.png")}), QStringList()) << "no picture was left behind";
}

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True when the bytes begin with the eight-byte PNG signature.
bool IsPng(const std::string& bytes)
{
    return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// lstat examines a symbolic link itself, not what it points to. A failed call fails the test and
// returns a zeroed stat.
struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// What -o may name: a picture replaces an ordinary file and nothing else, and what it replaces
// keeps its names, owner and mode.
struct OutputTarget {
    const char* what;
    std::function<bool(const fs::path& dir)> arrange; // false: the case cannot be made here
    const char* refusal;                              // nullptr: the picture is written
    // Checks afterwards that the target stayed as it was, or was replaced as it should be.
    std::function<void(const fs::path& dir)> check;
};

TEST_F(CliRenderTest, OutputReplacesOnlyAnOrdinaryFileAndKeepsItsNamesOwnerAndMode)
{
    const std::string old = "old bytes";
    // Makes an ordinary file holding the old bytes, with the given permissions.
    const auto file = [&](const fs::path& path, fs::perms perms) {
        std::ofstream(path, std::ios::binary) << old;
        fs::permissions(path, perms);
    };
    // Owner read and write plus group read, which is mode 0640 as checked numerically for another
    // user's file.
    const fs::perms rw_r = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const OutputTarget cases[] = {
        {"a pipe", [](const fs::path& d) { return ::mkfifo((d / "out.png").c_str(), 0644) == 0; }, "it is a pipe",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "out.png")); }},
        {"a folder", [](const fs::path& d) { return fs::create_directory(d / "out.png"); }, "it is a directory",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "out.png")); }},
        // The system's null device, made in the test's folder where that is allowed (as root).
        {"a device",
         [](const fs::path& d) { return ::mknod((d / "out.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "it is a device", [](const fs::path& d) { EXPECT_TRUE(fs::is_character_file(d / "out.png")); }},
        {"a read-only file",
         [&](const fs::path& d) {
             file(d / "out.png", fs::perms::owner_read | fs::perms::group_read);
             return true;
         },
         "the file is read-only",
         [&](const fs::path& d) {
             // The read-only file keeps its old bytes and its mode.
             EXPECT_TRUE(Contents(d / "out.png") == old);
             EXPECT_EQ(fs::status(d / "out.png").permissions(), fs::perms::owner_read | fs::perms::group_read);
         }},
        {"a link to nothing",
         [](const fs::path& d) {
             // The link's target is never made, so the link leads nowhere.
             fs::create_symlink("missing.png", d / "out.png");
             return true;
         },
         "it is a symbolic link to",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "out.png"));
             EXPECT_FALSE(fs::exists(d / "missing.png"));
         }},
        {"a link to a device",
         [](const fs::path& d) {
             fs::create_symlink("device", d / "out.png");
             // The link is made first. If the device cannot be made, the case is skipped, as for a
             // plain device.
             return ::mknod((d / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "it is a device", [](const fs::path& d) { EXPECT_TRUE(fs::is_character_file(d / "device")); }},
        {"a file with a second name",
         [&](const fs::path& d) {
             file(d / "out.png", rw_r);
             // Two names for one file. Afterwards both must still name the same inode, which shows
             // the file was written in place rather than replaced by a new one.
             fs::create_hard_link(d / "out.png", d / "other.png");
             return true;
         },
         nullptr,
         [&](const fs::path& d) {
             EXPECT_TRUE(IsPng(Contents(d / "other.png")));
             EXPECT_EQ(StatOf(d / "out.png").st_ino, StatOf(d / "other.png").st_ino);
             EXPECT_EQ(fs::status(d / "out.png").permissions(), rw_r);
         }},
        {"a link to a file",
         [&](const fs::path& d) {
             file(d / "real.png", rw_r);
             // The picture goes to the file the link names, and the link stays a link.
             fs::create_symlink("real.png", d / "out.png");
             return true;
         },
         nullptr,
         [&](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "out.png"));
             EXPECT_TRUE(IsPng(Contents(d / "real.png")));
             EXPECT_EQ(fs::status(d / "real.png").permissions(), rw_r);
         }},
        // Only root can give a file to someone else; the picture keeps it theirs.
        {"another user's file",
         [&](const fs::path& d) {
             file(d / "out.png", rw_r);
             // Changing the owner works only as root; otherwise the case is skipped.
             return ::chown((d / "out.png").c_str(), 4321, 4321) == 0;
         },
         nullptr,
         [&](const fs::path& d) {
             const struct stat st = StatOf(d / "out.png");
             EXPECT_EQ(st.st_uid, 4321u);
             EXPECT_EQ(st.st_gid, 4321u);
             // The mode bits stay 0640, the rw_r given above.
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_TRUE(IsPng(Contents(d / "out.png")));
         }},
    };
    for (const OutputTarget& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, so nothing one case leaves can affect the next.
        QTemporaryDir caseDir;
        const fs::path d = caseDir.path().toStdString();
        // A case that cannot be arranged here, such as one needing root, is reported and skipped
        // rather than failed.
        if (!c.arrange(d)) {
            std::cout << "not tried here: " << c.what << '\n';
            continue;
        }
        const QString picture = caseDir.filePath(QStringLiteral("out.png"));
        // Two pictures: the first is refused before anything is written, or both are written.
        const int status = Run({QStringLiteral("render"), QStringLiteral("--hex"),
                                QStringLiteral("41 0a 1d 56 00 42 0a"), QStringLiteral("-o"), picture});
        if (c.refusal) {
            EXPECT_EQ(status, cli::kExitFailed);
            EXPECT_NE(err.str().find("cannot write " + picture.toStdString() + ": " + c.refusal), std::string::npos)
                << err.str();
            EXPECT_EQ(out.str(), "");
            // The refusal comes before any writing, so not even the second picture exists.
            EXPECT_FALSE(fs::exists(d / "out-2.png"));
        } else {
            EXPECT_EQ(status, cli::kExitOk) << err.str();
            EXPECT_TRUE(IsPng(Contents(d / "out-2.png")));
        }
        c.check(d);
        // No temporary file is left beside the picture.
        for (const auto& entry : fs::directory_iterator(d))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// A picture not written whole is a failure, whatever stops it: here a limit on the size of
// files makes the second picture's write fail part-way, as a full disk does.
TEST_F(CliRenderTest, APictureNotWrittenWholeEndsTheRunWithTheFileAndTheReason)
{
    // A short first piece, cut; then a long one whose picture is many times larger.
    std::string hex = "41 0a 1d 56 00";
    // Sixty lines that all follow the same pattern. The value 10 + line runs from 10 to 69 and
    // always has two digits, so each number is read as one more hexadecimal byte.
    for (int line = 0; line < 60; ++line)
        hex += " 1d 21 11 51 55 45 4c 44 4f 52 20 " + std::to_string(10 + line) + " 0a";
    const QString picture = Path(QStringLiteral("out.png"));
    QProcess cli;
    // Runs in the child before the program starts, so the limit and the ignored signal apply only
    // to the program under test.
    cli.setChildProcessModifier([] {
        // A write past the limit then fails with EFBIG instead of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        // 16 KiB for both the soft and the hard limit. The short first picture is expected to fit
        // and the long second one not.
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // Started directly rather than through Run, so the limit applies to that process alone.
    cli.start(QStringLiteral(TALO_CLI_PROGRAM), {QStringLiteral("render"), QStringLiteral("--hex"),
                                                 QString::fromStdString(hex), QStringLiteral("-o"), picture});
    // Allows one minute for the render to finish.
    ASSERT_TRUE(cli.waitForFinished(60000)) << cli.errorString().toStdString();
    const QString said = QString::fromUtf8(cli.readAllStandardOutput());
    const QString error = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), cli::kExitFailed) << error.toStdString();
    const QString second = Path(QStringLiteral("out-2.png"));
    // Only the first picture, which was written whole, is listed.
    EXPECT_EQ(said.toStdString(), (picture + QStringLiteral(": 576 x 42 dots, cut\n")).toStdString());
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write %1: File too large").arg(second))) << error.toStdString();
    // The first picture remains a readable image.
    EXPECT_FALSE(QImage(picture).isNull());
    // Hidden files are listed too, and only the first picture remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QStringLiteral(", ")).toStdString(),
              "out.png")
        << "neither a part of the second picture nor its temporary file is left";
}

} // namespace

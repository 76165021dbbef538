// talo-cli render: prints a command file (or hexadecimal text) onto virtual paper and writes the
// pictures, without any printer.
#include "cli/Command.h"

#include "platform/Files.h"
#include "render/PageCollector.h"
#include "render/ReceiptRenderer.h"
#include "settings/SettingChanges.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <map>
#include <optional>
#include <span>

namespace cli {

namespace {

// The largest command file read, passed to files::Load as its limit: 16 << 20 is 16,777,216 bytes.
constexpr size_t kMaxRenderBytes = size_t{16} << 20;
// Pictures one run may write: each cut starts a new one.
constexpr int kMaxPictures = 1000;

// Printed as it stands by --help, so its options and exit statuses must match the parser and the
// returns of RunRender.
const char* const kRenderHelp =
    "Usage: talo-cli render FILE.bin -o PICTURE.png [options]\n"
    "       talo-cli render --hex TEXT -o PICTURE.png [options]\n"
    "Prints the commands of a command file, or of hexadecimal text as typed in the Command Test\n"
    "Editor, onto virtual paper: an 80 mm roll, 576 dots wide at 203 dpi. Text in the code page\n"
    "and print modes the commands choose, positions and tabs, images and graphics, barcodes, QR\n"
    "codes and cuts are drawn. Every command is taken whole by its length; one the paper does not\n"
    "show (a setting, a status request, an unknown command) leaves no mark, and a text byte the\n"
    "code page has no character for shows as a small box with its value. Each cut ends a picture:\n"
    "the first is PICTURE.png, the next PICTURE-2.png, and so on; each is named on standard output.\n"
    "A picture replaces an ordinary file of its name, which keeps its other names (hard links),\n"
    "owner and mode, and is written through a symbolic link to one; a folder, a pipe, a device, a\n"
    "read-only file and a symbolic link to nothing are refused. The first picture that cannot be\n"
    "written whole ends the run, and no part of it is left under its name.\n"
    "\n"
    "Options:\n"
    "  -o, --output PICTURE.png  where the picture goes\n"
    "  --hex TEXT                the commands as hexadecimal byte values instead of a file\n"
    "  --code-page CHOICE        the code page before any ESC t: its entry, a word that begins it\n"
    "                            (PC437, WPC1252) or its number (0 is PC437); default PC437\n"
    "  --font CHOICE             the font before any ESC ! or ESC M: A (12x24), B (9x17) or\n"
    "                            C (9x24); default A\n"
    "  --double-byte-font FONT   the double-byte font the printer's switches hold: KS5601,\n"
    "                            GB2312, BIG5, SHIFT-JIS or none (the default); double-byte\n"
    "                            text (FS &) is read in its encoding\n"
    "  --report                  after the pictures, list on standard error each command that\n"
    "                            was consumed without drawing, with how many times\n"
    "  -h, --help                this text\n"
    "\n"
    "Exit status: 0 when every picture was written; 1 when a file could not be read or written;\n"
    "2 for a wrong command line.\n";

// A wrong command line: the reason and a pointer to the help on standard error, with the status
// the help gives for a wrong command line.
int Usage(const Streams& streams, const QString& text)
{
    streams.err << "talo-cli: render: " << text.toStdString() << "\nTry \"talo-cli render --help\".\n";
    streams.err.flush();
    return kExitUsage;
}

// A file that could not be read or written: only the reason on standard error, and kExitFailed.
int Failed(const Streams& streams, const QString& text)
{
    streams.err << "talo-cli: render: " << text.toStdString() << '\n';
    streams.err.flush();
    return kExitFailed;
}

// PICTURE.png, PICTURE-2.png, ...
QString PictureName(const QString& first, int number)
{
    // The first picture keeps the given name. Later ones put "-N" before the suffix, the text
    // after the file name's last dot: for "out.png" and 3 that is "out-3.png", "a.tar.gz" gives
    // "a.tar-2.gz", and a name with no suffix, such as "out", gives "out-2".
    if (number == 1)
        return first;
    const QFileInfo info(first);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString base = suffix.isEmpty() ? first : first.left(first.size() - suffix.size());
    return QStringLiteral("%1-%2%3").arg(base).arg(number).arg(suffix);
}

// What was consumed without drawing: a command a line with its count, in the order of the names.
void Report(const Streams& streams, const std::map<std::string, size_t, std::less<>>& notShown)
{
    // An empty map still gets a line, so --report always says something.
    if (notShown.empty()) {
        streams.err << "talo-cli: render: every command was drawn or used for drawing\n";
    } else {
        streams.err << "talo-cli: render: consumed without drawing:\n";
        for (const auto& [name, count] : notShown)
            streams.err << "  " << name << ": " << count << '\n';
    }
    streams.err.flush();
}

// Rendering needs a QGuiApplication.
int RunRender(const QStringList& arguments, const Streams& streams)
{
    QCommandLineParser parser;
    // Single-dash words such as "-hex" are read as long options rather than as letters run
    // together.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("FILE"));
    const QCommandLineOption hex(QStringLiteral("hex"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption codePage(QStringLiteral("code-page"), QString(), QStringLiteral("CHOICE"));
    const QCommandLineOption font(QStringLiteral("font"), QString(), QStringLiteral("CHOICE"));
    const QCommandLineOption doubleByteFont(QStringLiteral("double-byte-font"), QString(), QStringLiteral("FONT"));
    const QCommandLineOption report(QStringLiteral("report"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({output, hex, codePage, font, doubleByteFont, report, help});
    // Qt's parser wants the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("talo-cli render")} + arguments))
        return Usage(streams, parser.errorText());
    // The help succeeds only if standard output still accepts it after the flush.
    if (parser.isSet(help)) {
        streams.out << kRenderHelp;
        streams.out.flush();
        return streams.out ? kExitOk : kExitFailed;
    }
    const QStringList files = parser.positionalArguments();
    // Exactly one source is allowed. --hex with a file makes both sides true, and neither makes
    // both false, so each is refused; two or more files are refused either way.
    if (parser.isSet(hex) == (files.size() == 1) || files.size() > 1)
        return Usage(streams, QStringLiteral("render takes one command file or --hex TEXT"));
    // An empty -o gives no name to derive the pictures' names from, so it counts as missing.
    if (!parser.isSet(output) || parser.value(output).isEmpty())
        return Usage(streams, QStringLiteral("render needs -o PICTURE.png"));

    render::RenderOptions options;
    if (parser.isSet(codePage)) {
        int32_t position = 0;
        QString error;
        // ParseChoice gives the choice's position in the setting page's list, or a reason in error
        // when the word matches no entry.
        if (!settingchanges::ParseChoice(SettingList::CodePage, parser.value(codePage), position, error))
            return Usage(streams, QStringLiteral("--code-page: %1").arg(error));
        // The setting page's list begins with "No Change", which leaves the default.
        options.codePage = position > 0 ? position - 1 : 0;
    }
    if (parser.isSet(font)) {
        int32_t position = 0;
        QString error;
        if (!settingchanges::ParseChoice(SettingList::SingleByteFont, parser.value(font), position, error))
            return Usage(streams, QStringLiteral("--font: %1").arg(error));
        // Positions 2 and 3 pick fonts B and C; any other position, such as 0 or 1, leaves font A.
        options.font = position == 2 ? render::Font::B : position == 3 ? render::Font::C : render::Font::A;
    }
    if (parser.isSet(doubleByteFont)) {
        // An empty optional means the word names no double-byte font.
        const std::optional<render::DoubleByteFont> chosen = render::ParseDoubleByteFont(parser.value(doubleByteFont));
        if (!chosen)
            return Usage(streams, QStringLiteral("--double-byte-font: \"%1\" is not a double-byte font (KS5601, "
                                                 "GB2312, BIG5, SHIFT-JIS or none)")
                                      .arg(parser.value(doubleByteFont)));
        options.doubleByteFont = *chosen;
    }

    std::vector<uint8_t> bytes;
    if (parser.isSet(hex)) {
        // HexOptionBytes fills bytes and returns nothing on success, or returns the reason the
        // text was refused.
        if (std::optional<QString> refused = HexOptionBytes(parser.value(hex), bytes))
            return Usage(streams, *refused);
    } else {
        // encodeName turns the name into the bytes the file system uses; files::Load refuses a
        // file over kMaxRenderBytes and gives its reason.
        const files::LoadResult loaded = files::Load(QFile::encodeName(files.front()).toStdString(), kMaxRenderBytes);
        if (!loaded.ok)
            return Failed(streams, QStringLiteral("%1: %2").arg(files.front(), QString::fromStdString(loaded.reason)));
        bytes = loaded.bytes;
    }
    // Checked only after the input is read, so bad arguments and unreadable files are reported
    // first; a plain QCoreApplication stops the run here rather than during drawing.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Failed(streams, QStringLiteral("drawing needs the program's picture support, which did not start"));

    // Each picture is written as it is finished; the first that cannot be written ends the run.
    int written = 0;
    // Holds the first failure only: once it is set, the callback ignores every later page, so one
    // message explains the run.
    std::optional<QString> failure;
    const QString first = parser.value(output);
    // Called with each finished page and how it ended; it captures locals by reference, which
    // outlive it because all the feeding and finishing happen below in this function.
    render::PageCollector collector([&](const QImage& page, render::PageCollector::End end) {
        // Paper fed after the last cut with nothing printed on it is no receipt.
        if (failure || !render::PageCollector::IsReceipt(page, end))
            return;
        // After 1000 written pictures, the 1001st receipt records the failure instead of being
        // written.
        if (written == kMaxPictures) {
            failure = QStringLiteral("more than %1 pictures; the rest is not written").arg(kMaxPictures);
            return;
        }
        // written counts only saved pictures, so the names run 1, 2, 3 with no gaps.
        const QString name = PictureName(first, written + 1);
        // Encoded whole first, then saved as the program's other files are: never over a device,
        // a pipe, a folder or a read-only file, nor through a link that names no file; a replaced
        // file keeps its links, owner and mode; and a picture not written whole is a failure.
        QByteArray png;
        // The PNG is built in memory first, so a picture that fails to encode leaves nothing on
        // disk.
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !page.save(&buffer, "PNG")) {
            failure = QStringLiteral("cannot write %1: the picture could not be made into a PNG").arg(name);
            return;
        }
        // The span views the QByteArray's bytes without copying them; png stays alive until Save
        // returns.
        const files::SaveResult saved =
            files::Save(QFile::encodeName(name).toStdString(),
                        std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())),
                        files::Privacy::Usual, files::Dangling::Refuse);
        if (!saved.ok) {
            failure = QStringLiteral("cannot write %1: %2").arg(name, QString::fromStdString(saved.reason));
            return;
        }
        // Counted only after a successful save, so the count and the names match the files on
        // disk.
        ++written;
        // The end becomes a short note on the line: ", cut" or ", continued in the next"; any
        // other end adds nothing.
        const char* why = end == render::PageCollector::End::Cut    ? ", cut"
                          : end == render::PageCollector::End::Full ? ", continued in the next"
                                                                    : "";
        streams.out << name.toStdString() << ": " << page.width() << " x " << page.height() << " dots" << why << '\n';
    });
    // The order matters: Feed takes every byte, renderer.Finish passes on what is still pending,
    // and collector.Finish hands over the last page, so the final receipt reaches the callback
    // before the results are checked.
    render::ReceiptRenderer renderer(collector, options);
    renderer.Feed(bytes);
    renderer.Finish();
    collector.Finish();
    streams.out.flush();
    // The report goes to standard error after the pictures' names, and even when a picture failed.
    if (parser.isSet(report))
        Report(streams, renderer.NotShown());
    // A write failure comes first, then an empty result, and only then the state of standard
    // output, so the most specific cause is the one given.
    if (failure)
        return Failed(streams, *failure);
    if (written == 0)
        return Failed(streams, QStringLiteral("the commands print nothing; no picture written"));
    if (!streams.out)
        return Failed(streams, QStringLiteral("the names of the pictures could not be written to standard output"));
    return kExitOk;
}

// The render entry in talo-cli's command list: it parses its own whole command line and needs no
// printer.
class RenderCommand final : public Command {
public:
    RenderCommand()
        : Command({.name = "render",
                   .usage = "render FILE.bin -o PICTURE.png | render --hex TEXT -o PICTURE.png",
                   .summary = "the paper a printer would print for the commands, as a picture; no printer needed"})
    {}

    // Its own help is whole, with its own options: see kRenderHelp.
    QString About() const override { return {}; }

    // It has its own options and none of the printers'.
    bool ReadsItsOwnLine() const override { return true; }
    // The back-end factory goes unused, as render never reaches a printer.
    int RunAlone(const QStringList& arguments, const Streams& streams, const BackEndsFactory&) override
    {
        return RunRender(arguments, streams);
    }
    bool Paints() const override { return true; }
};

} // namespace

// Hands talo-cli's command list the render command, which the caller owns.
std::unique_ptr<Command> MakeRenderCommand()
{
    return std::make_unique<RenderCommand>();
}

} // namespace cli

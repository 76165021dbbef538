/*
 * Tests of the command editor window, run through the EditorTest fixture: text is typed, pasted or
 * replaced, buttons are clicked by their ids, and the results are read back from the fake
 * printer's received bytes, the serial port's call log, the prompter's recorded messages and file
 * requests, and the count line. ParseHexText is checked directly and through Write Command, so the
 * conversion and the window must agree. Save and Load use temporary folders, and real file system
 * objects (a pipe, a folder, a read-only file, a file size limit) make the failures. Every test
 * begins from the fixture's fresh editor.
 */
#include "EditorFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// An unreadable file reads as "<missing>", not as empty, so a save that created nothing cannot
// pass a check that expects an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A failed ASSERT here returns only from this helper; the failure is recorded, but the calling
// test goes on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// Each char becomes uint8_t, so a byte stored as the signed char -1 comes out as 255, matching the
// printer's received bytes.
std::vector<uint8_t> ToVector(const QByteArray& data)
{
    return std::vector<uint8_t>(data.begin(), data.end());
}

// The system's own wording for an errno value, which is what the editor reports for ENOENT and
// EFBIG below.
QString SystemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Each button's caption must be both its text and its accessible name; groups and labels are
// gathered from all children and checked by containment, so extra ones do not fail the test.
TEST_F(EditorTest, WindowHasEveryControlWithItsCaption)
{
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Command Test Editor"));
    const std::pair<int, const char*> buttons[] = {{CCommandEditorDlg::kWriteCommandId, "Write Command"},
                                                   {CCommandEditorDlg::kPrintTestStringId, "Print Test String"},
                                                   {CCommandEditorDlg::kFontAId, "Font A"},
                                                   {CCommandEditorDlg::kFontBId, "Font B"},
                                                   {CCommandEditorDlg::kLineSpacingId, "Line Spacing"},
                                                   {CCommandEditorDlg::kSelectCodepageId, "Select Codepage"},
                                                   {CCommandEditorDlg::kBoldId, "Bold"},
                                                   {CCommandEditorDlg::kUnderlineId, "Underline"},
                                                   {CCommandEditorDlg::kLeftAlignmentId, "Left Alignment"},
                                                   {CCommandEditorDlg::kCenterAlignmentId, "Center Alignment"},
                                                   {CCommandEditorDlg::kRightAlignmentId, "Right Alignment"},
                                                   {CCommandEditorDlg::kPaperCutId, "Paper Cut"},
                                                   {CCommandEditorDlg::kFeedId, "Feed"},
                                                   {CCommandEditorDlg::kPrintNvImageId, "Print NV Image"},
                                                   {CCommandEditorDlg::kOpenDrawer1Id, "Open Drawer1 50ms(2pin)"},
                                                   {CCommandEditorDlg::kOpenDrawer2Id, "Open Drawer2 50ms(5pin)"},
                                                   {CCommandEditorDlg::kClearId, "Clear"},
                                                   {CCommandEditorDlg::kSaveId, "Save"},
                                                   {CCommandEditorDlg::kLoadId, "Load"},
                                                   {IDOK, "Close"}};
    for (const auto& [id, caption] : buttons) {
        auto* button = controls::Find<QAbstractButton>(&editor, id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), QString::fromLatin1(caption)) << id;
        // The accessible interface is taken to exist for every button found above.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QString::fromLatin1(caption))
            << id;
    }
    ASSERT_NE(Edit(), nullptr);
    EXPECT_FALSE(Edit()->accessibleName().isEmpty());
    EXPECT_EQ(Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    QStringList groups;
    for (auto* group : editor.findChildren<QGroupBox*>())
        groups << group->title();
    // The trailing blanks and the double blank in the first title are part of the expected
    // caption.
    for (const char* title :
         {"Command  (Hex Value, Ex: 1d 61 ff 0a)    ", "Write to the Printer", "Test Printing", "Printing Option",
          "Font", "Alignment", "Cut and Feeding", "Etc", "NV Image", "Cash Drawer"})
        EXPECT_TRUE(groups.contains(QString::fromLatin1(title))) << title;
    QStringList labels;
    for (auto* label : editor.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(
        QStringLiteral("* After Editing the Command, Click the Command Write Button to send the Printer")));
    // A new editor has empty text, both style boxes unchecked and a count of zero.
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_FALSE(Checked(CCommandEditorDlg::kBoldId));
    EXPECT_FALSE(Checked(CCommandEditorDlg::kUnderlineId));
    EXPECT_EQ(ByteCount(), QStringLiteral("0 bytes"));
}

// Worked cases: "123" splits into the pairs "12" and "3", giving 12 03; in "1b,40" the comma
// starts the pair ",4", which is 00, and the lone "0" is 00 as well.
TEST_F(EditorTest, WriteCommandSendsTheBytesTheTextStandsFor)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // Blanks, tabs, carriage returns, line feeds and backspaces only separate pairs; a pair made
    // of a hex digit and a stray character keeps the digit's value, as "5g" gives 05.
    const Case cases[] = {
        {"1b 40", Bytes({0x1B, 0x40})},
        {"1B40", Bytes({0x1B, 0x40})},
        {"1b\n40\t0a", Bytes({0x1B, 0x40, 0x0A})},
        {"1 2 3", Bytes({0x01, 0x02, 0x03})},
        {"123", Bytes({0x12, 0x03})},
        {"1b4", Bytes({0x1B, 0x04})},
        {"5g", Bytes({0x05})},
        {"  \r\n \t\b\n ", {}},
        {"\n\n 1b \b7F\r\n", Bytes({0x1B, 0x7F})},
        // A pair that does not begin with a hexadecimal digit is the byte 00.
        {"g5 -1 +f ,, zz", Bytes({0x00, 0x00, 0x00, 0x00, 0x00})},
        // A comma or a form feed is no separator: it starts a pair of its own.
        {"1b,40", Bytes({0x1B, 0x00, 0x00})},
        {"0x1b, 0x40", Bytes({0x00, 0x1B, 0x00, 0x00, 0x40})},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so each comparison sees only the bytes of that case's write.
        printer.received.clear();
        // The text box keeps line breaks as \n only; the conversion itself also sees the raw text.
        EXPECT_EQ(CCommandEditorDlg::ParseHexText(QString::fromLatin1(c.text)), c.bytes) << "text: " << c.text;
        Replace(QString::fromLatin1(c.text));
        const QString before = Text();
        Click(CCommandEditorDlg::kWriteCommandId);
        EXPECT_EQ(printer.received, c.bytes) << "text: " << c.text;
        // Writing leaves the text untouched, so the same text can be sent again.
        EXPECT_EQ(Text(), before) << "the text stays as it was";
    }
    // Not even the case whose text holds only separators raises a message.
    EXPECT_TRUE(tp.prompter.messages.empty());
}

// The text with a '^' under each marked character and blanks elsewhere, line breaks kept.
QString Marks(QPlainTextEdit* edit)
{
    // The copy has the text's length, with everything but line breaks blanked, so document
    // positions index it directly.
    QString marks = edit->toPlainText();
    for (QChar& c : marks)
        if (c != '\n')
            c = ' ';
    // Each block's layout carries the marks as extra format ranges; block.position() plus
    // range.start gives the position in the whole text.
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            // Every mark must be a red spell-check underline, not just any format range.
            EXPECT_EQ(range.format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
            EXPECT_EQ(range.format.underlineColor(), QColor(Qt::red));
            for (int i = 0; i < range.length; ++i)
                marks[block.position() + range.start + i] = '^';
        }
    }
    // Trailing blanks say nothing.
    while (marks.endsWith(' '))
        marks.chop(1);
    // For "0x1b, 0x40" this gives " ^  ^  ^": the x at 1, the comma at 4 and the x at 7.
    return marks;
}

// The count line says how many bytes the text stands for and, when some come from stray
// characters, how many of them do.
TEST_F(EditorTest, CharactersThatAreNotHexadecimalAreMarkedAndTheirBytesCounted)
{
    struct Case {
        QString text;
        QString marks;
        QString count;
    };
    const Case cases[] = {
        {"", "", "0 bytes"},
        {"1", "", "1 byte"},
        {"1b 40", "", "2 bytes"},
        // Tab and backspace separate pairs like blanks and line breaks: not marked.
        {"1b\t40\b0a", "", "3 bytes"},
        {"0x1b, 0x40", " ^  ^  ^", "5 bytes, 3 of them from characters that are not hexadecimal"},
        {"5g", " ^", "1 byte, from characters that are not hexadecimal"},
        {"gg 1b", "^^", "2 bytes, 1 of them from characters that are not hexadecimal"},
        {"12 3g\n45", "    ^\n", "3 bytes, 1 of them from characters that are not hexadecimal"},
        // Beyond Latin-1: one byte 00 like any other stray character.
        {QStringLiteral("1b \u20ac"), "   ^", "2 bytes, 1 of them from characters that are not hexadecimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        printer.received.clear();
        Replace(c.text);
        EXPECT_EQ(Marks(Edit()), c.marks);
        EXPECT_EQ(ByteCount(), c.count);
        // The count is of what goes to the printer, which the marks do not change.
        Click(CCommandEditorDlg::kWriteCommandId);
        // The leading number of the count text, such as 5 from "5 bytes, 3 of them ...", must
        // equal what the write actually sent.
        EXPECT_EQ(printer.received.size(), c.count.section(' ', 0, 0).toULongLong());
    }
    // Text the editor writes itself is never marked.
    Replace({});
    // Appending commands by button produces only hex pairs, so the marks stay empty while the
    // count "8 bytes" covers both commands.
    Click(CCommandEditorDlg::kPaperCutId);
    Click(CCommandEditorDlg::kBoldId);
    EXPECT_EQ(Marks(Edit()), QString());
    EXPECT_EQ(ByteCount(), QStringLiteral("8 bytes"));
}

TEST_F(EditorTest, TypedTextWithLineBreaksIsSent)
{
    // A typed line break stays a plain line break in the text and separates pairs like a blank.
    Type(QStringLiteral("1b 40\n0A"));
    EXPECT_EQ(Text(), QStringLiteral("1b 40\n0A"));
    Click(CCommandEditorDlg::kWriteCommandId);
    EXPECT_EQ(printer.received, Bytes({0x1B, 0x40, 0x0A}));
}

TEST_F(EditorTest, EmptyTextWritesNothing)
{
    Click(CCommandEditorDlg::kWriteCommandId);
    EXPECT_TRUE(printer.received.empty());
    // rfind with position 0 tests for a prefix: no WriteFile call may appear at all, not even one
    // with no bytes.
    for (const std::string& call : tp.serial.calls)
        EXPECT_NE(call.rfind("WriteFile", 0), 0u) << call;
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EditorTest, PrintTestStringSendsTheTwoLinesThenFeedsAndKeepsTheText)
{
    Type(QStringLiteral("1d 61 ff"));
    // Cleared after typing, so the log holds only this click's writes.
    tp.serial.calls.clear();
    Click(CCommandEditorDlg::kPrintTestStringId);
    // 25 characters, a carriage return and a line feed, then 25 more: 52 bytes, sent as one write.
    const QByteArray lines("Command Test String Line1\r\nCommand Test String Line2");
    ASSERT_EQ(lines.size(), 52);
    std::vector<uint8_t> expected = ToVector(lines);
    // After the test lines comes a feed written on its own, which makes the second, 3-byte write;
    // the text's own bytes are not sent.
    for (int b : {0x1B, 0x4A, 0xFF})
        expected.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(printer.received, expected);
    EXPECT_EQ(tp.serial.calls, (std::vector<std::string>{"WriteFile 52", "WriteFile 3"}));
    EXPECT_EQ(Text(), QStringLiteral("1d 61 ff"));
}

// No message box after a write: the count line says what went out, and when, until the text
// changes.
TEST_F(EditorTest, TheCountLineSaysWhatAWriteSent)
{
    // Group 1 is the count of the text and group 2 is what went out, followed by a clock time.
    const QRegularExpression sentAt(QStringLiteral("^(.*); (\\d+ bytes?) sent at \\d\\d:\\d\\d:\\d\\d$"));
    const struct {
        int button;
        const char* text;
        const char* count;
        // For Print Test String the two differ: the text stands for 3 bytes, but 52 plus 3 bytes
        // were sent.
        const char* sent;
    } cases[] = {
        {CCommandEditorDlg::kWriteCommandId, "1b 40 0a", "3 bytes", "3 bytes"},
        {CCommandEditorDlg::kWriteCommandId, "0a", "1 byte", "1 byte"},
        {CCommandEditorDlg::kPrintTestStringId, "1d 61 ff", "3 bytes", "55 bytes"}, // the test string and its feed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Replace(QString::fromLatin1(c.text));
        EXPECT_EQ(ByteCount(), QString::fromLatin1(c.count));
        Click(c.button);
        const QRegularExpressionMatch match = sentAt.match(ByteCount());
        ASSERT_TRUE(match.hasMatch()) << ByteCount().toStdString();
        EXPECT_EQ(match.captured(1), QString::fromLatin1(c.count));
        EXPECT_EQ(match.captured(2), QString::fromLatin1(c.sent));
        EXPECT_TRUE(tp.prompter.messages.empty());
    }
    // Typing changes the text, so the line shows the plain count again: "1d 61 ff 0a" is 4 bytes,
    // with no time.
    Type(QStringLiteral(" 0a"));
    EXPECT_EQ(ByteCount(), QStringLiteral("4 bytes"));
}

TEST_F(EditorTest, KeysPressedWhileThePrinterIsWrittenToAreDropped)
{
    // The same check is made for each of the two button ids.
    for (int id : {11, 19}) {
        SCOPED_TRACE(id);
        Replace(QStringLiteral("1b 40"));
        printer.received.clear();
        // Keys pressed while a write holds the window reach the queue after the click.
        QCoreApplication::postEvent(Edit(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, QStringLiteral("f")));
        QCoreApplication::postEvent(Edit(),
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_F, Qt::NoModifier, QStringLiteral("f")));
        Click(id);
        // The posted presses are delivered only now, after the click's write; the unchanged text
        // shows they were dropped.
        QCoreApplication::processEvents();
        EXPECT_EQ(Text(), QStringLiteral("1b 40"));
        EXPECT_FALSE(printer.received.empty());
    }
    // Afterwards the text box takes keys as before.
    Type(QStringLiteral(" 0a"));
    // The first character typed after the writes lands in the text, so the text box does not stay
    // blocked.
    EXPECT_EQ(Text(), QStringLiteral("1b 40 0a"));
}

// Clear empties only the text; the check boxes keep their state, so the next click on each one
// turns it off.
TEST_F(EditorTest, ClearEmptiesTheTextButKeepsTheCheckBoxes)
{
    Click(CCommandEditorDlg::kBoldId);
    Click(CCommandEditorDlg::kUnderlineId);
    Click(CCommandEditorDlg::kClearId);
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_TRUE(Checked(CCommandEditorDlg::kBoldId));
    EXPECT_TRUE(Checked(CCommandEditorDlg::kUnderlineId));
    // And stay what they were: clearing them again appends the "off" commands.
    Click(CCommandEditorDlg::kBoldId);
    Click(CCommandEditorDlg::kUnderlineId);
    // Each off command is appended as three pairs, each pair followed by a blank.
    EXPECT_EQ(Text(), QStringLiteral("1b 45 00 1b 2d 00 "));
}

TEST_F(EditorTest, SaveWritesRawBytesOverAnExistingFileAndLoadShowsThemInLowerCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("command.bin"));
    // The old file is 100 bytes, longer than the new content, so an equal read afterwards shows it
    // was cut down, not partly overwritten.
    WriteFile(path, QByteArray(100, 'x'));

    // Mixed case, tabs and line breaks are all accepted, and only the bytes are saved.
    Paste(QStringLiteral("1B 40\n1d 61 FF\t0A\n"));
    tp.prompter.fileAnswers.push_back(path);
    Click(CCommandEditorDlg::kSaveId);
    EXPECT_EQ(ReadFile(path), QByteArray::fromHex("1b401d61ff0a"));
    ASSERT_EQ(tp.prompter.fileRequests.size(), 1u);
    const FileDialogRequest save = tp.prompter.fileRequests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.initialName, QStringLiteral("command.bin"));
    EXPECT_EQ(save.filter, QStringLiteral("Binary files(*.bin)|*.bin|All files(*.*)|*.*||"));
    EXPECT_EQ(save.defaultExtension, QStringLiteral("bin"));
    EXPECT_TRUE(save.hideReadOnly);
    // The editor asks no overwrite question; the existing file is simply replaced.
    EXPECT_FALSE(save.overwritePrompt);
    // Only the chosen file is left in the folder, with no temporary or backup copy beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("command.bin")});

    tp.prompter.fileAnswers.push_back(path);
    Click(CCommandEditorDlg::kLoadId);
    // Loading shows each byte as two lower-case digits followed by a blank, with no line breaks.
    EXPECT_EQ(Text(), QStringLiteral("1b 40 1d 61 ff 0a "));
    ASSERT_EQ(tp.prompter.fileRequests.size(), 2u);
    const FileDialogRequest& load = tp.prompter.fileRequests[1];
    EXPECT_FALSE(load.save);
    EXPECT_EQ(load.initialName, QStringLiteral("*.bin"));
    EXPECT_EQ(load.filter, save.filter);
    EXPECT_EQ(load.defaultExtension, QStringLiteral("bin"));
    EXPECT_TRUE(load.hideReadOnly);
    EXPECT_TRUE(tp.prompter.messages.empty());

    // What was loaded goes to the printer as it was saved.
    Click(CCommandEditorDlg::kWriteCommandId);
    // Because ParseHexText reads the loaded text back, a save and load round trip sends the same
    // bytes.
    EXPECT_EQ(printer.received, Bytes({0x1B, 0x40, 0x1D, 0x61, 0xFF, 0x0A}));
}

TEST_F(EditorTest, LoadShowsEveryByteValueAndAnEmptyFileAsEmptyText)
{
    QTemporaryDir dir;
    const QString all = dir.filePath(QStringLiteral("all.bin"));
    QByteArray data;
    for (int i = 0; i < 256; ++i)
        data.append(static_cast<char>(i));
    WriteFile(all, data);
    tp.prompter.fileAnswers.push_back(all);
    Click(CCommandEditorDlg::kLoadId);
    const QString text = Text();
    // 256 bytes at three characters each make 768 characters; the bytes 09 and 0a appear as text,
    // not as a tab or a line break.
    ASSERT_EQ(text.size(), 256 * 3);
    EXPECT_TRUE(text.startsWith(QStringLiteral("00 01 02 ")));
    EXPECT_TRUE(text.contains(QStringLiteral(" 09 0a 0b ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("fe ff ")));
    EXPECT_FALSE(text.contains('\n'));
    // The loaded text parses back to every byte value in order.
    EXPECT_EQ(CCommandEditorDlg::ParseHexText(text), ToVector(data));

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    // An empty file loads as empty text, with no warning.
    WriteFile(empty, {});
    tp.prompter.fileAnswers.push_back(empty);
    Click(CCommandEditorDlg::kLoadId);
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EditorTest, SaveOfSeparatorsOnlyWritesAnEmptyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blank.bin"));
    // Text made only of separators stands for no bytes, yet Save writes an empty file without the
    // warning that empty text gets.
    Paste(QStringLiteral(" \n\t "));
    tp.prompter.fileAnswers.push_back(path);
    Click(CCommandEditorDlg::kSaveId);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(ReadFile(path), QByteArray());
    EXPECT_TRUE(tp.prompter.messages.empty());
}

// The three warnings come in this order, all owned by the editor, and the third title is lower
// case as written.
TEST_F(EditorTest, SaveAndLoadWarnWhenThereIsNothingToDo)
{
    // Empty text: no file dialog at all.
    Click(CCommandEditorDlg::kSaveId);
    EXPECT_TRUE(tp.prompter.fileRequests.empty());
    // Cancelled save dialog: the text stays.
    Type(QStringLiteral("1b 40"));
    // No file answer is queued, so this save dialog gives no file and the text is kept.
    Click(CCommandEditorDlg::kSaveId);
    EXPECT_EQ(Text(), QStringLiteral("1b 40"));
    // Cancelled load dialog: the text is gone all the same.
    Click(CCommandEditorDlg::kLoadId);
    EXPECT_TRUE(Text().isEmpty());

    ASSERT_EQ(tp.prompter.messages.size(), 3u);
    const std::tuple<const char*, const char*> expected[] = {
        {"No data to write", "Warning"}, {"Don't select save file", "Warning"}, {"Don't select load file", "warning"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tp.prompter.messages[i].text, QString::fromLatin1(std::get<0>(expected[i])));
        EXPECT_EQ(tp.prompter.messages[i].title, QString::fromLatin1(std::get<1>(expected[i])));
        EXPECT_EQ(tp.prompter.messages[i].icon, MsgIcon::Warning);
        EXPECT_EQ(tp.prompter.messages[i].owner, &editor);
    }
}

TEST_F(EditorTest, FilesThatCannotBeUsedAreReportedWithTheReason)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    const QString pipe = dir.filePath(QStringLiteral("pipe.bin"));
    // A named pipe, a folder named like a command file and a read-only file each stand in the
    // editor's way in a different manner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.bin"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString readOnly = dir.filePath(QStringLiteral("kept.bin"));
    WriteFile(readOnly, QByteArray::fromHex("1d61ff"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    // Load: the text has been cleared before; nothing blocks on a pipe.
    const std::pair<QString, QString> loads[] = {
        {missing, QStringLiteral("the file does not exist")},
        {folder, QStringLiteral("it is a directory, not an ordinary file")},
        {pipe, QStringLiteral("it is a pipe, not an ordinary file")},
    };
    for (const auto& [path, reason] : loads) {
        SCOPED_TRACE(path.toStdString());
        tp.prompter.Clear();
        Type(QStringLiteral("1b 40"));
        tp.prompter.fileAnswers.push_back(path);
        // The text is cleared before the file is checked, so it ends empty even when loading
        // fails.
        Click(CCommandEditorDlg::kLoadId);
        EXPECT_TRUE(Text().isEmpty());
        ASSERT_EQ(tp.prompter.messages.size(), 1u);
        EXPECT_EQ(tp.prompter.messages[0].text,
                  QStringLiteral("Can't open the command file %1:\n%2").arg(path, reason));
        EXPECT_EQ(tp.prompter.messages[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(tp.prompter.messages[0].icon, MsgIcon::Warning);
    }

    // Save: the text is unchanged, and a pipe or a folder is not replaced.
    const std::pair<QString, QString> saves[] = {
        {dir.filePath(QStringLiteral("no/such/folder/command.bin")), SystemWords(ENOENT)},
        {folder, QStringLiteral("it is a directory, not an ordinary file")},
        {pipe, QStringLiteral("it is a pipe, not an ordinary file")},
        {readOnly, QStringLiteral("the file is read-only")},
    };
    for (const auto& [path, reason] : saves) {
        SCOPED_TRACE(path.toStdString());
        tp.prompter.Clear();
        Replace(QStringLiteral("1b 40"));
        tp.prompter.fileAnswers.push_back(path);
        Click(CCommandEditorDlg::kSaveId);
        EXPECT_EQ(Text(), QStringLiteral("1b 40"));
        ASSERT_EQ(tp.prompter.messages.size(), 1u);
        EXPECT_EQ(tp.prompter.messages[0].text,
                  QStringLiteral("Can't create the command file %1:\n%2").arg(path, reason));
    }
    // After the failed saves the folder is still a folder, the read-only file keeps its bytes and
    // the pipe is still a pipe.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ReadFile(readOnly), QByteArray::fromHex("1d61ff"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(EditorTest, LoadRefusesFilesOverOneMebibyteAndTheTextBoxStaysUsable)
{
    QTemporaryDir dir;
    // Sparse: 50 MB that take no room.
    const QString huge = dir.filePath(QStringLiteral("huge.bin"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing an empty file to 50,000,000 bytes makes a sparse file of that length.
        ASSERT_TRUE(file.resize(50 * 1000 * 1000));
    }
    Type(QStringLiteral("1b 40"));
    tp.prompter.fileAnswers.push_back(huge);
    Click(CCommandEditorDlg::kLoadId);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    // 50,000,000 divided by 1,048,576 is about 47.68, shown as 47.7 MiB.
    EXPECT_EQ(
        tp.prompter.messages[0].text,
        QStringLiteral("Can't open the command file %1:\nthe file is too large: it has 50000000 bytes (47.7 MiB), "
                       "and at most 1048576 bytes (1 MiB) can be loaded")
            .arg(huge));
    // The refused load leaves the text empty, as other failed loads do.
    EXPECT_TRUE(Text().isEmpty());

    // The text box takes typing again, and what is typed is what is sent.
    Type(QStringLiteral("1d 61 ff"));
    EXPECT_EQ(Text(), QStringLiteral("1d 61 ff"));
    Click(CCommandEditorDlg::kWriteCommandId);
    EXPECT_EQ(printer.received, Bytes({0x1D, 0x61, 0xFF}));

    // A file of exactly one mebibyte is still loaded, to the last byte.
    const QString largest = dir.filePath(QStringLiteral("largest.bin"));
    // A file of exactly kMaxLoadBytes bytes, which the message above gives as 1048576, is still
    // loaded.
    WriteFile(largest, QByteArray(static_cast<qsizetype>(CCommandEditorDlg::kMaxLoadBytes), '\x5a'));
    tp.prompter.Clear();
    tp.prompter.fileAnswers.push_back(largest);
    Click(CCommandEditorDlg::kLoadId);
    EXPECT_TRUE(tp.prompter.messages.empty());
    const QString text = Text();
    // 1,048,576 bytes at three characters each make 3,145,728 characters.
    EXPECT_EQ(text.size(), 3 * static_cast<qsizetype>(CCommandEditorDlg::kMaxLoadBytes));
    EXPECT_TRUE(text.startsWith(QStringLiteral("5a 5a ")));
    EXPECT_EQ(ByteCount(), QStringLiteral("1048576 bytes"));
}

TEST_F(EditorTest, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("command.bin"));
    const QByteArray old = QByteArray::fromHex("1b40");
    WriteFile(path, old);

    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    // The current limit is saved so that it can be put back once the click is done.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default going past the size limit raises SIGXFSZ and ends the process; ignored, the write
    // fails with EFBIG.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only 4 bytes may be written, fewer than the 9 bytes the text stands for.
    tiny.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);

    Paste(QStringLiteral("1d 61 ff 0a 1b 40 1b 4a ff"));
    tp.prompter.fileAnswers.push_back(path);
    Click(CCommandEditorDlg::kSaveId);

    // The limit and the handler are put back before any ASSERT, which could otherwise return with
    // them still in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(ReadFile(path), old);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_EQ(tp.prompter.messages[0].text,
              QStringLiteral("Can't write the command file %1:\n%2\nThe file was left as it was.")
                  .arg(path, SystemWords(EFBIG)));
    // No partly written or temporary file is left beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("command.bin")});
    EXPECT_EQ(Text(), QStringLiteral("1d 61 ff 0a 1b 40 1b 4a ff"));
}

// The Close button ends the dialog with IDOK, while closing the window ends it with another code.
TEST_F(EditorTest, CloseEndsWithOkAndTheCloseBoxCancels)
{
    QSignalSpy finished(&editor, &QDialog::finished);
    Click(IDOK);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), IDOK);

    // A second dialog is used because the first has already finished.
    CCommandEditorDlg other(tp.platform);
    other.show();
    QSignalSpy otherFinished(&other, &QDialog::finished);
    other.close();
    ASSERT_EQ(otherFinished.size(), 1);
    EXPECT_NE(otherFinished[0][0].toInt(), IDOK);
}

// Enter in the text adds a line break; on another control it closes the editor with IDOK.
TEST_F(EditorTest, EnterOutsideTheTextClosesWithOkAndSendsNothing)
{
    QSignalSpy finished(&editor, &QDialog::finished);
    // In the text, Enter is a line break and the editor stays open.
    Type(QStringLiteral("1b 70 00 19 ff\n"));
    EXPECT_EQ(Text(), QStringLiteral("1b 70 00 19 ff\n"));
    EXPECT_TRUE(finished.isEmpty());

    // On a check box, Enter must not reach Write Command: nothing goes to the printer.
    QTest::keyClick(controls::Find<QCheckBox>(&editor, CCommandEditorDlg::kBoldId), Qt::Key_Return);
    EXPECT_TRUE(printer.received.empty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), IDOK);
}

#include "EditorFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

std::vector<uint8_t> ToVector(const QByteArray& data)
{
    return std::vector<uint8_t>(data.begin(), data.end());
}

} // namespace

TEST_F(EditorTest, WindowHasEveryControlWithItsCaption)
{
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Command Test Editor"));
    const std::pair<int, const char*> buttons[] = {
        {11, "Write Command"}, {19, "Print Test String"}, {1115, "Font A"}, {1116, "Font B"},
        {15, "Line Spacing"}, {18, "Select Codepage"}, {1012, "Bold"}, {1013, "Underline"},
        {1112, "Left Alignment"}, {1113, "Center Alignment"}, {1114, "Right Alignment"},
        {1118, "Paper Cut"}, {1119, "Feed"}, {1117, "Print NV Image"},
        {16, "Open Drawer1 50ms(2pin)"}, {14, "Open Drawer2 50ms(5pin)"},
        {17, "Clear"}, {13, "Save"}, {12, "Load"}, {1, "Close"}};
    for (const auto& [id, caption] : buttons) {
        auto* button = Control<QAbstractButton>(&editor, id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), QString::fromLatin1(caption)) << id;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << id;
    }
    EXPECT_NE(qobject_cast<QCheckBox*>(FindControl(&editor, 1012)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(FindControl(&editor, 1013)), nullptr);
    ASSERT_NE(Edit(), nullptr);
    EXPECT_FALSE(Edit()->accessibleName().isEmpty());
    EXPECT_EQ(Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    QStringList groups;
    for (auto* group : editor.findChildren<QGroupBox*>())
        groups << group->title();
    for (const char* title : {"Command  (Hex Value, Ex: 1d 61 ff 0a)    ", "Write to the Printer", "Test Printing",
                              "Printing Option", "Font", "Alignment", "Cut and Feeding", "Etc", "NV Image",
                              "Cash Drawer"})
        EXPECT_TRUE(groups.contains(QString::fromLatin1(title))) << title;
    QStringList labels;
    for (auto* label : editor.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(
        QStringLiteral("* After Editing the Command, Click the Command Write Button to send the Printer")));
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_EQ(editor.m_bold, 0);
    EXPECT_EQ(editor.m_underline, 0);
}

TEST_F(EditorTest, WriteCommandSendsTheBytesTheTextStandsFor)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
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
    };
    for (const Case& c : cases) {
        printer.received.clear();
        editor.OnClear();
        // The edit keeps line breaks as \n only; the conversion itself also sees the raw text.
        EXPECT_EQ(CCommandEditorDlg::ParseHexText(QString::fromLatin1(c.text)), c.bytes) << "text: " << c.text;
        Edit()->setPlainText(QString::fromLatin1(c.text));
        const QString before = Text();
        Click(11);
        EXPECT_EQ(printer.received, c.bytes) << "text: " << c.text;
        EXPECT_EQ(Text(), before) << "the text stays as it was";
    }
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EditorTest, TypedTextWithLineBreaksIsSent)
{
    editor.show();
    QTest::keyClicks(Edit(), QStringLiteral("1b 40"));
    QTest::keyClick(Edit(), Qt::Key_Return);
    QTest::keyClicks(Edit(), QStringLiteral("0A"));
    EXPECT_EQ(editor.m_commandText, QStringLiteral("1b 40\n0A"));
    Click(11);
    EXPECT_EQ(printer.received, Bytes({0x1B, 0x40, 0x0A}));
}

TEST_F(EditorTest, EmptyTextWritesNothing)
{
    Click(11);
    EXPECT_TRUE(printer.received.empty());
    for (const std::string& call : tp.serial.calls)
        EXPECT_NE(call.rfind("WriteFile", 0), 0u) << call;
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EditorTest, PrintTestStringSendsTheTwoLinesThenFeedsAndKeepsTheText)
{
    Edit()->setPlainText(QStringLiteral("1d 61 ff"));
    tp.serial.calls.clear();
    Click(19);
    const QByteArray lines("Command Test String Line1\r\nCommand Test String Line2");
    ASSERT_EQ(lines.size(), 52);
    std::vector<uint8_t> expected = ToVector(lines);
    for (int b : {0x1B, 0x4A, 0xFF})
        expected.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(printer.received, expected);
    EXPECT_EQ(tp.serial.calls, (std::vector<std::string>{"WriteFile 52", "WriteFile 3"}));
    EXPECT_EQ(Text(), QStringLiteral("1d 61 ff"));
}

TEST_F(EditorTest, ClearEmptiesTheTextButKeepsTheCheckBoxes)
{
    Click(1012);
    Click(1013);
    Click(17);
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_EQ(editor.m_bold, 1);
    EXPECT_EQ(editor.m_underline, 1);
    EXPECT_TRUE(Control<QCheckBox>(&editor, 1012)->isChecked());
}

TEST_F(EditorTest, SaveWritesRawBytesOverAnExistingFileAndLoadShowsThemInLowerCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("command.bin"));
    WriteFile(path, QByteArray(100, 'x'));

    Edit()->setPlainText(QStringLiteral("1B 40\n1d 61 FF\t0A\n"));
    tp.prompter.fileAnswers.push_back(path);
    Click(13);
    EXPECT_EQ(ReadFile(path), QByteArray::fromHex("1b401d61ff0a"));
    ASSERT_EQ(tp.prompter.fileRequests.size(), 1u);
    const FileDialogRequest save = tp.prompter.fileRequests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.initialName, QStringLiteral("command.bin"));
    EXPECT_EQ(save.filter, QStringLiteral("Binary files(*.bin)|*.bin|All files(*.*)|*.*||"));
    EXPECT_EQ(save.defaultExtension, QStringLiteral("bin"));
    EXPECT_TRUE(save.hideReadOnly);
    EXPECT_FALSE(save.overwritePrompt);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("command.bin")});

    tp.prompter.fileAnswers.push_back(path);
    Click(12);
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
    Click(11);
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
    Click(12);
    const QString text = Text();
    ASSERT_EQ(text.size(), 256 * 3);
    EXPECT_TRUE(text.startsWith(QStringLiteral("00 01 02 ")));
    EXPECT_TRUE(text.contains(QStringLiteral(" 09 0a 0b ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("fe ff ")));
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(CCommandEditorDlg::ParseHexText(text), ToVector(data));

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    WriteFile(empty, {});
    tp.prompter.fileAnswers.push_back(empty);
    Click(12);
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EditorTest, SaveOfSeparatorsOnlyWritesAnEmptyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blank.bin"));
    Edit()->setPlainText(QStringLiteral(" \n\t "));
    tp.prompter.fileAnswers.push_back(path);
    Click(13);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(ReadFile(path), QByteArray());
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EditorTest, SaveAndLoadWarnWhenThereIsNothingToDo)
{
    // Empty text: no file dialog at all.
    Click(13);
    EXPECT_TRUE(tp.prompter.fileRequests.empty());
    // Cancelled save dialog: the text stays.
    Edit()->setPlainText(QStringLiteral("1b 40"));
    Click(13);
    EXPECT_EQ(Text(), QStringLiteral("1b 40"));
    // Cancelled load dialog: the text is gone all the same.
    Click(12);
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

TEST_F(EditorTest, FilesThatCannotBeOpenedAreReportedInWords)
{
    QTemporaryDir dir;
    // Load: a missing file and a folder; the text has been cleared before.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.bin")), dir.path()}) {
        tp.prompter.Clear();
        Edit()->setPlainText(QStringLiteral("1b 40"));
        tp.prompter.fileAnswers.push_back(path);
        Click(12);
        EXPECT_TRUE(Text().isEmpty()) << path.toStdString();
        ASSERT_EQ(tp.prompter.messages.size(), 1u) << path.toStdString();
        EXPECT_TRUE(tp.prompter.messages[0].text.startsWith(QStringLiteral("Can't open the command file")));
        EXPECT_EQ(tp.prompter.messages[0].title, QStringLiteral("Warning"));
    }
    // Save into a folder that does not exist: the text is unchanged.
    tp.prompter.Clear();
    Edit()->setPlainText(QStringLiteral("1b 40"));
    tp.prompter.fileAnswers.push_back(dir.filePath(QStringLiteral("no/such/folder/command.bin")));
    Click(13);
    EXPECT_EQ(Text(), QStringLiteral("1b 40"));
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_TRUE(tp.prompter.messages[0].text.startsWith(QStringLiteral("Can't create the command file")));
}

TEST_F(EditorTest, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("command.bin"));
    const QByteArray old = QByteArray::fromHex("1b40");
    WriteFile(path, old);

    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);

    Edit()->setPlainText(QStringLiteral("1d 61 ff 0a 1b 40 1b 4a ff"));
    tp.prompter.fileAnswers.push_back(path);
    Click(13);

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(ReadFile(path), old);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    const QString message = tp.prompter.messages[0].text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Can't write the command file"))) << message.toStdString();
    EXPECT_TRUE(message.contains(qt_error_string(EFBIG))) << message.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("command.bin")});
    EXPECT_EQ(Text(), QStringLiteral("1d 61 ff 0a 1b 40 1b 4a ff"));
}

TEST_F(EditorTest, CloseEndsWithOkAndTheCloseBoxCancels)
{
    editor.show();
    QSignalSpy finished(&editor, &QDialog::finished);
    Click(1);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), IDOK);

    CCommandEditorDlg other(tp.platform);
    other.show();
    QSignalSpy otherFinished(&other, &QDialog::finished);
    other.close();
    ASSERT_EQ(otherFinished.size(), 1);
    EXPECT_NE(otherFinished[0][0].toInt(), IDOK);
}

TEST_F(EditorTest, EnterOutsideTheTextClosesWithOkAndSendsNothing)
{
    editor.show();
    QSignalSpy finished(&editor, &QDialog::finished);
    Edit()->setPlainText(QStringLiteral("1b 70 00 19 ff"));
    // In the text, Enter is a line break and the editor stays open.
    Edit()->moveCursor(QTextCursor::End);
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(Text(), QStringLiteral("1b 70 00 19 ff\n"));
    EXPECT_TRUE(finished.isEmpty());

    // On a check box, Enter must not reach Write Command: nothing goes to the printer.
    QTest::keyClick(Control<QCheckBox>(&editor, 1012), Qt::Key_Return);
    EXPECT_TRUE(printer.received.empty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), IDOK);
}

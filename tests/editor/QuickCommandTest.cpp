/*
 * Tests of the editor's quick-command buttons and pickers, each run on EditorTest's shown editor
 * over an open serial port with a simulated printer. Plain buttons and the Bold and Underline
 * boxes append hex command words to the text box. Pickers open a modal dialog that the test
 * answers through handlers pushed onto tp.prompter.modalHandlers before the click that opens it.
 * The tests then read the text, the caret, the recorded dialog titles and, after a Write click,
 * the bytes the printer received.
 */
#include "EditorFixture.h"

#include "editor/CCodepageDlg.h"
#include "editor/CLineSpacingDlg.h"
#include "editor/CNvImageDlg.h"
#include "protocol/CodePages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>

namespace {

// A picker answer: the user sets the controls of the picker, shown and active as a modal window
// is (an inactive window gives its controls no focus, and the address field completes only
// with focus), then presses OK.
std::function<int(QDialog&)> AnswerOk(std::function<void(QDialog&)> set)
{
    // The handler shows the dialog, runs the setter, presses OK by its control id and returns
    // dialog.result(), so the editor sees whatever the OK click produced; with no OK button it
    // answers IDCANCEL and nothing is appended.
    return [set](QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        // The wait matters because focus-dependent behaviour, such as completion in the address
        // field, acts only on an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        set(dialog);
        auto* ok = controls::Find<QPushButton>(&dialog, IDOK);
        if (!ok)
            return static_cast<int>(IDCANCEL);
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        controls::Click(&dialog, IDOK);
        return dialog.result();
    };
}

// The dialog is never shown or touched; IDCANCEL alone is returned, as when the user dismisses the
// picker.
std::function<int(QDialog&)> AnswerCancel()
{
    return [](QDialog&) { return static_cast<int>(IDCANCEL); };
}

// Moves down the list with the arrow key to the entry.
std::function<void(QDialog&)> ChooseCodepage(const QString& name)
{
    // Only moves downward from the current entry, so the target must lie at or after it; the list
    // opens on index 0.
    return [name](QDialog& dialog) {
        auto* list = controls::Find<QComboBox>(&dialog, CCodepageDlg::kCodepageListId);
        ASSERT_NE(list, nullptr);
        const int index = list->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        list->setFocus();
        // The ASSERT_GT inside the loop returns from the lambda if a Down press fails to advance,
        // so a stuck list cannot loop forever.
        while (list->currentIndex() < index) {
            const int before = list->currentIndex();
            QTest::keyClick(list, Qt::Key_Down);
            ASSERT_GT(list->currentIndex(), before);
        }
    };
}

// Steps the up-down from where it stands with the arrow keys, the short way round.
void StepTo(QSpinBox* upDown, int value)
{
    // Adding 256 keeps the left operand of % non-negative for values 0..255. From 255 to 0, up is
    // 1, so one Up press wraps round. From 0 to 200, up is 200, over 128, so 56 Down presses wrap
    // through 255. At exactly 128, Up is used.
    const int up = (value - upDown->value() + 256) % 256;
    for (int i = 0; i < (up <= 128 ? up : 256 - up); ++i)
        QTest::keyClick(upDown, up <= 128 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(upDown->value(), value);
}

std::function<void(QDialog&)> ChooseSpacing(int value, bool useDefault)
{
    return [value, useDefault](QDialog& dialog) {
        auto* upDown = controls::Find<QSpinBox>(&dialog, CLineSpacingDlg::kSpacingId);
        ASSERT_NE(upDown, nullptr);
        StepTo(upDown, value);
        // The default box is clicked after the value is set, so the stepped value is locked out
        // and only the default command is expected, as in the case 77 giving "1b 32 ".
        if (useDefault)
            controls::Click(&dialog, CLineSpacingDlg::kDefaultLineSpacingId);
    };
}

// Selects the address field's text and types over it, key by key.
std::function<void(QDialog&)> TypeAddress(const QString& keys)
{
    return [keys](QDialog& dialog) {
        auto* combo = controls::Find<QComboBox>(&dialog, CNvImageDlg::kAddressId);
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        // Ctrl+A selects the shown "01" so the typed keys replace it. With no keys, Delete leaves
        // the field empty rather than keeping "01".
        QTest::keyClick(combo, Qt::Key_A, Qt::ControlModifier);
        if (keys.isEmpty())
            QTest::keyClick(combo, Qt::Key_Delete);
        else
            QTest::keyClicks(combo, keys);
    };
}

} // namespace

TEST_F(EditorTest, PlainButtonsAppendTheirCommandsAndSendNothing)
{
    const std::pair<int, const char*> buttons[] = {{CCommandEditorDlg::kFontAId, "1b 21 00 "},
                                                   {CCommandEditorDlg::kFontBId, "1b 21 01 "},
                                                   {CCommandEditorDlg::kLeftAlignmentId, "1b 61 00 "},
                                                   {CCommandEditorDlg::kCenterAlignmentId, "1b 61 01 "},
                                                   {CCommandEditorDlg::kRightAlignmentId, "1b 61 02 "},
                                                   {CCommandEditorDlg::kPaperCutId, "0a 1d 56 42 00 "},
                                                   {CCommandEditorDlg::kFeedId, "0a "},
                                                   {CCommandEditorDlg::kOpenDrawer1Id, "1b 70 00 19 ff "},
                                                   {CCommandEditorDlg::kOpenDrawer2Id, "1b 70 01 19 ff "}};
    QString expected = QStringLiteral("1b 40\n");
    Type(expected);
    // Ctrl+Home moves the caret to the start, so the checks show that buttons append at the end
    // wherever the caret stands and leave it there.
    QTest::keyClick(Edit(), Qt::Key_Home, Qt::ControlModifier);
    for (const auto& [id, text] : buttons) {
        Click(id);
        expected += QString::fromLatin1(text);
        EXPECT_EQ(Text(), expected) << id;
        EXPECT_TRUE(CaretAtEnd()) << id;
    }
    // The buttons only edit the text; bytes reach the printer only through Write.
    EXPECT_TRUE(printer.received.empty());
    EXPECT_TRUE(tp.prompter.modalTitles.empty());
}

TEST_F(EditorTest, BoldAndUnderlineFollowTheNewStateOfTheirBox)
{
    Click(CCommandEditorDlg::kBoldId);
    EXPECT_TRUE(Checked(CCommandEditorDlg::kBoldId));
    Click(CCommandEditorDlg::kBoldId);
    EXPECT_FALSE(Checked(CCommandEditorDlg::kBoldId));
    Click(CCommandEditorDlg::kUnderlineId);
    EXPECT_TRUE(Checked(CCommandEditorDlg::kUnderlineId));
    Click(CCommandEditorDlg::kUnderlineId);
    EXPECT_FALSE(Checked(CCommandEditorDlg::kUnderlineId));
    // Each click appends the command for the box's new state: 01 when it becomes checked, 00 when
    // it becomes unchecked.
    EXPECT_EQ(Text(), QStringLiteral("1b 45 01 1b 45 00 1b 2d 01 1b 2d 00 "));

    Click(CCommandEditorDlg::kWriteCommandId);
    EXPECT_EQ(printer.received, Bytes({0x1B, 0x45, 0x01, 0x1B, 0x45, 0x00, 0x1B, 0x2D, 0x01, 0x1B, 0x2D, 0x00}));
}

TEST_F(EditorTest, CodepagePickerAppendsTheEscTArgumentOfTheChosenEntry)
{
    // The first handler checks the list as it opens and accepts the first entry unchanged, which
    // gives the argument 00.
    tp.prompter.modalHandlers.push_back([](QDialog& dialog) {
        // The list as it opens: 37 entries, the first one selected.
        auto* list = controls::Find<QComboBox>(&dialog, CCodepageDlg::kCodepageListId);
        if (!list)
            return static_cast<int>(IDCANCEL);
        EXPECT_EQ(list->count(), 37);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->currentText(), QStringLiteral("PC437 (USA: Standard Europe)"));
        EXPECT_EQ(list->itemText(36), QStringLiteral("WPC1250 (Czech)"));
        controls::Click(&dialog, IDOK);
        return dialog.result();
    });
    tp.prompter.modalHandlers.push_back(AnswerOk(ChooseCodepage(QStringLiteral("WPC1252 (Lantin 1)"))));
    tp.prompter.modalHandlers.push_back(AnswerOk(ChooseCodepage(QStringLiteral("WPC1250 (Czech)"))));
    tp.prompter.modalHandlers.push_back(AnswerOk(ChooseCodepage(QStringLiteral("PC862 (Hebrew DOS code)"))));
    // The four clicks use the four queued handlers in order: first entry, WPC1252, WPC1250, PC862.
    for (int i = 0; i < 4; ++i)
        Click(CCommandEditorDlg::kSelectCodepageId);
    // The arguments follow list order: WPC1252 gives 10, WPC1250 (index 36, the last) gives 2f and
    // PC862 gives 15.
    EXPECT_EQ(Text(), QStringLiteral("1b 74 00 1b 74 10 1b 74 2f 1b 74 15 "));
    EXPECT_TRUE(CaretAtEnd());
    EXPECT_EQ(tp.prompter.modalTitles, std::vector<QString>(4, QStringLiteral("Select Codepage")));

    Click(CCommandEditorDlg::kWriteCommandId);
    EXPECT_EQ(printer.received, Bytes({0x1B, 0x74, 0x00, 0x1B, 0x74, 0x10, 0x1B, 0x74, 0x2F, 0x1B, 0x74, 0x15}));
}

TEST_F(EditorTest, CodepageArgumentsSkipTheUnusedNumbers)
{
    // 00-05, 10-13, 15-2f in list order.
    std::vector<int> expected;
    // Three runs of 6, 4 and 27 numbers make the 37 list entries; 06 to 0f and 14 are left out.
    for (int n = 0x00; n <= 0x05; ++n)
        expected.push_back(n);
    for (int n = 0x10; n <= 0x13; ++n)
        expected.push_back(n);
    for (int n = 0x15; n <= 0x2F; ++n)
        expected.push_back(n);
    // ASSERT stops the test on a size mismatch, so the indexed loop below never reads past
    // expected.
    ASSERT_EQ(expected.size(), kCodePageTable.size());
    for (size_t i = 0; i < kCodePageTable.size(); ++i) {
        // Both sides go through Bytes, so escT and the expected number are cut to uint8_t the same
        // way before comparing.
        const auto bytes = Bytes({kCodePageTable[i].escT});
        EXPECT_EQ(bytes, Bytes({expected[i]})) << kCodePageTable[i].name;
    }
}

TEST_F(EditorTest, LineSpacingPickerAppendsTheValueOrTheDefault)
{
    struct Case {
        int value;
        bool useDefault;
        const char* appended;
    };
    // The value is appended as two lowercase hex digits: 30 gives 1e, 255 gives ff. With the
    // default box the value is ignored and 1b 32 carries no argument.
    const Case cases[] = {{5, false, "1b 33 05 "}, {30, false, "1b 33 1e "}, {255, false, "1b 33 ff "},
                          {0, false, "1b 33 00 "}, {16, false, "1b 33 10 "}, {77, true, "1b 32 "}};
    for (const Case& c : cases) {
        // Clearing first makes the text equal to exactly the command this case appends.
        Click(CCommandEditorDlg::kClearId);
        tp.prompter.modalHandlers.push_back(AnswerOk(ChooseSpacing(c.value, c.useDefault)));
        Click(CCommandEditorDlg::kLineSpacingId);
        EXPECT_EQ(Text(), QString::fromLatin1(c.appended)) << c.value;
        EXPECT_TRUE(CaretAtEnd());
    }
    // Titles accumulate across the cases; only the first is checked.
    EXPECT_EQ(tp.prompter.modalTitles.front(), QStringLiteral("Select Range(0~255)"));
}

TEST_F(EditorTest, LineSpacingPickerOpensAtZeroAndTheDefaultBoxLocksTheValue)
{
    // The handler checks the opening state, then that the default box disables both the up-down
    // and its field and re-enables them when unchecked; it returns IDCANCEL without OK, so nothing
    // is appended.
    tp.prompter.modalHandlers.push_back([](QDialog& dialog) {
        auto* check = controls::Find<QCheckBox>(&dialog, CLineSpacingDlg::kDefaultLineSpacingId);
        auto* upDown = controls::Find<QSpinBox>(&dialog, CLineSpacingDlg::kSpacingId);
        auto* edit = controls::Find<QLineEdit>(&dialog, CLineSpacingDlg::kSpacingEditId);
        if (!check || !upDown || !edit)
            return static_cast<int>(IDCANCEL);
        EXPECT_EQ(check->text(), QStringLiteral("Default Line Spacing"));
        EXPECT_FALSE(check->isChecked());
        EXPECT_EQ(upDown->minimum(), 0);
        EXPECT_EQ(upDown->maximum(), 255);
        EXPECT_EQ(edit->text(), QStringLiteral("0"));

        controls::Click(&dialog, CLineSpacingDlg::kDefaultLineSpacingId);
        EXPECT_FALSE(controls::Usable(&dialog, CLineSpacingDlg::kSpacingId));
        EXPECT_FALSE(controls::Usable(&dialog, CLineSpacingDlg::kSpacingEditId));
        controls::Click(&dialog, CLineSpacingDlg::kDefaultLineSpacingId);
        EXPECT_TRUE(controls::Usable(&dialog, CLineSpacingDlg::kSpacingId));
        EXPECT_TRUE(controls::Usable(&dialog, CLineSpacingDlg::kSpacingEditId));
        return static_cast<int>(IDCANCEL);
    });
    Click(CCommandEditorDlg::kLineSpacingId);
    // An empty queue shows the picker opened once and used its handler.
    EXPECT_TRUE(tp.prompter.modalHandlers.empty());
}

// Digits typed into the field set the value, as far as the range allows; Backspace edits it.
TEST_F(EditorTest, LineSpacingPickerTakesTypedDigitsWithinItsRange)
{
    // Worked cases: "300" gives 30 (1e) because the last 0 would exceed 255; "x5-" keeps only 5;
    // "12" typed after the shown 0 reads 012, which is 12 (0c); "60" gives 3c and "98" gives 62.
    const struct {
        bool selectAll; // type over the shown "0", or after it
        int backspaces;
        const char* typed;
        const char* appended;
    } cases[] = {
        {true, 0, "60", "1b 33 3c "},  {false, 1, "7", "1b 33 07 "},  // Backspace takes the "0" away
        {true, 0, "255", "1b 33 ff "}, {true, 0, "300", "1b 33 1e "}, // the last "0" would leave the range: refused
        {true, 0, "x5-", "1b 33 05 "},                                // only digits
        {false, 0, "12", "1b 33 0c "},                                // a leading zero changes nothing
        {true, 0, "98", "1b 33 62 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Click(CCommandEditorDlg::kClearId);
        tp.prompter.modalHandlers.push_back(AnswerOk([&c](QDialog& dialog) {
            auto* edit = controls::Find<QLineEdit>(&dialog, CLineSpacingDlg::kSpacingEditId);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            // End puts the cursor after the shown "0"; with selectAll, Ctrl+A then selects it so
            // the digits replace it.
            QTest::keyClick(edit, Qt::Key_End);
            if (c.selectAll)
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            for (int i = 0; i < c.backspaces; ++i)
                QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        }));
        Click(CCommandEditorDlg::kLineSpacingId);
        EXPECT_EQ(Text(), QString::fromLatin1(c.appended));
    }
}

TEST_F(EditorTest, LineSpacingUpDownWrapsAtBothEnds)
{
    // Arrow keys on the up-down: 255 up gives 0, 0 down gives 255.
    const std::tuple<int, Qt::Key, const char*, const char*> cases[] = {{255, Qt::Key_Up, "0", "1b 33 00 "},
                                                                        {0, Qt::Key_Down, "255", "1b 33 ff "}};
    for (const auto& [start, key, shown, appended] : cases) {
        Click(CCommandEditorDlg::kClearId);
        // The picker opens at 0, so start Up presses reach start without wrapping; then one key
        // crosses the end.
        tp.prompter.modalHandlers.push_back(AnswerOk([start = start, key = key, shown = shown](QDialog& dialog) {
            auto* upDown = controls::Find<QSpinBox>(&dialog, CLineSpacingDlg::kSpacingId);
            ASSERT_NE(upDown, nullptr);
            // Reached from 0 by the arrows the long way, so no wrap happens on the way.
            for (int i = 0; i < start; ++i)
                QTest::keyClick(upDown, Qt::Key_Up);
            ASSERT_EQ(upDown->value(), start);
            QTest::keyClick(upDown, key);
            // The line edit must follow the up-down, showing the wrapped value.
            EXPECT_EQ(controls::Find<QLineEdit>(&dialog, CLineSpacingDlg::kSpacingEditId)->text(),
                      QString::fromLatin1(shown));
        }));
        Click(CCommandEditorDlg::kLineSpacingId);
        EXPECT_EQ(Text(), QString::fromLatin1(appended)) << start;
    }
}

TEST_F(EditorTest, NvImagePickerInsertsTheAddressExactlyAsTyped)
{
    struct Case {
        const char* keys;
        const char* appended;
        std::vector<uint8_t> sent;
    };
    // The text keeps the address as typed: "3" stays "3", yet Write still sends the byte 03. The
    // empty case leaves an empty word, and Write sends no byte for it.
    const Case cases[] = {
        {"03", "1c 70 03 00 ", Bytes({0x1C, 0x70, 0x03, 0x00})},
        {"3", "1c 70 3 00 ", Bytes({0x1C, 0x70, 0x03, 0x00})},
        // The start of an entry stays as typed, not completed to the entry.
        {"0", "1c 70 0 00 ", Bytes({0x1C, 0x70, 0x00, 0x00})},
        {"", "1c 70  00 ", Bytes({0x1C, 0x70, 0x00})},
        {"7f", "1c 70 7f 00 ", Bytes({0x1C, 0x70, 0x7F, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Click(CCommandEditorDlg::kClearId);
        // Clearing the printer record makes each case compare only the bytes of its own Write.
        printer.received.clear();
        tp.prompter.modalHandlers.push_back(AnswerOk(TypeAddress(QString::fromLatin1(c.keys))));
        Click(CCommandEditorDlg::kPrintNvImageId);
        EXPECT_EQ(Text(), QString::fromLatin1(c.appended));
        EXPECT_TRUE(CaretAtEnd());
        Click(CCommandEditorDlg::kWriteCommandId);
        EXPECT_EQ(printer.received, c.sent);
    }
}

// Accepting the picker unchanged appends the first address, 01.
TEST_F(EditorTest, NvImagePickerOpensOnTheFirstOfFiveAddresses)
{
    tp.prompter.modalHandlers.push_back(AnswerOk([](QDialog& dialog) {
        auto* combo = controls::Find<QComboBox>(&dialog, CNvImageDlg::kAddressId);
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList{"01", "02", "03", "04", "05"}));
        EXPECT_EQ(combo->currentText(), QStringLiteral("01"));
    }));
    Click(CCommandEditorDlg::kPrintNvImageId);
    EXPECT_EQ(Text(), QStringLiteral("1c 70 01 00 "));
    EXPECT_EQ(tp.prompter.modalTitles, std::vector<QString>{QStringLiteral("Select Address")});
}

TEST_F(EditorTest, CancelledPickersAppendNothingButMoveTheCaretToTheEnd)
{
    // The text already ends in a space, so any added separator would show as a change in the
    // comparison.
    const QString text = QStringLiteral("1b 40\n1b 61 01 ");
    for (int id : {CCommandEditorDlg::kLineSpacingId, CCommandEditorDlg::kSelectCodepageId,
                   CCommandEditorDlg::kPrintNvImageId}) {
        Replace(text);
        // The caret starts at the beginning, so CaretAtEnd after the cancel shows the picker moved
        // it.
        QTest::keyClick(Edit(), Qt::Key_Home, Qt::ControlModifier);
        ASSERT_FALSE(CaretAtEnd());
        tp.prompter.modalHandlers.push_back(AnswerCancel());
        Click(id);
        // An empty queue shows the cancel handler was used once.
        EXPECT_TRUE(tp.prompter.modalHandlers.empty()) << id;
        EXPECT_EQ(Text(), text) << id;
        EXPECT_TRUE(CaretAtEnd()) << id;
    }
    EXPECT_TRUE(printer.received.empty());
}

// What a button or a picker adds is words of its own, whatever the text ends in: "0a" typed by
// hand and a paper cut must stay the bytes 0a 0a 1d ..., not run together into other bytes.
TEST_F(EditorTest, ButtonsAndPickersAddSeparateWordsAfterTypedText)
{
    // A space is added only when the text lacks trailing whitespace: "0a " and "1b 40\n" get none,
    // while "0a" and "1" get one, so "1" plus spacing 5 sends 01 1b 33 05.
    const struct {
        const char* typed;
        int id;
        std::function<int(QDialog&)> answer; // for a picker
        const char* text;
        std::vector<uint8_t> sent;
    } cases[] = {
        {"0a", CCommandEditorDlg::kPaperCutId, {}, "0a 0a 1d 56 42 00 ", Bytes({0x0A, 0x0A, 0x1D, 0x56, 0x42, 0x00})},
        {"1b 40", CCommandEditorDlg::kFeedId, {}, "1b 40 0a ", Bytes({0x1B, 0x40, 0x0A})},
        {"0a ", CCommandEditorDlg::kFeedId, {}, "0a 0a ", Bytes({0x0A, 0x0A})},
        {"1b 40\n", CCommandEditorDlg::kFontAId, {}, "1b 40\n1b 21 00 ", Bytes({0x1B, 0x40, 0x1B, 0x21, 0x00})},
        {"1", CCommandEditorDlg::kLineSpacingId, AnswerOk(ChooseSpacing(5, false)), "1 1b 33 05 ",
         Bytes({0x01, 0x1B, 0x33, 0x05})},
        {"0a", CCommandEditorDlg::kSelectCodepageId, AnswerOk(ChooseCodepage(QStringLiteral("WPC1252 (Lantin 1)"))),
         "0a 1b 74 10 ", Bytes({0x0A, 0x1B, 0x74, 0x10})},
        {"0a", CCommandEditorDlg::kPrintNvImageId, AnswerOk(TypeAddress(QStringLiteral("03"))), "0a 1c 70 03 00 ",
         Bytes({0x0A, 0x1C, 0x70, 0x03, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Click(CCommandEditorDlg::kClearId);
        Type(QString::fromLatin1(c.typed));
        // Only pickers take an answer; plain buttons open no dialog and need no handler.
        if (c.answer)
            tp.prompter.modalHandlers.push_back(c.answer);
        printer.received.clear();
        Click(c.id);
        EXPECT_EQ(Text(), QString::fromLatin1(c.text));
        EXPECT_TRUE(CaretAtEnd());
        Click(CCommandEditorDlg::kWriteCommandId);
        EXPECT_EQ(printer.received, c.sent);
    }
}

#pragma once
#include "editor/CCommandEditorDlg.h"
#include "fakes/Controls.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// The editor as a user meets it: shown and active, over the printer port of the test. Tests
// click its controls, type and paste into its text box, and read what the window shows, what
// the prompter recorded and what the printer received.
class EditorWindowTest : public ::testing::Test {
protected:
    // Call once the port is open.
    void ShowEditor()
    {
        editor.SetPort(&port);
        editor.show();
        editor.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
    }

    void Click(int id) { controls::Click(&editor, id); }
    QPlainTextEdit* Edit() { return controls::Find<QPlainTextEdit>(&editor, CCommandEditorDlg::kCommandTextId); }
    QString Text() { return Edit()->toPlainText(); }
    bool Checked(int id) { return controls::Find<QCheckBox>(&editor, id)->isChecked(); }
    QString ByteCount() { return controls::Find<QLabel>(&editor, CCommandEditorDlg::kByteCountId)->text(); }

    // Types at the end of the text, a line break as the Enter key.
    void Type(const QString& text)
    {
        Edit()->setFocus();
        Edit()->moveCursor(QTextCursor::End);
        const QStringList lines = text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(Edit(), Qt::Key_Return);
            QTest::keyClicks(Edit(), lines[i]);
        }
    }
    // Pastes at the end of the text: the way tabs and other characters the keys cannot give
    // (Tab moves on to the next control) get into the text box.
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        Edit()->setFocus();
        Edit()->moveCursor(QTextCursor::End);
        QTest::keyClick(Edit(), Qt::Key_V, Qt::ControlModifier);
    }
    // Replaces the whole text with a pasted one.
    void Replace(const QString& text)
    {
        Click(CCommandEditorDlg::kClearId);
        Paste(text);
    }
    // The caret after the last character with nothing selected.
    bool CaretAtEnd()
    {
        const QTextCursor cursor = Edit()->textCursor();
        return !cursor.hasSelection() && cursor.position() == Text().size();
    }
    static std::vector<uint8_t> Bytes(std::initializer_list<int> values)
    {
        std::vector<uint8_t> out;
        for (int v : values)
            out.push_back(static_cast<uint8_t>(v));
        return out;
    }

    TestPlatform tp;
    CPrinterPort port{tp.platform};
    CCommandEditorDlg editor{tp.platform};
};

// Over an open serial port with a simulated printer on it.
class EditorTest : public EditorWindowTest {
protected:
    EditorTest()
    {
        EXPECT_NE(port.Configure(SerialSettings("COM1")), 0);
        EXPECT_NE(port.Open(), 0);
        ShowEditor();
    }
    ~EditorTest() override { port.Close(); }

    sim::PrinterSim& printer = tp.serial.Attach("COM1");
};

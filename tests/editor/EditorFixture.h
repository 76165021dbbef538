#pragma once
#include "editor/CCommandEditorDlg.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "res/DialogBuilder.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// An editor over an open serial port with a simulated printer on it.
class EditorTest : public ::testing::Test {
protected:
    EditorTest()
    {
        EXPECT_NE(port.Configure(SerialSettings("COM1")), 0);
        EXPECT_NE(port.Open(), 0);
        editor.SetPort(&port);
    }
    ~EditorTest() override { port.Close(); }

    void Click(int id)
    {
        auto* button = Control<QAbstractButton>(&editor, id);
        ASSERT_NE(button, nullptr) << "no button " << id;
        button->click();
    }
    QPlainTextEdit* Edit() { return Control<QPlainTextEdit>(&editor, 1009); }
    QString Shown() { return Edit()->toPlainText(); }
    // What the user sees and what the editor holds must be the same text.
    QString Text()
    {
        EXPECT_EQ(editor.m_commandText, Shown());
        return editor.m_commandText;
    }
    // The caret after the last character with nothing selected.
    bool CaretAtEnd()
    {
        const QTextCursor cursor = Edit()->textCursor();
        return !cursor.hasSelection() && cursor.position() == Shown().size();
    }
    static std::vector<uint8_t> Bytes(std::initializer_list<int> values)
    {
        std::vector<uint8_t> out;
        for (int v : values)
            out.push_back(static_cast<uint8_t>(v));
        return out;
    }

    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{tp.platform};
    CCommandEditorDlg editor{tp.platform};
};

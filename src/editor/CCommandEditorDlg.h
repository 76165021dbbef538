#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

struct Platform;
class CPrinterPort;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// The "Command Test Editor" window: printer commands typed as hexadecimal byte values, sent
// through the open printer port, inserted by the quick-command buttons and kept in command
// files. It only writes to the port; it never opens, configures, reads or closes it.
class CCommandEditorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCommandEditorDlg(const Platform& platform, QWidget* parent = nullptr);
    void SetPort(CPrinterPort* port) { m_port = port; }

    // The bytes that the command text stands for (see editor/HexText.h). Each character of the
    // text is one position; characters beyond Latin-1 are simply not hexadecimal digits.
    static std::vector<uint8_t> ParseHexText(const QString& text);

    // Appends to the command text, shows it and moves the caret to its end.
    void AppendCommandText(const QString& text);
    // Caret after the last character, nothing selected, the end of the text in view.
    void ScrollToEnd();

    // Moves the members into the controls (false) or the controls into the members (true).
    void UpdateData(bool saveAndValidate);

    // Handlers, named after the controls' commands.
    void OnChangeCommandText();
    void OnWriteCommand();
    void OnPrintTestString();
    void OnClear();
    void OnSave();
    void OnLoad();
    void OnClose();
    // Quick commands: they only add text.
    void OnFontA();
    void OnFontB();
    void OnLineSpacing();
    void OnSelectCodepage();
    void OnBold();
    void OnUnderline();
    void OnLeftAlignment();
    void OnCenterAlignment();
    void OnRightAlignment();
    void OnPaperCut();
    void OnFeed();
    void OnPrintNvImage();
    void OnOpenDrawer1();
    void OnOpenDrawer2();

    // The document and the two flags; they always agree with the controls.
    QString m_commandText;
    int m_bold = 0;
    int m_underline = 0;

private:
    void BuildControls();
    void ConnectHandlers();
    void ShowWarning(const QString& text, const QString& title);

    const Platform& m_platform;
    CPrinterPort* m_port = nullptr;

    QPlainTextEdit* m_commandEdit = nullptr;
    QCheckBox* m_boldCheck = nullptr;
    QCheckBox* m_underlineCheck = nullptr;
};

#pragma once
#include <QDialog>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct UiPlatform;
class CPrinterPort;
class HexTextHighlighter;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The "Command Test Editor" window: printer commands typed as hexadecimal byte values, sent
// through the open printer port, inserted by the quick-command buttons and kept in command
// files. It only writes to the port; it never opens, configures, reads or closes it.
class CCommandEditorDlg : public QDialog {
    Q_OBJECT
public:
    // Larger command files are refused: their text, three characters a byte on one line, soon
    // grows past what the text box can lay out (a 50 MB file brought it down).
    static constexpr size_t kMaxLoadBytes = size_t{1} << 20;
    // The controls' ids; Close is IDOK.
    static constexpr int kCommandTextId = 1009;
    // The line under the text box that counts the bytes of the text.
    static constexpr int kByteCountId = 1020;
    static constexpr int kWriteCommandId = 11;
    static constexpr int kPrintTestStringId = 19;
    static constexpr int kFontAId = 1115;
    static constexpr int kFontBId = 1116;
    static constexpr int kLineSpacingId = 15;
    static constexpr int kSelectCodepageId = 18;
    static constexpr int kBoldId = 1012;
    static constexpr int kUnderlineId = 1013;
    static constexpr int kLeftAlignmentId = 1112;
    static constexpr int kCenterAlignmentId = 1113;
    static constexpr int kRightAlignmentId = 1114;
    static constexpr int kPaperCutId = 1118;
    static constexpr int kFeedId = 1119;
    static constexpr int kPrintNvImageId = 1117;
    static constexpr int kOpenDrawer1Id = 16;
    static constexpr int kOpenDrawer2Id = 14;
    static constexpr int kClearId = 17;
    static constexpr int kSaveId = 13;
    static constexpr int kLoadId = 12;

    explicit CCommandEditorDlg(const UiPlatform& platform, QWidget* parent = nullptr);
    void SetPort(CPrinterPort* port) { m_port = port; }

    // The bytes that the command text stands for (see text/HexText.h). Each character of the
    // text is one position; characters beyond Latin-1 are simply not hexadecimal digits.
    static std::vector<uint8_t> ParseHexText(const QString& text);

    // Adds hex words after the command text, a space between them when the text does not end
    // in one.
    void AppendWords(const QString& words);
    // Appends to the command text, shows it and moves the caret to its end.
    void AppendCommandText(const QString& text);
    // Caret after the last character, nothing selected, the end of the text in view.
    void ScrollToEnd();

private:
    void BuildControls();
    void ConnectHandlers();
    void ShowWarning(const QString& text, const QString& title);
    void ShowByteCount();
    // Notes on the count line what the last write sent, and when.
    void ShowSent(int32_t sent);
    // Sends the bytes inside an exchange; a write long enough to be felt shows its progress
    // and can be cancelled between pieces.
    void WriteToPrinter(const std::vector<uint8_t>& bytes);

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

    const UiPlatform& m_platform;
    CPrinterPort* m_port = nullptr;

    QPlainTextEdit* m_commandEdit = nullptr;
    QLabel* m_byteCount = nullptr;
    QString m_lastSent; // "12 bytes sent at 14:03:07", until the text changes
    HexTextHighlighter* m_highlighter = nullptr;
    QCheckBox* m_boldCheck = nullptr;
    QCheckBox* m_underlineCheck = nullptr;
};

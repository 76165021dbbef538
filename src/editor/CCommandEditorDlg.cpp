#include "editor/CCommandEditorDlg.h"

#include "editor/CCodepageDlg.h"
#include "editor/CLineSpacingDlg.h"
#include "editor/CNvImageDlg.h"
#include "editor/CWriteProgressDlg.h"
#include "editor/HexTextHighlighter.h"
#include "link/CNetworkPort.h"
#include "link/CPrinterPort.h"
#include "platform/Files.h"
#include "platform/MessageTitles.h"
#include "protocol/CodePages.h"
#include "protocol/CommandBytes.h"
#include "text/HexText.h"
#include "ui/DialogBuilder.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

const QString kLowerCaseWarning = QStringLiteral("warning");
const QString kCommandFilter = QStringLiteral("Binary files(*.bin)|*.bin|All files(*.*)|*.*||");
const QString kCommandExtension = QStringLiteral("bin");

// Quick commands, in the editor's own text format.
const QString kFontA = QStringLiteral("1b 21 00 ");          // ESC ! 0
const QString kFontB = QStringLiteral("1b 21 01 ");          // ESC ! 1
const QString kDefaultSpacing = QStringLiteral("1b 32 ");    // ESC 2
const QString kSetSpacing = QStringLiteral("1b 33 ");        // ESC 3 n
const QString kSelectCodepage = QStringLiteral("1b 74 ");    // ESC t n
const QString kBoldOn = QStringLiteral("1b 45 01 ");         // ESC E 1
const QString kBoldOff = QStringLiteral("1b 45 00 ");        // ESC E 0
const QString kUnderlineOn = QStringLiteral("1b 2d 01 ");    // ESC - 1
const QString kUnderlineOff = QStringLiteral("1b 2d 00 ");   // ESC - 0
const QString kAlignLeft = QStringLiteral("1b 61 00 ");      // ESC a 0
const QString kAlignCenter = QStringLiteral("1b 61 01 ");    // ESC a 1
const QString kAlignRight = QStringLiteral("1b 61 02 ");     // ESC a 2
const QString kPaperCut = QStringLiteral("0a 1d 56 42 00 "); // LF, GS V 66 0
const QString kFeed = QStringLiteral("0a ");                 // LF
const QString kNvImage = QStringLiteral("1c 70 ");           // FS p n 0
const QString kNvImageMode = QStringLiteral(" 00 ");
const QString kDrawer1 = QStringLiteral("1b 70 00 19 ff "); // ESC p 0 25 255
const QString kDrawer2 = QStringLiteral("1b 70 01 19 ff "); // ESC p 1 25 255

// Over the network a write goes out in pieces with a pause after each full piece that more
// follow: beyond two full pieces it takes a second or more, long enough to show how far it is
// and to offer a way out. Other links write in one go and cannot report on the way.
bool ShowsProgress(const CPrinterPort& port, size_t count)
{
    return port.Kind() == Ethernet && count > 2 * static_cast<size_t>(CNetworkPort::kPieceSize);
}

QString ByteCountText(const hextext::HexTextCount& count)
{
    QString text = count.bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(count.bytes);
    if (count.fromOtherCharacters == 0)
        return text;
    if (count.bytes == 1)
        return text + QStringLiteral(", from characters that are not hexadecimal");
    return text +
           QStringLiteral(", %1 of them from characters that are not hexadecimal").arg(count.fromOtherCharacters);
}

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

CCommandEditorDlg::CCommandEditorDlg(const UiPlatform& platform, QWidget* parent)
    : QDialog(parent), m_platform(platform)
{
    BuildControls();
    ConnectHandlers();
    UpdateData(false);
    ShowByteCount();
}

void CCommandEditorDlg::BuildControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Command Test Editor"), 330, 298, QStringLiteral("MS Sans Serif"), 10);

    b.Place(new QGroupBox(QStringLiteral("Command  (Hex Value, Ex: 1d 61 ff 0a)    ")), -1, 7, 7, 316, 108);
    m_commandEdit = b.Place(new QPlainTextEdit, kCommandTextId, 14, 20, 302, 66, QStringLiteral("Command"));
    m_commandEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_commandEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_commandEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Enter is a line break here; Tab moves on to the next control.
    m_commandEdit->setTabChangesFocus(true);
    m_highlighter = new HexTextHighlighter(m_commandEdit->document());
    m_byteCount = b.Place(new QLabel, kByteCountId, 14, 88, 302, 10);
    b.Place(
        new QLabel(QStringLiteral("* After Editing the Command, Click the Command Write Button to send the Printer")),
        -1, 14, 100, 302, 10);

    b.Place(new QGroupBox(QStringLiteral("Write to the Printer")), -1, 7, 119, 155, 32);
    auto* writeButton = b.Place(new QPushButton(QStringLiteral("Write Command")), kWriteCommandId, 14, 131, 141, 15);
    b.Place(new QGroupBox(QStringLiteral("Test Printing")), -1, 168, 119, 155, 32);
    auto* testButton =
        b.Place(new QPushButton(QStringLiteral("Print Test String")), kPrintTestStringId, 175, 131, 141, 15);
    // The buttons that send answer a click or Space, never an Enter meant for a message box.
    writeButton->setAutoDefault(false);
    testButton->setAutoDefault(false);

    b.Place(new QGroupBox(QStringLiteral("Printing Option")), -1, 7, 155, 316, 72);
    b.Place(new QGroupBox(QStringLiteral("Font")), -1, 13, 165, 152, 57);
    auto* fontA = b.Place(new QPushButton(QStringLiteral("Font A")), kFontAId, 19, 176, 68, 14);
    auto* fontB = b.Place(new QPushButton(QStringLiteral("Font B")), kFontBId, 91, 176, 68, 14);
    auto* lineSpacing = b.Place(new QPushButton(QStringLiteral("Line Spacing")), kLineSpacingId, 19, 192, 68, 14);
    auto* codepage = b.Place(new QPushButton(QStringLiteral("Select Codepage")), kSelectCodepageId, 91, 192, 68, 14);
    m_boldCheck = b.Place(new QCheckBox(QStringLiteral("Bold")), kBoldId, 21, 209, 60, 10);
    m_underlineCheck = b.Place(new QCheckBox(QStringLiteral("Underline")), kUnderlineId, 93, 209, 64, 10);
    b.Place(new QGroupBox(QStringLiteral("Alignment")), -1, 170, 165, 74, 57);
    auto* left = b.Place(new QPushButton(QStringLiteral("Left Alignment")), kLeftAlignmentId, 175, 175, 64, 14);
    auto* center = b.Place(new QPushButton(QStringLiteral("Center Alignment")), kCenterAlignmentId, 175, 190, 64, 14);
    auto* right = b.Place(new QPushButton(QStringLiteral("Right Alignment")), kRightAlignmentId, 175, 205, 64, 14);
    b.Place(new QGroupBox(QStringLiteral("Cut and Feeding")), -1, 249, 165, 68, 57);
    auto* cut = b.Place(new QPushButton(QStringLiteral("Paper Cut")), kPaperCutId, 255, 176, 56, 14);
    auto* feed = b.Place(new QPushButton(QStringLiteral("Feed")), kFeedId, 255, 192, 56, 14);

    b.Place(new QGroupBox(QStringLiteral("Etc")), -1, 7, 231, 316, 42);
    b.Place(new QGroupBox(QStringLiteral("NV Image")), -1, 13, 241, 80, 27);
    auto* nvImage = b.Place(new QPushButton(QStringLiteral("Print NV Image")), kPrintNvImageId, 19, 250, 68, 14);
    b.Place(new QGroupBox(QStringLiteral("Cash Drawer")), -1, 99, 241, 218, 27);
    auto* drawer1 =
        b.Place(new QPushButton(QStringLiteral("Open Drawer1 50ms(2pin)")), kOpenDrawer1Id, 105, 250, 102, 14);
    auto* drawer2 =
        b.Place(new QPushButton(QStringLiteral("Open Drawer2 50ms(5pin)")), kOpenDrawer2Id, 210, 250, 102, 14);

    auto* clear = b.Place(new QPushButton(QStringLiteral("Clear")), kClearId, 7, 278, 50, 14);
    auto* save = b.Place(new QPushButton(QStringLiteral("Save")), kSaveId, 62, 278, 50, 14);
    auto* load = b.Place(new QPushButton(QStringLiteral("Load")), kLoadId, 117, 278, 50, 14);
    auto* close = b.Place(new QPushButton(QStringLiteral("Close")), IDOK, 273, 278, 50, 14);
    // Enter outside the command text ends the editor as Close does. Without a default of our
    // own the first button, Write Command, would take Enter and send the text to the printer.
    close->setDefault(true);

    connect(writeButton, &QPushButton::clicked, this, &CCommandEditorDlg::OnWriteCommand);
    connect(testButton, &QPushButton::clicked, this, &CCommandEditorDlg::OnPrintTestString);
    connect(fontA, &QPushButton::clicked, this, &CCommandEditorDlg::OnFontA);
    connect(fontB, &QPushButton::clicked, this, &CCommandEditorDlg::OnFontB);
    connect(lineSpacing, &QPushButton::clicked, this, &CCommandEditorDlg::OnLineSpacing);
    connect(codepage, &QPushButton::clicked, this, &CCommandEditorDlg::OnSelectCodepage);
    connect(left, &QPushButton::clicked, this, &CCommandEditorDlg::OnLeftAlignment);
    connect(center, &QPushButton::clicked, this, &CCommandEditorDlg::OnCenterAlignment);
    connect(right, &QPushButton::clicked, this, &CCommandEditorDlg::OnRightAlignment);
    connect(cut, &QPushButton::clicked, this, &CCommandEditorDlg::OnPaperCut);
    connect(feed, &QPushButton::clicked, this, &CCommandEditorDlg::OnFeed);
    connect(nvImage, &QPushButton::clicked, this, &CCommandEditorDlg::OnPrintNvImage);
    connect(drawer1, &QPushButton::clicked, this, &CCommandEditorDlg::OnOpenDrawer1);
    connect(drawer2, &QPushButton::clicked, this, &CCommandEditorDlg::OnOpenDrawer2);
    connect(clear, &QPushButton::clicked, this, &CCommandEditorDlg::OnClear);
    connect(save, &QPushButton::clicked, this, &CCommandEditorDlg::OnSave);
    connect(load, &QPushButton::clicked, this, &CCommandEditorDlg::OnLoad);
    connect(close, &QPushButton::clicked, this, &CCommandEditorDlg::OnClose);
}

void CCommandEditorDlg::ConnectHandlers()
{
    connect(m_commandEdit, &QPlainTextEdit::textChanged, this, &CCommandEditorDlg::OnChangeCommandText);
    // clicked, not toggled: the flags follow the user's clicks, not the copies back into the boxes.
    connect(m_boldCheck, &QCheckBox::clicked, this, &CCommandEditorDlg::OnBold);
    connect(m_underlineCheck, &QCheckBox::clicked, this, &CCommandEditorDlg::OnUnderline);
}

void CCommandEditorDlg::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_commandText = m_commandEdit->toPlainText();
        m_bold = m_boldCheck->isChecked() ? 1 : 0;
        m_underline = m_underlineCheck->isChecked() ? 1 : 0;
        return;
    }
    // The boxes first: showing the text fires the change handler, which reads them back.
    m_boldCheck->setChecked(m_bold != 0);
    m_underlineCheck->setChecked(m_underline != 0);
    // Setting an unchanged text again would only throw away the caret and the undo history.
    if (m_commandEdit->toPlainText() != m_commandText)
        m_commandEdit->setPlainText(m_commandText);
}

void CCommandEditorDlg::ShowWarning(const QString& text, const QString& title)
{
    m_platform.prompter.MessageBox(this, text, title, MsgIcon::Warning);
}

std::vector<uint8_t> CCommandEditorDlg::ParseHexText(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    return hextext::ParseHexText(latin.constData(), static_cast<size_t>(latin.size()));
}

void CCommandEditorDlg::AppendWords(const QString& words)
{
    // A picker's bytes are hex words of their own: after "0a" typed by hand, the paper cut
    // must read "0a 0a ...", not "0a0a ...", which would be a different byte altogether.
    if (!m_commandText.isEmpty() && !m_commandText.back().isSpace())
        m_commandText += QLatin1Char(' ');
    m_commandText += words;
}

void CCommandEditorDlg::AppendCommandText(const QString& text)
{
    AppendWords(text);
    UpdateData(false);
    ScrollToEnd();
}

void CCommandEditorDlg::ScrollToEnd()
{
    QTextCursor cursor = m_commandEdit->textCursor();
    cursor.select(QTextCursor::Document);
    m_commandEdit->setTextCursor(cursor);
    m_commandEdit->ensureCursorVisible();
    // Selecting the whole text leaves the caret at its end; dropping the selection keeps it there.
    cursor.clearSelection();
    m_commandEdit->setTextCursor(cursor);
    m_commandEdit->ensureCursorVisible();
}

void CCommandEditorDlg::OnChangeCommandText()
{
    UpdateData(true);
    m_lastSent.clear(); // it spoke of the text as it was
    ShowByteCount();
}

void CCommandEditorDlg::ShowByteCount()
{
    // Counted as it will be sent: the Latin-1 form is what ParseHexText reads.
    const QByteArray latin = m_commandText.toLatin1();
    QString text = ByteCountText(hextext::CountHexText(latin.constData(), static_cast<size_t>(latin.size())));
    if (!m_lastSent.isEmpty())
        text += QStringLiteral("; ") + m_lastSent;
    m_byteCount->setText(text);
}

void CCommandEditorDlg::ShowSent(int32_t sent)
{
    // Writes give no message of their own: the count line is where the user sees that the
    // bytes went out.
    const QString bytes = sent == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(std::max(sent, 0));
    m_lastSent = QStringLiteral("%1 sent at %2").arg(bytes, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    ShowByteCount();
}

void CCommandEditorDlg::OnWriteCommand()
{
    UpdateData(true);
    if (m_commandText.isEmpty())
        return;
    // A text of separators only still makes a write, of zero bytes.
    const std::vector<uint8_t> bytes = ParseHexText(m_commandText);
    if (!m_port)
        return;
    WriteToPrinter(bytes);
}

void CCommandEditorDlg::WriteToPrinter(const std::vector<uint8_t>& bytes)
{
    const int32_t count = static_cast<int32_t>(std::min<size_t>(bytes.size(), std::numeric_limits<int32_t>::max()));
    int32_t sent = 0;
    bool cancelled = false;
    {
        ExchangeScope scope(m_platform.clock);
        if (ShowsProgress(*m_port, bytes.size())) {
            // Made inside the scope, so it is the one window that takes input while the write runs.
            CWriteProgressDlg progress(count, this);
            progress.show();
            sent = m_port->Write(bytes.data(), count,
                                 [&progress](int32_t done, int32_t) { return progress.Update(done); });
            cancelled = progress.Cancelled();
        } else {
            sent = m_port->Write(bytes.data(), count);
        }
    }
    ShowSent(sent);
    // A cancelled write leaves the printer with part of the commands; say how much.
    if (cancelled && sent < count)
        ShowWarning(
            QStringLiteral("Writing was cancelled: %1 of %2 bytes were sent to the printer.").arg(sent).arg(count),
            titles::kWarning);
}

void CCommandEditorDlg::OnPrintTestString()
{
    if (!m_port)
        return;
    int32_t sent = 0;
    {
        ExchangeScope scope(m_platform.clock);
        // The two lines in one write, then print them and feed in another.
        sent = std::max(0, m_port->Write(reinterpret_cast<const uint8_t*>(protocol::kTestString.data()),
                                         static_cast<int32_t>(protocol::kTestString.size())));
        sent += std::max(0, m_port->Write(protocol::kEscPrintAndFeed, sizeof protocol::kEscPrintAndFeed));
    }
    ShowSent(sent);
}

void CCommandEditorDlg::OnClear()
{
    // The check boxes keep their states.
    m_commandText.clear();
    UpdateData(false);
}

void CCommandEditorDlg::OnSave()
{
    if (m_commandText.isEmpty()) {
        ShowWarning(QStringLiteral("No data to write"), titles::kWarning);
        return;
    }
    FileDialogRequest request;
    request.save = true;
    request.initialName = QStringLiteral("command.bin");
    request.filter = kCommandFilter;
    request.defaultExtension = kCommandExtension;
    request.hideReadOnly = true;
    request.overwritePrompt = false;
    const std::optional<QString> path = m_platform.prompter.FileDialog(this, request);
    if (!path) {
        ShowWarning(QStringLiteral("Don't select save file"), titles::kWarning);
        return;
    }
    UpdateData(true);
    const std::vector<uint8_t> bytes = ParseHexText(m_commandText);
    // Written beside the target and renamed over it only when complete, so a save that fails
    // half-way leaves the old file as it was.
    const files::SaveResult saved = files::Save(LocalPath(*path), bytes);
    if (saved.ok)
        return;
    const QString reason = QString::fromStdString(saved.reason);
    if (saved.stage == files::Stage::Open)
        ShowWarning(QStringLiteral("Can't create the command file %1:\n%2").arg(*path, reason), titles::kWarning);
    else if (saved.stage == files::Stage::Transfer)
        ShowWarning(
            QStringLiteral("Can't write the command file %1:\n%2\nThe file was left as it was.").arg(*path, reason),
            titles::kWarning);
    else
        ShowWarning(QStringLiteral("Can't write the command file %1:\n%2").arg(*path, reason), titles::kWarning);
}

void CCommandEditorDlg::OnLoad()
{
    // Cleared before anything else, even if the user then cancels.
    m_commandText.clear();
    UpdateData(false);
    FileDialogRequest request;
    request.save = false;
    request.initialName = QStringLiteral("*.bin");
    request.filter = kCommandFilter;
    request.defaultExtension = kCommandExtension;
    request.hideReadOnly = true;
    const std::optional<QString> path = m_platform.prompter.FileDialog(this, request);
    if (!path) {
        ShowWarning(QStringLiteral("Don't select load file"), kLowerCaseWarning);
        return;
    }
    // Only ordinary files of a size the text box can show: a device or a pipe could block the
    // window or never end.
    const files::LoadResult loaded = files::Load(LocalPath(*path), kMaxLoadBytes);
    if (!loaded.ok) {
        const QString reason = QString::fromStdString(loaded.reason);
        if (loaded.stage == files::Stage::Open)
            ShowWarning(QStringLiteral("Can't open the command file %1:\n%2").arg(*path, reason), titles::kWarning);
        else
            ShowWarning(QStringLiteral("Can't read the command file %1:\n%2").arg(*path, reason), titles::kWarning);
        return;
    }
    const std::string text = hextext::FormatHexBytes(loaded.bytes.data(), loaded.bytes.size());
    m_commandText += QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    UpdateData(false);
}

void CCommandEditorDlg::OnClose()
{
    UpdateData(true);
    done(IDOK);
}

void CCommandEditorDlg::OnFontA()
{
    AppendCommandText(kFontA);
}

void CCommandEditorDlg::OnFontB()
{
    AppendCommandText(kFontB);
}

void CCommandEditorDlg::OnLineSpacing()
{
    CLineSpacingDlg picker(this);
    if (m_platform.prompter.RunModal(picker) == IDOK) {
        UpdateData(true);
        if (picker.m_useDefault) {
            AppendWords(kDefaultSpacing);
        } else {
            // Always two digits: 5 is "05 ", 255 is "ff ".
            const int value = std::clamp(picker.m_value, CLineSpacingDlg::kMinValue, CLineSpacingDlg::kMaxValue);
            AppendWords(kSetSpacing + QString::fromStdString(hextext::FormatHexByte(static_cast<uint8_t>(value))));
        }
    }
    // After Cancel too: the caret still goes to the end.
    UpdateData(false);
    ScrollToEnd();
}

void CCommandEditorDlg::OnSelectCodepage()
{
    CCodepageDlg picker(this);
    if (m_platform.prompter.RunModal(picker) == IDOK) {
        UpdateData(true);
        const int index = picker.m_selectedIndex;
        if (index >= 0 && static_cast<size_t>(index) < kCodePageTable.size())
            AppendWords(kSelectCodepage + QString::fromStdString(
                                              hextext::FormatHexByte(kCodePageTable[static_cast<size_t>(index)].escT)));
    }
    UpdateData(false);
    ScrollToEnd();
}

void CCommandEditorDlg::OnBold()
{
    // The box has already changed when this runs.
    UpdateData(true);
    AppendCommandText(m_bold ? kBoldOn : kBoldOff);
}

void CCommandEditorDlg::OnUnderline()
{
    UpdateData(true);
    AppendCommandText(m_underline ? kUnderlineOn : kUnderlineOff);
}

void CCommandEditorDlg::OnLeftAlignment()
{
    AppendCommandText(kAlignLeft);
}

void CCommandEditorDlg::OnCenterAlignment()
{
    AppendCommandText(kAlignCenter);
}

void CCommandEditorDlg::OnRightAlignment()
{
    AppendCommandText(kAlignRight);
}

void CCommandEditorDlg::OnPaperCut()
{
    AppendCommandText(kPaperCut);
}

void CCommandEditorDlg::OnFeed()
{
    AppendCommandText(kFeed);
}

void CCommandEditorDlg::OnPrintNvImage()
{
    CNvImageDlg picker(this);
    if (m_platform.prompter.RunModal(picker) == IDOK) {
        // The address goes in exactly as typed.
        UpdateData(true);
        AppendWords(kNvImage + picker.m_address + kNvImageMode);
    }
    UpdateData(false);
    ScrollToEnd();
}

void CCommandEditorDlg::OnOpenDrawer1()
{
    AppendCommandText(kDrawer1);
}

void CCommandEditorDlg::OnOpenDrawer2()
{
    AppendCommandText(kDrawer2);
}

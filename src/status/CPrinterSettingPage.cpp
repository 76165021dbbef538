/*
 * Shows the printer's identification texts and five setting lists derived from the shared status
 * record, along with the power save choice and time. The page's values live in members.
 * UpdateData(true) copies the controls into the members, and UpdateData(false) copies the members
 * back into the controls. Refresh reads list positions from the record once m_statusValid is set.
 * A user's choice in a list writes pins into the record through the printersettings Select
 * functions. The texts travel as bytes and are converted with Latin-1 in both directions.
 */
#include "status/CPrinterSettingPage.h"

#include "ui/DialogBuilder.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Latin-1 maps each byte to one character, so any byte sequence converts. Passing the size keeps
// every byte, including NULs.
QString FromPrinter(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters outside Latin-1 become '?'. Texts made by FromPrinter convert back to the same bytes.
std::string ToPrinter(const QString& text)
{
    return text.toLatin1().toStdString();
}

// Entries are added in array order, so a list position equals the array index that the Derive and
// Select functions use.
template <size_t N>
void Fill(QComboBox* list, const std::array<const char*, N>& entries)
{
    for (const char* entry : entries)
        list->addItem(QString::fromLatin1(entry));
}

} // namespace

CPrinterSettingPage::CPrinterSettingPage(QWidget* parent) : QDialog(parent)
{
    DialogBuilder b(this, QString(), 324, 176);
    // A page inside the status window, not a window of its own.
    setWindowFlags(Qt::Widget);

    b.Place(new QGroupBox, -1, 7, 4, 310, 46);
    // Each value's caption is its buddy: a screen reader reads the value (V9.42) as the label's
    // name and the caption as what labels it.
    const auto value = [&b](const char* caption, int id, int y) {
        auto* label = b.Place(new QLabel(QString::fromLatin1(caption)), -1, 15, y, 70, 9);
        auto* text = b.Place(new QLabel, id, 90, y, 220, 9);
        text->setTextFormat(Qt::PlainText); // printer bytes, never markup
        label->setBuddy(text);
        return text;
    };
    m_firmwareText = value("Firmware Version :", kFirmwareVersionId, 14);
    m_modelText = value("Printer Model :", kPrinterModelId, 25);
    m_languageText = value("Language :", kLanguageId, 36);

    // Each list sits in a frame under its caption; the caption is the list's label, so a screen
    // reader names the list by it and still reads out the current entry.
    const auto list = [&b](const char* caption, int id, int x, int y, int width) {
        b.Place(new QGroupBox, -1, x, y, width, 36);
        auto* label = b.Place(new QLabel(QString::fromLatin1(caption)), -1, x + 4, y + 5, width - 8, 9);
        auto* combo = b.Place(new QComboBox, id, x + 4, y + 17, width - 8, 13);
        label->setBuddy(combo);
        combo->setEnabled(false);
        return combo;
    };
    // Created in reading order, which is also the Tab order.
    m_codePageList = list("Default Code Page", kCodePageId, 7, 54, 152);
    m_doubleByteFontList = list("Double byte Font selection", kDoubleByteFontId, 165, 54, 152);
    // Widths follow the longest entries ("Print speed 3 [Default]") and captions.
    m_printSpeedList = list("Print Speed", kPrintSpeedId, 7, 92, 106);
    m_emulationList = list("Emulation", kEmulationId, 116, 92, 98);
    m_singleByteFontList = list("Single Byte Font Selection", kSingleByteFontId, 217, 92, 100);
    Fill(m_codePageList, printersettings::kCodePages);
    Fill(m_doubleByteFontList, printersettings::kDoubleByteFonts);
    Fill(m_printSpeedList, printersettings::kPrintSpeeds);
    Fill(m_emulationList, printersettings::kEmulations);
    Fill(m_singleByteFontList, printersettings::kSingleByteFonts);
    m_codePageList->setMaxVisibleItems(20);
    // Only a user's choice writes pins: the positions Refresh sets must not echo back.
    connect(m_printSpeedList, &QComboBox::activated, this, &CPrinterSettingPage::OnPrintSpeedSelChange);
    connect(m_emulationList, &QComboBox::activated, this, &CPrinterSettingPage::OnEmulationSelChange);
    connect(m_singleByteFontList, &QComboBox::activated, this, &CPrinterSettingPage::OnSingleByteFontSelChange);
    connect(m_codePageList, &QComboBox::activated, this, &CPrinterSettingPage::OnCodePageSelChange);
    connect(m_doubleByteFontList, &QComboBox::activated, this, &CPrinterSettingPage::OnDoubleByteFontSelChange);

    b.Place(new QGroupBox(QStringLiteral("Power Save Mode")), -1, 7, 130, 310, 38);
    m_disableRadio = b.Place(new QRadioButton(QStringLiteral("Disable")), kPowerSaveDisableId, 15, 145, 50, 10);
    m_enableRadio = b.Place(new QRadioButton(QStringLiteral("Enable")), kPowerSaveEnableId, 70, 145, 50, 10);
    m_powerSaveGroup = new QButtonGroup(this);
    m_powerSaveGroup->addButton(m_disableRadio, 0);
    m_powerSaveGroup->addButton(m_enableRadio, 1);
    auto* timeLabel = b.Place(new QLabel(QStringLiteral("Enterance time(sec) :")), -1, 140, 146, 76, 9);
    m_timeEdit = b.Place(new QLineEdit, kPowerSaveTimeId, 218, 144, 40, 12, QStringLiteral("Entrance time"));
    timeLabel->setBuddy(m_timeEdit);

    // The page starts empty and inert: m_statusValid is 0, so Refresh does nothing, and the power
    // save controls stay disabled until Refresh(1).
    m_codePageIndex = 0;
    m_doubleByteFontIndex = 0;
    m_statusValid = 0;
    EnablePowerSaveControls(0);
    UpdateData(false);
}

void CPrinterSettingPage::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

// Saving fills every member from the controls. checkedId gives -1 when neither radio is checked.
// The time is kept only if the trimmed text is a whole number: " 30 " stores 30 and returns true,
// while "3x" or an empty field returns false and leaves the old time.
bool CPrinterSettingPage::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_codePageIndex = m_codePageList->currentIndex();
        m_printSpeedIndex = m_printSpeedList->currentIndex();
        m_emulationIndex = m_emulationList->currentIndex();
        m_singleByteFontIndex = m_singleByteFontList->currentIndex();
        m_doubleByteFontIndex = m_doubleByteFontList->currentIndex();
        m_powerSaveEnabled = m_powerSaveGroup->checkedId();
        bool whole = false;
        const int seconds = m_timeEdit->text().trimmed().toInt(&whole);
        if (whole)
            m_powerSaveTime = seconds;
        return whole;
    }
    m_firmwareText->setText(m_firmwareVersion);
    m_modelText->setText(m_printerModel);
    m_languageText->setText(m_language);
    // A position the list does not have shows as no selection.
    m_codePageList->setCurrentIndex(m_codePageIndex);
    m_printSpeedList->setCurrentIndex(m_printSpeedIndex);
    m_emulationList->setCurrentIndex(m_emulationIndex);
    m_singleByteFontList->setCurrentIndex(m_singleByteFontIndex);
    m_doubleByteFontList->setCurrentIndex(m_doubleByteFontIndex);
    // Any value other than 0 or 1, such as 255 from SetPowerSaveEnabled(-1), leaves both radios
    // unchecked.
    if (m_powerSaveEnabled == 0 || m_powerSaveEnabled == 1) {
        m_powerSaveGroup->button(m_powerSaveEnabled)->setChecked(true);
    } else {
        // An exclusive group never lets both go; for a moment it has to.
        m_powerSaveGroup->setExclusive(false);
        m_disableRadio->setChecked(false);
        m_enableRadio->setChecked(false);
        m_powerSaveGroup->setExclusive(true);
    }
    m_timeEdit->setText(QString::number(m_powerSaveTime));
    return true;
}

void CPrinterSettingPage::FocusPowerSaveTime()
{
    m_timeEdit->setFocus();
    m_timeEdit->selectAll();
}

void CPrinterSettingPage::KeepPrinterFontPins()
{
    if (m_switchTable)
        m_savedFontPins = printersettings::FontPinsOf(*m_switchTable);
}

// When disabled, the texts and three positions are cleared, but the lists keep their enabled
// state; DisableSettingControls is what greys them. The single-byte and double-byte font positions
// are left unchanged.
void CPrinterSettingPage::Refresh(int enable)
{
    if (!m_statusValid)
        return;
    // Showing the members below must not undo a time or choice the user has just made here.
    UpdateData(true);
    if (!enable) {
        // Emptied texts make the next readiness check ask the printer again.
        m_firmwareVersion.clear();
        m_printerModel.clear();
        m_language.clear();
        m_codePageIndex = -1;
        m_printSpeedIndex = -1;
        m_emulationIndex = -1;
        UpdateData(false);
        return;
    }
    const PrinterStatus& status = *m_switchTable;
    m_printSpeedIndex = printersettings::DerivePrintSpeed(status, m_printSpeedIndex);
    m_printSpeedList->setEnabled(true);
    m_singleByteFontIndex = printersettings::DeriveSingleByteFont(status);
    m_singleByteFontList->setEnabled(true);
    // A double-byte font brings its own characters: no code page to choose then.
    const bool doubleByte = printersettings::IsDoubleByteCode(printersettings::DoubleByteCodeOf(status));
    m_codePageIndex = printersettings::DeriveCodePage(status, m_codePageIndex);
    m_codePageList->setEnabled(!doubleByte);
    m_doubleByteFontList->setEnabled(true);
    m_emulationIndex = printersettings::DeriveEmulation(status);
    m_emulationList->setEnabled(true);
    EnablePowerSaveControls(1);
    UpdateData(false);
}

// Reads the controls first, so the result is what is on screen: -1 when neither radio is checked.
int32_t CPrinterSettingPage::GetPowerSaveEnabled()
{
    UpdateData(true);
    return m_powerSaveEnabled;
}

// Only the low byte is kept: -1 becomes 255, and 256 becomes 0.
void CPrinterSettingPage::SetPowerSaveEnabled(int flag)
{
    m_powerSaveEnabled = flag & 0xFF;
    UpdateData(false);
}

// A field that does not hold a whole number gives the last accepted time instead.
int32_t CPrinterSettingPage::GetPowerSaveTime()
{
    UpdateData(true);
    return m_powerSaveTime;
}

void CPrinterSettingPage::SetPowerSaveTime(int seconds)
{
    m_powerSaveTime = seconds;
    UpdateData(false);
}

void CPrinterSettingPage::EnablePowerSaveControls(int enable)
{
    // Only the low byte counts, so 256 disables the controls just as 0 does.
    const bool on = (enable & 0xFF) != 0;
    m_disableRadio->setEnabled(on);
    m_enableRadio->setEnabled(on);
    m_timeEdit->setEnabled(on);
}

void CPrinterSettingPage::DisableSettingControls()
{
    for (QComboBox* list : {m_codePageList, m_printSpeedList, m_emulationList, m_singleByteFontList})
        list->setEnabled(false);
    m_timeEdit->setEnabled(false);
    EnablePowerSaveControls(0);
    m_doubleByteFontList->setEnabled(false);
}

// Touches only the time field; the radios keep their state.
void CPrinterSettingPage::EnablePowerSaveTime(bool enable)
{
    m_timeEdit->setEnabled(enable);
}

// Each list handler first copies the controls into the members so the new position is read.
// Without a record, only the members change.
void CPrinterSettingPage::OnPrintSpeedSelChange()
{
    UpdateData(true);
    if (m_switchTable)
        printersettings::SelectPrintSpeed(*m_switchTable, m_printSpeedIndex);
}

void CPrinterSettingPage::OnEmulationSelChange()
{
    UpdateData(true);
    if (m_switchTable)
        printersettings::SelectEmulation(*m_switchTable, m_emulationIndex);
}

void CPrinterSettingPage::OnSingleByteFontSelChange()
{
    UpdateData(true);
    if (m_switchTable)
        printersettings::SelectSingleByteFont(*m_switchTable, m_singleByteFontIndex);
}

// Redisplays the members once the record has been written, which also restores any selection
// UpdateData(true) stored.
void CPrinterSettingPage::OnCodePageSelChange()
{
    UpdateData(true);
    if (m_switchTable)
        printersettings::SelectCodePage(*m_switchTable, m_codePageIndex);
    UpdateData(false);
}

// The result of SelectDoubleByteFont decides whether a code page can be chosen. It uses the font
// pins captured by KeepPrinterFontPins, and stays empty if that was never called with a record.
void CPrinterSettingPage::OnDoubleByteFontSelChange()
{
    UpdateData(true);
    if (m_switchTable) {
        const bool codePageUsable = printersettings::SelectDoubleByteFont(*m_switchTable, m_doubleByteFontIndex,
                                                                          m_savedFontPins, m_codePageIndex);
        m_codePageList->setEnabled(codePageUsable);
    }
    UpdateData(false);
}

// Converts back to bytes with Latin-1, the inverse of SetTexts.
PrinterTexts CPrinterSettingPage::Texts() const
{
    return {ToPrinter(m_firmwareVersion), ToPrinter(m_printerModel), ToPrinter(m_language)};
}

// Sets only the members; the labels change at the next UpdateData(false) or ShowIdentification.
void CPrinterSettingPage::SetTexts(const PrinterTexts& texts)
{
    m_firmwareVersion = FromPrinter(texts.firmwareVersion);
    m_printerModel = FromPrinter(texts.printerModel);
    m_language = FromPrinter(texts.language);
}

// Sets the three labels directly instead of calling UpdateData(false), so list positions, radios
// and the time field keep what they show.
void CPrinterSettingPage::ShowIdentification(const PrinterTexts& texts)
{
    SetTexts(texts);
    m_firmwareText->setText(m_firmwareVersion);
    m_modelText->setText(m_printerModel);
    m_languageText->setText(m_language);
}

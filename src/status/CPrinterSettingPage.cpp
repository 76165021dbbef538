#include "status/CPrinterSettingPage.h"

#include "res/DialogBuilder.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

QString FromPrinter(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToPrinter(const QString& text)
{
    return text.toLatin1().toStdString();
}

} // namespace

CPrinterSettingPage::CPrinterSettingPage(QWidget* parent) : QDialog(parent)
{
    DialogBuilder b(this, QString(), 324, 176);
    // A page inside the status window, not a window of its own.
    setWindowFlags(Qt::Widget);

    b.Place(new QGroupBox, -1, 7, 4, 310, 46);
    b.Place(new QLabel(QStringLiteral("Firmware Version :")), -1, 15, 14, 70, 9);
    m_firmwareText = b.Place(new QLabel, kFirmwareVersionId, 90, 14, 220, 9, QStringLiteral("Firmware version"));
    b.Place(new QLabel(QStringLiteral("Printer Model :")), -1, 15, 25, 70, 9);
    m_modelText = b.Place(new QLabel, kPrinterModelId, 90, 25, 220, 9, QStringLiteral("Printer model"));
    b.Place(new QLabel(QStringLiteral("Language :")), -1, 15, 36, 70, 9);
    m_languageText = b.Place(new QLabel, kLanguageId, 90, 36, 220, 9, QStringLiteral("Language"));
    for (QLabel* text : {m_firmwareText, m_modelText, m_languageText})
        text->setTextFormat(Qt::PlainText); // printer bytes, never markup

    b.Place(new QGroupBox(QStringLiteral("Power Save Mode")), -1, 7, 130, 310, 38);
    m_disableRadio = b.Place(new QRadioButton(QStringLiteral("Disable")), kPowerSaveDisableId, 15, 145, 50, 10);
    m_enableRadio = b.Place(new QRadioButton(QStringLiteral("Enable")), kPowerSaveEnableId, 70, 145, 50, 10);
    m_powerSaveGroup = new QButtonGroup(this);
    m_powerSaveGroup->addButton(m_disableRadio, 0);
    m_powerSaveGroup->addButton(m_enableRadio, 1);
    b.Place(new QLabel(QStringLiteral("Enterance time(sec) :")), -1, 140, 146, 76, 9);
    m_timeEdit = b.Place(new QLineEdit, kPowerSaveTimeId, 218, 144, 40, 12, QStringLiteral("Entrance time"));
    connect(m_disableRadio, &QRadioButton::clicked, this, &CPrinterSettingPage::OnPowerSaveChoice);
    connect(m_enableRadio, &QRadioButton::clicked, this, &CPrinterSettingPage::OnPowerSaveChoice);

    m_statusValid = 0;
    EnablePowerSaveControls(0);
    UpdateData(false);
}

void CPrinterSettingPage::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void CPrinterSettingPage::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_powerSaveEnabled = m_powerSaveGroup->checkedId();
        bool whole = false;
        const int seconds = m_timeEdit->text().trimmed().toInt(&whole);
        if (whole)
            m_powerSaveTime = seconds;
        return;
    }
    m_firmwareText->setText(m_firmwareVersion);
    m_modelText->setText(m_printerModel);
    m_languageText->setText(m_language);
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
}

void CPrinterSettingPage::Refresh(int enable)
{
    if (!m_statusValid)
        return;
    // Showing the members below must not undo a time or choice the user has just made here.
    UpdateData(true);
    if (!enable) {
        m_firmwareVersion.clear();
        m_printerModel.clear();
        m_language.clear();
        UpdateData(false);
        return;
    }
    EnablePowerSaveControls(1);
    UpdateData(false);
}

void CPrinterSettingPage::SetPowerSaveEnabled(int flag)
{
    m_powerSaveEnabled = flag & 0xFF;
    UpdateData(false);
}

void CPrinterSettingPage::SetPowerSaveTime(int seconds)
{
    m_powerSaveTime = seconds;
    UpdateData(false);
}

void CPrinterSettingPage::EnablePowerSaveControls(int enable)
{
    const bool on = (enable & 0xFF) != 0;
    m_disableRadio->setEnabled(on);
    m_enableRadio->setEnabled(on);
    EnablePowerSaveTime(on && m_enableRadio->isChecked());
}

void CPrinterSettingPage::EnablePowerSaveTime(bool enable)
{
    m_timeEdit->setEnabled(enable);
}

void CPrinterSettingPage::OnPowerSaveChoice()
{
    // An entrance time means something only while power save is on.
    EnablePowerSaveTime(m_enableRadio->isChecked());
}

PrinterTexts CPrinterSettingPage::Texts() const
{
    return {ToPrinter(m_firmwareVersion), ToPrinter(m_printerModel), ToPrinter(m_language)};
}

void CPrinterSettingPage::SetTexts(const PrinterTexts& texts)
{
    m_firmwareVersion = FromPrinter(texts.firmwareVersion);
    m_printerModel = FromPrinter(texts.printerModel);
    m_language = FromPrinter(texts.language);
}

void CPrinterSettingPage::ShowIdentification(const PrinterTexts& texts)
{
    SetTexts(texts);
    m_firmwareText->setText(m_firmwareVersion);
    m_modelText->setText(m_printerModel);
    m_languageText->setText(m_language);
}

#pragma once
#include "exchange/PrinterStatus.h"
#include "exchange/StatusReading.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;

// The "Printer Setting" tab page: the printer's identification texts and its power-save
// settings. The named settings that some pins carry (code page, print speed, emulation,
// fonts) are not on the page yet.
class CPrinterSettingPage : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 131;
    static constexpr int kFirmwareVersionId = 1059;
    static constexpr int kLanguageId = 1060;
    static constexpr int kPrinterModelId = 1061;
    static constexpr int kPowerSaveDisableId = 1033;
    static constexpr int kPowerSaveEnableId = 1034;
    static constexpr int kPowerSaveTimeId = 1035;

    explicit CPrinterSettingPage(QWidget* parent = nullptr);

    void SetSwitchTable(PrinterStatus* table) { m_switchTable = table; }
    // Enabled: the page takes its values from the record and its controls become usable.
    // Disabled: the identification texts are emptied, so the next readiness check asks for
    // them again. Does nothing until a status exists (m_statusValid).
    void Refresh(int enable);

    void SetPowerSaveEnabled(int flag);
    void SetPowerSaveTime(int seconds);
    // The radios, and with them the time box, which is usable only while power save is on.
    void EnablePowerSaveControls(int enable);
    void EnablePowerSaveTime(bool enable);

    // The identification texts as the status reads take and give them.
    PrinterTexts Texts() const;
    void SetTexts(const PrinterTexts& texts);
    // Shows the three identification texts, and nothing else the user may have typed.
    void ShowIdentification(const PrinterTexts& texts);

    // Moves the members into the controls (false) or the controls into the members (true).
    // A time that is not a whole number is not taken; the previous value stays.
    void UpdateData(bool saveAndValidate);

    int32_t m_statusValid = 0;
    QString m_firmwareVersion;
    QString m_printerModel;
    QString m_language;
    int32_t m_powerSaveEnabled = -1; // 0 "Disable", 1 "Enable", anything else neither
    int32_t m_powerSaveTime = 0;     // seconds

protected:
    // Enter and Escape belong to the status window, not to the page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnPowerSaveChoice();

    PrinterStatus* m_switchTable = nullptr;

    QLabel* m_firmwareText = nullptr;
    QLabel* m_modelText = nullptr;
    QLabel* m_languageText = nullptr;
    QButtonGroup* m_powerSaveGroup = nullptr;
    QRadioButton* m_disableRadio = nullptr;
    QRadioButton* m_enableRadio = nullptr;
    QLineEdit* m_timeEdit = nullptr;
};

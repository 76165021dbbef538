#pragma once
#include "exchange/StatusReading.h"
#include "settings/PrinterSettings.h"
#include "settings/PrinterStatus.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The "Printer Setting" tab page: the printer's identification texts, the named settings that
// some memory switch pins carry (code page, print speed, emulation, single-byte and double-byte
// font) and the power-save settings. A choice in a list writes its pins into the status record
// at once; Refresh derives the lists' positions from the pins. It sends nothing to the printer.
class CPrinterSettingPage : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFirmwareVersionId = 1059;
    static constexpr int kLanguageId = 1060;
    static constexpr int kPrinterModelId = 1061;
    static constexpr int kPowerSaveDisableId = 1033;
    static constexpr int kPowerSaveEnableId = 1034;
    static constexpr int kPowerSaveTimeId = 1035;
    static constexpr int kCodePageId = 11;
    static constexpr int kDoubleByteFontId = 12;
    static constexpr int kPrintSpeedId = 1018;
    static constexpr int kEmulationId = 1020;
    static constexpr int kSingleByteFontId = 1021;

    explicit CPrinterSettingPage(QWidget* parent = nullptr);

    void SetSwitchTable(PrinterStatus* table) { m_switchTable = table; }
    // Enabled: the page takes its values from the record and its controls become usable.
    // Disabled: the identification texts are emptied, so the next readiness check asks for
    // them again. Does nothing until a status exists (m_statusValid).
    void Refresh(int enable);

    // The accessors read the controls first, so they give what the user chose or typed.
    int32_t GetPowerSaveEnabled();
    void SetPowerSaveEnabled(int flag);
    int32_t GetPowerSaveTime();
    void SetPowerSaveTime(int seconds);
    // The two radios and the time box together, so a time Set Status refuses can always be
    // corrected.
    void EnablePowerSaveControls(int enable);
    void EnablePowerSaveTime(bool enable);
    // While the printer is being written: the five lists, the time box and the power-save
    // controls, until the next Refresh(1).
    void DisableSettingControls();

    // The identification texts as the status reads take and give them.
    PrinterTexts Texts() const;
    void SetTexts(const PrinterTexts& texts);
    // Shows the three identification texts, and nothing else the user may have typed.
    void ShowIdentification(const PrinterTexts& texts);

    // Moves the members into the controls (false) or the controls into the members (true).
    // A time that is not a whole number is not taken: the previous value stays, and the result
    // is false.
    bool UpdateData(bool saveAndValidate);
    void FocusPowerSaveTime();
    // The record now holds the printer's own switch 12 (read from it or from a file): choosing
    // no double-byte font gives these pins back.
    void KeepPrinterFontPins();

    int32_t m_statusValid = 0;
    QString m_firmwareVersion;
    QString m_printerModel;
    QString m_language;
    int32_t m_powerSaveEnabled = -1; // 0 "Disable", 1 "Enable", anything else neither
    int32_t m_powerSaveTime = 0;     // seconds
    // List positions; -1 or a position past a list's end shows no selection.
    int32_t m_codePageIndex = 0;
    int32_t m_printSpeedIndex = 0;
    int32_t m_emulationIndex = 0;
    int32_t m_singleByteFontIndex = 0;
    int32_t m_doubleByteFontIndex = -1; // Set Status reads it to decide on a font download
    // The printer's MSW12 pins as the last Get Status or Load Status brought them; choosing no
    // double-byte font puts them back.
    printersettings::FontPins m_savedFontPins{Off, Off, Off, Off, Off, Off, Off, Off};

protected:
    // Enter and Escape belong to the status window, not to the page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A user's choice in a list (never a position the program sets).
    void OnPrintSpeedSelChange();
    void OnEmulationSelChange();
    void OnSingleByteFontSelChange();
    void OnCodePageSelChange();
    void OnDoubleByteFontSelChange();

    PrinterStatus* m_switchTable = nullptr;

    QLabel* m_firmwareText = nullptr;
    QLabel* m_modelText = nullptr;
    QLabel* m_languageText = nullptr;
    QButtonGroup* m_powerSaveGroup = nullptr;
    QRadioButton* m_disableRadio = nullptr;
    QRadioButton* m_enableRadio = nullptr;
    QLineEdit* m_timeEdit = nullptr;
    QComboBox* m_codePageList = nullptr;
    QComboBox* m_doubleByteFontList = nullptr;
    QComboBox* m_printSpeedList = nullptr;
    QComboBox* m_emulationList = nullptr;
    QComboBox* m_singleByteFontList = nullptr;
};

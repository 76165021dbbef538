#pragma once
#include "settings/MemorySwitchLayout.h"
#include "settings/PrinterStatus.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

// The "Memory switch" tab page: one memory switch at a time, a list per pin, stepped through
// switches 1 to 6 and 11 with Back and Next. A choice in a list goes into the status record
// at once; nothing is sent to the printer from here.
class CMemorySwitchPage : public QDialog {
    Q_OBJECT
public:
    // Positions 1 to 7 show switches 1 to 6 and 11 (record rows 0 to 6); switch 12 is not shown.
    static constexpr int kLastPosition = kLastSwitchPosition;
    static constexpr int kBackId = 1009;
    static constexpr int kNextId = 1010;
    static constexpr int kSwitchNumberId = 1000;
    // The list of pin k is control kPinListIds[k - 1], its label 1062 + k.
    static constexpr std::array<int, 8> kPinListIds{1017, 1026, 1027, 1028, 1029, 1030, 1031, 1032};
    static constexpr int kFirstPinLabelId = 1063;

    explicit CMemorySwitchPage(QWidget* parent = nullptr);

    // The status window's record, which this page edits in place.
    void SetSwitchTable(PrinterStatus* table) { m_switchTable = table; }
    // Shows the switch at position with the record's values; enable false shows a neutral,
    // fully disabled page. Does nothing until a status exists (m_statusValid).
    void ShowSwitch(int position, bool enable);
    // Every pin of every row, switch 12 included, to Off; ends showing switch 1.
    void SetAllSwitchesOff();
    void EnableNext(bool enable);
    // Moves the members into the controls (false) or the controls into the members (true).
    void UpdateData(bool saveAndValidate);

    // 0 until the status window has a status; while 0, ShowSwitch does nothing.
    uint8_t m_statusValid = 0;
    int32_t m_position = 1;

protected:
    // Enter and Escape belong to the status window, not to the page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnNext();
    void OnBack();
    void OnPinSelChange(int pin);

    PrinterStatus* m_switchTable = nullptr;
    std::array<int32_t, 8> m_selection{-1, -1, -1, -1, -1, -1, -1, -1};
    QString m_switchLabel = QStringLiteral("1");
    // Whether the last ShowSwitch left the page editable.
    bool m_enabled = false;

    std::array<QComboBox*, 8> m_lists{};
    std::array<QLabel*, 8> m_labels{};
    QLabel* m_switchNumber = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
};

#pragma once
#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;

// Four address fields of 0 to 255. The address is one 32-bit value with the first field in the
// most significant byte. Typing a dot moves to the next field; typing or pasting a dotted
// address fills all four.
class CIpAddressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    void SetAddress(uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3);
    uint32_t Address() const;
    // The four fields; an empty field counts as 0.
    std::array<int, 4> Fields() const;
    QLineEdit* Field(int index) const { return m_fields[index]; }

signals:
    // The user changed the address: typed in a field or pasted one. Not sent for SetAddress.
    void AddressEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TakeDottedText(const QString& text);
    void FieldEdited(int index);

    std::array<QLineEdit*, 4> m_fields{};
};

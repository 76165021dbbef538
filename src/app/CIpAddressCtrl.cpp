/*
 * Shows an address as four line edits separated by dot labels, each held by a validator to a
 * number from 0 to 255 or to empty. The widget filters key presses on its own fields to move
 * between them on a dot, Backspace or the arrow keys. A paste of a whole dotted address fills all
 * four fields at once. Typing a full field moves on through FieldEdited. Edits and pastes emit
 * AddressEdited, while SetAddress only sets the text.
 */
#include "app/CIpAddressCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        // A range validator would let "999" stand as unfinished input; this refuses it outright.
        static const QRegularExpression octet(QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)?$"));
        // The expression also refuses leading zeros such as "01", and its final ? lets a field
        // stand empty while typing.
        field->setValidator(new QRegularExpressionValidator(octet, field));
        field->setAccessibleName(QStringLiteral("IP address field %1").arg(i + 1));
        field->setText(QStringLiteral("0"));
        // The widget filters its own fields' events; eventFilter finds the field by its place in
        // m_fields.
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] {
            FieldEdited(i);
            emit AddressEdited();
        });
        m_fields[i] = field;
        layout->addWidget(field, 1);
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
    }
    setFocusProxy(m_fields[0]);
    setAccessibleName(QStringLiteral("IP address"));
}

void CIpAddressCtrl::SetAddress(uint32_t address)
{
    // Example: 0xC0A80001 gives 192, 168, 0, 1, each shift followed by a narrowing cast that keeps
    // one byte.
    SetAddress(static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address));
}

void CIpAddressCtrl::SetAddress(uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3)
{
    const uint8_t values[4] = {f0, f1, f2, f3};
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(values[i]));
}

std::array<int, 4> CIpAddressCtrl::Fields() const
{
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i)
        out[i] = qBound(0, m_fields[i]->text().toInt(), 255);
    return out;
}

uint32_t CIpAddressCtrl::Address() const
{
    const auto f = Fields();
    return (uint32_t(f[0]) << 24) | (uint32_t(f[1]) << 16) | (uint32_t(f[2]) << 8) | uint32_t(f[3]);
}

bool CIpAddressCtrl::TakeDottedText(const QString& text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^\\s*(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\s*$"));
    const auto match = dotted.match(text);
    if (!match.hasMatch())
        return false;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = match.captured(i + 1).toInt();
        if (values[i] > 255)
            return false;
    }
    SetAddress(uint8_t(values[0]), uint8_t(values[1]), uint8_t(values[2]), uint8_t(values[3]));
    // The cursor ends at the end of the last field, as it would after typing the address.
    m_fields[3]->setFocus();
    m_fields[3]->end(false);
    // Sent here because SetAddress sends nothing.
    emit AddressEdited();
    return true;
}

void CIpAddressCtrl::FieldEdited(int index)
{
    // A full field moves on, as people type addresses without pressing the dot.
    QLineEdit* field = m_fields[index];
    // This fires only when the third digit goes in at the end of the field; an edit inside "123"
    // with the cursor elsewhere stays in the field.
    if (field->text().size() == 3 && field->cursorPosition() == 3 && index < 3) {
        m_fields[index + 1]->setFocus();
        m_fields[index + 1]->selectAll();
    }
}

bool CIpAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // index is 4 for any watched object that is not one of the fields.
    const int index = int(std::find(m_fields.begin(), m_fields.end(), watched) - m_fields.begin());
    if (index >= 4 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = m_fields[index];
    if (key->matches(QKeySequence::Paste)) {
        if (TakeDottedText(QApplication::clipboard()->text()))
            return true;
        // A paste that is not a whole dotted address goes on to the field's own paste, which its
        // validator still checks.
        return false;
    }
    if (key->text() == QStringLiteral(".")) {
        // Right after moving on from a full field the dot belongs to that field: stay.
        const bool freshlyEntered = field->hasSelectedText() && field->selectedText() == field->text();
        if (index < 3 && !field->text().isEmpty() && !freshlyEntered) {
            m_fields[index + 1]->setFocus();
            m_fields[index + 1]->selectAll();
        }
        // The dot is consumed in every case; the field's validator would refuse it anyway.
        return true;
    }
    // Backspace at the start of a field steps back to the end of the previous one without deleting
    // anything.
    if (key->key() == Qt::Key_Backspace && field->cursorPosition() == 0 && !field->hasSelectedText() && index > 0) {
        m_fields[index - 1]->setFocus();
        m_fields[index - 1]->end(false);
        return true;
    }
    // At the edges of a field, the arrow keys carry the cursor into the neighbouring field instead
    // of stopping.
    if (key->key() == Qt::Key_Right && field->cursorPosition() == field->text().size() && index < 3) {
        m_fields[index + 1]->setFocus();
        m_fields[index + 1]->home(false);
        return true;
    }
    if (key->key() == Qt::Key_Left && field->cursorPosition() == 0 && index > 0) {
        m_fields[index - 1]->setFocus();
        m_fields[index - 1]->end(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

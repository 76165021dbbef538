#include "status/CMemorySwitchPage.h"

#include "settings/MemorySwitchLayout.h"
#include "ui/DialogBuilder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

QStringList Entries(PinList list)
{
    QStringList entries;
    for (const char* entry : PinListEntries(list))
        entries << QString::fromLatin1(entry);
    return entries;
}

QString ReservedLabel(int pin)
{
    return QString::fromStdString(ReservedPinLabel(pin));
}

} // namespace

CMemorySwitchPage::CMemorySwitchPage(QWidget* parent) : QDialog(parent)
{
    DialogBuilder b(this, QString(), 324, 176);
    // A page inside the status window, not a window of its own.
    setWindowFlags(Qt::Widget);

    b.Place(new QGroupBox(QStringLiteral("Talomir Status Display")), -1, 7, 4, 310, 144);
    for (int k = 1; k <= 8; ++k) {
        const int y = 18 + (k - 1) * 16;
        const auto i = static_cast<size_t>(k - 1);
        m_labels[i] = b.Place(new QLabel(ReservedLabel(k)), kFirstPinLabelId + k - 1, 15, y + 2, 200, 9);
        // No accessible name of its own: a name on a combo box hides its current choice from
        // screen readers; the label, as its buddy, names it instead.
        m_lists[i] = b.Place(new QComboBox, kPinListIds[i], 220, y, 90, 60);
        m_labels[i]->setBuddy(m_lists[i]);
        m_lists[i]->setFixedHeight(b.Rect(0, 0, 0, 13).height());
        m_lists[i]->setEnabled(false);
        // activated, not currentIndexChanged: only the user's choices go into the record, not
        // the page's own refills.
        connect(m_lists[i], &QComboBox::activated, this, [this, k] { OnPinSelChange(k); });
    }
    auto* caption = b.Place(new QLabel(QStringLiteral("MSW :")), -1, 15, 157, 25, 9);
    m_switchNumber = b.Place(new QLabel(m_switchLabel), kSwitchNumberId, 40, 157, 20, 9);
    caption->setBuddy(m_switchNumber);
    m_switchNumber->setAlignment(Qt::AlignCenter);
    m_back = b.Place(new QPushButton(QStringLiteral("< &Back")), kBackId, 200, 154, 52, 14);
    m_next = b.Place(new QPushButton(QStringLiteral("&Next >")), kNextId, 258, 154, 52, 14);
    for (QPushButton* button : {m_back, m_next}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
    }
    b.Place(new QLabel, 1001, 70, 157, 120, 9, QStringLiteral("Unused"));

    connect(m_next, &QPushButton::clicked, this, &CMemorySwitchPage::OnNext);
    connect(m_back, &QPushButton::clicked, this, &CMemorySwitchPage::OnBack);
}

void CMemorySwitchPage::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void CMemorySwitchPage::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        for (size_t i = 0; i < m_lists.size(); ++i)
            m_selection[i] = m_lists[i]->currentIndex();
        return;
    }
    for (size_t i = 0; i < m_lists.size(); ++i) {
        const int index = m_selection[i];
        m_lists[i]->setCurrentIndex(index >= 0 && index < m_lists[i]->count() ? index : -1);
    }
    m_switchNumber->setText(m_switchLabel);
}

void CMemorySwitchPage::EnableNext(bool enable)
{
    m_next->setEnabled(enable);
}

void CMemorySwitchPage::ShowSwitch(int position, bool enable)
{
    if (!m_statusValid || !m_switchTable)
        return;
    m_position = position;
    m_enabled = enable;
    for (int k = 1; k <= 8; ++k)
        m_labels[static_cast<size_t>(k - 1)]->setText(ReservedLabel(k));
    m_next->setEnabled(enable);
    m_back->setEnabled(enable);

    // A disabled page shows the values of switch 1 whatever the position.
    const QStringList standard = Entries(PinList::Standard);
    const MemorySwitchRow* row = &m_switchTable->switches[0];
    for (size_t i = 0; i < m_lists.size(); ++i) {
        m_lists[i]->clear();
        m_lists[i]->addItems(standard);
        m_lists[i]->setEnabled(enable);
    }
    const SwitchLayout* layout = enable ? LayoutOfPosition(position) : nullptr;
    if (layout) {
        for (size_t i = 0; i < layout->pins.size(); ++i) {
            const PinLayout& pin = layout->pins[i];
            m_labels[i]->setText(QString::fromStdString(PinLabel(position, static_cast<int>(i + 1))));
            if (pin.list != PinList::Standard) {
                m_lists[i]->clear();
                m_lists[i]->addItems(Entries(pin.list));
            }
            if (pin.fixed)
                m_lists[i]->setEnabled(false);
        }
        if (position == kFirstSwitchPosition)
            m_back->setEnabled(false);
        if (position == kLastSwitchPosition)
            m_next->setEnabled(false);
        m_switchLabel = QString::number(layout->switchNumber);
        row = &m_switchTable->switches[static_cast<size_t>(position - 1)];
    }
    for (size_t i = 0; i < m_selection.size(); ++i)
        m_selection[i] = row->pin[i + 1];
    UpdateData(false);
}

void CMemorySwitchPage::OnNext()
{
    ShowSwitch(m_position + 1, true);
}

void CMemorySwitchPage::OnBack()
{
    ShowSwitch(m_position - 1, true);
}

void CMemorySwitchPage::OnPinSelChange(int pin)
{
    UpdateData(true);
    // Only a position that shows its own switch takes a choice: elsewhere the lists hold switch
    // 1's values, and position 8 would write them into switch 12, which is never shown.
    if (!m_switchTable || m_position < kFirstSwitchPosition || m_position > kLastSwitchPosition)
        return;
    m_switchTable->switches[static_cast<size_t>(m_position - 1)].pin[static_cast<size_t>(pin)] =
        m_selection[static_cast<size_t>(pin - 1)];
}

void CMemorySwitchPage::SetAllSwitchesOff()
{
    m_selection.fill(Off);
    UpdateData(false);
    // Straight from the members into every row, switch 12 included: the lists of a page that
    // was never shown hold no entries to read back.
    if (m_switchTable)
        for (MemorySwitchRow& row : m_switchTable->switches)
            for (size_t i = 0; i < m_selection.size(); ++i)
                row.pin[i + 1] = m_selection[i];
    m_position = kFirstSwitchPosition;
    // Show switch 1 at once: left on screen, the switch shown before would take the user's next
    // choice into switch 1 and Next would step from the wrong place.
    ShowSwitch(m_position, m_enabled);
}

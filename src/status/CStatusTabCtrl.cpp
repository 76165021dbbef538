/*
 * Owns the two status pages and refreshes the page whose tab becomes selected. CreatePages must
 * run before InsertItem, which adds a tab only for a page that already exists; OnSelChange ignores
 * any selection made before the pages exist.
 */
#include "status/CStatusTabCtrl.h"

#include "status/CMemorySwitchPage.h"
#include "status/CPrinterSettingPage.h"

CStatusTabCtrl::CStatusTabCtrl(QWidget* parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &CStatusTabCtrl::OnSelChange);
}

void CStatusTabCtrl::CreatePages()
{
    // A second call keeps the pages already made.
    if (m_memorySwitchPage)
        return;
    m_memorySwitchPage = new CMemorySwitchPage(this);
    m_printerSettingPage = new CPrinterSettingPage(this);
    m_memorySwitchPage->hide();
    m_printerSettingPage->hide();
}

void CStatusTabCtrl::InsertItem(int position, const QString& text)
{
    QWidget* page = nullptr;
    if (position == kMemorySwitchTab)
        page = m_memorySwitchPage;
    else if (position == kPrinterSettingTab)
        page = m_printerSettingPage;
    // A position other than the two tab indexes adds no tab.
    if (page)
        insertTab(position, page, text);
}

void CStatusTabCtrl::PlacePages()
{
    // The tab widget sizes its pages to its display area; only the selected one shows.
    setCurrentIndex(currentIndex() < 0 ? kMemorySwitchTab : currentIndex());
}

void CStatusTabCtrl::OnSelChange(int tab)
{
    if (!m_memorySwitchPage)
        return;
    if (tab == kMemorySwitchTab)
        m_memorySwitchPage->ShowSwitch(m_memorySwitchPage->m_position, true);
    else if (tab == kPrinterSettingTab)
        m_printerSettingPage->Refresh(1);
}

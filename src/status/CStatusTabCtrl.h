#pragma once
#include <QTabWidget>

class CMemorySwitchPage;
class CPrinterSettingPage;

// The status window's tab control and its two pages: tab 0 "Memory switch", tab 1 "Printer
// Setting". Owns the pages.
class CStatusTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kMemorySwitchTab = 0;
    static constexpr int kPrinterSettingTab = 1;
    static constexpr int kPageCount = 2;

    explicit CStatusTabCtrl(QWidget* parent = nullptr);

    // Creates the memory switch page, then the printer setting page.
    void CreatePages();
    // Adds the tab at position with its page.
    void InsertItem(int position, const QString& text);
    // Shows the page of the selected tab.
    void PlacePages();

    CMemorySwitchPage& MemorySwitchPage() { return *m_memorySwitchPage; }
    CPrinterSettingPage& PrinterSettingPage() { return *m_printerSettingPage; }

private:
    void OnSelChange(int tab);

    CMemorySwitchPage* m_memorySwitchPage = nullptr;
    CPrinterSettingPage* m_printerSettingPage = nullptr;
};

#pragma once
#include <QString>

struct UiPlatform;

// The application object: runs the main window modally.
class CManagerApp {
public:
    explicit CManagerApp(const UiPlatform& platform);
    // Runs the whole program; gives false, as the program ends with the main window.
    bool InitInstance(const QString& commandLine);
    // The main window's result (IDOK or IDCANCEL) after InitInstance.
    int MainResult() const { return m_mainResult; }

private:
    const UiPlatform& m_platform;
    int m_mainResult = 0;
};

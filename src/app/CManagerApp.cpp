#include "app/CManagerApp.h"

#include "app/CMainDlg.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

CManagerApp::CManagerApp(const UiPlatform& platform) : m_platform(platform) {}

bool CManagerApp::InitInstance(const QString& commandLine)
{
    // Sockets need no start-up on this system.
    {
        CMainDlg dlg(m_platform, commandLine);
        m_mainResult = m_platform.prompter.RunModal(dlg);
    } // destroying the window closes the port and restores the printer queues

    return false;
}

#include "app/CManagerApp.h"

#include "app/CMainDlg.h"
#include "platform/MessageTitles.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

namespace {
// BSD sockets need no start-up here; kept as a step so a failure would be reported like any other.
bool StartSockets(int& socketError, int& systemError)
{
    socketError = 0;
    systemError = 0;
    return true;
}
} // namespace

CManagerApp::CManagerApp(const UiPlatform& platform) : m_platform(platform) {}

bool CManagerApp::InitInstance(const QString& commandLine)
{
    int socketError = 0;
    int systemError = 0;
    if (!StartSockets(socketError, systemError))
        m_platform.prompter.MessageBox(nullptr,
                                       QStringLiteral("Soket Create Error! : %1, %2").arg(socketError).arg(systemError),
                                       titles::kWarning, MsgIcon::Warning);

    {
        CMainDlg dlg(m_platform, commandLine);
        m_mainResult = m_platform.prompter.RunModal(dlg);
    } // destroying the window closes the port and restores the printer queues

    return false;
}

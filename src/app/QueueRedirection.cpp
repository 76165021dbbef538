#include "app/QueueRedirection.h"

#include "platform/CupsSpooler.h"
#include "platform/MessageTitles.h"
#include "platform/Notifier.h"
#include "platform/Platform.h"
#include "platform/QueueJournal.h"
#include "platform/Spooler.h"

#include <string>
#include <vector>

QueueRedirection::QueueRedirection(const Platform& platform) : m_spooler(platform.spooler) {}

QueueRedirection::~QueueRedirection()
{
    Restore();
}

QStringList QueueRedirection::Redirect(const QString& portName)
{
    const std::string port = portName.toStdString();
    QStringList problems;
    auto note = [&] {
        const QString reason = QString::fromStdString(m_spooler.LastError());
        if (!reason.isEmpty() && !problems.contains(reason))
            problems << reason;
    };
    SpoolerChanges changes(m_spooler);
    const std::vector<PrinterInfo2> printers = m_spooler.EnumLocalPrinters();
    // Where no scheduler runs, no queue can hold the port: there is nothing to tell.
    if (printers.empty() && !m_spooler.NotRunning())
        note();
    // Every queue whose port names ours is recorded, so it gets its port back at exit; once
    // one cannot be read, the later ones are recorded but left as they are.
    int ok = 1;
    for (const PrinterInfo2& printer : printers) {
        if (printer.portName.find(port) == std::string::npos)
            continue;
        m_redirected.insert(QString::fromStdString(printer.printerName), QString::fromStdString(printer.portName));
        const int handle = m_spooler.OpenPrinter(printer.printerName);
        if (!handle) {
            note();
            continue;
        }
        if (m_spooler.QueryInfoSize(handle) < 0) {
            ok = 0;
            note();
        }
        if (ok) {
            PrinterInfo2 info;
            if (!m_spooler.GetPrinter(handle, info)) {
                ok = 0;
                note();
            } else {
                info.portName = "FILE:";
                if (!m_spooler.SetPrinter(handle, info))
                    note();
            }
        }
        m_spooler.ClosePrinter(handle);
    }
    return problems;
}

void QueueRedirection::Restore()
{
    if (m_redirected.isEmpty())
        return;
    SpoolerChanges changes(m_spooler); // one time bound for them all: the program is ending
    // Each printer on its own: one that cannot be read must not leave the others on "FILE:"
    // after the program has ended.
    for (auto it = m_redirected.cbegin(); it != m_redirected.cend(); ++it) {
        const int handle = m_spooler.OpenPrinter(it.key().toStdString());
        if (!handle)
            continue;
        PrinterInfo2 info;
        if (m_spooler.QueryInfoSize(handle) >= 0 && m_spooler.GetPrinter(handle, info)) {
            info.portName = it.value().toStdString();
            m_spooler.SetPrinter(handle, info);
        }
        m_spooler.ClosePrinter(handle);
    }
    m_redirected.clear();
}

void RestoreLeftQueues(QueueJournal& journal, CupsSpooler& spooler, Notifier& notifier)
{
    std::string error;
    if (!journal.StartRun(error)) {
        // Without its journal the program keeps its hands off the print queues.
        if (!error.empty())
            notifier.MessageBox(nullptr,
                                QString::fromStdString(error) +
                                    QStringLiteral("\nTALO leaves the print queues alone while this is so."),
                                titles::kWarning, MsgIcon::Warning);
        return; // or another run is using its queues
    }
    const std::vector<std::string> problems = spooler.RestoreLeftRedirections();
    if (problems.empty())
        return;
    QString text = QStringLiteral("These print queues could not be set going again as they were:");
    for (const std::string& line : problems)
        text += QLatin1Char('\n') + QString::fromStdString(line);
    text += QStringLiteral("\nTALO tries again at its next start.");
    notifier.MessageBox(nullptr, text, titles::kWarning, MsgIcon::Warning);
}

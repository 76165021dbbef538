/*
 * Gets the system ready before the main window opens. RestoreLeftQueues first claims the journal
 * for this run, and only then asks the spooler to put back the queues a broken run left. Anything
 * it cannot put back is reported through the prompter. LoadSystemRegistry turns the spooler's
 * queues into registry printers, then loads the registry files of the given folders on top of
 * them.
 */
#include "app/SystemStart.h"

#include "platform/CupsSpooler.h"
#include "platform/MemoryRegistry.h"
#include "platform/MessageTitles.h"
#include "platform/Prompter.h"
#include "platform/QueueJournal.h"
#include "platform/QueuePorts.h"
#include "platform/RegFile.h"

void RestoreLeftQueues(QueueJournal& journal, CupsSpooler& spooler, Prompter& prompter)
{
    std::string error;
    // A failed start with an empty error shows no message at all; the queues are still left
    // untouched.
    if (!journal.StartRun(error)) {
        // Without its journal the program keeps its hands off the print queues.
        if (!error.empty())
            prompter.MessageBox(nullptr,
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
    prompter.MessageBox(nullptr, text, titles::kWarning, MsgIcon::Warning);
}

std::vector<std::string> LoadSystemRegistry(CupsSpooler& spooler, MemoryRegistry& registry,
                                             const std::vector<std::string>& folders)
{
    // Queues are entered first so the registry files loaded after them can add to them or replace
    // them.
    for (const CupsSpooler::Queue& queue : spooler.Queues())
        AddQueueToRegistry(queue.name, queue.uri, registry);
    return regfile::LoadFolders(folders, registry);
}

#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

class CupsSpooler;
class Notifier;
class QueueJournal;
class Spooler;
struct Platform;

// Keeps the local print queues off the printer port the program opens: Redirect moves every
// queue whose port names that port to "FILE:", and the queues get their own port back when
// this object goes (or on Restore), so also when the program is ended by a signal, which ends
// it as Exit does. Only the spooler is talked to; what went wrong comes back in words for the
// window to show.
class QueueRedirection {
public:
    explicit QueueRedirection(const Platform& platform);
    ~QueueRedirection();
    QueueRedirection(const QueueRedirection&) = delete;
    QueueRedirection& operator=(const QueueRedirection&) = delete;

    // Redirects the queues on portName; the scheduler's calls share one time bound. Gives the
    // reasons for what could not be done, each once (a scheduler that stopped answering fails
    // every later call for the same reason); empty when all went well.
    QStringList Redirect(const QString& portName);
    // Gives every recorded queue its port back, each on its own.
    void Restore();

    // The queues recorded by name, with the port each had.
    const QMap<QString, QString>& Redirected() const { return m_redirected; }

private:
    Spooler& m_spooler;
    QMap<QString, QString> m_redirected;
};

// Gives back the print queues that a run which did not end normally left stopped, unless
// another run still holds them. Queues that cannot be given back are named in a warning; they
// stay in the journal for the next start.
void RestoreLeftQueues(QueueJournal& journal, CupsSpooler& spooler, Notifier& notifier);

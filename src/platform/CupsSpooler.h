#pragma once
#include "platform/QueueJournal.h"
#include "platform/Spooler.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Clock;

// The print queues of the CUPS scheduler. A queue's device URI stands for its port (see
// QueuePorts.h). Setting the port "FILE:" stops the queue, after its state was written to
// the journal: a stopped queue runs no backend, so the port is free, and the jobs sent to it
// meanwhile wait (a job that was printing goes back to waiting). Its device URI is never
// changed, so everyone who looks at the queue still sees its real device. Setting the port it
// had starts the queue again, if this program stopped it and it is still held that way; a
// queue that was stopped before stays stopped, and one that someone has started or stopped
// for their own reasons meanwhile is left to them.
//
// Every request runs on a worker thread while the calling thread waits, calling the clock's
// idle hook so a window can keep painting. The requests of one change (BeginChanges to
// EndChanges) share one time bound; so does each request made outside a change. Nothing ever
// asks for a password; a failure leaves its cause in words in LastError().
class CupsSpooler : public Spooler {
public:
    // The state message a queue stopped by this program carries, by which it is told from a
    // queue stopped by someone else.
    static constexpr const char* kHoldMessage = "Held by TALO while it uses the printer's port; jobs wait";
    static constexpr int kPatienceMs = 10000;

    struct Queue {
        std::string name;
        std::string uri;
    };

    // server: the scheduler to ask (a socket path or host[:port]); empty for the usual one
    // ($CUPS_SERVER, client.conf, the local socket). clock: only its idle hook is called
    // while a request waits. patienceMs: the time bound of one change.
    CupsSpooler(QueueJournal& journal, Clock& clock, std::string server = {}, int patienceMs = kPatienceMs);

    std::vector<PrinterInfo2> EnumLocalPrinters() override;
    std::vector<QueueDevice> QueueDevices() override;
    int OpenPrinter(const std::string& name) override;
    int QueryInfoSize(int handle) override;
    bool GetPrinter(int handle, PrinterInfo2& info) override;
    bool SetPrinter(int handle, const PrinterInfo2& info) override;
    void ClosePrinter(int handle) override;
    std::string LastError() const override { return m_lastError; }
    bool NotRunning() const override { return m_notRunning; }
    void BeginChanges() override;
    void EndChanges() override;

    // The local queues (not classes, not other machines' queues) with their device URIs.
    std::vector<Queue> Queues();

    // Puts right every queue in the journal that a run which did not end normally left
    // stopped: one still held by TALO is started again if it was running before. A queue that
    // is gone, or that someone has started or stopped for their own reasons since, is only
    // taken out of the journal. One line of words for each queue whose state could not be
    // made sure of: those stay in the journal for the next start.
    std::vector<std::string> RestoreLeftRedirections();

private:
    struct QueueState {
        std::string uri;
        int state = 0; // printer-state: 3 idle, 4 processing, 5 stopped
        std::string message;
        bool Held() const;
    };

    bool ReadQueue(const std::string& queue, QueueState& state);
    bool Hold(const std::string& queue);
    bool Release(const std::string& queue);
    // After a stop or start whose answer went missing: reads the queue back and drops its
    // journal entry once the queue is known to run as it did (or to be gone). True when the
    // entry was dropped.
    bool ForgetIfRunning(const std::string& queue);
    bool Forget(const std::string& queue);
    // Sends the request (which it frees) and gives the response, or null with m_lastError set.
    struct _ipp_s* Send(struct _ipp_s* request, const char* resource, const std::string& queue);

    QueueJournal& m_journal;
    Clock& m_clock;
    std::string m_server;
    std::chrono::milliseconds m_patience;
    std::optional<std::chrono::steady_clock::time_point> m_changesDeadline;
    int m_changesDepth = 0;
    std::map<int, std::string> m_handles; // open handle -> queue name
    int m_nextHandle = 1;
    std::set<std::string> m_held; // queues this run has stopped (or may have: the answer was lost)
    std::string m_lastError;
    int m_lastStatus = 0;
    bool m_notRunning = false; // the last call failed because no scheduler runs where it was looked for
};

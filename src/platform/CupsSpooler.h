#pragma once
#include "platform/QueueJournal.h"
#include "platform/Spooler.h"

#include <map>
#include <string>
#include <vector>

// The print queues of the CUPS scheduler. A queue's device URI stands for its port (see
// QueuePorts.h). Setting the port "FILE:" points the queue at file:/dev/null, after its URI was
// written to the journal; setting the port it had before gives back exactly the URI the
// journal keeps, unless someone has pointed the queue elsewhere meanwhile. Every request waits
// a bounded time and never asks for a password; a failure leaves its cause in words in
// LastError().
class CupsSpooler : public Spooler {
public:
    static constexpr const char* kNullDevice = "file:/dev/null";

    struct Queue {
        std::string name;
        std::string uri;
    };

    // server: the scheduler to ask (a socket path or host[:port]); empty for the usual one
    // ($CUPS_SERVER, client.conf, the local socket).
    explicit CupsSpooler(QueueJournal& journal, std::string server = {});

    std::vector<PrinterInfo2> EnumLocalPrinters() override;
    int OpenPrinter(const std::string& name) override;
    int QueryInfoSize(int handle) override;
    bool GetPrinter(int handle, PrinterInfo2& info) override;
    bool SetPrinter(int handle, const PrinterInfo2& info) override;
    void ClosePrinter(int handle) override;

    // The local queues (not classes, not other machines' queues) with their device URIs.
    std::vector<Queue> Queues();

    // Gives every queue in the journal its URI back, when it still points at the null device;
    // a queue that is gone, or that someone has pointed elsewhere since, is only taken out of
    // the journal. One line of words for each queue that could not be given back: those stay
    // in the journal for the next start.
    std::vector<std::string> RestoreLeftRedirections();

    const std::string& LastError() const { return m_lastError; }

private:
    bool ReadDeviceUri(const std::string& queue, std::string& uri);
    bool SetDeviceUri(const std::string& queue, const std::string& uri);
    // Sends the request (which it frees) and gives the response, or null with m_lastError set.
    struct _ipp_s* Send(struct _ipp_s* request, const char* resource, const std::string& queue);

    QueueJournal& m_journal;
    std::string m_server;
    std::map<int, std::string> m_handles; // open handle -> queue name
    int m_nextHandle = 1;
    std::string m_lastError;
    int m_lastStatus = 0;
};

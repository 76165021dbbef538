#include "fakes/ServedPrinters.h"

#include "sim/TcpPrinterServer.h"

#include <map>
#include <mutex>

namespace served {

namespace {

struct Entry {
    const sim::TcpPrinterServer* server = nullptr;
    bool held = false;
    std::function<bool()> until; // ends the hold; none: only Release does
};

std::mutex& Mutex()
{
    static std::mutex mutex;
    return mutex;
}

// By the port each printer listens on.
std::map<uint16_t, Entry>& Printers()
{
    static std::map<uint16_t, Entry> printers;
    return printers;
}

} // namespace

void Know(const sim::TcpPrinterServer& server)
{
    std::lock_guard lock(Mutex());
    Printers()[server.Port()] = {&server, false, {}};
}

void Forget(const sim::TcpPrinterServer& server)
{
    std::lock_guard lock(Mutex());
    const auto known = Printers().find(server.Port());
    if (known != Printers().end() && known->second.server == &server)
        Printers().erase(known);
}

bool Knows(uint16_t port)
{
    std::lock_guard lock(Mutex());
    return Printers().count(port) != 0;
}

void Hold(uint16_t port, std::function<bool()> until)
{
    std::lock_guard lock(Mutex());
    if (const auto known = Printers().find(port); known != Printers().end()) {
        known->second.held = true;
        known->second.until = std::move(until);
    }
}

void Release(uint16_t port)
{
    std::lock_guard lock(Mutex());
    if (const auto known = Printers().find(port); known != Printers().end()) {
        known->second.held = false;
        known->second.until = nullptr;
    }
}

bool NothingMoreComes(uint16_t serverPort, uint16_t clientPort, uint64_t sent, uint64_t received)
{
    // Under the lock, so the server cannot be forgotten and go while it is asked.
    std::lock_guard lock(Mutex());
    const auto known = Printers().find(serverPort);
    if (known == Printers().end())
        return false;
    if (known->second.held) {
        if (!known->second.until || !known->second.until())
            return false;
        known->second.held = false;
        known->second.until = nullptr;
    }
    // Only the connection being served: one still waiting to be accepted has had nothing taken,
    // and a client port is never that of another connection open to the same server.
    const std::optional<sim::TcpPrinterServer::Served> served = known->second.server->Serving();
    return served && served->peerPort == clientPort && served->taken == sent && served->answered == received;
}

} // namespace served

#pragma once
#include <cstdint>
#include <functional>

namespace sim {
class TcpPrinterServer;
}

// The simulated network printers this test process serves itself on loopback. A test socket
// connected to one of them learns from the printer's own counts when every byte it sent has been
// taken and every reply made to them has come: nothing more can come until it sends again, so a
// bounded receive then ends at once, with nothing, as it would have ended after its whole bound.
// The program sees the same reads and bounds; only the real time they took is saved.
namespace served {

// From Know (after the server's Start) until Forget (before the server goes), the server's
// silences are known.
void Know(const sim::TcpPrinterServer& server);
void Forget(const sim::TcpPrinterServer& server);
bool Knows(uint16_t port);

// A held printer's silence is waited out in real time, as a printer not served here, until the
// condition holds (never, when none is given) or it is released: for a test that looks at the
// program in the middle of that wait. Then the waits going on end at once. The condition is
// asked on the program's threads.
void Hold(uint16_t port, std::function<bool()> until = {});
void Release(uint16_t port);

// Whether a client at clientPort, having sent and received these many bytes on its connection to
// the printer at serverPort, can receive nothing more before it sends again.
bool NothingMoreComes(uint16_t serverPort, uint16_t clientPort, uint64_t sent, uint64_t received);

} // namespace served

#pragma once
#include "sim/PrinterSim.h"
#include "sim/SharedPrinter.h"
#include "sim/WakePipe.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// A serial printer on a pseudo-terminal: the program under test opens SlavePath as it would a
// serial port, and this server plays the printer on the master side, on its own thread.
// Replies leave no faster than the line's speed as the program last set it (ten bits a byte:
// start, eight data bits, stop), after the slow fault's delay. A pseudo-terminal has no modem
// lines, so the DSR and CTS faults mean nothing here; nor do the network faults.
class PtyPrinterServer : public SharedPrinter {
public:
    explicit PtyPrinterServer(PrinterSim printer = PrinterSim());
    ~PtyPrinterServer();
    PtyPrinterServer(const PtyPrinterServer&) = delete;
    PtyPrinterServer& operator=(const PtyPrinterServer&) = delete;

    // Creates the pseudo-terminal (raw mode) and starts serving. False with the reason in error.
    bool Start(std::string* error = nullptr);
    // Closes the pseudo-terminal, so the program's side sees a hang-up, and joins the thread.
    // Bounded: the thread waits only in poll, which the stop request wakes.
    void Stop();

    // The device the program opens, such as /dev/pts/5; empty before Start.
    const std::string& SlavePath() const { return m_slavePath; }

    // How long one byte takes on a line of this speed (a termios speed_t such as B9600);
    // zero for B0 and speeds this server does not know.
    static std::chrono::nanoseconds ByteTime(unsigned speed);

protected:
    void SendUnasked(std::vector<uint8_t> bytes) override;

private:
    void Run();
    void Close();

    // What the printer sends by itself, for the serving thread to send; guarded by its mutex.
    std::mutex m_unaskedMutex;
    std::vector<uint8_t> m_unasked;

    std::atomic<bool> m_stopping{false};
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    WakePipe m_wake;
    std::thread m_thread;
};

} // namespace sim

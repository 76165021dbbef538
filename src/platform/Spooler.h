#pragma once
#include <string>
#include <vector>

// The part of a printer queue's description the program works with.
struct PrinterInfo2 {
    std::string printerName;
    std::string portName; // "COM1:", "COM1:,COM2:", "FILE:", ...
    bool operator==(const PrinterInfo2&) const = default;
};

// A local print queue and the device it prints on ("socket://10.0.0.5:9100", "usb://...").
struct QueueDevice {
    std::string name;
    std::string uri;
    bool operator==(const QueueDevice&) const = default;
};

// The local print queues. Setting a queue's port to "FILE:" frees the port the queue holds;
// setting the port it had before takes it up again. How a back end frees a port is its own
// affair, but no print job may be lost by it.
class Spooler {
public:
    virtual ~Spooler() = default;
    // The local queues with the ports they print on; empty with LastError() set when the
    // queues cannot be read. A machine without queues gives an empty list and no error.
    virtual std::vector<PrinterInfo2> EnumLocalPrinters() = 0;
    // The local queues with their device URIs (not classes, not other machines' queues); empty
    // with LastError() set when the queues cannot be read.
    virtual std::vector<QueueDevice> QueueDevices() = 0;
    // A handle > 0, or 0 when the printer cannot be opened with full access.
    virtual int OpenPrinter(const std::string& name) = 0;
    // Size of the printer's description, or -1 when that cannot be learned.
    virtual int QueryInfoSize(int handle) = 0;
    virtual bool GetPrinter(int handle, PrinterInfo2& info) = 0;
    virtual bool SetPrinter(int handle, const PrinterInfo2& info) = 0;
    virtual void ClosePrinter(int handle) = 0;
    // Why the last call failed, in words; empty when it did not fail or gave no reason. Each
    // call that can fail starts afresh: a reason never outlives the call that gave it.
    virtual std::string LastError() const = 0;
    // True when the last call failed because no print scheduler runs (nothing listens where it
    // is looked for): then no queue can hold any port either.
    virtual bool NotRunning() const { return false; }
    // The calls between these two form one change of the queues: a back end that may wait for
    // an answer bounds their waits together, and once that time is spent the remaining calls
    // fail at once instead of each waiting again.
    virtual void BeginChanges() {}
    virtual void EndChanges() {}
};

// Holds a spooler's calls together as one change for as long as it lives.
class SpoolerChanges {
public:
    explicit SpoolerChanges(Spooler& spooler) : m_spooler(spooler) { m_spooler.BeginChanges(); }
    ~SpoolerChanges() { m_spooler.EndChanges(); }
    SpoolerChanges(const SpoolerChanges&) = delete;
    SpoolerChanges& operator=(const SpoolerChanges&) = delete;

private:
    Spooler& m_spooler;
};

// A machine whose print queues the program cannot reach: there are none, so nothing is ever
// redirected. For front ends that never touch a print queue; the program uses CupsSpooler.
class NoQueuesSpooler : public Spooler {
public:
    std::vector<PrinterInfo2> EnumLocalPrinters() override { return {}; }
    std::vector<QueueDevice> QueueDevices() override { return {}; }
    int OpenPrinter(const std::string&) override { return 0; }
    int QueryInfoSize(int) override { return -1; }
    bool GetPrinter(int, PrinterInfo2&) override { return false; }
    bool SetPrinter(int, const PrinterInfo2&) override { return false; }
    void ClosePrinter(int) override {}
    std::string LastError() const override { return {}; }
};

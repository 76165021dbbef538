#pragma once
#include <string>
#include <vector>

// The part of a printer queue's description the program works with.
struct PrinterInfo2 {
    std::string printerName;
    std::string portName; // "COM1:", "COM1:,COM2:", "FILE:", ...
};

// The local print queues.
class Spooler {
public:
    virtual ~Spooler() = default;
    virtual std::vector<PrinterInfo2> EnumLocalPrinters() = 0;
    // A handle > 0, or 0 when the printer cannot be opened with full access.
    virtual int OpenPrinter(const std::string& name) = 0;
    // Size of the printer's description, or -1 when that cannot be learned.
    virtual int QueryInfoSize(int handle) = 0;
    virtual bool GetPrinter(int handle, PrinterInfo2& info) = 0;
    virtual bool SetPrinter(int handle, const PrinterInfo2& info) = 0;
    virtual void ClosePrinter(int handle) = 0;
};

// A machine whose print queues the program cannot reach: there are none, so nothing is ever
// redirected. For front ends that never touch a print queue; the program uses CupsSpooler.
class NoQueuesSpooler : public Spooler {
public:
    std::vector<PrinterInfo2> EnumLocalPrinters() override { return {}; }
    int OpenPrinter(const std::string&) override { return 0; }
    int QueryInfoSize(int) override { return -1; }
    bool GetPrinter(int, PrinterInfo2&) override { return false; }
    bool SetPrinter(int, const PrinterInfo2&) override { return false; }
    void ClosePrinter(int) override {}
};

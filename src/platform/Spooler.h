#pragma once
#include <map>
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

// Queues held in memory; the program runs with an empty one until a system back end is chosen.
class MemorySpooler : public Spooler {
public:
    std::vector<PrinterInfo2> EnumLocalPrinters() override;
    int OpenPrinter(const std::string& name) override;
    int QueryInfoSize(int handle) override;
    bool GetPrinter(int handle, PrinterInfo2& info) override;
    bool SetPrinter(int handle, const PrinterInfo2& info) override;
    void ClosePrinter(int handle) override;

    void AddPrinter(const std::string& name, const std::string& port);
    std::string PortOf(const std::string& name) const;

    // Faults, by printer name.
    std::vector<std::string> refuseOpen;
    std::vector<std::string> failSizeQuery;
    std::vector<std::string> failGet;
    int openHandles = 0;
    int setCalls = 0;

private:
    std::vector<PrinterInfo2> m_printers;
    std::map<int, std::string> m_handles;
    int m_nextHandle = 1;
};

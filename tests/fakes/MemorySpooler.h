#pragma once
#include "platform/Spooler.h"

#include <map>
#include <string>
#include <vector>

// Print queues held in memory, with faults a test can set.
class MemorySpooler : public Spooler {
public:
    std::vector<PrinterInfo2> EnumLocalPrinters() override;
    int OpenPrinter(const std::string& name) override;
    int QueryInfoSize(int handle) override;
    bool GetPrinter(int handle, PrinterInfo2& info) override;
    bool SetPrinter(int handle, const PrinterInfo2& info) override;
    void ClosePrinter(int handle) override;
    std::string LastError() const override { return m_lastError; }

    void AddPrinter(const std::string& name, const std::string& port);
    std::string PortOf(const std::string& name) const;

    // Faults, by printer name.
    std::vector<std::string> refuseOpen;
    std::vector<std::string> failSizeQuery;
    std::vector<std::string> failGet;
    std::vector<std::string> failSet; // refused with the reason "not allowed"
    int openHandles = 0;
    int setCalls = 0;

private:
    std::vector<PrinterInfo2> m_printers;
    std::map<int, std::string> m_handles;
    int m_nextHandle = 1;
    std::string m_lastError;
};

#pragma once
#include "platform/Spooler.h"

#include <map>
#include <string>
#include <vector>

// Print queues held in memory, with faults a test can set.
class MemorySpooler : public Spooler {
public:
    std::vector<PrinterInfo2> EnumLocalPrinters() override;
    // The queues given a device by AddQueueDevice; refused with failQueueDevices.
    std::vector<QueueDevice> QueueDevices() override;
    int OpenPrinter(const std::string& name) override;
    int QueryInfoSize(int handle) override;
    bool GetPrinter(int handle, PrinterInfo2& info) override;
    bool SetPrinter(int handle, const PrinterInfo2& info) override;
    void ClosePrinter(int handle) override;
    std::string LastError() const override { return m_lastError; }

    void AddPrinter(const std::string& name, const std::string& port);
    std::string PortOf(const std::string& name) const;
    void AddQueueDevice(const std::string& name, const std::string& uri) { m_devices.push_back({name, uri}); }

    // Faults, by printer name.
    std::vector<std::string> refuseOpen;
    std::vector<std::string> failSizeQuery;
    std::vector<std::string> failGet;
    std::vector<std::string> failSet; // refused with the reason "not allowed"
    std::string failQueueDevices;     // the reason the queues cannot be read, when not empty
    int openHandles = 0;
    int setCalls = 0;

private:
    std::vector<PrinterInfo2> m_printers;
    std::vector<QueueDevice> m_devices;
    std::map<int, std::string> m_handles;
    int m_nextHandle = 1;
    std::string m_lastError;
};

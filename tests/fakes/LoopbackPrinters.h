#pragma once
#include "fakes/ServedPrinters.h"
#include "sim/TcpPrinterServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Simulated network printers on loopback ports the system chooses, as a fleet test needs them.
class LoopbackPrinters {
public:
    LoopbackPrinters() = default;
    LoopbackPrinters(const LoopbackPrinters&) = delete;
    LoopbackPrinters& operator=(const LoopbackPrinters&) = delete;
    ~LoopbackPrinters()
    {
        for (const auto& server : servers)
            served::Forget(*server);
    }

    // Starts a printer set up by arrange; gives its "127.0.0.1:PORT".
    std::string Add(const std::function<void(sim::PrinterSim&)>& arrange = {})
    {
        auto server = std::make_unique<sim::TcpPrinterServer>();
        std::string error;
        EXPECT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
        served::Know(*server);
        if (arrange)
            server->WithPrinter([&](sim::PrinterSim& p) {
                arrange(p);
                return 0;
            });
        servers.push_back(std::move(server));
        return "127.0.0.1:" + std::to_string(servers.back()->Port());
    }

    // The printer at this address: its silence is waited out in real time until the condition
    // holds or it is released (see served::Hold).
    void Hold(const std::string& address, std::function<bool()> until = {})
    {
        served::Hold(PortOf(address), std::move(until));
    }
    void Release(const std::string& address) { served::Release(PortOf(address)); }

    std::vector<std::unique_ptr<sim::TcpPrinterServer>> servers;

private:
    static uint16_t PortOf(const std::string& address)
    {
        return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
};

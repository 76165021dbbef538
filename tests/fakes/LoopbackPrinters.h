#pragma once
#include "sim/TcpPrinterServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Simulated network printers on loopback ports the system chooses, as a fleet test needs them.
class LoopbackPrinters {
public:
    // Starts a printer set up by arrange; gives its "127.0.0.1:PORT".
    std::string Add(const std::function<void(sim::PrinterSim&)>& arrange = {})
    {
        auto server = std::make_unique<sim::TcpPrinterServer>();
        std::string error;
        EXPECT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
        if (arrange)
            server->WithPrinter([&](sim::PrinterSim& p) {
                arrange(p);
                return 0;
            });
        servers.push_back(std::move(server));
        return "127.0.0.1:" + std::to_string(servers.back()->Port());
    }

    std::vector<std::unique_ptr<sim::TcpPrinterServer>> servers;
};

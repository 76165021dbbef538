#pragma once
#include "fakes/ServedPrinters.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "sim/TcpPrinterServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// A simulated network printer on a loopback port chosen by the system, and the test platform's
// printer port connected to it, as an exchange over Ethernet meets them.
class LoopbackPrinter : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
        served::Know(server);
    }
    void TearDown() override
    {
        port.Close();
        served::Forget(server);
    }

    // Sets the printer up, then connects the port to it.
    void Connect(const std::function<void(sim::PrinterSim&)>& arrange = {})
    {
        if (arrange)
            server.WithPrinter([&](sim::PrinterSim& p) {
                arrange(p);
                return 0;
            });
        PortSettings settings;
        settings.portName = "127.0.0.1";
        settings.tcpPort = server.Port();
        ASSERT_EQ(port.Configure(settings), 1);
        ASSERT_EQ(port.Open(), 1);
    }

    TestPlatform tp;
    sim::TcpPrinterServer server;
    CPrinterPort port{tp.platform};
};

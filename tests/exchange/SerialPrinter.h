#pragma once
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "sim/PrinterSim.h"

#include <gtest/gtest.h>

// A simulated printer on COM1 and the test platform's printer port opened on it, as an exchange
// over a serial line meets them.
class SerialPrinter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
        ASSERT_EQ(port.Open(), 1);
    }
    void TearDown() override { port.Close(); }

    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{tp.platform};
};

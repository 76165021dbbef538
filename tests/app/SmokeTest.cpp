/*
 * Smoke-checks the fake serial platform through a real CPrinterPort: Configure and Open return 1,
 * three written bytes reach the simulated printer, one byte comes back, and Close leaves no device
 * open.
 */
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

TEST(FakeSerialSmoke, OpensAndIdentifies)
{
    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port(tp.platform);
    PortSettings s;
    s.portName = "COM1";
    s.baudRate = 9600;
    s.dataBits = 8;
    ASSERT_EQ(port.Configure(s), 1);
    ASSERT_EQ(port.Open(), 1);
    const uint8_t id[] = {0x1D, 0x49, 0x03};
    EXPECT_EQ(port.Write(id, 3), 3);
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1, 1000), 1);
    EXPECT_EQ(b, 0x63);
    EXPECT_EQ(printer.received.size(), 3u);
    port.Close();
    EXPECT_EQ(tp.serial.openDevices, 0);
}

#include "platform/DeviceNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets environment variables for one test and removes them afterwards.
class ScopedEnv {
public:
    // Keeps any earlier value before overwriting it, so the destructor can put it back; a variable
    // already set to an empty string counts as present.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// node holds the expected device node, or in the DeviceNameVariable test the expected variable
// name; an empty string means the name is of no kind.
struct NameCase {
    const char* portName;
    const char* node;
};

TEST(MapDeviceName, DefaultNodes)
{
    // Clears overrides the shell may have exported for the ports checked here, since any of them
    // would change the expected nodes; they are not restored afterwards.
    for (const char* var :
         {"TALO_COM1", "TALO_COM9", "TALO_COM10", "TALO_COM12", "TALO_COM14", "TALO_LPT1", "TALO_LPT3"})
        ::unsetenv(var);
    // The node's number is one less than the port's, so COM14 gives /dev/ttyS13.
    const NameCase cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM9", "/dev/ttyS8"},
        {"\\\\.\\COM10", "/dev/ttyS9"},
        {"\\\\.\\COM14", "/dev/ttyS13"},
        {"COM12", "/dev/ttyS11"}, // without the prefix as well
        {"\\\\.\\COM1", "/dev/ttyS0"},
        {"LPT1", "/dev/lp0"},
        {"LPT3", "/dev/lp2"},
        // Names of no kind: no device.
        {"", ""},
        {"COM", ""},
        {"COM0", ""},
        {"COM1x", ""},
        {"COM-1", ""},
        {"COM 1", ""},
        {"COM1234", ""},
        {"com1", ""},
        {"LPT", ""},
        {"LPT0", ""},
        {"\\\\.\\", ""},
        {"\\\\.\\COM", ""},
        {"PRN", ""},
        {"FILE:", ""},
        {"192.168.0.10", ""},
        {"610RX:\\\\?\\usb#vid_7e2a&pid_001f", ""},
        {"/dev/ttyS0", ""},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(MapDeviceName(c.portName), c.node) << "name \"" << c.portName << "\"";
}

TEST(MapDeviceName, EnvironmentOverridesOneName)
{
    ScopedEnv com3("TALO_COM3", "/dev/ttyUSB0");
    ScopedEnv com12("TALO_COM12", "/dev/ttyACM1");
    ScopedEnv lpt2("TALO_LPT2", "/dev/usb/lp0");
    ScopedEnv empty("TALO_COM4", ""); // an empty value does not count
    ::unsetenv("TALO_COM2");

    EXPECT_EQ(MapDeviceName("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(MapDeviceName("\\\\.\\COM12"), "/dev/ttyACM1");
    EXPECT_EQ(MapDeviceName("COM12"), "/dev/ttyACM1");
    EXPECT_EQ(MapDeviceName("LPT2"), "/dev/usb/lp0");
    EXPECT_EQ(MapDeviceName("COM4"), "/dev/ttyS3");
    EXPECT_EQ(MapDeviceName("COM2"), "/dev/ttyS1");
    // Only the named port moves.
    EXPECT_EQ(MapDeviceName("COM13"), "/dev/ttyS12");
    // The default node does not follow the variable.
    EXPECT_EQ(DefaultDeviceNode("COM3"), "/dev/ttyS2");
    EXPECT_EQ(DefaultDeviceNode("\\\\.\\COM12"), "/dev/ttyS11");
}

TEST(DeviceNameVariable, NamesTheVariableOfEachPort)
{
    const NameCase cases[] = {
        {"COM3", "TALO_COM3"},
        {"\\\\.\\COM12", "TALO_COM12"},
        {"COM12", "TALO_COM12"},
        {"LPT2", "TALO_LPT2"},
        {"COM0", ""},
        {"COM", ""},
        {"com1", ""},
        {"PRN", ""},
        {"", ""},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(DeviceNameVariable(c.portName), c.node) << "name \"" << c.portName << "\"";
}

// Even with a variable set, COM0 and the bare COM stay without a device, so a name must be of a
// valid kind before any override applies.
TEST(MapDeviceName, OverrideDoesNotGiveANameOfNoKindADevice)
{
    ScopedEnv com0("TALO_COM0", "/dev/ttyUSB0");
    ScopedEnv bare("TALO_COM", "/dev/ttyUSB0");
    EXPECT_EQ(MapDeviceName("COM0"), "");
    EXPECT_EQ(MapDeviceName("COM"), "");
}

} // namespace

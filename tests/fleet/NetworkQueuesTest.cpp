// Which print queues are network printers, and at which address the printers window reaches them.
#include "fleet/NetworkQueues.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a queue's device URI with the address the printers window should get. The scheme
// matches in any case, and the path and query are dropped. IPv6 brackets are kept, and a missing
// port is left missing rather than filled in.
TEST(NetworkQueuesTest, SocketUrisGiveTheAddressAPrinterListTakes)
{
    const struct {
        const char* uri;
        const char* address; // nullptr: not a network printer
    } cases[] = {
        {"socket://10.0.0.5:9100", "10.0.0.5:9100"},
        {"socket://10.0.0.5", "10.0.0.5"},
        {"socket://10.0.0.5:9101/?waiteof=false", "10.0.0.5:9101"},
        {"SOCKET://printer.example:9100", "printer.example:9100"},
        {"socket://[fe80::1]:9100", "[fe80::1]:9100"},
        {"socket://", nullptr},
        {"ipp://10.0.0.5/ipp/print", nullptr},
        {"usb://QUELDOR/KVT-610RX?serial=1", nullptr},
        {"serial:/dev/ttyS0?baud=9600", nullptr},
        {"parallel:/dev/lp0", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> address = fleet::SocketAddress(c.uri);
        // value_or turns a missing address into text, so the failure shows as a comparison instead
        // of an exception. In the other branch, gtest builds the message only when the expectation
        // fails, so address is dereferenced only when it holds a value.
        if (c.address)
            EXPECT_EQ(address.value_or("(none)").toStdString(), c.address) << c.uri;
        else
            EXPECT_FALSE(address) << c.uri << " gave " << address->toStdString();
    }
}

TEST(NetworkQueuesTest, APrinterSeveralQueuesPrintOnIsListedOnce)
{
    const std::vector<QueueDevice> queues{{"till", "socket://10.0.0.5:9100"},
                                          {"kitchen", "usb://QUELDOR/KVT-610RX"},
                                          {"till-copy", "socket://10.0.0.5:9100?contimeout=30"},
                                          {"bar", "socket://10.0.0.6"}};
    EXPECT_EQ(fleet::NetworkQueueAddresses(queues), (QStringList{"10.0.0.5:9100", "10.0.0.6"}));
}

} // namespace

// The command line on USB printers of the fake back end: the first attached printer taken for a
// bare --usb, an entry taken as given, and discovery's lines kept out of the results.
#include "CliFixture.h"

#include "fakes/FakeUsb.h"

#include <gtest/gtest.h>

namespace {

class CliUsbTest : public CliTest {
protected:
    CliUsbTest()
    {
        // One machine: every printer's back ends share its USB devices.
        makeBackEnds = [this](Notifier& prompter) -> std::unique_ptr<BackEnds> {
            return std::make_unique<TestBackEnds>(tp, prompter);
        };
    }
    TestPlatform tp;
};

TEST_F(CliUsbTest, BareUsbTakesTheFirstAttachedPrinterAndKeepsStandardOutputForResults)
{
    tp.usb.Plug(kQueldorVendor, 0x0030); // another product of the maker: no entry
    std::string turboPath;
    tp.usb.PlugPrinter(k612TurboX, &turboPath).state.model = "KVT-612turboX";
    tp.usb.PlugPrinter(k610RX).state.model = "KVT-610RX";

    const int exit = Run({"identify", "--usb", "--json"});
    ASSERT_EQ(exit, cli::kExitOk) << err.str() << out.str();
    EXPECT_EQ(out.str().find("to open"), std::string::npos) << "discovery wrote to standard output";
    EXPECT_NE(err.str().find("Attempting to open " + turboPath + "\n"), std::string::npos) << err.str();

    const std::vector<QJsonObject> results = JsonLines();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]["ok"].toBool());
    EXPECT_EQ(results[0]["model"].toString(), "KVT-612turboX");
    EXPECT_NE(results[0]["printer"].toString().indexOf(QString::fromStdString(turboPath)), -1)
        << results[0]["printer"].toString().toStdString();
}

TEST_F(CliUsbTest, UsbEntriesAreTakenAsGivenAndNoneAttachedIsUnreachable)
{
    std::string rxPath;
    tp.usb.PlugPrinter(k610RX, &rxPath).state.model = "KVT-610RX";
    ASSERT_EQ(Run({"identify", "--usb", QString::fromStdString("610RX:" + rxPath), "--json"}), cli::kExitOk)
        << err.str();
    EXPECT_EQ(JsonLines().at(0)["model"].toString(), "KVT-610RX");

    tp.usb.Unplug(rxPath);
    EXPECT_EQ(Run({"identify", "--usb"}), cli::kExitUnreachable);
    EXPECT_NE(err.str(), "");
}

} // namespace

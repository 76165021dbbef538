#include "EditorFixture.h"

#include "editor/CWriteProgressDlg.h"
#include "sim/TcpPrinterServer.h"
#include "text/HexText.h"
#include "ui/Prompter.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <string>

namespace {

// Real waits here are bounded by this; they normally end in microseconds.
constexpr int kBoundMs = 5000;

// Plain print data, no commands, so the printer only takes it in.
std::vector<uint8_t> Pattern(size_t count)
{
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = static_cast<uint8_t>('a' + (i * 7 + i / 251) % 26);
    return data;
}

QString HexText(const std::vector<uint8_t>& bytes)
{
    return QString::fromStdString(hextext::FormatHexBytes(bytes.data(), bytes.size()));
}

// What the progress box showed at one pause of the write.
struct Seen {
    bool shown = false;
    int value = -1;
    QString text;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << (seen.shown ? "shown " : "none ") << seen.value << " \"" << seen.text.toStdString() << '"';
}

} // namespace

// The editor over a network printer on loopback: writes go out in 4096-byte pieces with a pause
// of 500 ms on the virtual clock after each full piece that more follow.
class NetworkEditorTest : public EditorWindowTest {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
        PortSettings settings;
        settings.portName = "127.0.0.1";
        settings.tcpPort = server.Port();
        ASSERT_EQ(port.Configure(settings), 1);
        ASSERT_NE(port.Open(), 0);
        ASSERT_EQ(port.Kind(), Ethernet);
        ShowEditor();
    }
    void TearDown() override
    {
        tp.clock.onSleep = nullptr;
        port.Close();
    }

    CWriteProgressDlg* Box() { return editor.findChild<CWriteProgressDlg*>(); }
    Seen Look()
    {
        Seen seen;
        if (CWriteProgressDlg* box = Box()) {
            seen.shown = box->isVisible();
            if (auto* bar = box->findChild<QProgressBar*>())
                seen.value = bar->value();
            if (auto* label = box->findChild<QLabel*>())
                seen.text = label->text();
        }
        return seen;
    }
    // Everything the printer received once the connection is closed, so nothing is still on its way.
    std::vector<uint8_t> ReceivedInTheEnd()
    {
        port.Close();
        EXPECT_TRUE(server.WaitForConnectionClosed(kBoundMs));
        return server.Received();
    }

    sim::TcpPrinterServer server;
};

TEST_F(NetworkEditorTest, ALongWriteShowsItsProgressAndTheEditorTakesNoInputMeanwhile)
{
    const std::vector<uint8_t> data = Pattern(20000);
    Paste(HexText(data));
    const QString text = Text();

    std::vector<Seen> seen;
    tp.clock.onSleep = [&](int) {
        seen.push_back(Look());
        if (seen.size() == 1) {
            // The box is the one window that takes input: the editor's buttons and text box
            // ignore the user until the write is over.
            EXPECT_TRUE(controls::Usable(Box(), IDCANCEL));
            QTest::mouseClick(controls::Find<QPushButton>(&editor, CCommandEditorDlg::kClearId), Qt::LeftButton);
            QTest::keyClicks(Edit(), QStringLiteral("ff"));
        }
    };
    Click(CCommandEditorDlg::kWriteCommandId);
    tp.clock.onSleep = nullptr;

    auto at = [](int sent) {
        return Seen{true, sent, QStringLiteral("Sending to the printer: %1 of 20000 bytes").arg(sent)};
    };
    EXPECT_EQ(seen, (std::vector<Seen>{at(4096), at(8192), at(12288), at(16384)}));
    EXPECT_EQ(tp.clock.Sleeps(), (std::vector<int>{500, 500, 500, 500}));
    EXPECT_EQ(Box(), nullptr) << "the box goes with the write";
    EXPECT_EQ(Text(), text);
    EXPECT_TRUE(tp.prompter.messages.empty());
    EXPECT_EQ(ReceivedInTheEnd(), data);
}

TEST_F(NetworkEditorTest, WritesOfUpToTwoFullPiecesShowNoBox)
{
    struct Case {
        size_t count;
        std::vector<int> sleeps;
        bool box;
    };
    const Case cases[] = {
        {100, {}, false},
        {8192, {500}, false},
        {8193, {500, 500}, true},
    };
    size_t total = 0;
    std::vector<uint8_t> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<uint8_t> data = Pattern(c.count);
        all.insert(all.end(), data.begin(), data.end());
        Replace(HexText(data));
        std::vector<bool> shown;
        tp.clock.ClearSleeps();
        tp.clock.onSleep = [&](int) { shown.push_back(Look().shown); };
        Click(CCommandEditorDlg::kWriteCommandId);
        tp.clock.onSleep = nullptr;
        EXPECT_EQ(tp.clock.Sleeps(), c.sleeps);
        EXPECT_EQ(shown, std::vector<bool>(c.sleeps.size(), c.box));
        total += c.count;
        EXPECT_TRUE(server.WaitForReceived(total, kBoundMs));
    }
    EXPECT_TRUE(tp.prompter.messages.empty());
    EXPECT_EQ(ReceivedInTheEnd(), all);
}

TEST_F(NetworkEditorTest, CancelStopsTheWriteBetweenPiecesAndSaysHowMuchWasSent)
{
    // Each way the user can cancel, during the pause after the first piece: the next piece
    // stays back.
    const std::pair<const char*, std::function<void(CWriteProgressDlg*)>> ways[] = {
        {"Cancel button",
         [](CWriteProgressDlg* box) { QTest::mouseClick(controls::Find<QPushButton>(box, IDCANCEL), Qt::LeftButton); }},
        {"Escape", [](CWriteProgressDlg* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"close box", [](CWriteProgressDlg* box) { box->close(); }},
    };
    for (const auto& [way, cancel] : ways) {
        SCOPED_TRACE(way);
        server.WithPrinter([](sim::PrinterSim& p) { p.received.clear(); });
        tp.prompter.Clear();
        tp.clock.ClearSleeps();
        const std::vector<uint8_t> data = Pattern(20000);
        Replace(HexText(data));

        std::vector<Seen> seen;
        tp.clock.onSleep = [&, cancel = cancel](int) {
            if (seen.empty()) {
                CWriteProgressDlg* box = Box();
                ASSERT_NE(box, nullptr);
                ASSERT_TRUE(box->isVisible());
                cancel(box);
            }
            seen.push_back(Look());
        };
        Click(CCommandEditorDlg::kWriteCommandId);
        tp.clock.onSleep = nullptr;

        EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>{500});
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_TRUE(!seen.empty() && seen[0].shown) << "the box stays until the write has stopped";
        EXPECT_EQ(Box(), nullptr);
        EXPECT_EQ(tp.prompter.Texts(),
                  QStringList{"Writing was cancelled: 4096 of 20000 bytes were sent to the printer."});
        for (const auto& message : tp.prompter.messages) {
            EXPECT_EQ(message.title, QStringLiteral("Warning"));
            EXPECT_EQ(message.owner, &editor);
        }
        EXPECT_TRUE(server.WaitForReceived(4096, kBoundMs));
        EXPECT_EQ(server.Received(), std::vector<uint8_t>(data.begin(), data.begin() + 4096));
    }
    // Nothing more was on its way.
    EXPECT_EQ(ReceivedInTheEnd().size(), 4096u);
}

#pragma once
#include "cli/Cli.h"
#include "fakes/LoopbackPrinters.h"
#include "fakes/OwnTestBackEnds.h"
#include "fakes/TestPlatform.h"
#include "fleet/BackEnds.h"
#include "sim/TcpPrinterServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// A test platform's back ends around the command line's prompter: virtual time, fake serial
// and parallel ports, real sockets on loopback.
class TestBackEnds : public BackEnds {
public:
    TestBackEnds(TestPlatform& tp, Notifier& prompter)
        : m_platform{tp.clock, prompter, tp.serial, tp.parallel, tp.net, tp.spooler, tp.usb}
    {}
    const Platform& Get() const override { return m_platform; }

private:
    Platform m_platform;
};

// Standard output as a test reads it: its text, and how many lines it has, which the printers'
// threads may ask while talo-cli writes (a test that holds one printer until the others are shown).
class CountedOutBuffer : public std::streambuf {
public:
    std::string Text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void SetText(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        m_text = std::move(text);
    }
    int Lines() const { return m_lines; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard lock(m_mutex);
        m_text.append(s, static_cast<size_t>(n));
        m_lines += static_cast<int>(std::count(s, s + n, '\n'));
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::atomic<int> m_lines{0};
};

class CountedOut : private CountedOutBuffer, public std::ostream {
public:
    CountedOut() : std::ostream(static_cast<CountedOutBuffer*>(this)) {}
    std::string str() const { return Text(); }
    void str(std::string text) { SetText(std::move(text)); }
    using CountedOutBuffer::Lines;
};

// The command line run in process against simulated network printers on loopback ports.
class CliTest : public ::testing::Test {
protected:
    // A simulated printer, set up by arrange; gives the --host value that reaches it.
    QString AddPrinter(const std::function<void(sim::PrinterSim&)>& arrange = {})
    {
        return QString::fromStdString(printers.Add(arrange));
    }

    sim::PrinterState State(size_t printer) const { return servers.at(printer)->State(); }

    int Run(const QStringList& arguments)
    {
        out.str({});
        err.str({});
        const cli::Streams streams{out, err, errIsTerminal, false, -1, now};
        return cli::Run(arguments, streams, makeBackEnds);
    }

    // Every line of the output as a JSON object, in order; a line that is not one fails the test.
    std::vector<QJsonObject> JsonLines() const
    {
        std::vector<QJsonObject> objects;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
            EXPECT_TRUE(doc.isObject()) << line;
            objects.push_back(doc.object());
        }
        return objects;
    }

    // The one object of a printer, found by its --host value.
    QJsonObject ResultOf(const QString& host) const
    {
        for (const QJsonObject& object : JsonLines())
            if (object[QStringLiteral("printer")].toString() == host)
                return object;
        ADD_FAILURE() << "no result for " << host.toStdString() << " in " << out.str();
        return {};
    }

    LoopbackPrinters printers;
    std::vector<std::unique_ptr<sim::TcpPrinterServer>>& servers = printers.servers;
    bool errIsTerminal = false;
    std::function<QDateTime()> now; // the wall clock --watch tells; the machine's when empty
    CountedOut out;
    std::ostringstream err;
    BackEndsFactory makeBackEnds = [](Notifier& prompter) -> std::unique_ptr<BackEnds> {
        return std::make_unique<OwnTestBackEnds>(prompter);
    };
};

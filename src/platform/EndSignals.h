#pragma once
#include <QObject>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The signals that ask the program to end (SIGTERM from kill or a shutdown, SIGINT from the
// terminal, SIGHUP when the session or terminal goes) are caught while this lives and told to
// the program through its event loop: the handler only writes the signal's number to a pipe,
// and onEnd runs on the user-interface thread when the loop reads it. So the program can end
// as it does on Exit, closing its ports and giving back what it took. One at a time; the
// former handlers come back when it goes.
class EndSignals : public QObject {
public:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    explicit EndSignals(std::function<void(int signal)> onEnd);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The first signal received, or 0.
    int Received() const { return m_received; }
    // Empty while the signals are caught; else why they could not be.
    const std::string& Error() const { return m_error; }

private:
    void Read();

    std::function<void(int)> m_onEnd;
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_former[std::size(kSignals)] = {};
    int m_received = 0;
    std::string m_error;
};

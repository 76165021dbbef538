#pragma once
#include "cli/Cli.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// talo-cli's command line: the options every command takes, the help texts made from them and
// from the commands, and the reading of a command line against them.
namespace cli {

class Command;

// Why a command line cannot run, and the status to end with.
struct Refusal {
    int status = kExitUsage;
    QString text;
};

// --profile, which more than one command takes.
QCommandLineOption ProfileOption();

// A command line read against the commands and their options: the help or version it asks for,
// why it cannot run, or the command with its own options parsed (an option of another command is
// refused).
class Options {
public:
    explicit Options(const QStringList& arguments);
    ~Options();
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // The help or the version, printed instead of running.
    const std::optional<QString>& Info() const { return m_info; }
    const std::optional<Refusal>& Refused() const { return m_refusal; }
    // Only while neither help nor a refusal was given:
    Command& TheCommand() const { return *m_command; }
    // The command's own options.
    const QCommandLineParser& Parser() const { return m_own; }
    // The words after the command's own ("status save FILE": FILE).
    const QStringList& Words() const { return m_words; }

private:
    void Read(const QStringList& arguments);

    std::optional<QString> m_info;
    std::optional<Refusal> m_refusal;
    std::unique_ptr<Command> m_command;
    QCommandLineParser m_own;
    QStringList m_words;
};

} // namespace cli

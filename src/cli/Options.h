#pragma once
#include "cli/Cli.h"
#include "fleet/PrinterJob.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// talo-cli's options: the table of every option with the commands that take it, the help
// texts made from it, and the reading of a command line against it.
namespace cli {

// Why a command line cannot run, and the status to end with.
struct Refusal {
    int status = kExitUsage;
    QString text;
};

// A command line read against the option table: the help or version it asks for, why it cannot
// run, or the command with its own options parsed (an option of another command is refused).
class Options {
public:
    explicit Options(const QStringList& arguments);
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // The help or the version, printed instead of running.
    const std::optional<QString>& Info() const { return m_info; }
    const std::optional<Refusal>& Refused() const { return m_refusal; }
    // Only while neither help nor a refusal was given:
    CliCommand Command() const { return m_command; }
    // The command's own options.
    const QCommandLineParser& Parser() const { return m_own; }
    // The words after the command's own ("status save FILE": FILE).
    const QStringList& Words() const { return m_words; }

private:
    void Read(const QStringList& arguments);

    std::optional<QString> m_info;
    std::optional<Refusal> m_refusal;
    CliCommand m_command = CliCommand::Identify;
    QCommandLineParser m_own;
    QStringList m_words;
};

} // namespace cli

#include "cli/ExitStatus.h"

#include "cli/HelpText.h"

#include <QStringList>

namespace cli {

namespace {

// What each exit status tells a script, as the help says it.
struct StatusMeaning {
    int status;
    const char* meaning;
};
constexpr StatusMeaning kStatusMeanings[] = {
    {kExitOk, "when every printer succeeded"},
    {kExitFailed, "when something failed on this side (a file, a choice the printer's state refuses)"},
    {kExitUsage, "for a wrong command line"},
    {kExitUnreachable, "when a printer could not be reached or did not answer"},
    {kExitWrongAnswer, "when a printer answered, but not as a supported one"},
    {kExitAttention, "when a printer needs attention (health) or differs from the profile (status check, status diff)"},
};

// Each kind of failure with its word for --json and, for the help, what it means; a kind the
// help explains by its exit status alone has no meaning of its own.
struct KindWord {
    ErrorKind kind;
    const char* word;
    const char* meaning;
};
constexpr KindWord kKindWords[] = {
    {ErrorKind::Unreachable, "unreachable", "no link"},
    {ErrorKind::NoAnswer, "no-answer", "the printer said nothing"},
    {ErrorKind::Lost, "lost", "the link went during the exchange"},
    {ErrorKind::NotSupported, "not-supported", nullptr},
    {ErrorKind::Refused, "refused", "the printer's state refuses a choice"},
    {ErrorKind::Local, "local", "a file on this side"},
};

// Where a status stands among the others: needs attention below every failure.
int Rank(int status)
{
    if (status == kExitAttention)
        return 1;
    if (status > kExitOk && status < kExitAttention)
        return status + 1;
    return status;
}

// A number stays on the line of the words that follow it.
QString Kept(int number, const QString& words)
{
    return QString::number(number) + kKeep + words;
}

} // namespace

int GraverStatus(int a, int b)
{
    return Rank(a) >= Rank(b) ? a : b;
}

int ExitStatusOf(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return kExitOk;
    case Failure::ThisSide:
        return kExitFailed;
    case Failure::Unreachable:
        return kExitUnreachable;
    case Failure::WrongAnswer:
        return kExitWrongAnswer;
    }
    return kExitFailed;
}

int ExitStatusOf(const PrinterResult& result)
{
    if (result.Failed())
        return ExitStatusOf(result.failure);
    return result.NeedsAttention() ? kExitAttention : kExitOk;
}

const char* ErrorKindWord(ErrorKind kind)
{
    for (const KindWord& entry : kKindWords)
        if (entry.kind == kind)
            return entry.word;
    return "";
}

QString ExitStatusHelp()
{
    QStringList statuses;
    for (const StatusMeaning& entry : kStatusMeanings)
        statuses.append(Kept(entry.status, QString::fromLatin1(entry.meaning)));
    const QString ranking =
        QStringLiteral("When printers end in different ways, a failure outranks %1: the highest of %2 when any printer "
                       "failed, %3 only when none did.")
            .arg(kExitAttention)
            .arg(Kept(kExitFailed, QStringLiteral("to") + kKeep + QString::number(kExitWrongAnswer)))
            .arg(kExitAttention);
    QStringList kinds;
    for (const KindWord& entry : kKindWords) {
        const QString meaning = entry.meaning ? QString::fromLatin1(entry.meaning)
                                              : QStringLiteral("exit %1").arg(ExitStatusOf(FailureOf(entry.kind)));
        kinds.append(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(entry.word), meaning));
    }
    return Wrapped(QStringLiteral("Exit status: ") + statuses.join(QStringLiteral("; ")) + QStringLiteral(". ") +
                   ranking) +
           Wrapped(QStringLiteral("With --json each failed printer has \"errorKind\": ") + Listed(kinds) + u'.');
}

} // namespace cli

/*
 * Turns a printer's health report and its profile differences into the short phrases shown to
 * users. HealthText builds on HealthWords, and the count and row helpers format
 * profile::Difference values.
 */
#include "fleet/PrinterWords.h"

#include "fleet/ShownText.h"
#include "settings/ProfileDrift.h"

#include <QStringList>

namespace fleet {

QString HealthWords(const PrinterHealth& health)
{
    if (!health.reported)
        return QString::fromLatin1(kNoStatusReport);
    QStringList words;
    for (HealthCondition condition : health.Conditions())
        words.append(QString::fromLatin1(InfoOf(condition).words));
    // No listed condition on a printer that reported means it needs nothing, so the empty list
    // becomes kReady.
    return words.isEmpty() ? QString::fromLatin1(kReady) : words.join(QStringLiteral(", "));
}

QString HealthText(const PrinterHealth& health)
{
    return health.NeedsAttention() ? QStringLiteral("needs attention: ") + HealthWords(health) : HealthWords(health);
}

QString DifferingSettings(size_t count)
{
    return count == 1 ? QStringLiteral("1 setting differs") : QStringLiteral("%1 settings differ").arg(count);
}

QString DiffersIn(size_t count)
{
    return count == 1 ? QStringLiteral("differs in 1 setting") : QStringLiteral("differs in %1 settings").arg(count);
}

QString DifferenceRow(const profile::Difference& difference, const QString& first, const QString& second)
{
    auto shown = [](const QString& value) { return value.isEmpty() ? QStringLiteral("(not set)") : value; };
    // Only the two values are escaped; the setting name and the first and second words go in as
    // given.
    return QStringLiteral("  %1: %2 %3, %4 %5")
        .arg(difference.name, first, EscapeControls(shown(difference.expected)), second,
             EscapeControls(shown(difference.found)));
}

QString DriftLine(const profile::Difference& difference)
{
    // Values go in unescaped and quoted, so an empty one shows as "".
    return QStringLiteral("%1: profile \"%2\", printer \"%3\"")
        .arg(difference.name, difference.expected, difference.found);
}

} // namespace fleet

/*
 * Sets help paragraphs in lines of bounded width and joins lists in words.
 */
#include "cli/HelpText.h"

namespace cli {

QString Wrapped(const QString& paragraph, int width)
{
    QString text;
    QString line;
    for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            text += line + u'\n';
            line.clear();
        }
        line += line.isEmpty() ? word : u' ' + word;
    }
    if (!line.isEmpty())
        text += line + u'\n';
    // kKeep becomes a space only after wrapping, so the words it joins are measured as one word.
    return text.replace(kKeep, u' ');
}

QString Listed(const QStringList& entries, const QString& lastJoin)
{
    // Fewer than two entries gives an empty string, or the one entry alone.
    if (entries.size() < 2)
        return entries.join(QString());
    return entries.mid(0, entries.size() - 1).join(QStringLiteral(", ")) + lastJoin + entries.last();
}

} // namespace cli

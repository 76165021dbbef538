/*
 * Escapes control characters in text shown to users, with a variant for raw printer bytes.
 */
#include "fleet/ShownText.h"

QString EscapeControls(const QString& text, bool keepLineBreaks)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 codes, DEL and C1 codes count as control; ESC becomes \x1b, written with two
        // lowercase hex digits.
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
        if (!control || (keepLineBreaks && u == u'\n'))
            shown.append(c);
        else
            shown.append(QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0')));
    }
    return shown;
}

QString ShownPrinterText(const std::string& bytes)
{
    return EscapeControls(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

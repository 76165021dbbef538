/*
 * Qt calls highlightBlock for each text block, and it underlines each run of characters that
 * IsMarked finds, using the red wavy format set up once in the constructor.
 */
#include "editor/HexTextHighlighter.h"

#include "text/HexText.h"

HexTextHighlighter::HexTextHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    m_mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    m_mark.setUnderlineColor(Qt::red);
}

bool HexTextHighlighter::IsMarked(QChar c)
{
    const char16_t code = c.unicode();
    // This is checked before the narrowing cast, which keeps only the low byte: U+0130 would
    // otherwise read as 0x30, the digit '0'.
    if (code > 0xFF)
        return true;
    const char latin = static_cast<char>(code);
    return !hextext::IsHexDigit(latin) && !hextext::IsSeparator(latin);
}

void HexTextHighlighter::highlightBlock(const QString& text)
{
    // One format range per run of marked characters, so a long clean text costs one pass only.
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length;) {
        if (!IsMarked(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < length && IsMarked(text[i]))
            ++i;
        setFormat(static_cast<int>(start), static_cast<int>(i - start), m_mark);
    }
}

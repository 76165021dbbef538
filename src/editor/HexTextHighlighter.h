#pragma once
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

// Marks every character of the command text that is neither a hexadecimal digit nor a
// separator, as a spell checker marks a word: such characters still make bytes (see
// HexText.cpp), just not the ones the user most likely meant.
class HexTextHighlighter : public QSyntaxHighlighter {
public:
    explicit HexTextHighlighter(QTextDocument* document);

    // Whether the character is marked. Characters beyond Latin-1 are, as they read as '?'.
    static bool IsMarked(QChar c);

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat m_mark;
};

#pragma once
#include <QString>
#include <QStringList>

// What talo-cli's help texts are made of, when a text is made from the tables it describes.
namespace cli {

// A space the help never breaks a line at: "5 when" stays together.
inline constexpr QChar kKeep = QChar(0x00A0);

// The width the help's own paragraphs are set in.
inline constexpr int kHelpWidth = 90;

// A paragraph set in lines of at most width characters (a longer word has a line of its own),
// broken only at plain spaces, each line ended by a line break.
QString Wrapped(const QString& paragraph, int width = kHelpWidth);

// "a, b or c": the entries joined by commas, the last by lastJoin.
QString Listed(const QStringList& entries, const QString& lastJoin = QStringLiteral(" or "));

} // namespace cli

#pragma once
#include <QString>

#include <string>

// Text from outside (printer replies, lines of a file) as a terminal or a window shows it:
// control characters written as \xNN, so that a text can neither move a terminal's cursor,
// retitle its window nor start a line of its own that looks like the program's. Line breaks stay
// only where the program itself puts them (keepLineBreaks).
QString EscapeControls(const QString& text, bool keepLineBreaks = false);
// Printer bytes, each as its Latin-1 character, escaped as above.
QString ShownPrinterText(const std::string& bytes);

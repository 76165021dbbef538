#pragma once
#include <QString>

// The titles of the program's message boxes, written once; each goes with the icon of its name.
namespace titles {
inline const QString kWarning = QStringLiteral("Warning");
inline const QString kInformation = QStringLiteral("Information");
inline const QString kError = QStringLiteral("Error"); // the network link's own boxes
} // namespace titles

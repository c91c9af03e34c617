#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <optional>

// The size in a text "{width, height}" as stored sizes are written (white space around the
// numbers and braces allowed, numbers in C notation); nothing for any other text.
std::optional<QSizeF> sizeFromBracedText(const QString& text);

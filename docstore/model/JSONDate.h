#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace docstore {

// Dates as stored in documents: fixed-width ISO 8601 UTC text with milliseconds
// ("2026-12-12T03:22:18.000Z"), so the texts sort in time order.
namespace JSONDate {

// Empty for an invalid date or one outside the years 0000-9999 (the text would lose its width).
QString toText(const QDateTime& date);
// Accepts the stored form and any ISO 8601 text with an explicit zone; invalid otherwise.
QDateTime fromText(const QString& text);

} // namespace JSONDate

} // namespace docstore

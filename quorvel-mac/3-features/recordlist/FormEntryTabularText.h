#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

// Tab-separated text as the grid copies and pastes it: one line per row ending with a line
// feed, fields separated by one tab; a field holding a tab, a double quote or a line break is
// quoted with its inner quotes doubled. Any thread.
namespace FormEntryTabularText {

QString write(const QList<QStringList>& lines);

// A copied cell's display value as one field: nothing and images as empty text, booleans as
// "1" or "0", dates in ISO form, anything else as its text.
QString fieldText(const QVariant& value);

struct ReadLimits
{
    // The most lines and fields per line kept; the rest is not even split.
    qsizetype maximumLines = -1;
    qsizetype maximumFields = -1;
};

// Splits `text` into lines of fields: quoted fields unquoted (they may hold tabs and line
// breaks), white space around unquoted fields removed. Line breaks are LF, CR LF or CR. A quote
// that is never closed makes the text unreadable: none. Reading stops once the limits are
// reached, so a huge text costs only what is kept.
std::optional<QList<QStringList>> read(const QString& text, const ReadLimits& limits = {});

} // namespace FormEntryTabularText

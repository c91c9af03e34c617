/*
 * Joins rows of cell texts into tab-separated text and splits such text back into rows. fieldText
 * makes the text of a single value, and write quotes the fields that need it. In the other
 * direction, read walks the text once, building one field at a time and closing it at a tab, a
 * line break or the end of the text. No state is kept between calls.
 */
#include "recordlist/FormEntryTabularText.h"

#include <QtCore/QDateTime>

namespace FormEntryTabularText {

namespace {

bool needsQuotes(const QString& field)
{
    for (const QChar c : field)
        if (c == u'\t' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    return false;
}

// Tab, LF and CR don't count as blanks here: they end a field, so skipping them after a closing
// quote would run two fields or two lines together.
bool isBlankFormEntryTabularText(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == u'\f' || c == u'\v';
}

} // namespace

QString write(const QList<QStringList>& lines)
{
    QString out;
    for (const QStringList& line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (i > 0)
                out.append(u'\t');
            const QString& field = line[i];
            if (needsQuotes(field)) {
                out.append(u'"');
                out.append(QString(field).replace(QStringLiteral("\""), QStringLiteral("\"\"")));
                out.append(u'"');
            } else {
                out.append(field);
            }
        }
        out.append(u'\n');
    }
    return out;
}

QString fieldText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QImage:
    case QMetaType::QPixmap:
        return {};
    // Has its own case because QVariant would otherwise turn a boolean into "true" or "false".
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

std::optional<QList<QStringList>> read(const QString& text, const ReadLimits& limits)
{
    QList<QStringList> lines;
    QStringList line;
    QString field;
    bool fieldWasQuoted = false;
    const qsizetype n = text.size();
    qsizetype i = 0;

    const auto lineFull = [&] {
        return limits.maximumFields >= 0 && line.size() >= limits.maximumFields;
    };
    // Beyond the field limit a field is still scanned and then dropped, so a quoted line break in
    // it does not end the line.
    const auto endField = [&] {
        if (!lineFull())
            line.append(fieldWasQuoted ? field : field.trimmed());
        field.clear();
        fieldWasQuoted = false;
    };
    const auto endLine = [&] {
        endField();
        lines.append(line);
        line.clear();
        return limits.maximumLines >= 0 && lines.size() >= limits.maximumLines;
    };

    while (i < n) {
        const QChar c = text[i];
        // A quote opens a quoted field only when nothing but white space stands before it; in 5"
        // pipe it is an ordinary character.
        if (c == u'"' && field.trimmed().isEmpty() && !fieldWasQuoted) {
            // A quoted field: up to the closing quote, doubled quotes made single.
            field.clear();
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text[i];
                if (q == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field.append(q);
                ++i;
            }
            if (!closed)
                return std::nullopt;
            fieldWasQuoted = true;
            // Blanks after the closing quote belong to no field.
            while (i < n && isBlankFormEntryTabularText(text[i]))
                ++i;
            continue;
        }
        if (c == u'\t') {
            endField();
            ++i;
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            // CR LF is taken as one break; taken singly, the LF would add a line holding one empty
            // field.
            i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            if (endLine())
                return lines;
            continue;
        }
        // Text between a closing quote and the next tab or line break is dropped: "a"b gives a.
        if (!fieldWasQuoted)
            field.append(c);
        ++i;
    }
    // A last line without its line feed.
    if (!field.isEmpty() || fieldWasQuoted || !line.isEmpty())
        endLine();
    return lines;
}

} // namespace FormEntryTabularText

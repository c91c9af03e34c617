/*
 * Turns values into rows of delimited text, appended to a string the caller passes in, so one
 * string can gather many rows. Objects are first reduced to cell texts by key path, then go
 * through the same array and cell encoders as ready-made rows. Each cell becomes text before it is
 * quoted, so quoting also sees delimiters that the conversion brought in, such as the commas of a
 * joined list. Number recognition relies on the number writer: a text counts as plain only if
 * writing its parsed value gives it back.
 */
#include "utilities/Utilities+DelimitedText.h"

#include "foundation/ApplicationDefaults.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

QString UtilitiesDelimitedText::lineEndingFor(const QString& lineEnding)
{
    // The test is for null, not empty: a text that is set but empty falls through to U+2028.
    if (lineEnding.isNull() || lineEnding == QLatin1String("LF"))
        return QStringLiteral("\n");
    if (lineEnding == QLatin1String("CR"))
        return QStringLiteral("\r");
    if (lineEnding == QLatin1String("CRLF"))
        return QStringLiteral("\r\n");
    return QString(QChar(0x2028));
}

QString UtilitiesDelimitedText::cellText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return plainNumberText(value.toDouble());
    case QMetaType::QDateTime:
        // The Z is literal text in the pattern, so the time must be converted first: 14:00 at
        // +02:00 is written as 12:00:00.000Z.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        // Items go through cellText themselves, so nested lists flatten, [1, [2, 3]] giving "1, 2,
        // 3", and an absent item leaves an empty part.
        for (const QVariant& item : value.toList())
            parts.append(cellText(item));
        return parts.join(QStringLiteral(", "));
    }
    default:
        // Integers and anything else Qt can write as text; the C locale, never the user's.
        return value.toString();
    }
}

QString UtilitiesDelimitedText::plainNumberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Minus zero also equals 0 and ends here; the digit path below would write it as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // The shortest digits that read back to the same double ("1.7976931348623157e+308"), then
    // the exponent written out with zeros: the digits a reader needs, no more. (Fixed notation
    // straight from the library writes a large double's exact binary value, 309 digits.)
    std::array<char, 64> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    if (result.ec != std::errc())
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    const std::string_view text(buffer.data(), size_t(result.ptr - buffer.data()));
    const size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    // Gathers the mantissa's digits without sign or point: "-1.5e-07" gives "15".
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so only a plus is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // The point goes after digit number exponent + 1.
    const int point = exponent + 1;
    std::string out = negative ? "-" : "";
    // Three places for the point. 1.5e-07 has point -6, so six zeros go between "0." and "15";
    // 1e+05 has point 6, so five zeros follow the "1"; 1.2345e+03 has point 4 and splits into
    // "1234.5".
    if (point <= 0) {
        out += "0.";
        out.append(size_t(-point), '0');
        out += digits;
    } else if (size_t(point) >= digits.size()) {
        out += digits;
        out.append(size_t(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, size_t(point));
        out += '.';
        out += digits.substr(size_t(point));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

bool UtilitiesDelimitedText::isPlainNumberText(QStringView text)
{
    // The longest texts plainNumberText makes, for values near the smallest doubles, stay under
    // 330 characters, so this limit turns none of them away.
    if (text.isEmpty() || text.size() > 400)
        return false;
    QByteArray latin;
    latin.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Checked before narrowing to char, which would cut wider characters down to other ones.
        // It also keeps out "inf" and "nan", which from_chars would accept.
        if (!((u >= u'0' && u <= u'9') || u == u'-' || u == u'.'))
            return false;
        latin.append(char(u));
    }
    double parsed = 0;
    const auto result = std::from_chars(latin.constData(), latin.constData() + latin.size(), parsed,
                                        std::chars_format::fixed);
    // Parsing must reach the end: "1-2" stops after the 1 and is refused.
    if (result.ec != std::errc() || result.ptr != latin.constData() + latin.size())
        return false;
    // Writing the value back exposes every other spelling: "1.50" returns as "1.5", "007" as "7",
    // and "9007199254740993" as "9007199254740992", the nearest double.
    return plainNumberText(parsed) == text;
}

void UtilitiesDelimitedText::encodeExportString(const QVariant& value, const QString& delimiter,
                                                bool excelCompatible, QString& exportString)
{
    QString text = cellText(value);
    const bool hasQuote = text.contains(QLatin1Char('"'));
    // Inner quotes are escaped before the outer ones are added, so the enclosing pair stays
    // single.
    if (hasQuote)
        text.replace(QLatin1String("\""),
                     excelCompatible ? QLatin1String("\"\"") : QLatin1String("\\\""));
    // Line breaks stay as they are, inside quotes: turning a line feed into a carriage
    // return would read back as another text, and a CRLF as two breaks.
    const bool hasLineFeed = text.contains(QLatin1Char('\n'));
    const bool hasCarriageReturn = text.contains(QLatin1Char('\r'));
    const bool hasDelimiter = !delimiter.isEmpty() && text.contains(delimiter);
    // A quote alone forces quoting only in spreadsheet mode: a"b becomes "a""b" there, but a\"b
    // without enclosing quotes otherwise.
    if ((hasQuote && excelCompatible) || hasLineFeed || hasCarriageReturn || hasDelimiter) {
        exportString += QLatin1Char('"');
        exportString += text;
        exportString += QLatin1Char('"');
    } else {
        exportString += text;
    }
}

void UtilitiesDelimitedText::generateExportStringUsingArray(const QVariantList& cells,
                                                            const QString& delimiter,
                                                            const QString& lineEnding,
                                                            bool excelCompatible,
                                                            QString& exportString)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            exportString += delimiter;
        encodeExportString(cells.at(i), delimiter, excelCompatible, exportString);
    }
    // Added even when there are no cells, so an empty list still makes a line.
    exportString += lineEndingFor(lineEnding);
}

void UtilitiesDelimitedText::generateExportStringUsingObjects(const QVariantList& objects,
                                                              const QStringList& keyPaths,
                                                              const QString& delimiter,
                                                              bool excelCompatible,
                                                              QString& exportString)
{
    const QVariant setting = qv::ApplicationDefaults::standardUserDefaults().objectForKey(
        QStringLiteral("export_line_ending"));
    // Read once per call, so its rows all end alike; a setting that is not text becomes a null
    // name, which means a line feed.
    const QString lineEnding =
        setting.typeId() == QMetaType::QString ? setting.toString() : QString();
    for (const QVariant& object : objects) {
        QVariantList cells;
        cells.reserve(keyPaths.size());
        for (const QString& keyPath : keyPaths) {
            // Each key goes one map deeper: "address.city" takes the map under "address", then its
            // "city". A missing key, or a step into something that is not a map, leaves an invalid
            // value and so an empty cell.
            QVariant value = object;
            for (const QString& key : keyPath.split(QLatin1Char('.'))) {
                if (value.typeId() != QMetaType::QVariantMap) {
                    value = QVariant();
                    break;
                }
                value = value.toMap().value(key);
            }
            // Already text from here on; the encoder's own cellText call returns it unchanged.
            cells.append(cellText(value));
        }
        generateExportStringUsingArray(cells, delimiter, lineEnding, excelCompatible, exportString);
    }
}

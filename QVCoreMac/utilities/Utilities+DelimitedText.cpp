#include "utilities/Utilities+DelimitedText.h"

#include "foundation/ApplicationDefaults.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

QString UtilitiesDelimitedText::lineEndingFor(const QString& lineEnding)
{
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
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant& item : value.toList())
            parts.append(cellText(item));
        return parts.join(QStringLiteral(", "));
    }
    default:
        // Integers and anything else Qt can write as text; the C locale, never the user's.
        return value.toString();
    }
}

void UtilitiesDelimitedText::encodeExportString(const QVariant& value, const QString& delimiter,
                                                bool excelCompatible, QString& exportString)
{
    QString text = cellText(value);
    const bool hasQuote = text.contains(QLatin1Char('"'));
    if (hasQuote)
        text.replace(QLatin1String("\""),
                     excelCompatible ? QLatin1String("\"\"") : QLatin1String("\\\""));
    // Line breaks stay as they are, inside quotes: turning a line feed into a carriage
    // return would read back as another text, and a CRLF as two breaks.
    const bool hasLineFeed = text.contains(QLatin1Char('\n'));
    const bool hasCarriageReturn = text.contains(QLatin1Char('\r'));
    const bool hasDelimiter = !delimiter.isEmpty() && text.contains(delimiter);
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
    const QString lineEnding =
        setting.typeId() == QMetaType::QString ? setting.toString() : QString();
    for (const QVariant& object : objects) {
        QVariantList cells;
        cells.reserve(keyPaths.size());
        for (const QString& keyPath : keyPaths) {
            QVariant value = object;
            for (const QString& key : keyPath.split(QLatin1Char('.'))) {
                if (value.typeId() != QMetaType::QVariantMap) {
                    value = QVariant();
                    break;
                }
                value = value.toMap().value(key);
            }
            cells.append(cellText(value));
        }
        generateExportStringUsingArray(cells, delimiter, lineEnding, excelCompatible, exportString);
    }
}

/*
 * Looks up the upper-cased name in a table built on first use; a miss returns the name as it came,
 * in its own case.
 */
#include "utilities/IcuConverterNames.h"

#include <QtCore/QHash>

QString icuConverterName(const QString& iconvName)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("MACROMAN"), QStringLiteral("macintosh")},
        {QStringLiteral("MACINTOSH"), QStringLiteral("macintosh")},
        {QStringLiteral("MACCYRILLIC"), QStringLiteral("x-mac-cyrillic")},
        {QStringLiteral("CP949"), QStringLiteral("windows-949")},
        {QStringLiteral("ASCII"), QStringLiteral("US-ASCII")},
    };
    return names.value(iconvName.toUpper(), iconvName);
}

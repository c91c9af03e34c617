/*
 * Applies a named capitalisation to text through ICU. Both formatting directions end in convert,
 * so shown and entered text follow the same rule.
 */
#include "utilities/QVWordCapsFormatter.h"

#include "utilities/IcuSupport.h"

#include <unicode/unistr.h>

QString QVWordCapsFormatter::stringForObjectValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    return convert(value.toString(), m_capitalization);
}

QString QVWordCapsFormatter::objectValueForString(const QString& text) const
{
    return convert(text, m_capitalization);
}

QString QVWordCapsFormatter::convert(const QString& text, const QString& capitalization)
{
    const bool words = capitalization == QLatin1String("words");
    if (!words && capitalization != QLatin1String("all"))
        return text;
    // The whole text is converted at once because its length may change: "all" turns "straße" into
    // "STRASSE". "words" turns "mcDONALD" into "Mcdonald".
    icu::UnicodeString unicode = IcuSupport::toUnicode(text);
    // A null break iterator makes ICU use the locale's word boundaries.
    if (words)
        unicode.toTitle(nullptr, IcuSupport::currentLocale());
    else
        unicode.toUpper(IcuSupport::currentLocale());
    return IcuSupport::fromUnicode(unicode);
}

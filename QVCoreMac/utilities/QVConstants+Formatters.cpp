/*
 * Provides ICU date and time formatters for a fixed set of format keys. A key is either the name
 * of a locale style, such as "Short", or an ICU pattern, and a date-and-time key joins one of each
 * list with a space. A lookup first checks the key against its table and gives null for an unknown
 * one; a known key is turned into a recipe, from which the formatter is built with the current
 * locale and time zone and handed to the per-thread cache. Menus and lookups draw on the same two
 * lists, so a new format is added there.
 */
#include "utilities/QVConstants.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "utilities/IcuSupport.h"

#include <QtCore/QHash>

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

namespace {

// These date formats already contain a time, so no time key is joined to them. A new format of
// that kind has to be named here as well as in the date list, or it would be paired with every
// time format.
bool isCompletePattern(const QString& key)
{
    return key == QLatin1String("yyyy-MM-dd'T'HH:mm:ss") ||
           key == QLatin1String("yyyy-MM-dd'T'HH:mm:ssZ") ||
           key == QLatin1String("yyyy-MM-dd HH:mm:ss Z");
}

// One configuration of a formatter: a date style, a time style, or a pattern.
struct FormatterRecipe
{
    int dateStyle = 0;
    int timeStyle = 0;
    // When this is not empty it decides alone and both styles are ignored.
    QString pattern;
};

// The locale's own pattern for a date style or a time style.
QString stylePattern(int dateStyle, int timeStyle, const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        IcuSupport::dateFormatStyle(dateStyle), IcuSupport::dateFormatStyle(timeStyle), locale));
    // Only a SimpleDateFormat can give its pattern; the cast also yields null when ICU created no
    // formatter, and both cases end in an empty pattern.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple)
        return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return IcuSupport::fromUnicode(pattern);
}

std::unique_ptr<icu::DateFormat> makeFormatterFormatters(const FormatterRecipe& recipe)
{
    const icu::Locale locale = IcuSupport::currentLocale();
    std::unique_ptr<icu::DateFormat> format;
    if (recipe.pattern.isEmpty()) {
        format.reset(icu::DateFormat::createDateTimeInstance(
            IcuSupport::dateFormatStyle(recipe.dateStyle),
            IcuSupport::dateFormatStyle(recipe.timeStyle), locale));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(IcuSupport::toUnicode(recipe.pattern),
                                                         locale, status);
        // A pattern ICU rejects gives null here, before the half-built formatter can be used.
        if (U_FAILURE(status))
            return nullptr;
    }
    // ICU may return null for the style form, hence the test. The formatter takes ownership of the
    // time zone, which is why the pointer is released to it.
    if (format)
        format->adoptTimeZone(IcuSupport::currentTimeZone().release());
    return format;
}

// How a date-and-time key is made: which date key and which time key it joins.
struct JoinedKey
{
    QString dateKey;
    QString timeKey; // empty for a complete pattern
};

// Maps each joined key back to its two parts. Splitting the text at a space would not do, because
// parts contain spaces themselves, as in "EEE, MMM dd, yyyy h:mm a". The 26 date formats without a
// time pair with 15 time formats, which with the 3 complete patterns makes 393 keys.
const QHash<QString, JoinedKey>& dateTimeKeyTable()
{
    static const QHash<QString, JoinedKey> table = [] {
        QHash<QString, JoinedKey> keys;
        for (const QString& t : QVConstants::supportedTimeFormatStrings()) {
            for (const QString& d : QVConstants::supportedDateFormatStrings()) {
                if (isCompletePattern(d))
                    keys.insert(d, {d, {}});
                else
                    keys.insert(d + QLatin1Char(' ') + t, {d, t});
            }
        }
        return keys;
    }();
    return table;
}

// The recipe is passed as a function so that its work, which can include creating further ICU
// formatters, is left to the moment the cache asks for a new object. The lambdas capture by
// reference and so must run before this call returns.
const icu::DateFormat* cachedFormatter(const QString& table, const QString& key,
                                       const std::function<FormatterRecipe()>& recipe)
{
    return IcuSupport::threadCached<icu::DateFormat>(
        IcuSupport::cacheKey(table, key),
        [&]() -> std::unique_ptr<icu::DateFormat> { return makeFormatterFormatters(recipe()); });
}

const icu::DateFormat* singleKeyFormatter(const QString& table, const QStringList& keys,
                                          const QString& key, bool isTime)
{
    // Keeps text outside the list from being taken as a pattern and from filling the cache.
    if (!keys.contains(key))
        return nullptr;
    return cachedFormatter(table, key, [&] {
        FormatterRecipe recipe;
        const int style = UtilitiesValueFormatting::styleNamed(key);
        // A key that is no style name is itself the pattern, so "HH:mm" is used as written; a
        // named style fills only the date or the time half and leaves the other at 0.
        if (style == 0)
            recipe.pattern = key;
        else if (isTime)
            recipe.timeStyle = style;
        else
            recipe.dateStyle = style;
        return recipe;
    });
}

} // namespace

const QStringList& QVConstants::supportedTimeFormatStrings()
{
    static const QStringList keys = {
        QStringLiteral("HH:mm"),          QStringLiteral("HH:mm zzz"),
        QStringLiteral("HH:mm:ss"),       QStringLiteral("HH:mm:ss zzz"),
        QStringLiteral("h:mm a"),         QStringLiteral("h:mm:ss a"),
        QStringLiteral("h:mm a zzz"),     QStringLiteral("hh:mm a"),
        QStringLiteral("hh:mm:ss a"),     QStringLiteral("hh:mm a zzz"),
        QStringLiteral("hh:mm:ss a zzz"), QStringLiteral("Short"),
        QStringLiteral("Medium"),         QStringLiteral("Long"),
        QStringLiteral("Full"),
    };
    return keys;
}

const QStringList& QVConstants::supportedDateFormatStrings()
{
    static const QStringList keys = {
        QStringLiteral("MM/dd/yyyy"),
        QStringLiteral("dd/MM/yyyy"),
        QStringLiteral("yyyy/MM/dd"),
        QStringLiteral("dd/MM/yy"),
        QStringLiteral("MM/dd/yy"),
        QStringLiteral("MM-dd-yyyy"),
        QStringLiteral("dd-MM-yyyy"),
        QStringLiteral("yyyy-MM-dd"),
        QStringLiteral("dd-MM-yy"),
        QStringLiteral("MM-dd-yy"),
        QStringLiteral("MM.dd.yyyy"),
        QStringLiteral("dd.MM.yyyy"),
        QStringLiteral("yyyy.MM.dd"),
        QStringLiteral("yyyyMMdd"),
        QStringLiteral("dd.MM.yy"),
        QStringLiteral("MM.dd.yy"),
        QStringLiteral("MM/yy"),
        QStringLiteral("MM/yyyy"),
        QStringLiteral("MM.yy"),
        QStringLiteral("MM.yyyy"),
        QStringLiteral("Short"),
        QStringLiteral("Medium"),
        QStringLiteral("Long"),
        QStringLiteral("Full"),
        QStringLiteral("Excel"),
        QStringLiteral("EEE, MMM dd, yyyy"),
        QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss Z"),
    };
    return keys;
}

const QStringList& QVConstants::supportedDateTimeFormatKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        // Time formats form the outer loop, so the list starts with all dates joined to "HH:mm"
        // and goes on to "HH:mm zzz". The complete patterns come up in every round and are kept
        // from the first only.
        for (const QString& t : supportedTimeFormatStrings()) {
            for (const QString& d : supportedDateFormatStrings()) {
                const QString key = isCompletePattern(d) ? d : d + QLatin1Char(' ') + t;
                if (!list.contains(key))
                    list << key;
            }
        }
        return list;
    }();
    return keys;
}

const icu::DateFormat* QVConstants::supportedTimeFormatter(const QString& key)
{
    // The table name is part of the cache key: "Short" is both a time and a date key, and without
    // it one could be served the other's formatter.
    return singleKeyFormatter(QStringLiteral("QVTimeTable"), supportedTimeFormatStrings(), key,
                              true);
}

const icu::DateFormat* QVConstants::supportedDateFormatter(const QString& key)
{
    return singleKeyFormatter(QStringLiteral("QVDateTable"), supportedDateFormatStrings(), key,
                              false);
}

const icu::DateFormat* QVConstants::supportedDateTimeFormatter(const QString& key)
{
    // The key must match exactly, including the single space between the parts.
    const auto& table = dateTimeKeyTable();
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return nullptr;
    const JoinedKey joined = it.value();
    return cachedFormatter(QStringLiteral("QVDateTimeTable"), key, [&] {
        FormatterRecipe recipe;
        if (joined.timeKey.isEmpty()) {
            recipe.pattern = joined.dateKey;
            return recipe;
        }
        const int dateStyle = UtilitiesValueFormatting::styleNamed(joined.dateKey);
        const int timeStyle = UtilitiesValueFormatting::styleNamed(joined.timeKey);
        // With two styles ICU joins the parts in the locale's own way, which a pattern glued with
        // a space would lose.
        if (dateStyle && timeStyle) {
            recipe.dateStyle = dateStyle;
            recipe.timeStyle = timeStyle;
            return recipe;
        }
        // A style joined with a pattern writes both parts: the style's own pattern in the
        // current locale stands in for the style name.
        const icu::Locale locale = IcuSupport::currentLocale();
        // For "Short HH:mm" the date half becomes the locale's short date pattern and the time
        // half stays "HH:mm"; for "MM/dd/yyyy HH:mm" both halves are used as they are, giving the
        // key back as the pattern.
        const QString datePart = dateStyle ? stylePattern(dateStyle, 0, locale) : joined.dateKey;
        const QString timePart = timeStyle ? stylePattern(0, timeStyle, locale) : joined.timeKey;
        recipe.pattern = datePart + QLatin1Char(' ') + timePart;
        return recipe;
    });
}

const icu::NumberFormat* QVConstants::decimalNumberFormatter()
{
    // One per-thread decimal formatter serves both names; it reads leniently, which changes
    // nothing for formatting.
    return UtilitiesValueFormatting::numberFormatter();
}

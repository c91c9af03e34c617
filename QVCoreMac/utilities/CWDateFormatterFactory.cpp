/*
 * Hands out shared ICU date formatters, made on their first request and kept in a list that each
 * thread has for itself. The public methods end in one of two, by pattern or by date and time
 * style; each builds a text key and gives `cached` a function that makes the formatter when the
 * key is not found. The factory object holds no state of its own, so one instance serves every
 * thread. The overloads without a locale look up the current one at each call, so their key
 * follows it.
 */
#include "utilities/CWDateFormatterFactory.h"

#include "utilities/IcuSupport.h"

#include <unicode/smpdtfmt.h>

#include <functional>
#include <list>
#include <utility>

namespace {

struct Entry
{
    QString key;
    std::shared_ptr<const icu::DateFormat> formatter;
};

// Most recently used first.
thread_local std::list<Entry> t_cache;

// Finds the formatter under `key`, or makes, stores and returns it. A failed `make` gives null and
// stores nothing, so the next request tries again.
std::shared_ptr<const icu::DateFormat>
cached(const QString& key, const std::function<std::unique_ptr<icu::DateFormat>()>& make)
{
    for (auto it = t_cache.begin(); it != t_cache.end(); ++it) {
        if (it->key == key) {
            // Moves the entry to the front without copying it; the list's order is the record of
            // use that decides what is dropped.
            t_cache.splice(t_cache.begin(), t_cache, it);
            return t_cache.front().formatter;
        }
    }
    std::unique_ptr<icu::DateFormat> made = make();
    if (!made)
        return nullptr;
    // ICU takes ownership of the zone, hence the release. It has to be set here, while the
    // formatter is still unshared and not yet const.
    made->adoptTimeZone(IcuSupport::currentTimeZone().release());
    std::shared_ptr<const icu::DateFormat> formatter(std::move(made));
    t_cache.push_front({key, formatter});
    while (int(t_cache.size()) > CWDateFormatterFactory::kCountLimit)
        t_cache.pop_back();
    return formatter;
}

QString localeName(const icu::Locale& locale)
{
    return QString::fromLatin1(locale.getName());
}

icu::Locale localeFromIdentifier(const QString& identifier)
{
    // The canonical form makes spellings such as "en-US" and "en_US" the same locale, and so the
    // same key.
    return icu::Locale::createCanonical(identifier.toLatin1().constData());
}

} // namespace

CWDateFormatterFactory& CWDateFormatterFactory::sharedFactory()
{
    static CWDateFormatterFactory factory;
    return factory;
}

std::shared_ptr<const icu::DateFormat>
CWDateFormatterFactory::dateFormatterWithFormat(const QString& format, const icu::Locale& locale)
{
    // Both texts go in with one `arg` call, so a "%2" inside the pattern stays as it is and is not
    // replaced by the locale.
    const QString key = QStringLiteral("%1|%2").arg(format, localeName(locale));
    return cached(key, [&]() -> std::unique_ptr<icu::DateFormat> {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter =
            std::make_unique<icu::SimpleDateFormat>(IcuSupport::toUnicode(format), locale, status);
        // ICU warnings, such as falling back to another locale's data, count as success here; only
        // errors give null.
        return U_SUCCESS(status) ? std::move(formatter) : nullptr;
    });
}

std::shared_ptr<const icu::DateFormat>
CWDateFormatterFactory::dateFormatterWithDateStyle(int dateStyle, int timeStyle,
                                                   const icu::Locale& locale)
{
    // Short date, no time and en_US give "d1|t0en_US".
    const QString key =
        QStringLiteral("d%1|t%2%3").arg(dateStyle).arg(timeStyle).arg(localeName(locale));
    return cached(key, [&]() -> std::unique_ptr<icu::DateFormat> {
        const auto date = IcuSupport::dateFormatStyle(dateStyle);
        const auto time = IcuSupport::dateFormatStyle(timeStyle);
        if (date == icu::DateFormat::kNone && time == icu::DateFormat::kNone) {
            // Neither part: the empty text, as the platform's formatter writes it.
            UErrorCode status = U_ZERO_ERROR;
            auto formatter =
                std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), locale, status);
            return U_SUCCESS(status) ? std::move(formatter) : nullptr;
        }
        return std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createDateTimeInstance(date, time, locale));
    });
}

std::shared_ptr<const icu::DateFormat>
CWDateFormatterFactory::dateFormatterWithFormatAndLocaleIdentifier(const QString& format,
                                                                   const QString& identifier)
{
    return dateFormatterWithFormat(format, localeFromIdentifier(identifier));
}

std::shared_ptr<const icu::DateFormat>
CWDateFormatterFactory::dateFormatterWithDateStyleAndLocaleIdentifier(int dateStyle, int timeStyle,
                                                                      const QString& identifier)
{
    return dateFormatterWithDateStyle(dateStyle, timeStyle, localeFromIdentifier(identifier));
}

std::shared_ptr<const icu::DateFormat>
CWDateFormatterFactory::dateFormatterWithFormat(const QString& format)
{
    return dateFormatterWithFormat(format, IcuSupport::currentLocale());
}

std::shared_ptr<const icu::DateFormat>
CWDateFormatterFactory::dateFormatterWithDateStyle(int dateStyle, int timeStyle)
{
    return dateFormatterWithDateStyle(dateStyle, timeStyle, IcuSupport::currentLocale());
}

int CWDateFormatterFactory::cachedCount() const
{
    return int(t_cache.size());
}

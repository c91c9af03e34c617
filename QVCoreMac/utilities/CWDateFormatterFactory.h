#pragma once

#include <QtCore/QString>

#include <unicode/datefmt.h>

#include <memory>

// A cache of ICU date formatters by format or style and locale.
//
// ICU formatters must not be used by two threads at once, so each thread has its own cache:
// on one thread a key always gives the same formatter while it stays cached, on another
// thread a formatter of its own. A cache holds at most 15 formatters and drops the least
// recently used; a dropped formatter stays alive while a caller holds it and is simply made
// again on its next request. The formatters are shared and must not be changed; their time
// zone is the current one (IcuSupport) when they are made.
class CWDateFormatterFactory
{
public:
    static constexpr int kCountLimit = 15;

    static CWDateFormatterFactory& sharedFactory();

    // Null when ICU cannot make the formatter (a malformed pattern or locale).
    std::shared_ptr<const icu::DateFormat> dateFormatterWithFormat(const QString& format,
                                                                   const icu::Locale& locale);
    // Styles as stored numbers: 0 none, 1 short, 2 medium, 3 long, 4 full.
    std::shared_ptr<const icu::DateFormat> dateFormatterWithDateStyle(int dateStyle, int timeStyle,
                                                                      const icu::Locale& locale);

    std::shared_ptr<const icu::DateFormat>
    dateFormatterWithFormatAndLocaleIdentifier(const QString& format, const QString& identifier);
    std::shared_ptr<const icu::DateFormat>
    dateFormatterWithDateStyleAndLocaleIdentifier(int dateStyle, int timeStyle,
                                                  const QString& identifier);
    // The current locale (IcuSupport).
    std::shared_ptr<const icu::DateFormat> dateFormatterWithFormat(const QString& format);
    std::shared_ptr<const icu::DateFormat> dateFormatterWithDateStyle(int dateStyle, int timeStyle);

    // How many formatters the calling thread's cache holds.
    int cachedCount() const;

private:
    CWDateFormatterFactory() = default;
};

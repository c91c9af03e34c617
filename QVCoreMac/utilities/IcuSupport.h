#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include <unicode/datefmt.h>

// The bridge between Qt and ICU used by every formatting operation of the program:
// text conversion, the "current" locale, time zone and clock (all injectable so tests pin
// them), per-thread caches of formatters, and text-encoding converters.
//
// ICU formatters are never shared between threads here: a formatter is built once per
// thread for one configuration (kind, locale, time zone, options) and never reconfigured
// afterwards. Callers look one up with `threadCached` under a key made by `cacheKey`, which
// folds in the current locale and time zone, so a changed locale simply selects another
// cached formatter.
class IcuSupport
{
public:
    IcuSupport() = delete;

    // --- Text ---------------------------------------------------------------------------
    static icu::UnicodeString toUnicode(const QString& text);
    static QString fromUnicode(const icu::UnicodeString& text);
    // The ICU style of a date or time style number: 1 short, 2 medium, 3 long, 4 full, any
    // other none.
    static icu::DateFormat::EStyle dateFormatStyle(int style);

    // --- Current locale and time zone ------------------------------------------------------
    // The user's locale: the override when one is set, otherwise ICU's default locale (which
    // follows the process locale, and which tests pin with PinnedLocale).
    static icu::Locale currentLocale();
    static QString currentLocaleName();
    // The current locale's ICU name without copying the locale: what per-thread shortcuts in
    // front of `threadCached` compare to tell that the locale changed.
    static std::string currentLocaleID();
    // Empty name removes the override.
    static void setLocaleOverride(const QString& localeName);

    // The local time zone: the override when set, otherwise ICU's default zone.
    static std::unique_ptr<icu::TimeZone> currentTimeZone();
    static QString currentTimeZoneID();
    static void setTimeZoneOverride(const QString& zoneID);

    // --- Clock ------------------------------------------------------------------------------
    // "Now" for every operation that depends on the current date: the installed clock, else
    // the process scheduler's (qv::Scheduler::current()). Tests install a manual one.
    using Clock = std::function<QDateTime()>;
    static QDateTime now();
    // An empty function restores the system clock.
    static void setClock(Clock clock);

    // A manual clock for the life of the object; `advance` moves it forward.
    class ManualClock
    {
    public:
        explicit ManualClock(QDateTime start);
        ~ManualClock();
        ManualClock(const ManualClock&) = delete;
        ManualClock& operator=(const ManualClock&) = delete;
        void set(QDateTime time);
        void advance(qint64 milliseconds);
        QDateTime time() const;

    private:
        struct State;
        std::shared_ptr<State> m_state;
    };

    static UDate toUDate(const QDateTime& dateTime);
    static QDateTime fromUDate(UDate date);

    // A date written by an ICU date formatter; the empty text for an invalid date.
    static QString formatDate(const icu::DateFormat& format, const QDateTime& dateTime);
    // The date read from the whole text; none when the formatter does not read all of it.
    static std::optional<QDateTime> parseDate(const icu::DateFormat& format, const QString& text);

    // --- Per-thread formatter caches --------------------------------------------------------
    // A key naming one formatter configuration in the current locale and time zone:
    // "<kind>|<detail>|<locale>|<zone>".
    static std::string cacheKey(const QString& kind, const QString& detail = {});

    // The calling thread's object for `key`, made with `make` on first use. A failed make
    // (null) is not cached, so the next call tries again. The object lives until the thread
    // ends; the pointer must not be handed to another thread.
    template <class T>
    static T* threadCached(const std::string& key, const std::function<std::unique_ptr<T>()>& make)
    {
        std::shared_ptr<void>& slot = threadSlot(std::string(typeid(T).name()) + '#' + key);
        if (!slot) {
            std::unique_ptr<T> made = make();
            if (!made)
                return nullptr;
            slot = std::shared_ptr<T>(std::move(made));
        }
        return static_cast<T*>(slot.get());
    }

    // --- Text encodings ----------------------------------------------------------------------
    // Converters by the iconv names of the encoding table ("UTF-8", "MACROMAN", "MACARABIC",
    // "CP949", ...). Names the C library lacks or spells differently are served by ICU or by
    // tables of our own; "AUTO-DETECT" detects the encoding when decoding and writes UTF-8.
    // Conversion is strict: bytes or characters the encoding cannot represent fail with an
    // error instead of being replaced silently.
    static bool canConvert(const QString& iconvName);
    static std::optional<QString> decode(const QByteArray& bytes, const QString& iconvName,
                                         QVError* error = nullptr);
    static std::optional<QByteArray> encode(const QString& text, const QString& iconvName,
                                            QVError* error = nullptr);
    // The detected iconv-style name of some bytes; "UTF-8" when nothing better is found.
    static QString detectEncoding(const QByteArray& bytes);

private:
    static std::shared_ptr<void>& threadSlot(const std::string& key);
};

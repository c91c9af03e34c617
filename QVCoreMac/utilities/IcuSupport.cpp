/*
 * Converts text and dates between Qt and ICU, and tells which locale, time zone and time apply
 * now. The overrides for these sit behind one mutex; getters copy an override out under the lock
 * and turn to ICU's defaults or the scheduler only after releasing it. Locale and zone also go
 * into the cache keys, so changing either leads a thread to another slot of its own cache, while
 * older entries stay until the thread ends.
 */
#include "utilities/IcuSupport.h"
#include "utilities/IcuCollation.h"

#include "foundation/Scheduler.h"

#include <QtCore/QTimeZone>

#include <unicode/datefmt.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Overrides are rare (tests, a locale picked in the program) and read on every formatting
// call, so one small mutex is enough; nothing slow happens while it is held.
std::mutex g_overrideMutex;
std::optional<icu::Locale> g_localeOverride;
QString g_zoneOverride;
IcuSupport::Clock g_clock;

} // namespace

icu::UnicodeString IcuSupport::toUnicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

icu::DateFormat::EStyle IcuSupport::dateFormatStyle(int style)
{
    switch (style) {
    case 1:
        return icu::DateFormat::kShort;
    case 2:
        return icu::DateFormat::kMedium;
    case 3:
        return icu::DateFormat::kLong;
    case 4:
        return icu::DateFormat::kFull;
    default:
        return icu::DateFormat::kNone;
    }
}

QString IcuSupport::fromUnicode(const icu::UnicodeString& text)
{
    if (text.isBogus())
        return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale IcuSupport::currentLocale()
{
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_localeOverride)
            return *g_localeOverride;
    }
    return icu::Locale::getDefault();
}

std::string IcuSupport::currentLocaleID()
{
    {
        std::lock_guard lock(g_overrideMutex);
        // The name points into the locale object, which another thread may replace once the lock
        // is gone, so it is copied into a std::string while the lock is held.
        if (g_localeOverride)
            return g_localeOverride->getName();
    }
    return icu::Locale::getDefault().getName();
}

icu::Locale IcuCollation::locale()
{
    icu::Locale locale = IcuSupport::currentLocale();
    const char* language = locale.getLanguage();
    // The variant test catches names such as en_US_POSIX, whose language is an ordinary "en".
    if (std::strcmp(locale.getVariant(), "POSIX") == 0 || std::strcmp(language, "c") == 0 ||
        std::strcmp(language, "posix") == 0)
        return icu::Locale::getRoot();
    return locale;
}

QString IcuSupport::currentLocaleName()
{
    return QString::fromLatin1(currentLocale().getName());
}

void IcuSupport::setLocaleOverride(const QString& localeName)
{
    std::lock_guard lock(g_overrideMutex);
    if (localeName.isEmpty())
        g_localeOverride.reset();
    else
        g_localeOverride = icu::Locale::createCanonical(localeName.toUtf8().constData());
}

std::unique_ptr<icu::TimeZone> IcuSupport::currentTimeZone()
{
    QString zone;
    {
        std::lock_guard lock(g_overrideMutex);
        zone = g_zoneOverride;
    }
    if (zone.isEmpty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    // ICU answers an ID it does not know with its unknown zone, which behaves like GMT, so a
    // misspelt override does not give null.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toUnicode(zone)));
}

QString IcuSupport::currentTimeZoneID()
{
    icu::UnicodeString id;
    currentTimeZone()->getID(id);
    return fromUnicode(id);
}

void IcuSupport::setTimeZoneOverride(const QString& zoneID)
{
    std::lock_guard lock(g_overrideMutex);
    g_zoneOverride = zoneID;
}

QDateTime IcuSupport::now()
{
    Clock clock;
    {
        std::lock_guard lock(g_overrideMutex);
        // Copied out and called after the lock is released: a clock that itself asks for the
        // locale or zone would otherwise deadlock on this non-recursive mutex.
        clock = g_clock;
    }
    // Without an override the process scheduler tells the time, so a test that installs a
    // manual scheduler moves dates and delays together.
    return clock ? clock() : qv::Scheduler::current().now();
}

void IcuSupport::setClock(Clock clock)
{
    std::lock_guard lock(g_overrideMutex);
    g_clock = std::move(clock);
}

struct IcuSupport::ManualClock::State
{
    mutable std::mutex mutex;
    QDateTime time;
};

IcuSupport::ManualClock::ManualClock(QDateTime start) : m_state(std::make_shared<State>())
{
    m_state->time = std::move(start);
    // The installed function holds only a weak reference. A thread that copied it in now() just
    // before this object was destroyed gets the system time instead of touching freed state.
    std::weak_ptr<State> weak = m_state;
    setClock([weak] {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            return state->time;
        }
        return QDateTime::currentDateTimeUtc();
    });
}

IcuSupport::ManualClock::~ManualClock()
{
    setClock({});
}

void IcuSupport::ManualClock::set(QDateTime time)
{
    std::lock_guard lock(m_state->mutex);
    m_state->time = std::move(time);
}

void IcuSupport::ManualClock::advance(qint64 milliseconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->time = m_state->time.addMSecs(milliseconds);
}

QDateTime IcuSupport::ManualClock::time() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->time;
}

UDate IcuSupport::toUDate(const QDateTime& dateTime)
{
    return static_cast<UDate>(dateTime.toMSecsSinceEpoch());
}

QDateTime IcuSupport::fromUDate(UDate date)
{
    // UDate is a double counting milliseconds; the cast drops a fraction, so 1500.7 becomes 1500.
    // The result is in UTC whatever zone the original date had.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date), QTimeZone::utc());
}

QString IcuSupport::formatDate(const icu::DateFormat& format, const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    icu::UnicodeString out;
    format.format(toUDate(dateTime), out);
    return fromUnicode(out);
}

std::optional<QDateTime> IcuSupport::parseDate(const icu::DateFormat& format, const QString& text)
{
    const icu::UnicodeString source = toUnicode(text);
    icu::ParsePosition position(0);
    const UDate date = format.parse(source, position);
    // Reading a prefix is not enough: if the format reads "2024-05-12", the text "2024-05-12x"
    // stops at index 10 of 11 and gives no date.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    return fromUDate(date);
}

std::string IcuSupport::cacheKey(const QString& kind, const QString& detail)
{
    std::string key = kind.toStdString();
    key += '|';
    key += detail.toStdString();
    key += '|';
    key += currentLocale().getName();
    key += '|';
    key += currentTimeZoneID().toStdString();
    return key;
}

std::shared_ptr<void>& IcuSupport::threadSlot(const std::string& key)
{
    thread_local std::unordered_map<std::string, std::shared_ptr<void>> cache;
    // An unknown key gets an empty slot, which threadCached takes as not yet made. The reference
    // survives later insertions, because unordered_map does not move its elements, so a make
    // function may itself look up another formatter.
    return cache[key];
}

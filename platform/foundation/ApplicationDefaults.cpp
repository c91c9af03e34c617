/*
 * Keeps typed application settings in an XML property list file, backed by registered defaults
 * that live in memory only. Getters go through Impl::value, which prefers the file's value to the
 * registered one, and then convert it to the type asked for. Setters and removal all end in
 * setObject, which normalises the value, writes it through QSettings and checks the result. One
 * mutex covers the registered map and each short-lived QSettings, and changed is emitted after it
 * is released, on the thread that made the call.
 */
#include "foundation/ApplicationDefaults.h"

#include "foundation/PropertyList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QIODevice>
#include <QtCore/QLocale>
#include <QtCore/QSettings>

#include <cmath>
#include <limits>
#include <mutex>

namespace qv {

namespace {

// QSettings in a format of our own: the whole settings map as one XML property list, so
// values keep their types (QSettings' INI files would hand back every number as text).
QSettings::Format plistFormat()
{
    // Registered once, on the first call, because each registerFormat call takes another of the
    // few custom format slots QSettings has.
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("plist"),
        [](QIODevice& device, QSettings::SettingsMap& map) {
            const QByteArray data = device.readAll();
            // An empty or blank file counts as having no settings, not as a damaged one.
            if (data.trimmed().isEmpty()) {
                map.clear();
                return true;
            }
            const QVariant root = PropertyList::fromData(data);
            // The settings map needs a dictionary at the root; for anything else QSettings is told
            // that the read failed.
            if (root.typeId() != QMetaType::QVariantMap)
                return false;
            map = root.toMap();
            return true;
        },
        [](QIODevice& device, const QSettings::SettingsMap& map) {
            const QByteArray data = PropertyList::toData(map, PropertyList::Format::Xml);
            // A short write counts as a failure too, so that a truncated file is not reported as
            // saved.
            return !data.isEmpty() && device.write(data) == data.size();
        });
    return format;
}

// The value as it reads back from the file: int becomes qlonglong, QStringList a list, and
// so on. Storing this form keeps reads consistent before and after QSettings reloads.
QVariant normalised(const QVariant& value, QVError* error)
{
    // The value travels as the only element of a list and is taken out again at index 0. If either
    // conversion fails, the result is an invalid QVariant, which callers treat as "cannot be
    // stored".
    const QByteArray data =
        PropertyList::toData(QVariantList{value}, PropertyList::Format::Binary, error);
    if (data.isEmpty())
        return {};
    return PropertyList::fromData(data, error).toList().value(0);
}

// Type-exact equality: QVariant's own operator== finds true equal to 1.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Two invalid values count as equal, so removing a key that is not stored is seen as no
    // change.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // The type check separates true from 1 at the top level; comparing the serialised bytes then
    // covers the contents of lists and dictionaries.
    return a.typeId() == b.typeId() && PropertyList::toData(a, PropertyList::Format::Binary) ==
                                           PropertyList::toData(b, PropertyList::Format::Binary);
}

// Narrower integer types need no case here, because values reach this check after a trip through a
// property list.
bool isInteger(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong;
}

} // namespace

struct ApplicationDefaults::Impl
{
    // Set by the constructor and not changed afterwards, which is why filePath reads it without
    // the lock.
    QString path;
    // Guards the registered values and every use of QSettings, which is not thread-safe.
    mutable std::mutex mutex;
    QVariantMap registered;

    // A QSettings per operation, made and dropped on the calling thread: a long-lived one
    // would be a QObject of one thread that syncs itself from its event loop while other
    // threads use it.
    std::unique_ptr<QSettings> settings() const
    {
        auto s = std::make_unique<QSettings>(path, plistFormat());
        s->setFallbacksEnabled(false);
        return s;
    }

    QVariant value(const QString& key) const
    {
        if (key.isEmpty())
            return {};
        std::lock_guard lock(mutex);
        // The temporary QSettings is destroyed at the end of this statement, while the lock is
        // still held.
        const QVariant stored = settings()->value(key);
        return stored.isValid() ? stored : registered.value(key);
    }
};

ApplicationDefaults& ApplicationDefaults::standardUserDefaults()
{
    // Held by a pointer and never deleted, so it stays usable while other static objects are
    // destroyed at exit. The organisation and application names are read on the first call only
    // and must be set before it.
    static ApplicationDefaults* const instance = [] {
        const QSettings locator(plistFormat(), QSettings::UserScope,
                                QCoreApplication::organizationName(),
                                QCoreApplication::applicationName());
        auto* defaults = new ApplicationDefaults(locator.fileName());
        // The first caller may be a worker thread; the move ties the object to the application's
        // thread instead.
        if (QCoreApplication::instance())
            defaults->moveToThread(QCoreApplication::instance()->thread());
        return defaults;
    }();
    return *instance;
}

ApplicationDefaults::ApplicationDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->path = filePath;
}

ApplicationDefaults::~ApplicationDefaults() = default;

QString ApplicationDefaults::filePath() const
{
    return d->path;
}

void ApplicationDefaults::registerDefaults(const QVariantMap& defaults)
{
    // Collected under the lock and announced after it: a slot that reads the setting back would
    // otherwise block on the same non-recursive mutex.
    QStringList changedKeys;
    {
        std::lock_guard lock(d->mutex);
        const auto s = d->settings();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            // A value that a property list cannot hold is skipped, leaving any earlier default for
            // that key in place.
            const QVariant value = normalised(it.value(), nullptr);
            if (!value.isValid())
                continue;
            const QVariant before = d->registered.value(it.key());
            d->registered.insert(it.key(), value);
            // A default is visible only while the file has no value for the key. With 3 stored,
            // registering 5 changes nothing for readers and is not announced.
            if (!s->contains(it.key()) && !sameValue(before, value))
                changedKeys << it.key();
        }
    }
    for (const QString& key : changedKeys)
        emit changed(key);
}

QVariant ApplicationDefaults::objectForKey(const QString& key) const
{
    return d->value(key);
}

bool ApplicationDefaults::boolForKey(const QString& key) const
{
    const QVariant v = d->value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Only zero or not zero matters here, so a negative number turned unsigned still gives
        // true.
        return v.toULongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return text.toLongLong() != 0;
    }
    default:
        return false;
    }
}

qlonglong ApplicationDefaults::integerForKey(const QString& key) const
{
    const QVariant v = d->value(key);
    auto fromDouble = [](double x) -> qlonglong {
        // NaN and out-of-range values must be handled before the cast, which is undefined for
        // them. The upper bound is 2^63, one more than the largest qlonglong, so it has to
        // saturate as well.
        if (std::isnan(x))
            return 0;
        // Cut towards zero, saturating instead of overflowing.
        if (x >= 9.2233720368547758e18)
            return std::numeric_limits<qlonglong>::max();
        if (x <= -9.2233720368547758e18)
            return std::numeric_limits<qlonglong>::min();
        return qlonglong(x);
    };
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        return qlonglong(
            std::min(v.toULongLong(), qulonglong(std::numeric_limits<qlonglong>::max())));
    case QMetaType::Double:
        return fromDouble(v.toDouble());
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        bool ok = false;
        // Whole numbers are parsed as integers first to stay exact: "9007199254740993" would lose
        // its last digit as a double. Text such as "3.7" falls through to the double and gives 3.
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double x = text.toDouble(&ok);
        return ok ? fromDouble(x) : 0;
    }
    default:
        return 0;
    }
}

double ApplicationDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = d->value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().trimmed().toDouble();
    default:
        return 0.0;
    }
}

QString ApplicationDefaults::stringForKey(const QString& key) const
{
    const QVariant v = d->value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isInteger(v))
        return v.toString();
    // The shortest text that reads back as the same double, so 0.1 gives "0.1". Booleans, lists
    // and dictionaries give an empty string.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return {};
}

QVariantList ApplicationDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = d->value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap ApplicationDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = d->value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool ApplicationDefaults::setObject(const QVariant& value, const QString& key, QVError* error)
{
    if (key.isEmpty())
        return QVError::set(error, errorDomain, InvalidKey,
                            QStringLiteral("A setting needs a name."));
    QVariant stored;
    // An invalid value skips normalisation and means "remove the key", which is how
    // removeObjectForKey works.
    if (value.isValid()) {
        QVError why;
        stored = normalised(value, &why);
        if (!stored.isValid())
            return QVError::set(error, errorDomain, UnsupportedValue,
                                QStringLiteral("The setting “%1” cannot hold this value: %2")
                                    .arg(key, why.message()));
    }
    bool effectiveChange = false;
    {
        std::lock_guard lock(d->mutex);
        const auto s = d->settings();
        const QVariant before = s->value(key);
        // Compared with the file's own value, not the default: with a default of 5 and nothing
        // stored, setting 5 is still written and outlasts a later change of the default.
        if (sameValue(before, stored))
            return true;
        const QVariant effectiveBefore = before.isValid() ? before : d->registered.value(key);
        if (stored.isValid())
            s->setValue(key, stored);
        else
            s->remove(key);
        // Writes at once, so that the status below tells whether this change reached the file.
        s->sync();
        if (s->status() != QSettings::NoError) {
            // Put the cached value back so reads do not show what the file does not hold.
            if (before.isValid())
                s->setValue(key, before);
            else
                s->remove(key);
            return QVError::set(
                error, errorDomain, FileError,
                QStringLiteral("The settings file “%1” could not be written.").arg(d->path));
        }
        const QVariant effectiveAfter = stored.isValid() ? stored : d->registered.value(key);
        // Listeners hear only of changes a reader could notice. Storing 5 over a default of 5, or
        // removing a stored 5 that uncovers it, emits nothing.
        effectiveChange = !sameValue(effectiveBefore, effectiveAfter);
    }
    if (effectiveChange)
        emit changed(key);
    return true;
}

bool ApplicationDefaults::setBool(bool value, const QString& key, QVError* error)
{
    return setObject(value, key, error);
}

bool ApplicationDefaults::setInteger(qlonglong value, const QString& key, QVError* error)
{
    return setObject(value, key, error);
}

bool ApplicationDefaults::setDouble(double value, const QString& key, QVError* error)
{
    return setObject(value, key, error);
}

bool ApplicationDefaults::removeObjectForKey(const QString& key, QVError* error)
{
    return setObject(QVariant(), key, error);
}

} // namespace qv

/*
 * Loads the property list of one document into an in-memory dictionary and rewrites the whole file
 * after changes. Construction loads the dictionary, or starts an empty one, and then fills in
 * missing identifiers through the normal write path. Writers edit m_defaults under
 * m_dictionaryLock, let go of it, and call saveDefaults, which takes m_saveLock first and then the
 * dictionary's lock for a copy. Calling saveDefaults with the dictionary still locked would
 * reverse that order and could deadlock two threads.
 */
#include "utilities/QVUserDefaults.h"

#include "foundation/PropertyList.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+Identifiers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>

namespace {
// The default threshold is warning, so the debug message of a failed save in saveDefaults shows
// only when this category is switched on.
Q_LOGGING_CATEGORY(lcSettings, "quorvel.settings", QtWarningMsg)

// Stored values compare by kind as well as value: the text "1" is not the number 1, and a
// boolean is not an integer, so changing one kind for another is always written.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Numbers of different types may still be equal: a stored qlonglong 1 and a new double 1.0
    // pass the type test and compare equal, so setObject keeps the stored one and writes no file.
    const bool aNumber = StringExtensions::isNumber(a) && a.typeId() != QMetaType::Bool;
    const bool bNumber = StringExtensions::isNumber(b) && b.typeId() != QMetaType::Bool;
    if (a.typeId() != b.typeId() && !(aNumber && bNumber))
        return false;
    return a == b;
}

} // namespace

QVUserDefaults::QVUserDefaults(const QUrl& propertyListURL) : m_url(propertyListURL)
{
    open();
}

// Walks lists and dictionaries down to their leaves, so one unsuitable item deep inside refuses
// the whole value. An invalid date is refused too, although its type is right.
bool QVUserDefaults::isPropertyListValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QDateTime:
        return value.toDateTime().isValid();
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (!isPropertyListValue(item))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!isPropertyListValue(it.value()))
                return false;
        return true;
    }
    default:
        return StringExtensions::isNumber(value);
    }
}

void QVUserDefaults::open()
{
    const QString path = m_url.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        {
            std::lock_guard lock(m_dictionaryLock);
            m_defaults = QVariantMap();
        }
        // m_defaults must hold a dictionary before this call, because storeObjects refuses to
        // store while it is nullopt. For a new document, storing the identifiers is also what
        // first writes the file.
        addMissingIdentifiers();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings).noquote()
            << "Cannot read the settings file" << path << ":" << file.errorString();
        return; // m_defaults stays absent; the file is not ours to replace
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QVError error;
    const QVariant root = qv::PropertyList::fromData(bytes, &error);
    if (root.typeId() != QMetaType::QVariantMap) {
        recoverFromDamagedFile(path);
        return;
    }
    {
        std::lock_guard lock(m_dictionaryLock);
        m_defaults = root.toMap();
    }
    addMissingIdentifiers();
}

// Runs while opening, before any save, because the first save would write over the damaged file.
// The file is moved away first; only then are an empty dictionary installed and the identifiers
// stored.
void QVUserDefaults::recoverFromDamagedFile(const QString& path)
{
    const QFileInfo info(path);
    const QDir package = info.dir();

    // The package's store is named by the document identifier.
    static const QRegularExpression storeName(QStringLiteral("^(db-[0-9a-f]{32})(\\..*)?$"));
    QString recovered;
    const QStringList entries =
        package.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // The first match in name order wins. Group 1 drops the suffix: "db-", 32 lower-case hex
    // digits and ".x" give the identifier without ".x", while a name with fewer digits is passed
    // over.
    for (const QString& entry : entries) {
        const auto match = storeName.match(entry);
        if (match.hasMatch()) {
            recovered = match.captured(1);
            break;
        }
    }

    const QString aside =
        UtilitiesIdentifiers::uniqueFileURL(QUrl::fromLocalFile(package.filePath(QStringLiteral(
                                                "DocumentProperties.damaged.plist"))))
            .toLocalFile();
    // Copy and remove stand in when the rename fails. If the copy works but the removal does not,
    // the damaged original still sits at the path, so saving is blocked and the settings live in
    // memory only.
    if (QFile::rename(path, aside) || (QFile::copy(path, aside) && QFile::remove(path))) {
        m_damagedFilePath = aside;
    } else {
        m_saveBlocked = true;
    }
    const QString kept = m_saveBlocked
                             ? QStringLiteral("it could not be moved aside and is left untouched")
                             : QStringLiteral("it was kept as %1").arg(aside);
    const QString identifier =
        recovered.isEmpty()
            ? QStringLiteral("no document identifier could be recovered")
            : QStringLiteral("the document identifier %1 was recovered").arg(recovered);
    qCWarning(lcSettings, "The settings file %s is damaged; %s; %s", qUtf8Printable(path),
              qUtf8Printable(kept), qUtf8Printable(identifier));
    {
        std::lock_guard lock(m_dictionaryLock);
        m_defaults = QVariantMap();
    }
    addMissingIdentifiers(recovered);
}

// Fills gaps only, so a document that has both identifiers is opened without a write. A recovered
// identifier goes before a fresh one, which keeps the document matched to the name of its store.
void QVUserDefaults::addMissingIdentifiers(const QString& recoveredDocID)
{
    if (!objectForKey(docIDKey).isValid())
        setObject(recoveredDocID.isEmpty()
                      ? QStringLiteral("db-") + UtilitiesIdentifiers::compactUniqueString()
                      : recoveredDocID,
                  docIDKey);
    if (!objectForKey(appUUIDKey).isValid()) {
        const QString appUUID = QVKeychainUtils::passwordForService(
            QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
        // When the keychain gives no UUID the key stays absent, and the next opening tries again.
        if (!appUUID.isEmpty())
            setObject(appUUID, appUUIDKey);
    }
}

// The copy is taken under the lock, so a caller can walk it while other threads go on writing.
std::optional<QVariantMap> QVUserDefaults::defaults() const
{
    std::lock_guard lock(m_dictionaryLock);
    return m_defaults;
}

namespace {
// A value that cannot be written to a property list is refused and logged, so that it can never
// block later saves.
bool userDefaultsStorable(const QVariant& value, const QString& key)
{
    if (QVUserDefaults::isPropertyListValue(value))
        return true;
    qCWarning(lcSettings).noquote()
        << "A setting of kind" << value.metaType().name() << "cannot be stored under" << key;
    return false;
}
} // namespace

void QVUserDefaults::registerDefaults(const QVariantMap& registrationDictionary)
{
    // All the missing pairs go in first and the file is written once: each write is a flushed
    // save, and a new document registers dozens of settings.
    bool added = false;
    {
        std::lock_guard lock(m_dictionaryLock);
        if (!m_defaults)
            return;
        // An unstorable default is skipped on its own and the rest still go in, unlike in
        // setObjects, where one such value refuses the whole batch.
        for (auto it = registrationDictionary.cbegin(); it != registrationDictionary.cend(); ++it) {
            const QVariant& value = it.value();
            if (it.key().isEmpty() || !value.isValid() || value.isNull() ||
                m_defaults->value(it.key()).isValid())
                continue;
            if (!userDefaultsStorable(value, it.key()))
                continue;
            m_defaults->insert(it.key(), value);
            added = true;
        }
    }
    if (added)
        saveDefaults();
}

QVariant QVUserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_dictionaryLock);
    if (!m_defaults)
        return QVariant();
    return m_defaults->value(key);
}

bool QVUserDefaults::setObject(const QVariant& value, const QString& key)
{
    // A removal writes the file even when the key was absent here, so a caller that removes
    // a setting knows the file on disk lacks it too.
    return storeObjects({{key, value}}, /*saveAnyRemoval=*/true);
}

bool QVUserDefaults::setObjects(const QVariantMap& values)
{
    return storeObjects(values, /*saveAnyRemoval=*/false);
}

// Checks all pairs before touching the dictionary, so a bad pair leaves nothing half stored. True
// means saved or nothing to do; false can also mean that the values are in memory but the save
// failed.
bool QVUserDefaults::storeObjects(const QVariantMap& values, bool saveAnyRemoval)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().isEmpty())
            return false;
        const bool remove = !it->isValid() || it->isNull();
        if (!remove && !userDefaultsStorable(*it, it.key()))
            return false;
    }
    bool changed = false;
    {
        std::lock_guard lock(m_dictionaryLock);
        if (!m_defaults)
            return false;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const auto stored = m_defaults->constFind(it.key());
            if (!it->isValid() || it->isNull()) {
                // Removing an absent key counts as a change only for setObject: there it still
                // saves, whereas setObjects with a null value for that key writes nothing.
                if (stored != m_defaults->cend()) {
                    m_defaults->remove(it.key());
                    changed = true;
                } else if (saveAnyRemoval) {
                    changed = true;
                }
            } else if (stored == m_defaults->cend() || !sameValue(*stored, *it)) {
                m_defaults->insert(it.key(), *it);
                changed = true;
            }
        }
    }
    return changed ? saveDefaults() : true;
}

bool QVUserDefaults::boolForKey(const QString& key) const
{
    return StringExtensions::boolValue(objectForKey(key));
}

void QVUserDefaults::setBool(bool value, const QString& key)
{
    if (key.isEmpty())
        return;
    {
        std::lock_guard lock(m_dictionaryLock);
        // boolForKey locks again on the same thread, which works because the mutex is recursive.
        // Holding it across test and insert keeps other threads from changing the value in
        // between. An absent key that already reads as the wanted value stays absent.
        if (!m_defaults || boolForKey(key) == value)
            return;
        m_defaults->insert(key, value);
    }
    saveDefaults();
}

qint64 QVUserDefaults::integerForKey(const QString& key) const
{
    return StringExtensions::integerValue(objectForKey(key));
}

void QVUserDefaults::setInteger(qint64 value, const QString& key)
{
    if (key.isEmpty())
        return;
    {
        std::lock_guard lock(m_dictionaryLock);
        // The comparison uses the converted reading, so a stored value of another kind that
        // already reads as this integer keeps its kind.
        if (m_defaults && integerForKey(key) != value)
            m_defaults->insert(key, qlonglong(value));
    }
    saveDefaults();
}

double QVUserDefaults::doubleForKey(const QString& key) const
{
    return StringExtensions::doubleValue(objectForKey(key));
}

void QVUserDefaults::setDouble(double value, const QString& key)
{
    if (key.isEmpty())
        return;
    {
        std::lock_guard lock(m_dictionaryLock);
        if (m_defaults)
            m_defaults->insert(key, value);
    }
    saveDefaults();
}

// Narrowing drops the digits a float cannot hold: a stored 0.1 comes back as about 0.10000000149.
double QVUserDefaults::floatForKey(const QString& key) const
{
    return double(float(doubleForKey(key)));
}

void QVUserDefaults::setFloat(double value, const QString& key)
{
    setDouble(value, key);
}

// The type must match exactly: text is not turned into bytes, so a setting of the wrong kind reads
// like a missing one.
QByteArray QVUserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantMap QVUserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantList QVUserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // A QStringList is a type of its own, so without the second test a stored list of texts would
    // read as empty.
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList
               ? value.toList()
               : QVariantList();
}

void QVUserDefaults::setData(const QByteArray& data, const QString& key)
{
    if (key.isEmpty())
        return;
    {
        std::lock_guard lock(m_dictionaryLock);
        if (m_defaults) {
            // Null and empty differ: QByteArray() removes the key, while QByteArray("") stores
            // zero bytes.
            if (data.isNull())
                m_defaults->remove(key);
            else
                m_defaults->insert(key, data);
        }
    }
    saveDefaults();
}

void QVUserDefaults::removeObjectForKey(const QString& key)
{
    {
        std::lock_guard lock(m_dictionaryLock);
        if (m_defaults)
            m_defaults->remove(key);
    }
    saveDefaults();
}

bool QVUserDefaults::saveDefaults()
{
    // The copy is made inside the save lock, so when several saves queue up the last one writes
    // the newest state and an older copy cannot land on top of it. Readers wait only for the copy,
    // not for the disk.
    std::lock_guard saveLock(m_saveLock);
    std::optional<QVariantMap> snapshot = defaults();
    if (!snapshot || m_saveBlocked || !m_url.isLocalFile())
        return false;
    QVError error;
    if (!qv::PropertyList::writeFile(m_url.toLocalFile(), *snapshot,
                                     qv::PropertyList::Format::Binary, &error)) {
        qCDebug(lcSettings).noquote() << "Settings not saved:" << error.description();
        return false;
    }
    return true;
}

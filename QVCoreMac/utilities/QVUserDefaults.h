#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <mutex>
#include <optional>

// The settings of one document package, kept in its "DocumentProperties.plist": a dictionary
// of text keys to property-list values with typed readers and writers. Every change rewrites
// the whole file at once (binary property list, atomic write) on the caller's thread; there
// is no close, nothing is ever pending.
//
// Thread-safe: every read and write takes the dictionary's lock; a save takes the store's own
// lock for the whole serialise-and-write (and the dictionary's lock only to copy it), so two
// saves never overlap and the locks are always taken in one order.
//
// Opening a damaged file (not a property list, or not a dictionary at the top) keeps the file
// aside as "DocumentProperties.damaged.plist" (or "… copy n"), recovers the document
// identifier from the name of the package's store ("db-…"), and starts again from an empty
// dictionary, so the document never loses its identifier. A file that exists but cannot be
// opened (permissions) is left alone and the store stays without a dictionary: every read
// gives nothing and no write reaches the disk.
class QVUserDefaults
{
public:
    explicit QVUserDefaults(const QUrl& propertyListURL);
    QVUserDefaults(const QVUserDefaults&) = delete;
    QVUserDefaults& operator=(const QVUserDefaults&) = delete;

    QUrl defaultsURL() const { return m_url; }
    // A copy of the settings; nullopt when the file could not be read.
    std::optional<QVariantMap> defaults() const;

    // Stores each pair whose key has no value yet (false, 0 and "" are values).
    void registerDefaults(const QVariantMap& registrationDictionary);

    QVariant objectForKey(const QString& key) const;
    // Stores and saves unless the value equals the stored one; an invalid or null value
    // removes the key (and saves). A value that cannot be written to a property list is
    // refused (false, logged) so it can never block later saves. An empty key does nothing.
    bool setObject(const QVariant& value, const QString& key);
    // setObject for several keys with one save: each pair follows setObject's rules, and the
    // file is written once, only when something changed. When any value cannot be written to
    // a property list (or a key is empty) nothing is stored and the answer is false.
    bool setObjects(const QVariantMap& values);

    bool boolForKey(const QString& key) const;
    // Stores (as a boolean) and saves only when it differs from boolForKey.
    void setBool(bool value, const QString& key);
    qint64 integerForKey(const QString& key) const;
    // Stores when it differs from integerForKey; saves always.
    void setInteger(qint64 value, const QString& key);
    double doubleForKey(const QString& key) const;
    // Stores as a double and saves, always.
    void setDouble(double value, const QString& key);
    // The stored value read as a single-precision float, widened back to double.
    double floatForKey(const QString& key) const;
    void setFloat(double value, const QString& key);

    // The stored value when it is of that kind, otherwise empty.
    QByteArray dataForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    // Stores and saves, always; null data removes the key.
    void setData(const QByteArray& data, const QString& key);
    bool setDictionary(const QVariantMap& value, const QString& key)
    {
        return setObject(value, key);
    }
    bool setArray(const QVariantList& value, const QString& key) { return setObject(value, key); }

    // Removes and saves, always.
    void removeObjectForKey(const QString& key);

    // Writes the whole dictionary. Failures (no package folder, full disk) leave the file as
    // it was and the settings in memory, for the next save; false reports them.
    bool saveDefaults();

    // Key-value access for bindings: any key reads its setting; writes follow setObject.
    QVariant valueForKey(const QString& key) const { return objectForKey(key); }
    QVariant valueForUndefinedKey(const QString& key) const { return objectForKey(key); }
    bool setValue(const QVariant& value, const QString& key) { return setObject(value, key); }

    // Where a damaged settings file was kept when this store was opened; empty otherwise.
    QString damagedFilePath() const { return m_damagedFilePath; }

    static bool isPropertyListValue(const QVariant& value);

    static inline const QString fileName = QStringLiteral("DocumentProperties.plist");
    static inline const QString docIDKey = QStringLiteral("QVDocID");
    static inline const QString appUUIDKey = QStringLiteral("QVAppUUID");

private:
    bool storeObjects(const QVariantMap& values, bool saveAnyRemoval);
    void open();
    void recoverFromDamagedFile(const QString& path);
    void addMissingIdentifiers(const QString& recoveredDocID = {});

    const QUrl m_url;
    QString m_damagedFilePath;
    bool m_saveBlocked = false; // a damaged file could not be kept aside: never overwrite it

    mutable std::recursive_mutex m_dictionaryLock;
    std::optional<QVariantMap> m_defaults;
    std::recursive_mutex m_saveLock;
};

#pragma once

#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

namespace qv {

// The application's settings: property-list values under text keys, kept in an XML property
// list through QSettings (which locks the file and replaces it atomically) and written at
// every change. Values keep their property-list types (integer, real, boolean, date, data,
// text, list, dictionary); whatever is stored comes back in those types, e.g. an int as a
// qlonglong and a QStringList as a QVariantList.
//
// Registered defaults are what a key reads while nothing is stored under it; they live in
// memory only and are never written.
//
// Thread-safe: any thread may read and write. `changed` is emitted on the thread that made
// the change, after the change is stored; receivers on other threads get it queued.
class ApplicationDefaults : public QObject
{
    Q_OBJECT

public:
    // The process's defaults, in the user's configuration folder under the organisation and
    // application names. Made on first use and never destroyed.
    static ApplicationDefaults& standardUserDefaults();

    // Defaults kept in the file at `filePath`, made (with its folder) at the first write.
    explicit ApplicationDefaults(const QString& filePath, QObject* parent = nullptr);
    ~ApplicationDefaults() override;

    QString filePath() const;

    // Replaces the registered value of each given key; a key whose effective value changes
    // because nothing is stored under it reports `changed`.
    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // Booleans as they are; numbers are true when not zero; text is true when it reads
    // "yes" or "true" (any case) or a non-zero integer. Anything else is false.
    bool boolForKey(const QString& key) const;
    // Numbers (reals cut towards zero), booleans as 0 and 1, text that reads as a number;
    // anything else is 0.
    qlonglong integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // Text as it is, numbers as their text; anything else is a null string.
    QString stringForKey(const QString& key) const;
    // Empty unless the value is a list / a dictionary.
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    // Stores the value (an invalid QVariant removes the key). The file is written only when
    // the stored value actually changes. Fails, storing nothing, for an empty key, a value a
    // property list cannot hold, or a file that cannot be written.
    bool setObject(const QVariant& value, const QString& key, QVError* error = nullptr);
    bool setBool(bool value, const QString& key, QVError* error = nullptr);
    bool setInteger(qlonglong value, const QString& key, QVError* error = nullptr);
    bool setDouble(double value, const QString& key, QVError* error = nullptr);
    bool removeObjectForKey(const QString& key, QVError* error = nullptr);

    static inline const QString errorDomain = QStringLiteral("ApplicationDefaults");
    enum ErrorCode
    {
        InvalidKey = 1,
        UnsupportedValue,
        FileError
    };

signals:
    void changed(const QString& key);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv

#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QVError;

namespace qv {

// One record of a cloud zone: plain values by field, assets (files) by field, and the system
// fields the service stamps on every save (change tag, dates, the device that saved it).
// A value type; copies are independent.
class CloudRecord
{
public:
    CloudRecord() = default;
    CloudRecord(QString recordType, QString recordName, QString zoneName)
        : m_recordType(std::move(recordType)), m_recordName(std::move(recordName)),
          m_zoneName(std::move(zoneName))
    {}

    bool isNull() const { return m_recordName.isEmpty(); }
    const QString& recordType() const { return m_recordType; }
    const QString& recordName() const { return m_recordName; }
    const QString& zoneName() const { return m_zoneName; }

    // Empty on a record the service has never saved.
    const QString& recordChangeTag() const { return m_changeTag; }
    QDateTime creationDate() const { return m_creationDate; }
    QDateTime modificationDate() const { return m_modificationDate; }
    const QString& lastModifiedDevice() const { return m_lastModifiedDevice; }

    // Values are JSON-like: text, numbers, booleans, dates, data, lists and maps of them.
    QVariant objectForKey(const QString& key) const { return m_values.value(key); }
    void setObject(const QString& key, const QVariant& value);
    const QVariantMap& values() const { return m_values; }
    // An asset is a local file whose content travels with the record; the service hands back
    // its own copy's path.
    QString assetPath(const QString& key) const { return m_assets.value(key); }
    void setAsset(const QString& key, const QString& filePath);
    const QMap<QString, QString>& assets() const { return m_assets; }
    // An asset's content handed over in memory with the record, beside its file, so a reader
    // need not open the file; null when only the file is given.
    QByteArray assetData(const QString& key) const { return m_assetData.value(key); }
    void setAssetData(const QString& key, const QByteArray& data);
    // The asset's content: from memory when it came with the record, otherwise read from its
    // file. Null with the reason in `why` when neither gives it.
    QByteArray readAsset(const QString& key, QString* why = nullptr) const;

    // The record without values or assets, as kept beside local data to save it again later
    // under the "if unchanged" policy. `extra` is carried along (the digest of an attachment).
    QByteArray encodeSystemFields(const QVariantMap& extra = {}) const;
    // Null on damaged data, or data that names no record.
    static CloudRecord fromSystemFields(const QByteArray& data, QVariantMap* extra = nullptr,
                                        QVError* error = nullptr);
    // The whole record (values, asset paths, system fields) as a binary property list; asset
    // contents held in memory are not part of it.
    QByteArray encode() const;
    static CloudRecord decode(const QByteArray& data, QVError* error = nullptr);

    // For the service that stamps records.
    void setSystemFields(const QString& changeTag, const QDateTime& created,
                         const QDateTime& modified, const QString& device);
    // Replaces the asset files; contents held in memory are dropped with them.
    void setAssets(const QMap<QString, QString>& assets)
    {
        m_assets = assets;
        m_assetData.clear();
    }

private:
    QVariantMap systemFieldsMap() const;
    bool readSystemFields(const QVariantMap& map);

    QString m_recordType;
    QString m_recordName;
    QString m_zoneName;
    QString m_changeTag;
    QDateTime m_creationDate;
    QDateTime m_modificationDate;
    QString m_lastModifiedDevice;
    QVariantMap m_values;
    QMap<QString, QString> m_assets;
    QMap<QString, QByteArray> m_assetData;
};

} // namespace qv

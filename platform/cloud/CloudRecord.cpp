/*
 * Holds one record's fields and turns them into binary property lists and back. Two archives share
 * the "system" map: encodeSystemFields adds only an optional "extra" map to it, while encode adds
 * values and asset paths. Each has its own reader, and both readers return a null record when the
 * name or type is missing. Asset contents sit in a separate in-memory map, which readAsset
 * consults before the file.
 */
#include "cloud/CloudRecord.h"

#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

#include <QtCore/QFile>

namespace qv {

namespace {
constexpr int kCloudRecordArchiveVersion = 1;

bool cloudRecordDamaged(QVError* error)
{
    return QVError::set(error, PropertyList::errorDomain, PropertyList::DamagedData,
                        QStringLiteral("The record archive is damaged."));
}
} // namespace

void CloudRecord::setObject(const QString& key, const QVariant& value)
{
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void CloudRecord::setAsset(const QString& key, const QString& filePath)
{
    if (filePath.isEmpty())
        m_assets.remove(key);
    else
        m_assets.insert(key, filePath);
}

void CloudRecord::setAssetData(const QString& key, const QByteArray& data)
{
    // Tests for null, not empty: a zero-length but non-null array is kept as real content, and
    // only a null one removes the entry.
    if (data.isNull())
        m_assetData.remove(key);
    else
        m_assetData.insert(key, data);
}

QByteArray CloudRecord::readAsset(const QString& key, QString* why) const
{
    // Looked up by iterator so that held empty content is told apart from no entry; when content
    // is held, the path is not consulted.
    if (const auto held = m_assetData.constFind(key); held != m_assetData.cend())
        return *held;
    const QString path = m_assets.value(key);
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("no asset %1").arg(key);
        return {};
    }
    // Read whole at once: the device's own read buffer would only be one more copy.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (why)
            *why = file.errorString();
        return {};
    }
    QByteArray data = file.readAll();
    if (data.isNull())
        data = QByteArray("", 0); // an empty file is content all the same
    return data;
}

void CloudRecord::setSystemFields(const QString& changeTag, const QDateTime& created,
                                  const QDateTime& modified, const QString& device)
{
    m_changeTag = changeTag;
    m_creationDate = created;
    m_modificationDate = modified;
    m_lastModifiedDevice = device;
}

QVariantMap CloudRecord::systemFieldsMap() const
{
    QVariantMap map{{QStringLiteral("version"), kCloudRecordArchiveVersion},
                    {QStringLiteral("recordType"), m_recordType},
                    {QStringLiteral("recordName"), m_recordName},
                    {QStringLiteral("zoneName"), m_zoneName},
                    {QStringLiteral("changeTag"), m_changeTag},
                    {QStringLiteral("device"), m_lastModifiedDevice}};
    // Property lists keep dates to the second at best; milliseconds travel as numbers.
    if (m_creationDate.isValid())
        map.insert(QStringLiteral("created"), m_creationDate.toMSecsSinceEpoch());
    // An invalid date is left out rather than written as a number, so a fresh record reads it back
    // as invalid.
    if (m_modificationDate.isValid())
        map.insert(QStringLiteral("modified"), m_modificationDate.toMSecsSinceEpoch());
    return map;
}

bool CloudRecord::readSystemFields(const QVariantMap& map)
{
    m_recordType = map.value(QStringLiteral("recordType")).toString();
    m_recordName = map.value(QStringLiteral("recordName")).toString();
    m_zoneName = map.value(QStringLiteral("zoneName")).toString();
    m_changeTag = map.value(QStringLiteral("changeTag")).toString();
    m_lastModifiedDevice = map.value(QStringLiteral("device")).toString();
    // A stored 1500 becomes 1.5 seconds past the epoch in UTC; without the key the date keeps its
    // current value.
    if (map.contains(QStringLiteral("created")))
        m_creationDate = QDateTime::fromMSecsSinceEpoch(map.value(QStringLiteral("created")).toLongLong(), Qt::UTC);
    if (map.contains(QStringLiteral("modified")))
        m_modificationDate =
            QDateTime::fromMSecsSinceEpoch(map.value(QStringLiteral("modified")).toLongLong(), Qt::UTC);
    // The fields are already filled when this fails, so callers drop the record on false. An empty
    // zone name or change tag is accepted.
    return !m_recordName.isEmpty() && !m_recordType.isEmpty();
}

QByteArray CloudRecord::encodeSystemFields(const QVariantMap& extra) const
{
    QVariantMap root{{QStringLiteral("system"), systemFieldsMap()}};
    // Left out when empty; fromSystemFields then yields an empty map just the same.
    if (!extra.isEmpty())
        root.insert(QStringLiteral("extra"), extra);
    return PropertyList::toData(root, PropertyList::Format::Binary);
}

CloudRecord CloudRecord::fromSystemFields(const QByteArray& data, QVariantMap* extra, QVError* error)
{
    const QVariantMap root = PropertyList::fromData(data, error).toMap();
    CloudRecord record;
    // Data that yields no map ends here too, because the name and type then stay empty. On this
    // path the caller's extra map is left untouched.
    if (!record.readSystemFields(root.value(QStringLiteral("system")).toMap())) {
        cloudRecordDamaged(error);
        return {};
    }
    if (extra)
        *extra = root.value(QStringLiteral("extra")).toMap();
    return record;
}

QByteArray CloudRecord::encode() const
{
    QVariantMap assets;
    // Only paths are written, so after decoding, readAsset depends on the files still being in
    // place.
    for (auto it = m_assets.cbegin(); it != m_assets.cend(); ++it)
        assets.insert(it.key(), it.value());
    const QVariantMap root{{QStringLiteral("system"), systemFieldsMap()},
                           {QStringLiteral("values"), m_values},
                           {QStringLiteral("assets"), assets}};
    return PropertyList::toData(root, PropertyList::Format::Binary);
}

CloudRecord CloudRecord::decode(const QByteArray& data, QVError* error)
{
    // A local error lets parse failures be detected even when the caller passed null, and be
    // reported as the same damage as missing fields.
    QVError readError;
    const QVariantMap root = PropertyList::fromData(data, &readError).toMap();
    CloudRecord record;
    if (readError.isSet() || !record.readSystemFields(root.value(QStringLiteral("system")).toMap())) {
        cloudRecordDamaged(error);
        return {};
    }
    record.m_values = root.value(QStringLiteral("values")).toMap();
    const QVariantMap assets = root.value(QStringLiteral("assets")).toMap();
    for (auto it = assets.cbegin(); it != assets.cend(); ++it)
        record.m_assets.insert(it.key(), it.value().toString());
    return record;
}

} // namespace qv

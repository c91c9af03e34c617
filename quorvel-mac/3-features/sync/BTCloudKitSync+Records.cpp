#include "sync/BTCloudKitSync.h"
#include "sync/BTCloudKitSync+Internal.h"

#include "sync/BTCloudKitSyncDatabase.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <filesystem>

namespace {

// Fetched records are written without a flush each (one per file cost more than the rest of
// the fetch together); the batch is flushed once, before the change token moves past it.
bool btWriteUnflushed(const QString& path, const QByteArray& data, QString* why)
{
    // A dot name: the folder listing of records to apply never sees a half-written file.
    const QFileInfo info(path);
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        *why = out.errorString();
        out.remove();
        return false;
    }
    out.close();
    std::error_code error;
    std::filesystem::rename(temporary.toStdString(), path.toStdString(), error);
    if (error) {
        *why = QString::fromStdString(error.message());
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool btCopyUnflushed(const QString& from, const QString& to, QString* why)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = out.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size()) {
            *why = out.errorString();
            out.remove();
            return false;
        }
    if (in.error() != QFileDevice::NoError) {
        *why = in.errorString();
        out.remove();
        return false;
    }
    return true;
}

} // namespace

// --- Tokens, stored records, system fields ---

void BTCloudKitSync::clearServerChangeToken()
{
    const auto database = m_localDatabase.lock();
    if (const auto defaults = database ? database->userDefaults() : nullptr)
        defaults->removeObjectForKey(serverChangeTokenKey);
}

QByteArray BTCloudKitSync::storedServerChangeToken() const
{
    const auto database = m_localDatabase.lock();
    const auto defaults = database ? database->userDefaults() : nullptr;
    return defaults ? defaults->dataForKey(serverChangeTokenKey) : QByteArray();
}

bool BTCloudKitSync::saveRecordLocally(const qv::CloudRecord& record, QVError* error)
{
    const QString folder = storedRecordsFolder();
    const QString name = record.recordName();
    auto failWrite = [&](const QString& what) {
        return QVError::set(error, errorDomain, 9, QStringLiteral("The fetched record %1 could not be kept: %2").arg(name, what));
    };
    if (!QDir().mkpath(folder))
        return failWrite(QStringLiteral("no caches folder"));
    // The service's asset files are its own: copy them beside the record, which keeps its
    // content until it is applied.
    qv::CloudRecord kept = record;
    const QString assetsFolder = folder + u'/' + name + QStringLiteral(".assets");
    QMap<QString, QString> assets;
    for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it) {
        if (!QDir().mkpath(assetsFolder))
            return failWrite(QStringLiteral("no assets folder"));
        const QString target = assetsFolder + u'/' + QString::number(qHash(it.key()), 16);
        QString why;
        // The content that came in memory is what the apply saw; the service's file is only
        // its fallback.
        const QByteArray held = record.assetData(it.key());
        if (held.isNull() ? !btCopyUnflushed(it.value(), target, &why) : !btWriteUnflushed(target, held, &why))
            return failWrite(QStringLiteral("asset %1 not copied: %2").arg(it.key(), why));
        assets.insert(it.key(), target);
    }
    kept.setAssets(assets);
    // Written last and by rename: a record file names only assets already in place.
    QString why;
    if (!btWriteUnflushed(folder + u'/' + name, kept.encode(), &why))
        return failWrite(why);
    return true;
}

QByteArray BTCloudKitSync::systemFieldsData(const qv::CloudRecord& record)
{
    QVariantMap extra;
    if (const QVariant digest = record.objectForKey(QStringLiteral("digest")); digest.isValid())
        extra.insert(QStringLiteral("digest"), digest);
    return record.encodeSystemFields(extra);
}

void BTCloudKitSync::saveSystemFieldsForRecord(const qv::CloudRecord& record)
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return;
    QVError error;
    if (!database->saveSystemFieldsData(systemFieldsData(record), record.recordName(), &error))
        qCWarning(lcCloudSync).noquote() << "System fields not saved:" << error.description();
}

std::optional<qv::CloudRecord> BTCloudKitSync::storedSystemFieldsRecord(const QString& name)
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return std::nullopt;
    const QByteArray data = database->systemFieldsDataForRecordWithIdentifier(name, nullptr);
    if (data.isEmpty())
        return std::nullopt;
    qv::CloudRecord record = qv::CloudRecord::fromSystemFields(data);
    if (record.isNull())
        return std::nullopt;
    return record;
}

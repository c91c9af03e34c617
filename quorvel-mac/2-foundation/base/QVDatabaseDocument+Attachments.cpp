#include "base/QVDatabaseDocument.h"

#include "docstore/model/JSONDate.h"
#include "model/QVEntityKeyMapper.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <optional>

QString
QVDatabaseDocument::attachmentsFolderPathForField(const std::shared_ptr<QVField>& field,
                                                  const std::shared_ptr<QVFormEntry>& record) const
{
    if (!field || !record || m_fileURL.isEmpty())
        return {};
    // Both identifiers become path components and may come from a peer: "../x" or "a/b"
    // must never reach the file system.
    const QString fieldID = field->documentID();
    const QString recordID = record->documentID();
    if (!QVEntityKeyMapper::isWellFormedIdentifier(fieldID,
                                                   QVField::staticModelClass().idPrefix()) ||
        !QVEntityKeyMapper::isWellFormedIdentifier(recordID,
                                                   QVFormEntry::staticModelClass().idPrefix()))
        return {};
    return QDir(m_fileURL.toLocalFile())
        .filePath(attachmentsFolderName + QLatin1Char('/') + fieldID + QLatin1Char('/') + recordID);
}

namespace {

// The size of the file an alias file stands for: the alias's own few bytes of bookmark say
// nothing about it. None when the alias cannot be read or its original is gone.
std::optional<qint64> aliasTargetSize(const QFileInfo& alias)
{
    if (!alias.isFile())
        return std::nullopt;
    QFile file(alias.absoluteFilePath());
    // A bookmark is a path and a few keys; anything much larger is no bookmark.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QUrl target = Utilities::urlFromBookmark(file.readAll());
    if (!target.isLocalFile())
        return std::nullopt;
    const auto attributes = Utilities::attributesForFileAtURL(target);
    if (!attributes)
        return std::nullopt;
    return attributes->value(Utilities::NSFileSize).toLongLong();
}

} // namespace

QVariantList
QVDatabaseDocument::attachmentAliasesForFormEntry(const std::shared_ptr<QVFormEntry>& record,
                                                  const std::shared_ptr<QVField>& field) const
{
    const QString folder = attachmentsFolderPathForField(field, record);
    if (folder.isEmpty())
        return {};
    // Top level only; hidden entries (".DS_Store" and the like) are no attachments.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<QVariantMap> aliases;
    for (const QFileInfo& entry : entries) {
        const QUrl url = QUrl::fromLocalFile(entry.absoluteFilePath());
        const auto attributes = Utilities::attributesForFileAtURL(url);
        if (!attributes)
            continue;
        const qint64 size = aliasTargetSize(entry).value_or(attributes->value(Utilities::NSFileSize).toLongLong());
        QVariantMap alias;
        alias.insert(QStringLiteral("fileURL"), url);
        alias.insert(QStringLiteral("filename"), entry.fileName());
        alias.insert(QStringLiteral("creationdate"),
                     docstore::JSONDate::toText(
                         attributes->value(Utilities::NSFileCreationDate).toDateTime()));
        alias.insert(QStringLiteral("filesize"), size);
        alias.insert(QStringLiteral("isalias"), true);
        alias.insert(QStringLiteral("mimetype"), Utilities::mimeTypeForFileURL(url));
        alias.insert(QStringLiteral("kind"),
                     Utilities::descriptionForFileAtPath(entry.absoluteFilePath()));
        alias.insert(QStringLiteral("filesizedesc"),
                     Utilities::stringFromFileSize(quint64(std::max<qint64>(size, 0))));
        aliases.append(alias);
    }
    // JSON date texts sort in time order.
    std::stable_sort(aliases.begin(), aliases.end(),
                     [](const QVariantMap& a, const QVariantMap& b) {
                         return a.value(QStringLiteral("creationdate")).toString() >
                                b.value(QStringLiteral("creationdate")).toString();
                     });
    QVariantList result;
    for (const QVariantMap& alias : std::as_const(aliases))
        result.append(alias);
    return result;
}

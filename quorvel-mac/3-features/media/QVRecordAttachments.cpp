/*
 * Writes an attachment's stored content to a file once and hands out the path. A finished file
 * named by the digest's key is reused; otherwise the blob is read from the store, written under a
 * passing name and renamed when whole. Each failure returns nothing and fills the error if the
 * caller gave one.
 */
#include "media/QVRecordAttachments.h"

#include "base/QVDatabaseDocument.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace QVRecordAttachments {

namespace {

void setRecordAttachmentsError(QVError* error, const QString& message)
{
    if (error)
        *error = QVError(QStringLiteral("QVRecordAttachments"), 1, message);
}

} // namespace

std::optional<QString> contentFileForDigest(QVDatabaseDocument& document, const QString& digest,
                                            QVError* error)
{
    // Tested before the search for an existing file, so an encrypted document gets no path even
    // when a file of that key is already there.
    if (document.isDatabaseEncrypted()) {
        setRecordAttachmentsError(error, qv::localized("The content of an encrypted database is not written to files."));
        return std::nullopt;
    }
    const QString key = QVDatabaseDocument::blobKeyForDigest(digest);
    const QString base = Utilities::processTemporaryDirectoryPath();
    const auto database = document.currentDatabase();
    if (key.isEmpty() || base.isEmpty() || !database) {
        setRecordAttachmentsError(error, qv::localized("The attachment's content is not available."));
        return std::nullopt;
    }
    const QString folder = QDir(base).filePath(QStringLiteral("attachment-content"));
    const QString path = QDir(folder).filePath(key);
    if (QFileInfo(path).isFile())
        return path;
    const auto content = database->store().blob(digest);
    if (!content) {
        setRecordAttachmentsError(error, qv::localized("The attachment's content is not available."));
        return std::nullopt;
    }
    if (!QDir().mkpath(folder)) {
        setRecordAttachmentsError(error, qv::localized("The attachment's content could not be written."));
        return std::nullopt;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Written privately under a passing name and renamed, so a reader never sees a part.
    const QString partial = path + QStringLiteral(".part");
    // NewOnly refuses an existing file, so a part left by an interrupted write has to go first.
    QFile::remove(partial);
    QFile file(partial);
    // The owner-only mode is given at creation rather than set afterwards. The flush brings out
    // write errors that buffering would otherwise hold back until the close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(*content) != content->size() || !file.flush()) {
        setRecordAttachmentsError(error, file.errorString());
        file.remove();
        return std::nullopt;
    }
    file.close();
    // QFile::rename does not overwrite. If another writer put the file in place first, the rename
    // fails but the path holds a file, which is accepted; the part left over is removed below.
    if (!QFile::rename(partial, path) && !QFileInfo(path).isFile()) {
        QFile::remove(partial);
        setRecordAttachmentsError(error, qv::localized("The attachment's content could not be written."));
        return std::nullopt;
    }
    QFile::remove(partial);
    return path;
}

} // namespace QVRecordAttachments

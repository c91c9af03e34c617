/*
 * Adds content to the store under a digest that is already known. The checks run from cheap to
 * costly: open database, length, then the hash of the data. Only then is the store asked whether
 * it has the content, so mismatched data fails even when the digest is stored.
 */
#include "docstore/AttachmentContent.h"

#include "docstore/AttachmentLimits.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

namespace docstore {

bool putAttachmentContent(Database& database, const QByteArray& data, const QString& digest, QVError* error)
{
    if (!database.isOpen())
        return QVError::set(error, kErrorDomain, kForbidden, QStringLiteral("The database is closed"));
    // No attachment name is known here, so the digest stands in for it in the error.
    if (!checkAttachmentLength(digest, data.size(), error, database.sql().handle()))
        return false;
    if (AttachmentInfo::digestOf(data) != digest)
        return QVError::set(error, kErrorDomain, kBadRequest,
                            QStringLiteral("The content does not match its digest"));
    if (database.store().hasBlob(digest))
        return true;
    Statement b = database.sql().prepare("INSERT OR IGNORE INTO blobs (digest, content) VALUES (?, ?)", error);
    if (!b.isValid() || !b.bind(1, digest).bindBlob(2, data).exec())
        return database.sql().fail(error, QStringLiteral("Cannot store attachment content"));
    // A refused binding leaves the content out without an error (see insertRowDetails).
    if (!database.store().hasBlob(digest))
        return QVError::set(error, kErrorDomain, kInternalError,
                            QStringLiteral("Cannot store attachment content: it was not written"));
    return true;
}

} // namespace docstore

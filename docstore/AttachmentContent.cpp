#include "docstore/AttachmentContent.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

namespace docstore {

bool putAttachmentContent(Database& database, const QByteArray& data, const QString& digest, QVError* error)
{
    if (!database.isOpen())
        return QVError::set(error, kErrorDomain, kForbidden, QStringLiteral("The database is closed"));
    if (AttachmentInfo::digestOf(data) != digest)
        return QVError::set(error, kErrorDomain, kBadRequest,
                            QStringLiteral("The content does not match its digest"));
    if (database.store().hasBlob(digest))
        return true;
    Statement b = database.sql().prepare("INSERT OR IGNORE INTO blobs (digest, content) VALUES (?, ?)", error);
    if (!b.isValid() || !b.bind(1, digest).bindBlob(2, data).exec())
        return database.sql().fail(error, QStringLiteral("Cannot store attachment content"));
    return true;
}

} // namespace docstore

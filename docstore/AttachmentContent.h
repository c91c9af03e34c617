#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QVError;

namespace docstore {

class Database;

// Stores attachment content that revisions inserted earlier name by digest only (stubs whose
// content had not arrived), so those attachments get their content. Fails with 400, storing
// nothing, when `data` does not match `digest`. On the database's thread.
bool putAttachmentContent(Database& database, const QByteArray& data, const QString& digest,
                          QVError* error = nullptr);

} // namespace docstore

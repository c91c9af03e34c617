#pragma once

#include <QtCore/QString>

#include <optional>

class QVDatabaseDocument;
class QVError;

// Attachment content as files, for the views that hand a full-size picture or a file to
// something that reads paths.
namespace QVRecordAttachments {

// A private file (mode 0600, in the program's own temporary folder) holding the stored
// content of `digest`, written on the first request and reused after; the content stays
// readable there after the record's revision no longer lists it. None, with the reason, when
// the store has no such content or the document is encrypted: an encrypted document's
// content never goes to disk in the clear.
std::optional<QString> contentFileForDigest(QVDatabaseDocument& document, const QString& digest,
                                            QVError* error = nullptr);

} // namespace QVRecordAttachments

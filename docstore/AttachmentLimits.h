#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QVError;
struct sqlite3;

namespace docstore {

// The most content one attachment can hold: SQLite keeps no value of a billion bytes or more
// (its length limit), and the content's row needs a little of that for its digest.
inline constexpr qint64 kMaxAttachmentLength = 999'000'000;

// The status (HTTP's "content too large") of an attachment refused for its size.
inline constexpr int kAttachmentTooLarge = 413;

// True when `length` bytes fit in one attachment: kMaxAttachmentLength, or less when the
// length limit of `connection` (when given) is lower. Otherwise fills *error
// (kAttachmentTooLarge, naming `name`, its size and the limit) and returns false.
bool checkAttachmentLength(const QString& name, qint64 length, QVError* error,
                           sqlite3* connection = nullptr);

} // namespace docstore

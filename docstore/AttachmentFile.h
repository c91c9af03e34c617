#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

class QVError;
struct sqlite3;

namespace docstore {

// A file's content taken for an attachment without holding it in memory: copied in pieces
// into a private file of the temporary folder (its runs of zeros left as holes), its digest
// and length found on the way. The copy is the content from the moment it was taken, whatever
// happens to the original before the revision is written; it goes with its last owner.
class AttachmentSpool
{
public:
    ~AttachmentSpool();
    AttachmentSpool(const AttachmentSpool&) = delete;
    AttachmentSpool& operator=(const AttachmentSpool&) = delete;

    // Null, with a not-found error naming the path, when the file cannot be read or the copy
    // cannot be written.
    static std::shared_ptr<const AttachmentSpool> take(const QString& filePath, QVError* error);

    const QString& path() const { return m_path; }
    qint64 length() const { return m_length; }
    const QString& digest() const { return m_digest; } // "sha1-<base64>"
    // The whole content, for a reader that asks for it before it is stored.
    QByteArray readAll() const;

    // Stores the content as the `blobs` row of `digest` (when there is none yet) through the
    // engine's incremental blob writing, a piece at a time. On the database's thread, inside
    // the revision's transaction.
    bool writeBlob(sqlite3* connection, QVError* error) const;

private:
    AttachmentSpool() = default;
    QString m_path;
    qint64 m_length = 0;
    QString m_digest;
};

// Files larger than this are spooled rather than read into memory.
inline constexpr qint64 kSpooledAttachmentLength = 16 << 20;

// The whole content of a file to attach; none, with a not-found error naming the path, when it
// cannot be opened or read, or with kAttachmentTooLarge, before reading, when it holds more
// than an attachment can (kMaxAttachmentLength).
std::optional<QByteArray> readAttachmentFile(const QString& filePath, QVError* error);
// Whether the file at `filePath` may be attached (kAttachmentTooLarge otherwise, before a
// byte is read) and its size; -1 with a not-found error when it cannot be opened.
qint64 attachableFileLength(const QString& filePath, QVError* error);

// Attaches the whole content of the file at `filePath` to `target` (an unsaved revision or a
// model) as `name`: a large file through a spool, so memory does not grow with it, a small
// one read at once. False, with the error, when the file cannot be read.
template <class Target>
bool attachFileContent(Target& target, const QString& name, const QString& contentType,
                       const QString& filePath, QVError* error)
{
    const qint64 length = attachableFileLength(filePath, error);
    if (length < 0)
        return false;
    if (length > kSpooledAttachmentLength) {
        // Without room for the spool, the file is read whole as a small one is.
        if (auto spool = AttachmentSpool::take(filePath, nullptr)) {
            target.setAttachmentSpool(name, contentType, std::move(spool));
            return true;
        }
    }
    const auto data = readAttachmentFile(filePath, error);
    if (!data)
        return false;
    target.setAttachment(name, contentType, *data);
    return true;
}

} // namespace docstore

/*
 * Gives access to an attachment's content, which is looked up in the database by digest on each
 * call. The attachment holds the database weakly, so each access first locks it and checks that it
 * is open. Content comes either whole from the store or through a stream over an open blob handle,
 * and that stream then holds the database strongly until it is destroyed.
 */
#include "docstore/Attachment.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Statement.h"
#include "foundation/QVError.h"

#include <QtCore/QIODevice>

#include <sqlite3.h>

namespace docstore {

namespace {

// An open sqlite3_blob read from start to end.
class BlobStream : public QIODevice
{
public:
    BlobStream(sqlite3_blob* blob, std::shared_ptr<Database> database)
        : m_blob(blob), m_size(sqlite3_blob_bytes(blob)), m_database(std::move(database))
    {
        QIODevice::open(QIODevice::ReadOnly);
    }
    // The handle is closed here, before the members are destroyed and the database reference is
    // let go.
    ~BlobStream() override { close(); }

    bool isSequential() const override { return true; }
    // m_position counts what was taken from the blob, which can be ahead of the reader; the base
    // class adds the bytes it has buffered but not yet handed out.
    qint64 bytesAvailable() const override { return m_size - m_position + QIODevice::bytesAvailable(); }
    void close() override
    {
        // Clearing the pointer lets close() run twice, by the caller and again by the destructor.
        if (m_blob) {
            sqlite3_blob_close(m_blob);
            m_blob = nullptr;
        }
        QIODevice::close();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!m_blob)
            return -1;
        // Never asks past the end, which sqlite3_blob_read refuses as an error. With 10 bytes
        // left, a request for 4096 reads 10; the next one returns 0.
        const qint64 n = std::min<qint64>(maxSize, m_size - m_position);
        if (n <= 0)
            return 0;
        if (sqlite3_blob_read(m_blob, data, int(n), int(m_position)) != SQLITE_OK) {
            setErrorString(QStringLiteral("The attachment content can no longer be read"));
            return -1;
        }
        m_position += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    sqlite3_blob* m_blob;
    qint64 m_size;
    qint64 m_position = 0;
    std::shared_ptr<Database> m_database; // the connection outlives its open blob handles
};

} // namespace

QVariantMap Attachment::metadata() const
{
    return {{QStringLiteral("content_type"), m_info.contentType},
            {QStringLiteral("digest"), m_info.digest},
            {QStringLiteral("length"), m_info.length},
            {QStringLiteral("revpos"), qlonglong(m_info.revpos)},
            {QStringLiteral("stub"), true}};
}

bool Attachment::isContentAvailable() const
{
    const auto db = m_database.lock();
    return db && db->isOpen() && db->store().hasBlob(m_info.digest);
}

// An attachment of zero bytes also gives an empty array, so a caller has to look at *error to tell
// it from a failure.
QByteArray Attachment::content(QVError* error) const
{
    const auto db = m_database.lock();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return {};
    }
    auto data = db->store().blob(m_info.digest);
    if (!data) {
        setError(error, kNotFound, QStringLiteral("The content of %1 is missing").arg(m_info.name));
        return {};
    }
    return *data;
}

std::unique_ptr<QIODevice> Attachment::openContentStream(QVError* error) const
{
    const auto db = m_database.lock();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    Statement s = db->sql().prepare("SELECT rowid FROM blobs WHERE digest=?");
    s.bind(1, m_info.digest);
    sqlite3_blob* blob = nullptr;
    // SQLite opens a blob by rowid, hence the lookup by digest first. No row and a failed open are
    // both reported as missing content.
    if (!s.step() ||
        sqlite3_blob_open(db->sql().handle(), "main", "blobs", "content", s.int64(0), 0, &blob) !=
            SQLITE_OK) {
        if (blob)
            sqlite3_blob_close(blob);
        setError(error, kNotFound, QStringLiteral("The content of %1 is missing").arg(m_info.name));
        return nullptr;
    }
    return std::make_unique<BlobStream>(blob, db);
}

} // namespace docstore

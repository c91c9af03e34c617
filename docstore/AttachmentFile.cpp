/*
 * Brings files into the store as attachment content, either read whole or copied to a temporary
 * spool first. The spool is made in one pass that copies, hashes and measures the file, and is
 * later written into a blob row piece by piece. Length limits are checked before reading, and for
 * a spool again as the copy grows. The digest found while copying is compared with the one
 * computed while storing.
 */
#include "docstore/AttachmentFile.h"

#include "docstore/AttachmentLimits.h"
#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include <cstring>
#include <sqlite3.h>

namespace docstore {

namespace {

// 1 MiB, the size of one read and also the unit in which zeros are skipped: a shorter run of zeros
// inside a piece is written like other data.
constexpr qint64 kSpoolPiece = 1 << 20;

// Compares the piece with itself shifted by one byte: if the first byte is 0 and each byte equals
// the next, all are 0. For 00 00 07 the shifted compare sets 00 00 against 00 07 and fails. A
// single zero byte compares nothing and passes.
bool isSpoolPieceZero(const char* data, qint64 size)
{
    return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size_t(size - 1)) == 0;
}

} // namespace

// An empty file gives an empty array, not nullopt, so callers must test the optional and not the
// size.
std::optional<QByteArray> readAttachmentFile(const QString& filePath, QVError* error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, kNotFound, QStringLiteral("Cannot read %1").arg(filePath));
        return std::nullopt;
    }
    // Refused before a byte is read: the store could not keep it, and reading it whole would
    // take as much memory as it is large.
    if (!checkAttachmentLength(QFileInfo(filePath).fileName(), file.size(), error))
        return std::nullopt;
    QByteArray data = file.readAll();
    // readAll() returns what it got before a failure without saying so; only error() tells a
    // partial read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        setError(error, kNotFound,
                 QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
        return std::nullopt;
    }
    return data;
}

// Opening the file shows that it can be read, though nothing is read. An empty file gives 0, so
// only a negative result means failure.
qint64 attachableFileLength(const QString& filePath, QVError* error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, kNotFound, QStringLiteral("Cannot read %1").arg(filePath));
        return -1;
    }
    if (!checkAttachmentLength(QFileInfo(filePath).fileName(), file.size(), error))
        return -1;
    return file.size();
}

AttachmentSpool::~AttachmentSpool()
{
    // The path is empty until take() has handed the file over.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

std::shared_ptr<const AttachmentSpool> AttachmentSpool::take(const QString& filePath, QVError* error)
{
    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly)) {
        setError(error, kNotFound, QStringLiteral("Cannot read %1").arg(filePath));
        return nullptr;
    }
    if (!checkAttachmentLength(QFileInfo(filePath).fileName(), source.size(), error))
        return nullptr;
    QTemporaryFile copy(QDir(QDir::tempPath()).filePath(QStringLiteral("attachment-XXXXXX.spool")));
    // Until the spool takes over, each early return below deletes the partial copy.
    copy.setAutoRemove(true);
    if (!copy.open()) {
        setError(error, kNotFound,
                 QStringLiteral("Cannot read %1: no room for it in the temporary folder").arg(filePath));
        return nullptr;
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QByteArray piece(kSpoolPiece, Qt::Uninitialized);
    qint64 length = 0;
    for (;;) {
        const qint64 got = source.read(piece.data(), piece.size());
        if (got < 0) {
            setError(error, kNotFound, QStringLiteral("Cannot read %1: %2").arg(filePath, source.errorString()));
            return nullptr;
        }
        if (got == 0)
            break;
        // Pieces of zeros are hashed too, since the digest covers the full content and not just
        // what gets written.
        sha1.addData(QByteArrayView(piece.constData(), got));
        // Seeking past the end without writing leaves a hole that reads back as zeros. The
        // position must end at length + got either way, so that the next piece lands at its own
        // offset.
        const bool written = isSpoolPieceZero(piece.constData(), got) ? copy.seek(length + got)
                                                             : copy.write(piece.constData(), got) == got;
        if (!written) {
            setError(error, kNotFound, QStringLiteral("Cannot read %1: %2").arg(filePath, copy.errorString()));
            return nullptr;
        }
        length += got;
        if (!checkAttachmentLength(QFileInfo(filePath).fileName(), length, error))
            return nullptr; // grew while it was read
    }
    // A seek alone does not lengthen a file. With 1 MiB of data followed by 1 MiB of zeros the
    // copy is still 1 MiB long here, and resize() brings it to 2 MiB.
    if (!copy.resize(length) || !copy.flush()) {
        setError(error, kNotFound, QStringLiteral("Cannot read %1: %2").arg(filePath, copy.errorString()));
        return nullptr;
    }
    // The constructor is private, which std::make_shared could not call.
    std::shared_ptr<AttachmentSpool> spool(new AttachmentSpool);
    spool->m_length = length;
    spool->m_digest = QStringLiteral("sha1-") + QString::fromLatin1(sha1.result().toBase64());
    // From here on the spool owns the file.
    copy.setAutoRemove(false);
    spool->m_path = copy.fileName();
    return spool;
}

// Gives an empty array when the spool cannot be opened, the same as for empty content.
QByteArray AttachmentSpool::readAll() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Inserts a row of m_length zeros, then fills it in place, because incremental blob writing can
// change bytes but not the length of a value.
bool AttachmentSpool::writeBlob(sqlite3* connection, QVError* error) const
{
    const auto failed = [&](const QString& why) {
        return setError(error, kInternalError, QStringLiteral("Cannot store attachment content: %1").arg(why));
    };
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(connection, "INSERT OR IGNORE INTO blobs (digest, content) VALUES (?, zeroblob(?))",
                           -1, &insert, nullptr) != SQLITE_OK)
        return failed(QString::fromUtf8(sqlite3_errmsg(connection)));
    const QByteArray digest = m_digest.toUtf8();
    sqlite3_bind_text(insert, 1, digest.constData(), int(digest.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, m_length);
    const int stepped = sqlite3_step(insert);
    sqlite3_finalize(insert);
    if (stepped != SQLITE_DONE)
        return failed(QString::fromUtf8(sqlite3_errmsg(connection)));
    // OR IGNORE turns a duplicate digest into a successful step that changes no row.
    // last_insert_rowid() would then still name some earlier insert, so this test must come before
    // it.
    if (sqlite3_changes(connection) == 0)
        return true; // the same content is stored already
    // From here on a failure leaves the new row behind, incomplete; undoing it is up to the
    // transaction around this call.
    const sqlite3_int64 row = sqlite3_last_insert_rowid(connection);
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(connection, "main", "blobs", "content", row, 1, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return failed(QString::fromUtf8(sqlite3_errmsg(connection)));
    }
    QFile file(m_path);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QByteArray piece(kSpoolPiece, Qt::Uninitialized);
    qint64 done = 0;
    bool ok = file.open(QIODevice::ReadOnly);
    while (ok && done < m_length) {
        const qint64 got = file.read(piece.data(), std::min<qint64>(piece.size(), m_length - done));
        // Reaching the end before m_length bytes means the spool is shorter than when it was
        // taken, which counts as a failure like a read error.
        if (got <= 0) {
            ok = false;
            break;
        }
        sha1.addData(QByteArrayView(piece.constData(), got));
        // The row was made of zeros: a piece of zeros needs no writing.
        if (!isSpoolPieceZero(piece.constData(), got))
            ok = sqlite3_blob_write(blob, piece.constData(), int(got), int(done)) == SQLITE_OK;
        done += got;
    }
    const QString why = ok ? QString() : QString::fromUtf8(sqlite3_errmsg(connection));
    sqlite3_blob_close(blob);
    if (!ok)
        return failed(why.isEmpty() ? QStringLiteral("its spool cannot be read") : why);
    // The spool is private, but a disk can fail: what is stored must be what was digested.
    if (QStringLiteral("sha1-") + QString::fromLatin1(sha1.result().toBase64()) != m_digest)
        return failed(QStringLiteral("its spool changed"));
    return true;
}

} // namespace docstore

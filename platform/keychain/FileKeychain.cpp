/*
 * Keeps no items in memory between calls: a lookup or change reads the JSON file afresh, so edits
 * by other processes are seen. A change takes the mutex, then the lock file, loads the list, edits
 * that copy and hands it to save(), which swaps in a complete new file. A lookup takes the mutex
 * alone. The first helper that fails fills in the error and ends the call, before the stored items
 * have been changed.
 */
#include "keychain/Keychain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>
#include <QtCore/QTemporaryFile>

#include <mutex>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// The items live in one JSON file, {"version": 1, "items": [{"service", "account",
// "secret" (Base64)}]}, in the order they were first added. The file and its folder are
// readable by the owner only; every change rewrites the whole file through a temporary file
// (created 0600) renamed over it, under a lock file so two processes never interleave.
class FileKeychain final : public Keychain
{
public:
    explicit FileKeychain(QString path) : m_path(std::move(path)) {}

    bool setPassword(const QString& service, const QString& account, const QByteArray& secret,
                     QVError* error) override
    {
        std::lock_guard lock(m_mutex);
        QLockFile fileLock(m_path + QStringLiteral(".lock"));
        // The lock file sits beside the keychain file, so the folder has to exist before tryLock()
        // can create it.
        if (!ensureFolder(error) || !lockFile(fileLock, error))
            return false;
        QJsonArray items;
        // Loading happens under the lock that also covers save(); a list read earlier could miss
        // another writer's item and erase it when written back.
        if (!load(&items, error))
            return false;
        // JSON strings hold text, not arbitrary bytes, hence the encoding: the bytes of "abc"
        // become "YWJj".
        const QString encoded = QString::fromLatin1(secret.toBase64());
        const qsizetype index = find(items, service, account);
        if (index >= 0) {
            // toObject() yields a copy, so the edited object has to be put back with replace();
            // its position and other members are kept.
            QJsonObject item = items.at(index).toObject();
            item[QStringLiteral("secret")] = encoded;
            items.replace(index, item);
        } else {
            items.append(QJsonObject{{QStringLiteral("service"), service},
                                     {QStringLiteral("account"), account},
                                     {QStringLiteral("secret"), encoded}});
        }
        return save(items, error);
    }

    std::optional<QByteArray> password(const QString& service, const QString& account,
                                       QVError* error) override
    {
        std::lock_guard lock(m_mutex);
        // Reading needs no lock file: save() renames a finished file into place, so load() opens
        // either the old content or the new, not a half-written mix.
        QJsonArray items;
        if (!load(&items, error))
            return std::nullopt;
        const qsizetype index = find(items, service, account);
        if (index < 0)
            return std::nullopt;
        const QString encoded =
            items.at(index).toObject().value(QStringLiteral("secret")).toString();
        // Without the abort option Qt skips invalid characters, and a corrupted entry would come
        // back as a different secret instead of an error.
        auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            QVError::set(error, errorDomain, Damaged,
                         QStringLiteral("The keychain file holds an unreadable secret."));
            return std::nullopt;
        }
        return *decoded;
    }

    bool removePassword(const QString& service, const QString& account, bool* removed,
                        QVError* error) override
    {
        std::lock_guard lock(m_mutex);
        // Cleared up front so that every early return reports no removal; it turns true only once
        // save() has succeeded.
        if (removed)
            *removed = false;
        // Returning here also avoids asking for a lock file in a folder that may not exist yet.
        if (!QFileInfo::exists(m_path))
            return true;
        QLockFile fileLock(m_path + QStringLiteral(".lock"));
        if (!lockFile(fileLock, error))
            return false;
        QJsonArray items;
        if (!load(&items, error))
            return false;
        const qsizetype index = find(items, service, account);
        if (index < 0)
            return true;
        items.removeAt(index);
        if (!save(items, error))
            return false;
        if (removed)
            *removed = true;
        return true;
    }

    QString backendName() const override { return QStringLiteral("file"); }

private:
    // Returns the first exact, case-sensitive match in file order, or -1. setPassword() appends
    // only on -1, which keeps a pair from gaining a second item.
    static qsizetype find(const QJsonArray& items, const QString& service, const QString& account)
    {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonObject item = items.at(i).toObject();
            if (item.value(QStringLiteral("service")).toString() == service &&
                item.value(QStringLiteral("account")).toString() == account)
                return i;
        }
        return -1;
    }

    bool ensureFolder(QVError* error) const
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        // An existing folder keeps its permissions; mode 0700 is set only when the folder is
        // created here, and only on the last one of the path.
        if (QFileInfo::exists(folder))
            return true;
        if (!QDir().mkpath(folder))
            return QVError::set(error, errorDomain, WriteFailed,
                                QStringLiteral("Could not create the folder %1.").arg(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        return true;
    }

    bool lockFile(QLockFile& fileLock, QVError* error) const
    {
        // Both times are milliseconds: a lock file older than 30 s can be taken over as stale, and
        // a busy one is waited for up to 10 s.
        fileLock.setStaleLockTime(30000);
        if (!fileLock.tryLock(10000))
            return QVError::set(error, errorDomain, WriteFailed,
                                QStringLiteral("The keychain file is locked by another process."));
        return true;
    }

    // A missing file is an empty keychain; a file that is not ours is an error, never
    // silently replaced by an empty one.
    bool load(QJsonArray* items, QVError* error) const
    {
        QFile file(m_path);
        // *items is left untouched in this case, so callers must pass in an empty array.
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly))
            return QVError::set(
                error, errorDomain, ReadFailed,
                QStringLiteral("Could not read the keychain file: %1").arg(file.errorString()));
        // A file left readable by others (copied in, restored from a backup) is closed up
        // again before anything more is written to it.
        struct stat info;
        // The mask picks the group and other bits: 0644 gives 044 and is tightened to 0600, while
        // 0600 gives 0 and is left alone.
        if (::fstat(file.handle(), &info) == 0 && (info.st_mode & 077) != 0)
            ::fchmod(file.handle(), 0600);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        // An empty file fails as a parse error, and a missing version reads as 0 and fails too.
        // Refusing any version but 1 keeps save() from overwriting a layout this code does not
        // know.
        const QJsonObject root = document.object();
        if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
            root.value(QStringLiteral("version")).toInt() != 1 ||
            !root.value(QStringLiteral("items")).isArray())
            return QVError::set(error, errorDomain, Damaged,
                                QStringLiteral("The keychain file %1 is damaged.").arg(m_path));
        *items = root.value(QStringLiteral("items")).toArray();
        return true;
    }

    bool save(const QJsonArray& items, QVError* error) const
    {
        const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                                           {QStringLiteral("items"), items}})
                                     .toJson(QJsonDocument::Compact);
        // Created next to the target because rename() cannot cross file systems; Qt replaces the
        // X's with a unique suffix.
        QTemporaryFile temporary(m_path + QStringLiteral(".XXXXXX"));
        if (!temporary.open())
            return QVError::set(error, errorDomain, WriteFailed,
                                QStringLiteral("Could not write the keychain file: %1")
                                    .arg(temporary.errorString()));
        ::fchmod(temporary.handle(), 0600);
        // flush() passes Qt's buffer to the kernel and fsync() pushes it to disk. Both precede the
        // rename, so the real name is not given to content still waiting to be written.
        if (temporary.write(bytes) != bytes.size() || !temporary.flush() ||
            ::fsync(temporary.handle()) != 0)
            return QVError::set(error, errorDomain, WriteFailed,
                                QStringLiteral("Could not write the keychain file: %1")
                                    .arg(temporary.errorString()));
        if (::rename(QFile::encodeName(temporary.fileName()).constData(),
                     QFile::encodeName(m_path).constData()) != 0)
            return QVError::set(
                error, errorDomain, WriteFailed,
                QStringLiteral("Could not replace the keychain file %1.").arg(m_path));
        // After the rename the temporary name is gone, so cleanup is switched off. On the failing
        // returns above it is still on and deletes the leftover.
        temporary.setAutoRemove(false);
        return true;
    }

    const QString m_path;
    // Held for the whole of each lookup or change and not recursive, so those methods must not
    // call one another; the private helpers do not lock it.
    std::mutex m_mutex;
};

} // namespace

std::shared_ptr<Keychain> Keychain::makeFileKeychain(const QString& path)
{
    return std::make_shared<FileKeychain>(path.isEmpty() ? defaultFilePath() : path);
}

} // namespace qv

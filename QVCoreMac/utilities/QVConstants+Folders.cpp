/*
 * Works out where the program keeps its files. The content folders are built on
 * documentsFolderPath(), which answers with a folder inside the caches while the
 * is-migrating-to-docstore default is set, and with the program's folder in Documents otherwise.
 * Backups and the encrypted and decrypted databases hang off a separately kept Documents path that
 * ignores that default. Paths are only computed here; no folder is created.
 */
#include "utilities/QVConstants.h"

#include "foundation/ApplicationDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QtDebug>

#include <mutex>
#include <optional>

namespace {

const QString kMigrationFolder = QStringLiteral("quorvel-migrate");

QString join(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

// The program's own folder inside the user's Documents folder, so the browser lists Quorvel's
// packages and backups rather than everything the user keeps there.
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An unknown Documents location stays empty, since joining a name to an empty folder would
    // give a path relative to the working directory.
    return documents.isEmpty() ? QString() : join(documents, QStringLiteral("Quorvel"));
}

QString cachesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString migrationFolder()
{
    return join(cachesFolder(), kMigrationFolder);
}

// A Documents-folder path kept from the first call made while not migrating. Once kept it
// stays, even when a migration starts later; only the migration case is computed afresh.
class KeptDocumentsPath
{
public:
    QString value()
    {
        // Asked on each call, before anything is kept, so a first call during a migration does not
        // fix the migration folder as the lasting path.
        if (QVConstants::isMigratingToDocstore())
            return migrationFolder();
        std::lock_guard lock(m_mutex);
        if (!m_path)
            m_path = documentsFolder();
        return *m_path;
    }

private:
    std::mutex m_mutex;
    std::optional<QString> m_path;
};

QString keptDocumentsFolder()
{
    // Computed once and without a look at the migration setting; the static paths further down
    // rely on it not changing.
    static QString path = documentsFolder();
    return path;
}

} // namespace

bool QVConstants::isMigratingToDocstore()
{
    return qv::ApplicationDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("is-migrating-to-docstore"));
}

QString QVConstants::documentsFolderPath()
{
    static KeptDocumentsPath kept;
    return kept.value();
}

QString QVConstants::localDocumentsFolderPath()
{
    // A separate instance from the one in documentsFolderPath(), so each keeps the path of its own
    // first call.
    static KeptDocumentsPath kept;
    return kept.value();
}

QString QVConstants::applicationSupportFolderPath()
{
    // The answer can change when a migration starts or ends, so folders built on it are joined
    // anew at each call and not held in statics.
    return documentsFolderPath();
}

QUrl QVConstants::databaseDocumentsFolderURL()
{
    // The initialiser runs once, so the line is logged once per process.
    static const QUrl url = [] {
        const QUrl u = QUrl::fromLocalFile(documentsFolder());
        qInfo().noquote() << QStringLiteral("Quorvel NSDocumentDirectory: %1").arg(u.toString());
        return u;
    }();
    return url;
}

QUrl QVConstants::cachesFolderURL()
{
    return QUrl::fromLocalFile(cachesFolder());
}

QString QVConstants::databaseFilePath()
{
    // Lies in the migration folder whether or not a migration is running.
    return join(migrationFolder(), QStringLiteral("Quorvel_db.sqlite"));
}

QString QVConstants::backupsFolderPath()
{
    static const QString path = join(keptDocumentsFolder(), QStringLiteral("Backups"));
    return path;
}

QString QVConstants::encryptedDatabaseFilePath()
{
    static const QString path =
        join(keptDocumentsFolder(), QStringLiteral("Quorvel_crypt_db.sqlite"));
    return path;
}

QString QVConstants::decryptedDatabaseFilePath()
{
    static const QString path =
        join(keptDocumentsFolder(), QStringLiteral("Quorvel_decrypt_db.sqlite"));
    return path;
}

QString QVConstants::audioRecordingsFolderPath()
{
    return join(applicationSupportFolderPath(), QStringLiteral("Audio Recordings"));
}

QString QVConstants::photosFolderPath()
{
    return join(applicationSupportFolderPath(), QStringLiteral("Photos"));
}

QString QVConstants::drawingsFolderPath()
{
    return join(applicationSupportFolderPath(), QStringLiteral("Drawings"));
}

QString QVConstants::shareFolderPath()
{
    return join(applicationSupportFolderPath(), QStringLiteral("Files"));
}

QString QVConstants::attachmentsFolderPath()
{
    return join(shareFolderPath(), QStringLiteral("Attachments"));
}

QString QVConstants::layoutMediaFolderPath()
{
    return join(applicationSupportFolderPath(), QStringLiteral("Layout Media"));
}

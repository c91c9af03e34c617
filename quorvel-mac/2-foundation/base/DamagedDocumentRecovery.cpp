/*
 * Rebuilds a readable document from a damaged package, leaving the result beside it under a new
 * name. recoverPackage() checks the package, copies its settings and attachments into a hidden
 * staging folder, gives that copy a new identity, salvages the old database into a fresh one and
 * only then moves the whole into place. Each step relies on the one before, and a failure returns
 * a localized reason while the staging folder removes itself. outcomeText() turns the resulting
 * counts into a sentence for the user.
 */
#include "base/DamagedDocumentRecovery.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

namespace DamagedDocumentRecovery {

namespace {

// Copies the files under `from` to `to`, keeping their relative paths; links are not followed.
bool copyFolder(const QString& from, const QString& to)
{
    // Made even when there is nothing to copy. A source folder that is missing or empty yields no
    // files, so a document without attachments still succeeds.
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // With from as /a/att, the file /a/att/x/y.png lands in x/y.png under to.
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        // Only files are visited, so their parent folders are made on the way and empty subfolders
        // are not carried over. The first failure stops the copy and leaves what was already
        // written for the caller to discard.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// Gives an empty string when the properties cannot be read or hold no ID.
QString documentIDOfPackage(const QString& packagePath)
{
    const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(packagePath));
    return settings ? settings->value(QVUserDefaults::docIDKey).toString() : QString();
}

} // namespace

// Also false when the properties cannot be read, so false alone does not prove that the package
// opens without a password.
bool isEncryptedPackage(const QString& packagePath)
{
    const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(packagePath));
    return settings && settings->value(QStringLiteral("encrypted")).toBool();
}

// Writes failure only when it returns false and outcome only when it returns true. Either pointer
// may be null.
bool recoverPackage(const QString& damagedPackage, Outcome* outcome, QString* failure, const QString& key)
{
    const auto fail = [failure](const QString& text) {
        if (failure)
            *failure = text;
        return false;
    };
    const QFileInfo damaged(damagedPackage);
    const QString documentID = documentIDOfPackage(damaged.absoluteFilePath());
    if (!damaged.isDir() || !Utilities::isValidDocumentID(documentID))
        return fail(qv::localized("“%1” is not a Quorvel document.").arg(damaged.fileName()));
    const QString storePath = docstore::Manager(damaged.absoluteFilePath()).databasePath(documentID);
    if (!QFileInfo(storePath).isFile())
        return fail(qv::localized("“%1” has no database to recover from.").arg(damaged.completeBaseName()));

    // Made in a hidden folder beside it and moved into place whole.
    const QDir folder = damaged.absoluteDir();
    // Being in the same folder keeps the final move on one file system, where it is a plain
    // rename. QTemporaryDir deletes the folder with its contents on every return, so no failure
    // path needs its own cleanup.
    QTemporaryDir staging(folder.filePath(QStringLiteral(".recovering-XXXXXX")));
    if (!staging.isValid())
        return fail(qv::localized("Nothing can be written in the folder of “%1”.").arg(damaged.completeBaseName()));
    // completeBaseName() cuts only the last extension: "Club.old.ext" gives "Club.old (Recovered)"
    // before the package extension is added.
    const QString packageName = damaged.completeBaseName() + qv::localized(" (Recovered)") + QLatin1Char('.') +
                                QVDatabaseDocument::packageExtension;
    const QString staged = QDir(staging.path()).filePath(packageName);
    const QString attachments = QVDatabaseDocument::attachmentsFolderName;
    // The staged folder has to exist before anything is copied into it, and the first step to fail
    // skips the others. The properties file is required here, because the new identity is given to
    // it next.
    if (!QDir().mkpath(staged) ||
        !QFile::copy(damaged.absoluteFilePath() + QStringLiteral("/DocumentProperties.plist"),
                     staged + QStringLiteral("/DocumentProperties.plist")) ||
        !copyFolder(QDir(damagedPackage).filePath(attachments), QDir(staged).filePath(attachments)))
        return fail(qv::localized("The settings and attachments of “%1” could not be copied.")
                        .arg(damaged.completeBaseName()));
    // The icon is optional: a package without one is recovered all the same, and a failed copy
    // does not stop the recovery.
    const QString icon = QDir(damagedPackage).filePath(QStringLiteral("doc-icon.txt"));
    if (QFileInfo(icon).isFile())
        QFile::copy(icon, QDir(staged).filePath(QStringLiteral("doc-icon.txt")));
    QVError error;
    // Has to follow the copy, which brings along the damaged document's own ID, and come before
    // the database is opened, because the ID is read again from the staged package for that.
    if (!Utilities::giveDocumentNewIdentity(staged, &error))
        return fail(error.message());

    Outcome result;
    {
        // The inner scope lets go of the database and its manager before the package is moved, so
        // nothing holds files open under the staged path.
        docstore::Manager manager(staged);
        auto database = manager.databaseNamed(documentIDOfPackage(staged), key, &error);
        // Finding nothing to save is an error only when a key was given. Without a key the
        // recovery goes on, and the new document simply has no salvaged items.
        docstore::Database::SalvageResult salvage;
        if (!database || !database->salvageFrom(storePath, key, &salvage, &error))
            return fail(error.message());
        // A wrong key reads nothing at all: no new document for it.
        if (!key.isEmpty() && salvage.saved == 0)
            return fail(qv::localized("Nothing of “%1” could be read with this password.")
                            .arg(damaged.completeBaseName()));
        manager.close();
        result.saved = salvage.saved;
        result.unreadable = salvage.unreadable;
        result.uncounted = salvage.uncounted;
    }
    // The free name is looked up just before the move, so a recovered copy from an earlier run is
    // kept and this one gets another name.
    const QString target =
        Utilities::uniqueFileURL(QUrl::fromLocalFile(folder.filePath(packageName))).toLocalFile();
    // A single rename, so a half-built document never shows up under its final name.
    if (!QDir().rename(staged, target))
        return fail(qv::localized("The recovered document could not be put beside “%1”.")
                        .arg(damaged.completeBaseName()));
    result.recoveredPath = target;
    if (outcome)
        *outcome = result;
    return true;
}

QString outcomeText(const Outcome& outcome)
{
    // Five saved and two unreadable read "5 items were recovered; 2 parts could not be read." The
    // singular forms are separate strings, so that each can be translated as a whole.
    const QString items = outcome.saved == 1 ? qv::localized("1 item was recovered")
                                             : qv::localized("%1 items were recovered").arg(outcome.saved);
    // Damaged pages say that rows were lost but not how many: a made-up count would mislead.
    if (outcome.uncounted)
        return items + QStringLiteral("; ") + qv::localized("some parts could not be read") +
               QLatin1Char('.');
    // Reached only when uncounted is not set; uncounted takes precedence even if unreadable holds
    // a number. A count of zero or less ends the sentence after the recovered items.
    if (outcome.unreadable <= 0)
        return items + QLatin1Char('.');
    const QString parts = outcome.unreadable == 1
                              ? qv::localized("1 part could not be read")
                              : qv::localized("%1 parts could not be read").arg(outcome.unreadable);
    return items + QStringLiteral("; ") + parts + QLatin1Char('.');
}

} // namespace DamagedDocumentRecovery

/*
 * Opens a record's attachment in a desktop application by way of a temporary copy. The content is
 * read and checked first, then written to a new folder, given its permissions and handed over by
 * URL. Each step that fails returns a title and details for the user. The folders stay in a list
 * shared by all calls, because the application may read the file long after the call returns.
 */
#include "recordeditor/AttachmentCopyOpener.h"

#include "model/QVFormEntry.h"
#include "media/MediaRowLogic.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <list>

namespace {

// Folders of this run holding the copies handed to the desktop: each open gets its own, so
// nothing is overwritten while an application still reads it; all go when the program ends.
std::list<QTemporaryDir>& attachmentOpenedCopies()
{
    // QTemporaryDir deletes its folder when destroyed, which for this static list is at normal
    // program exit. List elements keep their address as more are added.
    static std::list<QTemporaryDir> folders;
    return folders;
}

} // namespace

std::optional<AttachmentCopyOpener::Failure> AttachmentCopyOpener::openAttachment(QVFormEntry& record,
                                                                                 const QString& name,
                                                                                 QString* openedPath)
{
    const QString plain = MediaRowLogic::plainFileName(name);
    QVError readError;
    const QByteArray data = record.attachmentContent(name, &readError);
    // The check comes before anything is written, so a refused file leaves no copy on disk. It may
    // see empty data after a failed read; that failure is handled further down.
    if (MediaRowLogic::isRefusedForOpening(plain, record.attachmentContentType(name), data))
        return Failure{qv::localized("“%1” was not opened.").arg(plain),
                       qv::localized("It is a program or script, which could run on this computer. "
                                     "Export it first if you trust it.")};
    auto& folders = attachmentOpenedCopies();
    folders.emplace_back(QDir(QDir::tempPath()).filePath(QStringLiteral("qv-open-XXXXXX")));
    QTemporaryDir& folder = folders.back();
    const QString path = folder.isValid() ? folder.filePath(plain) : QString();
    QFile out(path);
    // Empty data is an error only together with a message, so an attachment of zero bytes still
    // opens. NewOnly fails rather than replace an existing file, and a short write counts as a
    // failure too.
    if (path.isEmpty() || (data.isEmpty() && !readError.message().isEmpty()) ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(data) != data.size())
        return Failure{qv::localized("“%1” could not be opened.").arg(plain),
                       readError.message().isEmpty() ? out.errorString() : readError.message()};
    // Closing writes out buffered data, so the application finds the whole file.
    out.close();
    // Never executable, whatever the desktop's handler makes of it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!qv::Workspace::shared()->openURL(QUrl::fromLocalFile(path)))
        return Failure{qv::localized("“%1” could not be opened.").arg(plain),
                       qv::localized("No application is set up to open files of this kind.")};
    if (openedPath)
        *openedPath = path;
    return std::nullopt;
}

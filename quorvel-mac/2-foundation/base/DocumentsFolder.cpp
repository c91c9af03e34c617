/*
 * Finds the folder of the user's documents by asking three sources in turn and taking the first
 * that is set, afresh on each call, so a changed variable or override counts at once.
 */
#include "base/DocumentsFolder.h"

#include "utilities/QVConstants.h"

#include <QtCore/QDir>

#include <mutex>

namespace {
std::mutex g_mutexDocumentsFolder;
QUrl g_override;
} // namespace

QUrl DocumentsFolder::url()
{
    const QString fromEnvironment = qEnvironmentVariable("QV_DOCUMENTS_FOLDER");
    if (!fromEnvironment.isEmpty())
        return QUrl::fromLocalFile(QDir::cleanPath(QDir(fromEnvironment).absolutePath()));
    {
        std::lock_guard lock(g_mutexDocumentsFolder);
        if (!g_override.isEmpty())
            return g_override;
    }
    return QVConstants::databaseDocumentsFolderURL();
}

void DocumentsFolder::setOverride(const QUrl& folder)
{
    // The lock guards g_override alone; the path is cleaned here so that url() can return it as it
    // stands.
    std::lock_guard lock(g_mutexDocumentsFolder);
    g_override = folder.isEmpty() ? QUrl()
                                  : QUrl::fromLocalFile(QDir::cleanPath(folder.toLocalFile()));
}

bool DocumentsFolder::ensureExists()
{
    const QString folder = path();
    return !folder.isEmpty() && QDir().mkpath(folder);
}

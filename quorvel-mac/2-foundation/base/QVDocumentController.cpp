/*
 * Keeps the list of open database documents and decides what happens to a URL the user picks. An
 * import or template URL is posted as a notification to the current document's main window; any
 * other becomes a document, which is built on the main queue, added to the list, has its store
 * started and is then shown. The document list and the set of pending opens share one lock. The
 * calling controller, file extension and folder flags select the mode, so they must be set before
 * the panel or open call that reads them.
 */
#include "base/QVDocumentController.h"

#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "base/DocumentWindow.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>

QVDocumentController& QVDocumentController::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit while other code may still
    // use it.
    static QVDocumentController* controller = new QVDocumentController;
    return *controller;
}

QString QVDocumentController::canonicalPackagePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    // Resolves symbolic links so that two routes to one package compare equal. Qt returns an empty
    // string when nothing exists at the path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A package not on disk (yet) is compared by its cleaned absolute path.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

std::vector<std::shared_ptr<QVDatabaseDocument>> QVDocumentController::documents() const
{
    // Hands out a copy, so callers can loop over it without the lock while documents are added or
    // removed.
    std::lock_guard lock(m_lock);
    return m_documents;
}

void QVDocumentController::addDocument(const std::shared_ptr<QVDatabaseDocument>& document)
{
    std::lock_guard lock(m_lock);
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(document);
}

void QVDocumentController::removeDocument(const std::shared_ptr<QVDatabaseDocument>& document)
{
    std::lock_guard lock(m_lock);
    // Erasing a document that is not in the list does nothing, so repeated removal is harmless.
    std::erase(m_documents, document);
}

std::shared_ptr<QVDatabaseDocument> QVDocumentController::documentForURL(const QUrl& url) const
{
    const QString path = canonicalPackagePath(url);
    if (path.isEmpty())
        return nullptr;
    std::lock_guard lock(m_lock);
    for (const auto& document : m_documents)
        if (canonicalPackagePath(document->fileURL()) == path)
            return document;
    return nullptr;
}

bool QVDocumentController::isDocumentOpenedAtURL(const QUrl& url) const
{
    if (documentForURL(url))
        return true;
    // documentForURL has released the lock by now. A queued open counts as opened even though its
    // document is not in the list yet.
    std::lock_guard lock(m_lock);
    return m_pendingOpens.contains(canonicalPackagePath(url));
}

std::shared_ptr<QVDatabaseDocument> QVDocumentController::makeUntitledDocOfType(const QString&,
                                                                                QVError* error)
{
    return QVDatabaseDocument::initWithFileURL(DocumentsFolder::url(), error);
}

std::shared_ptr<QVDatabaseDocument>
QVDocumentController::makeDocWithContentsOfURL(const QUrl& url, const QString&, QVError* error)
{
    const QFileInfo info(url.toLocalFile());
    // A package is a directory, so a plain file with the right suffix is refused too. The suffix
    // is the text after the last dot, compared case-sensitively.
    if (!url.isLocalFile() || !info.isDir() || info.suffix() != QVDatabaseDocument::packageExtension) {
        QVError::set(error, QVDatabaseDocument::errorDomain, QVDatabaseDocument::NotAPackageError,
                     qv::localized("“%1” is not a Quorvel document.").arg(info.fileName()));
        return nullptr;
    }
    auto document = QVDatabaseDocument::initWithFileURL(url, error);
    if (document)
        noteNewRecentDocumentURL(url);
    return document;
}

void QVDocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    const QString path = canonicalPackagePath(url);
    QVariantList recents = defaults.arrayForKey(recentDocumentsKey);
    // Removing before prepending moves a known path to the front instead of duplicating it: noting
    // C in [A, B, C] gives [C, A, B].
    recents.removeAll(path);
    recents.prepend(path);
    while (recents.size() > maximumRecentDocuments)
        recents.removeLast();
    defaults.setObject(recents, recentDocumentsKey);
}

QList<QUrl> QVDocumentController::recentDocumentURLs() const
{
    QList<QUrl> urls;
    for (const QVariant& path : qv::ApplicationDefaults::standardUserDefaults().arrayForKey(recentDocumentsKey)) {
        const QFileInfo info(path.toString());
        // Packages that are gone are left out of the result but stay in the defaults, so one that
        // returns, say on a remounted disk, is listed again.
        if (info.isDir() && info.suffix() == QVDatabaseDocument::packageExtension)
            urls << QUrl::fromLocalFile(info.absoluteFilePath());
    }
    return urls;
}

void QVDocumentController::clearRecentDocuments()
{
    qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(recentDocumentsKey);
}

void QVDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool, OpenCompletion completion)
{
    if (url.isEmpty())
        return;
    // The trailing slash must go before the parent folder is taken: "/a/b/" would give "/a/b",
    // while "/a/b" gives "/a".
    const QUrl standardized = url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    const QString folder = QFileInfo(standardized.toLocalFile()).absolutePath();
    const QVariantMap userInfo{{QStringLiteral("selectedUrl"), standardized},
                               {QStringLiteral("isSelectingPhotosFolder"), isSelectingPhotosFolder},
                               {QStringLiteral("isSelectingAttachmentsFolder"), isSelectingAttachmentsFolder}};
    QString route;
    QString folderKey;
    // The import window takes precedence over the file extension. The class is matched by its name
    // as a string, so renaming it would silently break this test.
    if (callingController && callingController->inherits("ImportFileWindowController")) {
        route = QVAppNotifications::importURLSelected;
        folderKey = QStringLiteral("last-import-records-folder");
    } else if (fileExtension == QLatin1String("bentoTemplate")) {
        route = QVAppNotifications::bentoTemplateURLSelected;
        folderKey = QStringLiteral("last-bento-template-folder");
    } else if (fileExtension == QLatin1String("qvf")) {
        route = QVAppNotifications::formTemplateURLSelected;
        folderKey = QStringLiteral("last-import-template-folder");
    }
    if (!route.isEmpty()) {
        // Stored under the same key that beginOpenPanel reads, so the next panel of this kind
        // starts in this folder. This happens even if no window is there to receive the URL.
        qv::ApplicationDefaults::standardUserDefaults().setObject(folder, folderKey);
        auto document = currentDocument();
        if (document && document->mainWindowController()) {
            qv::NotificationCenter::defaultCenter().post(
                route, static_cast<QObject*>(document->mainWindowController()), userInfo);
            if (completion)
                completion(document, true, QVError());
        } else if (completion) {
            completion(nullptr, false, QVError());
        }
        return;
    }

    // A package that is already open is brought forward, not loaded twice. The completion then
    // gets a null document with success true, so callers must test the flag and not the pointer.
    if (auto open = documentForURL(url)) {
        if (auto* controller = open->mainWindowController())
            controller->showWindow();
        if (completion)
            completion(nullptr, true, QVError());
        return;
    }
    const QString path = canonicalPackagePath(url);
    {
        // The check and the insert share one lock, so two threads asking for the same package
        // cannot both queue it.
        std::lock_guard lock(m_lock);
        if (m_pendingOpens.contains(path)) {
            // Already queued: the first request shows it.
            if (completion)
                completion(nullptr, true, QVError());
            return;
        }
        m_pendingOpens.insert(path);
    }
    // The path is captured so that the key removed later is exactly the one inserted, even if the
    // package's canonical path changes in between.
    qv::DispatchQueue::main().async([this, url, path, completion] {
        QVError error;
        auto document = makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType, &error);
        {
            // Cleared on failure as well as success; otherwise a failed package could never be
            // tried again.
            std::lock_guard lock(m_lock);
            m_pendingOpens.remove(path);
        }
        if (document) {
            addDocument(document);
            openStoreAndShowWindow(document);
        }
        if (completion)
            completion(document, !error.isSet(), error);
    });
}

void QVDocumentController::beginOpenPanel(std::function<void(const QList<QUrl>&)> completion)
{
    FileChooserRequest request;
    request.allowsMultipleSelection = false;
    request.prompt = qv::localized("Choose");
    QString folderKey;
    if (callingController && callingController->inherits("ImportFileWindowController")) {
        request.allowedTypes = {QStringLiteral("csv"), QStringLiteral("txt"), QStringLiteral("tsv"),
                                QStringLiteral("xlsx"), QStringLiteral("mer")};
        // The panel offers either folders or files, never both; one of the two flags is enough to
        // switch it to folders.
        const bool folders = isSelectingPhotosFolder || isSelectingAttachmentsFolder;
        request.canChooseDirectories = folders;
        request.canChooseFiles = !folders;
        folderKey = QStringLiteral("last-import-records-folder");
    } else if (fileExtension == QLatin1String("bentoTemplate")) {
        request.message = qv::localized("Locate Bento Template File:");
        request.allowedTypes = {QStringLiteral("bentoTemplate")};
        request.packageTypes = request.allowedTypes;
        folderKey = QStringLiteral("last-bento-template-folder");
    } else {
        request.message = qv::localized("Locate Quorvel Form Template File:");
        request.allowedTypes = {QStringLiteral("qvf")};
        folderKey = QStringLiteral("last-import-template-folder");
    }
    const QString start = qv::ApplicationDefaults::standardUserDefaults().stringForKey(folderKey);
    // With no remembered folder the request keeps its default directory. The added slash marks the
    // path as a directory.
    if (!start.isEmpty())
        request.directoryURL = QUrl::fromLocalFile(start + QLatin1Char('/'));
    request.parent = QApplication::activeWindow();
    FileChooser::shared()->beginOpenPanel(request, std::move(completion));
}

void QVDocumentController::displayDocument(const std::shared_ptr<QVDatabaseDocument>& document)
{
    if (!document)
        return;
    auto show = [this, document] { openStoreAndShowWindow(document); };
    // Waiting on the main queue from the main thread would wait for itself, so the work runs
    // directly there. Either way the call returns only after the attempt to show the document is
    // finished.
    if (qv::DispatchQueue::main().isCurrent())
        show();
    else
        qv::DispatchQueue::main().sync(show);
}

std::shared_ptr<QVDatabaseDocument> QVDocumentController::currentDocument() const
{
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return nullptr;
    std::lock_guard lock(m_lock);
    for (const auto& document : m_documents) {
        auto* controller = document->mainWindowController();
        // Only a document's main window matches. While a dialog or other window is active, the
        // result is null.
        if (controller && controller->isWindowLoaded() && controller->window() == active)
            return document;
    }
    return nullptr;
}

bool QVDocumentController::openStoreAndShowWindow(const std::shared_ptr<QVDatabaseDocument>& document)
{
    if (!document)
        return false;
    // Only a store that was never opened is started, so calling this for a running document just
    // shows its windows. The state is read again below because startup can change it to failed.
    if (document->storeState() == QVDatabaseDocument::StoreState::NotOpened)
        document->startupDatabase();
    if (document->storeState() == QVDatabaseDocument::StoreState::Failed) {
        closeDocument(document);
        return false;
    }
    document->makeWindowControllers();
    document->showWindows();
    return true;
}

void QVDocumentController::closeDocument(const std::shared_ptr<QVDatabaseDocument>& document)
{
    if (!document)
        return;
    // A document whose store failed at first startup may have no window controller yet, so it is
    // closed directly.
    if (auto* controller = document->mainWindowController())
        controller->close(); // closes the store and removes the document
    else
        document->close();
    removeDocument(document);
}

void QVDocumentController::closeAllDocuments()
{
    // Loops over a snapshot, because closeDocument erases from the real list and would invalidate
    // its iterators. The copy also keeps each document alive until its close has finished.
    for (const auto& document : documents())
        closeDocument(document);
}

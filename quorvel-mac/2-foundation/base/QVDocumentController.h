#pragma once

#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QVDatabaseDocument;

// The program's one document controller: the list of open documents, opening packages (each
// at most once per process), the open panel for the file-import flows, and the document of
// the active window. Main thread, except isDocumentOpenedAtURL (any thread) and
// displayDocument (moves itself to the main thread).
class QVDocumentController : public QObject
{
    Q_OBJECT
public:
    static QVDocumentController& shared();

    // --- Documents ---
    std::vector<std::shared_ptr<QVDatabaseDocument>> documents() const;
    void addDocument(const std::shared_ptr<QVDatabaseDocument>& document);
    void removeDocument(const std::shared_ptr<QVDatabaseDocument>& document);
    // The open document of the package at `url` (compared by canonical path), else null.
    std::shared_ptr<QVDatabaseDocument> documentForURL(const QUrl& url) const;
    // True when a document of that package is open or queued to open.
    bool isDocumentOpenedAtURL(const QUrl& url) const;

    int autosavingDelay() const { return 0; }
    QString defaultType() const { return {}; }

    // A document on the documents folder with nothing written: a migration saves it to a
    // package of its own.
    std::shared_ptr<QVDatabaseDocument> makeUntitledDocOfType(const QString& type, QVError* error = nullptr);
    // A document for an existing package, noted as recent. Not added to the list. Null, with
    // the error, for anything that is not an existing "<name>.quorvel" folder.
    std::shared_ptr<QVDatabaseDocument> makeDocWithContentsOfURL(const QUrl& url, const QString& type,
                                                                 QVError* error = nullptr);

    // (document, documentWasAlreadyOpen or routed, error)
    using OpenCompletion = std::function<void(std::shared_ptr<QVDatabaseDocument>, bool, const QVError&)>;
    // Routes an import choice to the current document's window, brings an open document's
    // window to the front, or opens the package on the next turn of the main queue.
    void openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion);
    // Runs the open panel set up for the current purpose (records import, template imports)
    // through the FileChooser.
    void beginOpenPanel(std::function<void(const QList<QUrl>&)> completion);
    void displayDocument(const std::shared_ptr<QVDatabaseDocument>& document);

    // The document of the active main window.
    std::shared_ptr<QVDatabaseDocument> currentDocument() const;
    // The document whose main window last became active.
    std::shared_ptr<QVDatabaseDocument> currentDoc() const { return m_currentDoc.lock(); }
    void setCurrentDoc(const std::shared_ptr<QVDatabaseDocument>& document) { m_currentDoc = document; }

    // The packages opened lately, newest first; packages that are gone are left out.
    QList<QUrl> recentDocumentURLs() const;
    void clearRecentDocuments();

    // Opens the added document's store, then makes and shows its window. A store that cannot be
    // opened (damaged, not a package) gets no window to type into: the document is closed and
    // removed, and false returned; its error went to the browser to show.
    bool openStoreAndShowWindow(const std::shared_ptr<QVDatabaseDocument>& document);
    // Closes the document with its window and removes it.
    void closeDocument(const std::shared_ptr<QVDatabaseDocument>& document);
    // Closes every open document (at quit).
    void closeAllDocuments();

    // --- The open panel's purpose ---
    QPointer<QObject> callingController;
    QString fileExtension;
    bool isSelectingPhotosFolder = false;
    bool isSelectingAttachmentsFolder = false;

    static QString canonicalPackagePath(const QUrl& url);
    static inline const QString recentDocumentsKey = QStringLiteral("recent-document-paths");
    static constexpr int maximumRecentDocuments = 10;

private:
    QVDocumentController() = default;
    void noteNewRecentDocumentURL(const QUrl& url);

    mutable std::recursive_mutex m_lock;
    std::vector<std::shared_ptr<QVDatabaseDocument>> m_documents;
    QSet<QString> m_pendingOpens; // canonical paths queued to open
    std::weak_ptr<QVDatabaseDocument> m_currentDoc;
};

/*
 * Takes the selected photo out of the document: saved to a chosen file, revealed in the file
 * manager, copied as an image or opened in another application. The name comes from m_selectedItem
 * and the bytes from the record's attachment, whereas copyImage uses the decoded picture in the
 * main view. The save panel answers through a callback, so exportPhoto does its writing there. The
 * copy for another application lives in m_shareFolder, because that application may read it after
 * the call has returned.
 */
#include "media/QVMediaViewController.h"

#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "base/FileManagerReveal.h"
#include "media/MediaBrowserItems.h"
#include "media/QVRecordAttachments.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "media/MediaRowLogic.h"
#include "media/PhotoActions.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>


void QVMediaViewController::exportPhoto()
{
    const QString name = m_selectedItem.value(MediaBrowserItems::kFileName).toString();
    if (m_selectedItem.isEmpty() || !m_record || !m_record->hasAttachment(name))
        return;
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // Names come from other devices too: only their plain last part is proposed. A photo stored
    // under a name its bytes belie (a JPEG kept as "x.png" by older versions) keeps that name
    // in the document, but the file written is named for what it holds.
    const QString contentType = QMimeDatabase().mimeTypeForData(m_record->attachmentContent(name)).name();
    // Only content recognised as an image has its proposed name fitted to the type; anything else
    // keeps its plain name.
    const FileChooserRequest request = PhotoActions::exportRequest(
        defaults.get(),
        contentType.startsWith(u"image/")
            ? QVPhotoStorage::fileNameForType(MediaRowLogic::plainFileName(name), contentType)
            : MediaRowLogic::plainFileName(name),
        windowForSheets());
    // Record and name are captured by value: the photo chosen when the panel opened is exported,
    // even if the selection changes meanwhile. The browser itself is held weakly, as it may be
    // closed before the answer comes.
    const auto record = m_record;
    QPointer<QVMediaViewController> weak(this);
    FileChooser::shared()->beginSavePanel(request, [weak, record, name, defaults](const QList<QUrl>& urls) {
        // An empty list means that no target was chosen.
        if (!weak || urls.isEmpty())
            return;
        const QString path = urls.first().adjusted(QUrl::NormalizePathSegments).toLocalFile();
        // The folder is remembered before reading and writing, thus also when one of them fails.
        PhotoActions::rememberExportFolder(defaults, path);
        QVError readError;
        const QByteArray data = record->attachmentContent(name, &readError);
        // Empty content is no failure by itself: without a read error an empty file is written.
        if (data.isEmpty() && readError.isSet()) {
            weak->reportFailure(qv::localized("The photo could not be exported."), readError.message());
            return;
        }
        // QSaveFile replaces the target only on commit, so a failed export leaves an existing file
        // as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            weak->reportFailure(qv::localized("The photo could not be exported."), file.errorString());
            return;
        }
        FileManagerReveal::reveal(QUrl::fromLocalFile(path));
    });
}

// Reveals the file in which the document keeps the content, found by its digest, and makes no
// copy. When a condition is not met nothing happens and no alert appears.
void QVMediaViewController::showInFinder()
{
    const QString name = m_selectedItem.value(MediaBrowserItems::kFileName).toString();
    const auto document = databaseDocument();
    if (m_selectedItem.isEmpty() || !m_record || !document || !m_record->hasAttachment(name))
        return;
    // An encrypted document's content never goes to disk in the clear: nothing to reveal.
    if (document->isDatabaseEncrypted())
        return;
    const QString digest = m_record->attachmentDigest(name);
    if (digest.isEmpty())
        return;
    if (const auto path = QVRecordAttachments::contentFileForDigest(*document, digest))
        FileManagerReveal::reveal(QUrl::fromLocalFile(*path));
}

// The menu has no parent, so the caller has to see to its deletion.
QMenu* QVMediaViewController::makeShareMenu()
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("ShareMenu"));
    // The placeholder is an image too, but it is not the user's photo: both actions are disabled
    // for it.
    const bool hasImage = m_mainImage && m_mainImage->hasImage() && !m_showingPlaceholder;
    QAction* copy = menu->addAction(qv::localized("Copy Image"), this, [this] { copyImage(); });
    copy->setEnabled(hasImage);
    QAction* open = menu->addAction(qv::localized("Open With Default Application"), this,
                                    [this] { openWithDefaultApplication(); });
    // Opening needs the attachment's bytes, not just a shown picture.
    open->setEnabled(hasImage && m_record &&
                     m_record->hasAttachment(m_selectedItem.value(MediaBrowserItems::kFileName).toString()));
    return menu;
}

void QVMediaViewController::sharePhotoMenu(QWidget* anchor)
{
    QMenu* menu = makeShareMenu();
    // popup() returns at once, so the menu must outlive this method; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opens at the anchor's lower right corner, or at the mouse pointer without an anchor.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width(), anchor->height()))
                             : QCursor::pos();
    menu->popup(at);
}

void QVMediaViewController::copyImage()
{
    // The same condition as for the menu entry, so that the placeholder is not copied when this is
    // called directly.
    if (m_mainImage && m_mainImage->hasImage() && !m_showingPlaceholder)
        QGuiApplication::clipboard()->setImage(m_mainImage->image());
}

// Returns true once the desktop has taken the file. Without a record or attachment it returns
// false silently; the later failures show an alert.
bool QVMediaViewController::openWithDefaultApplication()
{
    const QString name = m_selectedItem.value(MediaBrowserItems::kFileName).toString();
    if (!m_record || !m_record->hasAttachment(name))
        return false;
    const QString fileName = MediaRowLogic::plainFileName(name);
    const QString contentType = m_record->attachmentContentType(name);
    const QByteArray content = m_record->attachmentContent(name);
    // Only pictures leave for the desktop's handler, never something it would run.
    if (MediaRowLogic::isRefusedForOpening(fileName, contentType, content)) {
        reportFailure(qv::localized("The photo could not be opened."),
                      qv::localized("“%1” is not a picture that can be opened safely.").arg(fileName));
        return false;
    }
    // A private copy in a folder of this browser: nobody else can swap it.
    m_shareFolder = std::make_unique<QTemporaryDir>();
    // Replacing m_shareFolder has deleted the folder of the photo opened before. An invalid new
    // folder gives an empty path, which the next test catches before opening.
    const QString path = m_shareFolder->isValid() ? m_shareFolder->filePath(fileName) : QString();
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        reportFailure(qv::localized("The photo could not be opened."), file.errorString());
        return false;
    }
    // Only the owner may read and write the copy, and no execute permission is set.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!qv::Workspace::shared()->openURL(QUrl::fromLocalFile(path))) {
        reportFailure(qv::localized("The photo could not be opened."),
                      qv::localized("No application opens “%1”.").arg(fileName));
        return false;
    }
    return true;
}

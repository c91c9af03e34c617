/*
 * Accepts files or bare picture data dropped on the widget and passes them to a delegate. Entering
 * announces an item count and sets a flag that the move and leave handlers rely on; the drop then
 * delivers. Local files go to the delegate at once as paths, while picture data is first written
 * to a temporary PNG and delivered from the event loop. m_dropLocation names the folder of that
 * PNG while it awaits delivery.
 */
#include "media/QVFileDropView.h"

#include "media/DragDropImageView.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>

namespace {

// A drop counts as a link when that is the action in force or the only one the source offers.
bool fileDropIsLink(const QDropEvent* event)
{
    return event->dropAction() == Qt::LinkAction || event->possibleActions() == Qt::LinkAction;
}

} // namespace

QVFileDropView::QVFileDropView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

QVFileDropView::~QVFileDropView()
{
    // A pending delivery is cancelled with the view, since its timer is bound to it, so the folder
    // has to be removed here.
    if (!m_dropLocation.isEmpty())
        QDir(m_dropLocation).removeRecursively();
}

QStringList QVFileDropView::localFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

void QVFileDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (isDragFromImageView(event->source())) {
        event->ignore();
        return;
    }
    const QMimeData* data = event->mimeData();
    const QStringList files = localFiles(data);
    // Files win over picture data: three local files count as 3 even if the drag carries an image
    // too, and an image alone counts as 1.
    const unsigned count = !files.isEmpty() ? unsigned(files.size()) : (data && data->hasImage() ? 1u : 0u);
    if (count == 0) {
        event->ignore();
        return;
    }
    if (m_delegate)
        m_delegate->fileDragDidStartWithItemCount(count);
    m_didStartFileDrag = true;
    // Link is chosen when it is the sole action offered or the one proposed, otherwise copy. A
    // move is never accepted, so the source has no cause to delete its original.
    event->setDropAction(event->possibleActions() == Qt::LinkAction ? Qt::LinkAction
                         : event->proposedAction() == Qt::LinkAction ? Qt::LinkAction
                                                                      : Qt::CopyAction);
    event->accept();
}

void QVFileDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_didStartFileDrag) {
        event->ignore();
        return;
    }
    event->setDropAction(event->possibleActions() == Qt::LinkAction ? Qt::LinkAction
                         : event->proposedAction() == Qt::LinkAction ? Qt::LinkAction
                                                                      : Qt::CopyAction);
    event->accept();
}

void QVFileDropView::dragLeaveEvent(QDragLeaveEvent*)
{
    // The delegate hears of an exit only for a drag whose start was accepted here.
    if (m_didStartFileDrag) {
        m_didStartFileDrag = false;
        if (m_delegate)
            m_delegate->fileDragDidExit();
    }
}

void QVFileDropView::dropEvent(QDropEvent* event)
{
    m_didStartFileDrag = false;
    if (isDragFromImageView(event->source())) {
        event->ignore();
        return;
    }
    // Read before setDropAction below, which changes the very action this test looks at.
    const bool alias = fileDropIsLink(event);
    const QMimeData* data = event->mimeData();
    const QStringList files = localFiles(data);
    event->setDropAction(alias ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
    if (!files.isEmpty()) {
        if (m_delegate)
            m_delegate->didDragFilenames(files, alias);
        return;
    }
    if (data && data->hasImage())
        deliverImageData(qvariant_cast<QImage>(data->imageData()), alias);
}

void QVFileDropView::deliverImageData(const QImage& image, bool createAlias)
{
    if (image.isNull())
        return;
    // Picture data without a file (from a web page, say) becomes a file in a private folder of
    // its own, handed over once and removed after.
    if (!m_dropLocation.isEmpty())
        QDir(m_dropLocation).removeRecursively();
    const QString folder = QDir(Utilities::processTemporaryDirectoryPath())
                               .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder))
        return;
    // Only the owner may list, write to or enter the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = QDir(folder).filePath(QStringLiteral("Dropped Image.png"));
    QSaveFile file(path);
    // Tested in order: open, encode, then commit, which puts the finished file under its name. If
    // one step fails, the folder goes too and the delegate is not called.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        QDir(folder).removeRecursively();
        return;
    }
    m_dropLocation = folder;
    const QList<QUrl> batch{QUrl::fromLocalFile(path)};
    QPointer<QVFileDropView> self(this);
    // Runs once control is back in the event loop, after the drop event has been handled. The file
    // is deleted as soon as didDragFileURLs returns, so the delegate must read or copy it within
    // that call.
    QTimer::singleShot(0, this, [self, batch, createAlias, folder] {
        if (self && self->m_delegate)
            self->m_delegate->didDragFileURLs(batch, createAlias);
        QDir(folder).removeRecursively();
        // The view may have been destroyed during the delegate call, and a newer drop may have
        // stored its own folder, which must stay recorded.
        if (self && self->m_dropLocation == folder)
            self->m_dropLocation.clear();
    });
}

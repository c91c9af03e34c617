/*
 * Reports left double clicks and single-file drops on an image label as signals. Both drag
 * handlers judge the data through droppedFile, so entering and dropping follow the same rule.
 */
#include "widgets/QVDoubleClickImageView.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>

namespace {

// Returns the dropped file's URL, or an empty one when the data holds no URL, several URLs or one
// that is not a local file. Callers test for the empty URL.
QUrl droppedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return {};
    return urls.constFirst();
}

} // namespace

QVDoubleClickImageView::QVDoubleClickImageView(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void QVDoubleClickImageView::setAcceptsFileDrops(bool accepts)
{
    m_acceptsFileDrops = accepts;
    // Qt delivers drag events only to widgets that accept drops, so the flag alone would not be
    // enough.
    setAcceptDrops(accepts);
}

void QVDoubleClickImageView::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // swallowed, as the parent must not act on it either
}

void QVDoubleClickImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // Double clicks with other buttons are swallowed without a signal.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void QVDoubleClickImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_acceptsFileDrops && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QVDoubleClickImageView::dropEvent(QDropEvent* event)
{
    const QUrl file = m_acceptsFileDrops ? droppedFile(event->mimeData()) : QUrl();
    if (file.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(file);
}

/*
 * Puts a delegate in front of QTextEdit: key presses that map to a command are offered to it
 * first, and what it refuses gets the usual handling. Inserted images become resources of the
 * document, which the attachment cell installed in the constructor then sizes and draws.
 */
#include "widgets/OSxTextView.h"

#include "widgets/OSxTextAttachmentCell.h"
#include "widgets/QVControlSupport.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

OSxTextView::OSxTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFocusPolicy(Qt::StrongFocus);
    OSxTextAttachmentCell::install(document());
    connect(this, &QTextEdit::cursorPositionChanged, this, &OSxTextView::selectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &OSxTextView::selectionMoved);
}

void OSxTextView::selectionMoved()
{
    // Both signals fire for one change; the delegate hears it once.
    const QTextCursor cursor = textCursor();
    // The stored values start at -1, which no cursor has, so the first signal always gets through.
    if (cursor.anchor() == m_lastAnchor && cursor.position() == m_lastPosition)
        return;
    // Stored before the call, so a delegate that moves the cursor is compared with the current
    // state.
    m_lastAnchor = cursor.anchor();
    m_lastPosition = cursor.position();
    if (m_nextDelegate)
        m_nextDelegate->textViewDidChangeSelection(this);
}

bool OSxTextView::event(QEvent* event)
{
    // Tab is offered here because QWidget::event may use it to move the focus before keyPressEvent
    // is reached.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            runCommand(QVControlSupport::commandForKey(*key)))
            return true;
    }
    return QTextEdit::event(event);
}

void OSxTextView::keyPressEvent(QKeyEvent* event)
{
    // Tab and Backtab were already offered in event(); asking again would run the delegate twice.
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab &&
        runCommand(QVControlSupport::commandForKey(*event))) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool OSxTextView::runCommand(const QString& command)
{
    return !command.isEmpty() && m_nextDelegate &&
           m_nextDelegate->doCommandBySelector(this, command);
}

void OSxTextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    if (m_nextDelegate)
        m_nextDelegate->textDidEndEditing(this);
}

bool OSxTextView::canInsertFromMimeData(const QMimeData* source) const
{
    // Without this, QTextEdit could refuse a bare image and insertFromMimeData would not be
    // called.
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void OSxTextView::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly())
        return;
    // When HTML comes along with the image, QTextEdit inserts the HTML, keeping its text and
    // formatting.
    if (source->hasImage() && !source->hasHtml()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            // Kept in the document under a name of its own; the attachment cell shows it.
            const QString name =
                QStringLiteral("qv-picture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            // The resource must exist before the image is inserted, or the layout would find no
            // picture to measure.
            document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
            textCursor().insertImage(name);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

// In-place editing on the canvas: one editor at a time over the item it edits, opened by a
// double click and closed by the next press, by leaving the designer or by another layout.
#include "layout/LayoutDisplayView.h"

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/TextLayoutItem.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

namespace LN = QVLayoutNotifications;

bool LayoutDisplayView::startEditingItem(LayoutItemView* item)
{
    if (!item)
        return false;
    if (auto* picture = qobject_cast<ImageLayoutItem*>(item)) {
        // The chosen file is one undo step: undo shows the picture before it again (the earlier
        // attachment stays in the item's document) and gives back its name.
        QPointer<ImageLayoutItem> guard(picture);
        QPointer<LayoutUndoRecorder> undo(undoRecorder());
        picture->selectImage([guard, undo](const QString& path, QVError* error) {
            const auto model = guard ? guard->layoutItem() : nullptr;
            if (!model)
                return false;
            const QVariantMap before =
                LayoutUndoRecorder::valuesOfKeys(*model, {QStringLiteral("imagePath"), QStringLiteral("name")});
            if (undo)
                undo->beginGesture(qv::localized("Choose Picture", "UndoStrings"));
            const bool placed = guard->setImageFromFile(path, error);
            if (undo) {
                undo->recordChanges(model.get(), before);
                undo->endGesture();
            }
            return placed;
        });
        return false;
    }
    stopEditing();
    QWidget* editor = item->newEditingView(this, m_transform.pageToWidget());
    if (!editor)
        return false;
    m_editingView = editor;
    setEditingItem(item);
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    // The editor grows with its text: the area it leaves and the area it takes are redrawn.
    editor->installEventFilter(this);
    m_editingViewFrame = editor->geometry();
    invalidatePageRect(item->drawingBounds());
    if (qobject_cast<TextLayoutItem*>(item) && m_document)
        qv::NotificationCenter::defaultCenter().post(
            LN::textStartedEditing, static_cast<QObject*>(m_document.data()),
            {{LN::selectedItemsKey, QVariant::fromValue<QObject*>(item)}});
    return true;
}

void LayoutDisplayView::stopEditing()
{
    QPointer<QWidget> editor = m_editingView;
    if (!editor)
        return;
    m_editingView = nullptr;
    editor->removeEventFilter(this);
    const bool hadFocus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
    editor->hide();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    QPointer<LayoutItemView> item = m_editingItem;
    if (qobject_cast<TextLayoutItem*>(item.data()) && m_document)
        qv::NotificationCenter::defaultCenter().post(LN::textStoppedEditing,
                                                     static_cast<QObject*>(m_document.data()));
    if (item)
        item->finalizeEditingView(editor);
    else
        editor->deleteLater();
    setEditingItem(nullptr);
    update(m_editingViewFrame);
}

void LayoutDisplayView::editingViewFrameChanged()
{
    if (!m_editingView)
        return;
    const QRect frame = m_editingView->geometry();
    update(m_editingViewFrame.united(frame));
    m_editingViewFrame = frame;
}

bool LayoutDisplayView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && tabKeyFromItem(watched, event))
        return true;
    if (watched == m_editingView &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        editingViewFrameChanged();
    return QVBaseView::eventFilter(watched, event);
}

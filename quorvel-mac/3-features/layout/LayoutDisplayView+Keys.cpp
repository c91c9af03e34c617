// The canvas's keys in the designer: the arrows nudge the selection (Shift: 10 points), each
// press one undo step named "Nudge"; releasing a key stores what the nudges changed. Delete and
// Backspace delete the selection as one undo step, as Edit > Delete does.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutUndoRecorder.h"
#include "layout/PageEdges.h"
#include "model/QVBaseModel.h"
#include "model/QVFormLayout.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtGui/QKeyEvent>

void LayoutDisplayView::moveSelectedGraphicsBy(double dx, double dy)
{
    const QList<LayoutItemView*> items = selectedItems();
    if (items.isEmpty())
        return;
    const QPointF delta = PageEdges::deltaKeptOnPage(
        LayoutItemView::boundsOfItems(items), LayoutGesture::nudgeDelta(dx, dy, m_shiftKeyDown),
        QRectF(QPointF(0, 0), pageSize()));
    if (delta.isNull())
        return;
    m_undo->beginGesture(qv::localized("Nudge", "UndoStrings"));
    LayoutItemView::translateItems(items, delta.x(), delta.y());
    m_undo->endGesture();
    m_nudged = true;
    update();
}

bool LayoutDisplayView::event(QEvent* event)
{
    // Escape belongs to a drag under way before any window shortcut sees it.
    if (event->type() == QEvent::ShortcutOverride && m_gesture == GestureKind::Move &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    // The items' look follows the canvas's palette, style and font.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        forgetDragLayers();
    return QVBaseView::event(event);
}

void LayoutDisplayView::keyPressEvent(QKeyEvent* event)
{
    m_shiftKeyDown = event->modifiers().testFlag(Qt::ShiftModifier);
    if (m_gesture == GestureKind::Move && event->key() == Qt::Key_Escape) {
        cancelMove();
        event->accept();
        return;
    }
    if (!m_designMode || isTracking()) {
        QVBaseView::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers others =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // A text object being typed into keeps its keys: its editor only lets go of one it does
    // not use, and that one must not take the items with it.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && others == Qt::NoModifier &&
        !m_editingView && !selectedItems().isEmpty()) {
        deleteSelection(qv::localized("Delete", "UndoStrings"));
        event->accept();
        return;
    }
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -LayoutGesture::kNudge; break;
    case Qt::Key_Right: dx = LayoutGesture::kNudge; break;
    case Qt::Key_Up: dy = -LayoutGesture::kNudge; break;
    case Qt::Key_Down: dy = LayoutGesture::kNudge; break;
    default:
        QVBaseView::keyPressEvent(event);
        return;
    }
    if (others != Qt::NoModifier || selectedItems().isEmpty()) {
        QVBaseView::keyPressEvent(event);
        return;
    }
    moveSelectedGraphicsBy(dx, dy);
    event->accept();
}

void LayoutDisplayView::keyReleaseEvent(QKeyEvent* event)
{
    m_shiftKeyDown = event->modifiers().testFlag(Qt::ShiftModifier);
    // Auto-repeat sends releases between presses: the store is written once the key is up.
    if (event->isAutoRepeat() || !m_designMode || selectedItems().isEmpty() || !m_nudged) {
        QVBaseView::keyReleaseEvent(event);
        return;
    }
    m_nudged = false;
    const auto database = m_layout ? m_layout->database() : nullptr;
    QVError error;
    if (database && !QVBaseModel::saveAllModelsInDatabase(database, &error))
        reportFailure(qv::localized("The moved items could not be saved."), error);
    event->accept();
}

// Lining up and equalising the selected items. The first item of the selection is the
// reference; every other item gets one coordinate or one size of it. Locks are not looked at:
// these commands act on whatever the user selected.
#include "layout/TextInspectorViewController.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/LayoutItemView.h"

#include "foundation/Localization.h"

#include <cmath>

namespace {

// The origin down and the far edges up to whole points; an empty rectangle becomes zero.
QRectF alignmentIntegralRect(const QRectF& r)
{
    if (r.isEmpty())
        return {};
    // Rounding the edges and not the size can widen the rectangle: x 10.4 with width 20.3 ends at
    // 30.7 and becomes 10 to 31, width 21.
    const double left = std::floor(r.left()), top = std::floor(r.top());
    return QRectF(QPointF(left, top), QPointF(std::ceil(r.right()), std::ceil(r.bottom())));
}

// Both performItemCommand and canPerformItemCommand search this table, so a new command needs a
// row here as well as a branch in alignedBounds.
struct AlignmentCommand
{
    const char* action;
    // Stays untranslated: alignWith localises it for the undo step but emits it unchanged with
    // itemsChanged.
    const char* undoKey;
};

const AlignmentCommand kAlignmentCommands[] = {
    {"alignLeft", "Align Left Edges"},
    {"alignHorizontal", "Align Horizontal Centers"},
    {"alignVertical", "Align Vertical Centers"},
    {"alignTop", "Align Top Edges"},
    {"alignBottom", "Align Bottom Edges"},
    {"alignRight", "Align Right Edges"},
    {"makeSameWidth", "Make Same Width"},
    {"makeSameHeight", "Make Same Height"},
};

} // namespace

// Computes only and touches no item. The result has the same order and length as the input, with
// the first entry unchanged. An unknown action gives an empty list once there are two rectangles
// or more, which alignWith notices by the differing size.
QList<QRectF> TextInspectorViewController::alignedBounds(const QString& action, const QList<QRectF>& bounds)
{
    QList<QRectF> result = bounds;
    if (bounds.isEmpty())
        return result;
    const QRectF ref = bounds.first();
    // The edges are the stored single-precision numbers, added as such.
    const float refX = float(ref.x()), refY = float(ref.y());
    const float refW = float(ref.width()), refH = float(ref.height());
    for (int i = 1; i < bounds.size(); ++i) {
        QRectF r = bounds.at(i);
        if (action == u"alignLeft") {
            r.moveLeft(refX);
        } else if (action == u"alignRight") {
            // Moves by the distance between the right edges: a reference from 10 to 60 and an item
            // from 30 to 50 give a shift of 10, so the item starts at 40.
            const float shift = (refX + refW) - (float(r.x()) + float(r.width()));
            r.moveLeft(float(r.x() + shift));
        } else if (action == u"alignTop") {
            r.moveTop(refY);
        } else if (action == u"alignBottom") {
            // The height stays, so the top follows from the bottom edge: a reference at 20 with
            // height 40 ends at 60, and an item of height 15 gets top 45.
            r.moveTop(refY + refH - float(r.height()));
        } else if (action == u"alignHorizontal") {
            // Centring can also change the size, through the rounding: with a reference at 10,
            // width 100, an item of width 25 lands at 47.5 and becomes 47 to 73, width 26.
            r.moveLeft(ref.x() + (ref.width() - r.width()) / 2);
            r = alignmentIntegralRect(r);
        } else if (action == u"alignVertical") {
            r.moveTop(ref.y() + (ref.height() - r.height()) / 2);
            r = alignmentIntegralRect(r);
        } else if (action == u"makeSameWidth") {
            r.setWidth(ref.width());
        } else if (action == u"makeSameHeight") {
            r.setHeight(ref.height());
        } else {
            return {};
        }
        result[i] = r;
    }
    return result;
}

void TextInspectorViewController::alignWith(const QString& action, const QString& undoKey)
{
    const QList<LayoutItemView*> items = selectedLayoutItems();
    const bool sameSize = action.startsWith(u"makeSame");
    // Only the size commands ask for two items here. Aligning a single item moves nothing, yet it
    // still goes on to the save and the signal.
    if (sameSize && items.size() < 2)
        return;
    QList<QRectF> bounds;
    for (LayoutItemView* item : items)
        bounds.append(item->bounds());
    const QList<QRectF> aligned = alignedBounds(action, bounds);
    if (aligned.size() != items.size())
        return;
    LayoutUndoRecorder* undo = m_layoutDisplayView ? m_layoutDisplayView->undoRecorder() : nullptr;
    // From here to endGesture there must be no return, or the gesture would stay open.
    if (undo)
        undo->beginGesture(qv::localized(undoKey.toUtf8().constData(), "UndoStrings"));
    for (int i = 1; i < items.size(); ++i) {
        // QRectF compares approximately, so an item that is off by a mere rounding error is not
        // written.
        if (aligned.at(i) != bounds.at(i))
            items.at(i)->setBounds(aligned.at(i));
    }
    if (undo)
        undo->endGesture();
    saveChanges(qv::localized("The aligned items could not be saved."));
    if (m_layoutDisplayView && !sameSize)
        m_layoutDisplayView->update();
    emit itemsChanged(undoKey);
}

// The names passed by these commands must match rows of the table; a misspelt one would do
// nothing, because the returned bool is dropped.
void TextInspectorViewController::alignLeft() { performItemCommand(QStringLiteral("alignLeft")); }
void TextInspectorViewController::alignHorizontal() { performItemCommand(QStringLiteral("alignHorizontal")); }
void TextInspectorViewController::alignVertical() { performItemCommand(QStringLiteral("alignVertical")); }
void TextInspectorViewController::alignTop() { performItemCommand(QStringLiteral("alignTop")); }
void TextInspectorViewController::alignBottom() { performItemCommand(QStringLiteral("alignBottom")); }
void TextInspectorViewController::alignRight() { performItemCommand(QStringLiteral("alignRight")); }
void TextInspectorViewController::makeSameWidth() { performItemCommand(QStringLiteral("makeSameWidth")); }
void TextInspectorViewController::makeSameHeight() { performItemCommand(QStringLiteral("makeSameHeight")); }

// True means that the name was recognised, not that something moved: alignWith may still return
// early.
bool TextInspectorViewController::performItemCommand(const QString& action)
{
    for (const AlignmentCommand& command : kAlignmentCommands) {
        if (action == QLatin1String(command.action)) {
            alignWith(action, QString::fromLatin1(command.undoKey));
            return true;
        }
    }
    return false;
}

// Stricter than performItemCommand, since a known name is refused here while fewer than two items
// are selected.
bool TextInspectorViewController::canPerformItemCommand(const QString& action) const
{
    bool known = false;
    for (const AlignmentCommand& command : kAlignmentCommands)
        known = known || action == QLatin1String(command.action);
    return known && selectedLayoutItems().size() >= 2;
}

// Tab and back-Tab between the field items of a layout: first the items given a tab order, by
// it, then the others as the page reads. The keys are caught here for every kind of item, from
// whichever of its widgets has the focus.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"
#include "grid/SGTableGrid.h"
#include "layoutitems/FieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVLayoutItem.h"

#include <QtCore/QSet>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <limits>
#include <numeric>

bool LayoutDisplayView::isTabCandidate(const LayoutItemView* item)
{
    // Whether the item is a stop is the kind's and the record's to say, never whether its
    // control has been made yet (it is made when the focus arrives) or how that control
    // takes the focus (a grid of boxes passes it to its first box).
    if (!item || !item->isFieldItem() || !item->layoutItem() || !item->layoutItem()->field())
        return false;
    if (const auto* field = qobject_cast<const FieldLayoutItem*>(item);
        field && !(field->takesKeyboard() && field->isEditable()))
        return false;
    const QWidget* control = item->primaryControl();
    return !control || control->isEnabled();
}

namespace {

// Whether the user gave the item a place in the tab order. A dropped item has none (0), and
// the largest integer is how an older layout marked one never given a place.
bool hasTabOrder(qint64 order)
{
    return order > 0 && order != std::numeric_limits<qint64>::max() && order != std::numeric_limits<int>::max();
}

} // namespace

QList<int> LayoutDisplayView::readingOrder(const QList<QRectF>& bounds)
{
    QList<int> byTop(bounds.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::stable_sort(byTop.begin(), byTop.end(), [&bounds](int a, int b) {
        const QRectF& p = bounds.at(a);
        const QRectF& q = bounds.at(b);
        return p.top() != q.top() ? p.top() < q.top() : p.left() < q.left();
    });
    // A row is the item highest up and every item whose top lies above its middle: items side
    // by side that were put a few points apart still read from left to right.
    QList<int> order;
    order.reserve(bounds.size());
    qsizetype rowStart = 0;
    while (rowStart < byTop.size()) {
        const QRectF& first = bounds.at(byTop.at(rowStart));
        const double middle = first.top() + std::max(first.height(), 0.0) / 2;
        qsizetype rowEnd = rowStart + 1;
        while (rowEnd < byTop.size() && bounds.at(byTop.at(rowEnd)).top() < middle)
            ++rowEnd;
        QList<int> row(byTop.begin() + rowStart, byTop.begin() + rowEnd);
        std::stable_sort(row.begin(), row.end(),
                         [&bounds](int a, int b) { return bounds.at(a).left() < bounds.at(b).left(); });
        order.append(row);
        rowStart = rowEnd;
    }
    return order;
}

QList<int> LayoutDisplayView::tabChain(const QList<LayoutItemView*>& items)
{
    // Each order and place read once: a read looks the key up in the item's stored properties.
    QList<qint64> tabOrders;
    QList<QRectF> bounds;
    tabOrders.reserve(items.size());
    bounds.reserve(items.size());
    for (const LayoutItemView* item : items) {
        const auto& model = item->layoutItem();
        tabOrders.append(model ? model->tabOrder() : 0);
        bounds.append(item->bounds());
    }
    // The list is kept front-most first, so the item dropped last would come first: items
    // without a tab order are taken as the page reads instead, after those the user ordered.
    const QList<int> reading = readingOrder(bounds);
    QList<int> ordered, unordered;
    for (const int i : reading)
        (hasTabOrder(tabOrders.at(i)) ? ordered : unordered).append(i);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&tabOrders](int a, int b) { return tabOrders.at(a) < tabOrders.at(b); });
    return ordered + unordered;
}

int LayoutDisplayView::tabTarget(const QList<LayoutItemView*>& items, int from, bool forward)
{
    if (from < 0 || from >= items.size())
        return -1;
    QList<int> order = tabChain(items);
    if (forward) {
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&items](int i) {
                                       const auto& model = items.at(i)->layoutItem();
                                       return !model || !model->field();
                                   }),
                    order.end());
    }
    const qsizetype at = order.indexOf(from);
    if (at < 0)
        return -1;
    if (forward) {
        for (qsizetype k = at + 1; k < order.size(); ++k) {
            if (isTabCandidate(items.at(order.at(k))))
                return order.at(k);
        }
        for (qsizetype k = 0; k < order.size(); ++k) {
            if (isTabCandidate(items.at(order.at(k))))
                return order.at(k);
        }
        return -1;
    }
    for (qsizetype k = at - 1; k >= 0; --k) {
        if (isTabCandidate(items.at(order.at(k))))
            return order.at(k);
    }
    for (qsizetype k = order.size() - 1; k >= 0; --k) {
        if (isTabCandidate(items.at(order.at(k))))
            return order.at(k);
    }
    return -1;
}

namespace {

QList<LayoutItemView*> rawItems(const LayoutItemViewList& list)
{
    QList<LayoutItemView*> items;
    for (const auto& item : list.items())
        items.append(item.get());
    return items;
}

// Tab found no field but `from` to go to: the focus stays in it, so the text typed there is
// stored now, as leaving the field would store it, and selected for the next Tab.
bool endEditingInPlace(LayoutItemView* from)
{
    QWidget* control = from ? from->primaryControl() : nullptr;
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!control || !edit || (edit != control && !control->isAncestorOf(edit)))
        return false;
    Q_EMIT edit->editingFinished();
    edit->selectAll();
    return true;
}

} // namespace

void LayoutDisplayView::handleForwardTab(LayoutItemView* from)
{
    moveFocusByTab(from, true);
}

void LayoutDisplayView::handleBackTab(LayoutItemView* from)
{
    moveFocusByTab(from, false);
}

bool LayoutDisplayView::moveFocusByTab(LayoutItemView* from, bool forward)
{
    if (m_designMode)
        return false;
    const QList<LayoutItemView*> items = rawItems(*m_items);
    const int start = int(items.indexOf(from));
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // Each stop in turn until one takes the focus: a stop that cannot make its control now is
    // passed over like any other item that is not one.
    QSet<int> tried;
    for (int at = start; at >= 0;) {
        const int target = tabTarget(items, at, forward);
        if (target < 0 || tried.contains(target))
            return target >= 0;
        tried.insert(target);
        if (items.at(target) == from) {
            // No other stop: the focus stays, the typing is stored as leaving would store it.
            if (!endEditingInPlace(from))
                focusFieldItem(from, reason);
            return true;
        }
        if (focusFieldItem(items.at(target), reason))
            return true;
        at = target;
    }
    return false;
}

LayoutItemView* LayoutDisplayView::itemOwningWidget(const QWidget* widget) const
{
    if (!widget || widget == this || !isAncestorOf(widget))
        return nullptr;
    for (const auto& [owned, item] : m_liveWidgetOwners)
        if (owned && item && (owned == widget || owned->isAncestorOf(widget)))
            return item.data();
    for (const auto& item : m_items->items())
        if (QWidget* control = item->primaryControl(); control && (control == widget || control->isAncestorOf(widget)))
            return item.get();
    return nullptr;
}

bool LayoutDisplayView::tabKeyFromItem(QObject* receiver, QEvent* event)
{
    // Tab and Shift+Tab typed in any widget of a field item, whatever its kind, go on to the
    // next or previous stop as the layout orders them, before the widget or Qt's own chain of
    // widgets can take them elsewhere (a toolbar, or nowhere).
    if (m_designMode || event->type() != QEvent::KeyPress || !receiver->isWidgetType())
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    auto* widget = static_cast<QWidget*>(receiver);
    LayoutItemView* item = itemOwningWidget(widget);
    if (!item)
        return false;
    // A table's grid moves between its cells, as every grid does; from its edge it hands the
    // key on through focusNextPrevChild.
    for (QWidget* up = widget; up && up != this; up = up->parentWidget())
        if (qobject_cast<SGTableGrid*>(up))
            return false;
    const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    return moveFocusByTab(item, !back);
}

bool LayoutDisplayView::focusNextPrevChild(bool next)
{
    // A widget of an item that moves the focus itself lands here, being inside the canvas.
    if (!m_designMode)
        if (LayoutItemView* item = itemOwningWidget(QApplication::focusWidget()))
            return moveFocusByTab(item, next);
    return QVBaseView::focusNextPrevChild(next);
}

void LayoutDisplayView::focusChangedTo(QWidget* now)
{
    LayoutItemView* item = m_designMode ? nullptr : itemOwningWidget(now);
    const bool caret = qobject_cast<QLineEdit*>(now) || qobject_cast<QTextEdit*>(now) ||
                       qobject_cast<QPlainTextEdit*>(now);
    if (caret)
        item = nullptr;
    if (item == m_focusRingItem)
        return;
    for (LayoutItemView* ringed : {m_focusRingItem.data(), item})
        if (ringed)
            invalidatePageRect(ringed->drawingBounds().united(ringed->bounds().adjusted(-4, -4, 4, 4)));
    m_focusRingItem = item;
}

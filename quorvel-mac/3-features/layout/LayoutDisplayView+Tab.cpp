// Tab and back-Tab between the field items of a layout: first the items given a tab order, by
// it, then the others as the page reads.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"
#include "layoutitems/FieldLayoutItem.h"
#include "model/QVLayoutItem.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <limits>
#include <numeric>

bool LayoutDisplayView::isTabCandidate(const LayoutItemView* item)
{
    if (!item || !item->isFieldItem())
        return false;
    const QWidget* control = item->primaryControl();
    if (!control) {
        // Controls are made when the focus arrives: an editable typing field is a stop already.
        const auto* field = qobject_cast<const FieldLayoutItem*>(item);
        return field && field->takesKeyboard() && field->isEditable();
    }
    return control->isEnabled() && control->focusPolicy() != Qt::NoFocus;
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
    const QList<LayoutItemView*> items = rawItems(*m_items);
    const int target = tabTarget(items, int(items.indexOf(from)), true);
    if (target >= 0 && items.at(target) == from && endEditingInPlace(from))
        return;
    // Without a candidate the focus stays where it is rather than leaving every field.
    if (target >= 0 && !focusFieldItem(items.at(target), Qt::TabFocusReason) && items.at(target)->primaryControl())
        items.at(target)->primaryControl()->setFocus(Qt::TabFocusReason);
}

void LayoutDisplayView::handleBackTab(LayoutItemView* from)
{
    const QList<LayoutItemView*> items = rawItems(*m_items);
    const int target = tabTarget(items, int(items.indexOf(from)), false);
    if (target >= 0 && items.at(target) == from && endEditingInPlace(from))
        return;
    if (target >= 0 && !focusFieldItem(items.at(target), Qt::BacktabFocusReason) && items.at(target)->primaryControl())
        items.at(target)->primaryControl()->setFocus(Qt::BacktabFocusReason);
}

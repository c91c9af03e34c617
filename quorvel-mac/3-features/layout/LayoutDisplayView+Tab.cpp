// Tab and back-Tab between the field items of a layout, in tab order.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"
#include "layoutitems/FieldLayoutItem.h"
#include "model/QVLayoutItem.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <algorithm>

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

int LayoutDisplayView::tabTarget(const QList<LayoutItemView*>& items, int from, bool forward)
{
    if (from < 0 || from >= items.size())
        return -1;
    QList<int> order;
    for (int i = 0; i < items.size(); ++i)
        order.append(i);
    // Each order read once: the sort compares every item many times, and a read looks the key
    // up in the item's stored properties.
    QList<qint64> tabOrders;
    tabOrders.reserve(items.size());
    for (const LayoutItemView* item : items) {
        const auto& model = item->layoutItem();
        tabOrders.append(model ? model->tabOrder() : 0);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&tabOrders](int a, int b) { return tabOrders.at(a) < tabOrders.at(b); });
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

#pragma once

// What the random user sees of the window (RandomUser+Steps.cpp): where a widget is shown,
// where a click reaches it, which controls a record's rows and a layout's items offer.

#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditViewController.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QRect>

#include <functional>
#include <memory>
#include <random>

class LayoutDisplayView;
class LayoutItemView;
class QVField;
class QWidget;
class SGTableGrid;

QWidget* shownRowWidget(const RecordEditViewController* editor, int row);

namespace randomscreen {

int between(std::mt19937& rng, int low, int high); // both included

template <class T>
T* oneOf(std::mt19937& rng, const QList<T*>& items)
{
    return items.isEmpty() ? nullptr : items[between(rng, 0, int(items.size()) - 1)];
}

// The part of `widget` (in its own coordinates) shown inside `top`.
QRect visibleRect(const QWidget* widget, const QWidget* top);
// A point of the part of `widget` its window shows.
QPoint somewhereIn(std::mt19937& rng, const QWidget* widget, int margin = 2);
bool onScreen(const QWidget* widget, const QWidget* top);
// Whether the grid shows the cell at `frame` (its own coordinates).
bool gridShowsCell(const SGTableGrid* grid, const QRectF& frame);
// A point where `widget` itself is hit, not a panel drawn over it; null when there is none.
QPoint hitPointOf(const QWidget* widget, int x = -1);
// A field a user types a value into: plain text or a number, not a pick list.
bool takesTypedValue(const std::shared_ptr<QVField>& field);
// The item drawn at `page` on the canvas: the one drawn last among those under the point.
LayoutItemView* drawnItemAt(const LayoutDisplayView* canvas, QPointF page);
std::shared_ptr<QVField> fieldOf(const LayoutItemView* item);
bool takesText(const QWidget* w);

// The controls of kind T in the record editor's value cells that `wanted` takes, with their
// rows' fields: the first of its kind in each cell, or with `everyOne` all of them.
template <class T>
QList<std::pair<T*, std::shared_ptr<QVField>>>
rowControls(RecordEditViewController* editor,
            const std::function<bool(T*, const std::shared_ptr<QVField>&)>& wanted,
            bool everyOne = false)
{
    QList<std::pair<T*, std::shared_ptr<QVField>>> found;
    const auto rows = editor->rowControllers();
    for (int i = 0; i < rows.size(); ++i) {
        QWidget* cell = shownRowWidget(editor, i);
        const auto field = rows[i]->field();
        if (!cell || !field)
            continue;
        QList<T*> controls = cell->findChildren<T*>();
        if (!everyOne && !controls.isEmpty())
            controls = {cell->findChild<T*>()};
        for (T* control : controls)
            if (wanted(control, field))
                found.append({control, field});
    }
    return found;
}
} // namespace randomscreen

// A layout made in the designer a field at a time, each field dragged alone from the inspector's
// Fields list to a place of its own.
#include "RealDisplayFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "model/QVField.h"
#include "model/QVForm.h"

#include <QtWidgets/QListView>

std::shared_ptr<QVFormLayout> RealDisplayFixture::layoutOfFieldsDroppedOneByOne(const QList<FieldDrop>& drops)
{
    const auto form = selection() ? selection()->selectedForm() : nullptr;
    const auto layout = form ? newLayoutInDesigner() : nullptr;
    if (!layout || !dropFieldsOneByOne(drops))
        return nullptr;
    return leaveDesigner() ? layout : nullptr;
}

bool RealDisplayFixture::dropFieldsOneByOne(const QList<FieldDrop>& drops)
{
    const auto form = selection() ? selection()->selectedForm() : nullptr;
    QListView* fields = form && layoutPane() ? designerFieldsList() : nullptr;
    if (!fields)
        return false;
    LayoutDisplayView* canvas = layoutPane()->canvas();
    for (const FieldDrop& drop : drops) {
        const auto field = form->fieldWithId(drop.fieldID);
        QModelIndex row;
        for (int r = 0; field && r < fields->model()->rowCount(); ++r)
            if (fields->model()->index(r, 0).data().toString() == field->name())
                row = fields->model()->index(r, 0);
        if (!row.isValid())
            return false;
        fields->scrollTo(row);
        const QRect rect = fields->visualRect(row);
        const QPoint grip = rect.topLeft() + QPoint(std::min(12, rect.width() / 2), rect.height() / 2);
        // The row alone: a click without modifiers selects only it.
        input().click(fields->viewport(), grip);
        if (!waitFor([&] {
                const QModelIndexList chosen = fields->selectionModel()->selectedRows();
                return chosen.size() == 1 && chosen.first() == row;
            }))
            return false;
        // A place out of sight on the page is scrolled to by the wheel, as a user does.
        if (!wheelCanvasToShow(drop.page))
            return false;
        const QPoint onPage = canvas->canvasTransform().pageToWidget(drop.page).toPoint();
        const int before = canvas->layoutItemViews()->count();
        input().dragAcrossDragLoop(fields->viewport()->mapToGlobal(grip), canvas->mapToGlobal(onPage), briskDrops);
        if (!waitFor([&] { return canvas->layoutItemViews()->count() > before; }))
            return false;
        input().settle(briskDrops ? 30 : 100);
    }
    return true;
}

bool RealDisplayFixture::wheelCanvasToShow(QPointF page)
{
    LayoutDisplayView* canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
    if (!canvas)
        return false;
    // The point and some room below it; a page too short for them never shows them.
    for (int turns = 0; turns < 40; ++turns) {
        const QRect shown = canvas->visibleRegion().boundingRect();
        const QPoint at = canvas->canvasTransform().pageToWidget(page).toPoint();
        if (shown.contains(at) && shown.contains(at + QPoint(0, 20)))
            return true;
        if (!canvas->rect().contains(at + QPoint(0, 20)))
            return false;
        input().wheel(canvas->mapToGlobal(shown.center()), at.y() < shown.top() ? -2 : 2);
        input().settle(60);
    }
    return false;
}

QList<QList<QPointF>> RealDisplayFixture::dropPlaces(int columns, int rows) const
{
    LayoutDisplayView* canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
    if (!canvas || columns < 1 || rows < 1)
        return {};
    const QRectF view = canvas->canvasTransform().pageRectForWidget(QRectF(canvas->visibleRegion().boundingRect()));
    // A field lands 8 points left of the pointer and a row lower (the drag picture's hot spot);
    // its label takes the 100 points left of it. Columns 300 points apart keep a label clear of
    // the field before it (200 wide at most) and the last field on the page; the pointer is let
    // go of where the canvas shows it.
    const double left = std::max(0.0, view.left()) + 110;
    const double top = std::max(0.0, view.top()) + 10;
    const double right = left + 300 * (columns - 1);
    const double bottom = top + 45 * (rows - 1);
    if (right - 8 + 200 > canvas->pageSize().width() || right + 20 > view.right() || bottom + 50 > view.bottom())
        return {};
    QList<QList<QPointF>> places;
    for (int row = 0; row < rows; ++row) {
        places.append(QList<QPointF>());
        for (int column = 0; column < columns; ++column)
            places.last().append(QPointF(left + 300 * column, top + 45 * row));
    }
    return places;
}

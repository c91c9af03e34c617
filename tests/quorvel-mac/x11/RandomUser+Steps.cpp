// The random user's hands: each kind of step as real input on the window as it stands.
#include "RandomUser.h"
#include "RandomUserHands.h"
#include "RandomUserScreen.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemView.h"
#include "layoutitems/PickListGridLayoutItem.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "recordeditor/PickListGridViewController.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListPresentation.h"
#include "widgets/QVTableView.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>

#include <iostream>

namespace randomscreen {

int between(std::mt19937& rng, int low, int high) // both included
{
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// A point of the part of `widget` its window shows.
QPoint somewhereIn(std::mt19937& rng, const QWidget* widget, int margin)
{
    const QRect r =
        visibleRect(widget, widget->window()).adjusted(margin, margin, -margin, -margin);
    return widget->mapToGlobal(QPoint(between(rng, r.left(), std::max(r.left(), r.right())),
                                      between(rng, r.top(), std::max(r.top(), r.bottom()))));
}

// The part of `widget` (in its own coordinates) shown inside `top`: clipped by every widget
// it lies in, so a large canvas in a scrolling area is shown only where its viewport is.
QRect visibleRect(const QWidget* widget, const QWidget* top)
{
    if (!widget || !widget->isVisible())
        return {};
    QRect shown = widget->rect();
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        shown &= QRect(widget->mapFrom(w, QPoint(0, 0)), w->size());
        if (w == top)
            return shown;
    }
    return widget == top ? shown : QRect();
}

bool onScreen(const QWidget* widget, const QWidget* top)
{
    const QRect shown = visibleRect(widget, top);
    return shown.width() >= 4 && shown.height() >= 4;
}

// Whether the grid shows the cell at `frame` (its own coordinates): below its column headers,
// above its horizontal scroll bar, inside its width.
bool gridShowsCell(const SGTableGrid* grid, const QRectF& frame)
{
    // Below the column titles, right of the row titles (a column scrolled sideways goes on
    // under them), clear of the scroll bars.
    const double top = grid->headerRectOfColumn(0).bottom();
    const QRectF rowTitles = grid->headerRectOfRow(0);
    QRectF shown(grid->rect());
    shown.setTop(top + 1);
    if (rowTitles.isValid())
        shown.setLeft(rowTitles.right() + 1);
    shown.setBottom(shown.bottom() - 16);
    shown.setRight(shown.right() - 16);
    return shown.contains(frame.center()) &&
           shown.contains(QPointF(frame.center().x(), frame.top() + 3)) &&
           shown.contains(QPointF(frame.center().x(), frame.bottom() - 3));
}

// A point where `widget` itself is hit, not a panel drawn over it; null when there is none.
QPoint hitPointOf(const QWidget* widget, int x)
{
    const QRect shown = visibleRect(widget, widget->window());
    if (shown.width() < 4 || shown.height() < 4)
        return {};
    const int y = shown.center().y();
    QList<int> xs;
    if (x >= 0)
        xs << x;
    xs << shown.center().x() << shown.left() + 8 << shown.left() + shown.width() / 4;
    for (int at : xs) {
        const QPoint global = widget->mapToGlobal(QPoint(at, y));
        const QWidget* hit = QApplication::widgetAt(global);
        if (hit && (hit == widget || widget->isAncestorOf(hit)))
            return global;
    }
    return {};
}

// A field a user types a value into: plain text or a number, not a pick list.
bool takesTypedValue(const std::shared_ptr<QVField>& field)
{
    return field && (field->fieldType() == u"text" || field->fieldType() == u"number") &&
           !field->pickList();
}

// The item drawn at `page` on the canvas: the one drawn last among those under the point.
LayoutItemView* drawnItemAt(const LayoutDisplayView* canvas, QPointF page)
{
    LayoutItemView* drawn = nullptr;
    for (LayoutItemView* item : canvas->layoutItemViews()->rawItems())
        if (item->bounds().contains(page))
            drawn = item;
    return drawn;
}

std::shared_ptr<QVField> fieldOf(const LayoutItemView* item)
{
    return item && item->layoutItem() ? item->layoutItem()->field() : nullptr;
}

bool takesText(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

} // namespace randomscreen

using namespace randomscreen;

void RandomUserFixture::aimAt(Target& target, const QString& recordID, const QString& fieldID)
{
    target.kind = Target::Value;
    target.recordID = recordID;
    target.fieldID = fieldID;
}

void RandomUserFixture::aimTyping(Target& target, const QString& recordID,
                                  const std::shared_ptr<QVField>& field, std::mt19937& rng)
{
    aimAt(target, recordID, field->documentID());
    const bool number = field->fieldType() == u"number";
    target.typed = number ? QString::number(between(rng, 1, 900)) : randomWord(rng);
    target.exactText = !number;
}

QString RandomUserFixture::randomWord(std::mt19937& rng)
{
    static const char* const words[] = {"amber", "birch", "cobalt", "dune",
                                        "ember", "fjord", "garnet", "heron"};
    return QString::fromLatin1(words[between(rng, 0, 7)]) + QString::number(between(rng, 10, 99));
}

void RandomUserFixture::press(int qtKey, Qt::KeyboardModifiers modifiers)
{
    randomhands::key(qtKey, modifiers);
    quiet();
}

void RandomUserFixture::typeText(const QString& text)
{
    randomhands::type(text);
    quiet();
}

void RandomUserFixture::clickAt(QPoint global, Qt::MouseButton button, int times)
{
    // The server hands the program the pointer's arrival before the press, in that order.
    randomhands::moveTo(global);
    const quint64 released = RealInput::buttonReleasesTaken();
    // The clicks of a double click come at a person's pace, well inside the double-click
    // interval: two presses sent back to back can lose the second on the way to the program.
    for (int i = 0; i < times; ++i) {
        if (i > 0)
            QTest::qWait(80);
        randomhands::press(button, 1);
    }
    // The next keys wait for the click to have reached the program, as a person's wait to
    // see it take: the window manager may hold it back while keys pass.
    input().awaitButtonReleases(global, released, times);
    quiet();
}

void RandomUserFixture::replaceText(QPoint at, const QString& text, int endKey, int clicks)
{
    clickAt(at, Qt::LeftButton, clicks);
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(text);
    press(endKey);
}

void RandomUserFixture::clickOn(const QWidget* widget, QPoint local)
{
    clickAt(widget->mapToGlobal(local.x() < 0 ? widget->rect().center() : local));
}

QWidget* RandomUserFixture::widgetAt(QPoint global) const
{
    return QApplication::widgetAt(global);
}

SGTableGrid* RandomUserFixture::visibleGrid() const
{
    auto* l = list();
    SGTableGrid* grid = l ? l->theTableGrid() : nullptr;
    return grid && grid->isVisible() ? grid : nullptr;
}

QString RandomUserFixture::shownRecordID() const
{
    auto s = selection();
    return s && s->selectedFormEntry() ? s->selectedFormEntry()->documentID() : QString();
}

// A tab of the layout bar chosen as a user does: a click on it where the bar shows it, else
// Next or Previous Layout until it is the current one.
bool RandomUserFixture::chooseTab(QVTabBar* tabs, int tab)
{
    const QRect rect = tabs->tabRect(tab);
    if (visibleRect(tabs, qvWindow()).contains(rect.center())) {
        clickOn(tabs, rect.center());
        return tabs->currentIndex() == tab;
    }
    for (int tries = tabs->count(); tries > 0 && tabs->currentIndex() != tab; --tries) {
        // From the menu: the window manager takes Ctrl+Alt+arrows for itself.
        if (!chooseMenuItem(qvWindow(), QStringLiteral("Layout"),
                            tabs->currentIndex() > tab ? QStringLiteral("Previous Layout")
                                                       : QStringLiteral("Next Layout")))
            break;
        quiet();
    }
    return tabs->currentIndex() == tab;
}

// What a user does first to reach the control an edit needs: the record editor (the default
// layout's tab, or the list with it), the grid (the multi-column list), a layout in record
// mode (its tab, then out of design mode).
bool RandomUserFixture::showRecordEditor()
{
    auto* editor = RecordEditViewController::editorForWindow(window());
    if (editor && editor->view() && onScreen(editor->view(), qvWindow()) && !layoutPane())
        return true;
    auto* workspace = window()->selectedFormSplitViewController();
    QVTabBar* tabs = workspace ? workspace->tabBar() : nullptr;
    if (tabs && onScreen(tabs, qvWindow()) && tabs->count() > 0 && layoutPane()) {
        chooseTab(tabs, 0);
    } else {
        press(Qt::Key_1, Qt::ControlModifier);
    }
    editor = RecordEditViewController::editorForWindow(window());
    return editor && editor->view() && onScreen(editor->view(), qvWindow());
}

RecordEditViewController* RandomUserFixture::editorWithRecord() const
{
    auto* editor = RecordEditViewController::editorForWindow(window());
    return editor && editor->view() && onScreen(editor->view(), qvWindow()) &&
                   editor->selectedRecord()
               ? editor
               : nullptr;
}

bool RandomUserFixture::showGrid()
{
    if (!visibleGrid()) {
        press(Qt::Key_2, Qt::ControlModifier);
    }
    return visibleGrid() != nullptr;
}

bool RandomUserFixture::showLayout(const QString& layoutID)
{
    auto* workspace = window()->selectedFormSplitViewController();
    QVTabBar* tabs = workspace ? workspace->tabBar() : nullptr;
    auto* pane = layoutPane();
    const auto shown = selection() ? selection()->selectedLayout() : nullptr;
    if (!pane || !shown || shown->documentID() != layoutID) {
        if (!tabs || !onScreen(tabs, qvWindow()))
            return false;
        int tab = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (workspace->layoutOfTab(i) && workspace->layoutOfTab(i)->documentID() == layoutID)
                tab = i;
        if (tab < 0 || !chooseTab(tabs, tab))
            return false;
        pane = layoutPane();
    }
    if (pane && pane->canvas() && pane->canvas()->isDesignMode()) {
        press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    }
    return pane && pane->canvas() && !pane->canvas()->isDesignMode() &&
           onScreen(pane->canvas(), qvWindow());
}

// A pop-up, menu or dialog a step left open (a step's own closing failed, or a window the
// program opened by itself) is closed with Escape, as a user would, before the checks.
void RandomUserFixture::closeStrayWindows()
{
    for (int tries = 0; tries < 3; ++tries) {
        QWidget* stray = QApplication::activePopupWidget();
        if (!stray)
            stray = QApplication::activeModalWidget();
        if (!stray)
            return;
        press(Qt::Key_Escape);
    }
}

bool RandomUserFixture::perform(const WalkStep& step, Target& target)
{
    std::mt19937 rng(step.seed);
    const QString name = QLatin1String(stepKinds()[step.kind].name);
    if (name == u"wheel")
        return wheelSomewhere(rng);
    if (name == u"scroll-keys")
        return scrollKeys(rng);
    if (name == u"click-record")
        return clickRecord(rng);
    if (name == u"view-mode")
        return switchViewMode(rng);
    if (name == u"sidebar")
        return chooseInSidebar(rng);
    if (name == u"layout-tab")
        return clickLayoutTab(rng);
    if (name == u"design-mode")
        return toggleDesignMode(rng);
    if (name == u"inspector")
        return toggleInspector(rng);
    if (name == u"menu-escape")
        return openAndCloseMenu(rng);
    if (name == u"sort")
        return sortByHeader(rng);
    if (name == u"quick-search")
        return quickSearch(rng);
    if (name == u"hover")
        return hover(rng);
    if (name == u"type-grid-cell")
        return typeInGridCell(rng, target);
    if (name == u"type-editor-row")
        return typeInEditorRow(rng, target);
    if (name == u"type-layout-item")
        return typeInLayoutItem(rng, target);
    if (name == u"new-layout-type")
        return newLayoutAndType(rng, target);
    if (name == u"choose-popup")
        return choosePopupValue(rng, target);
    if (name == u"tick-box")
        return tickBox(rng, target);
    if (name == u"set-rating")
        return setRating(rng, target);
    if (name == u"new-record-type")
        return newRecordAndType(rng, target);
    if (name == u"delete-record")
        return deleteRecord(rng, target);
    if (name == u"duplicate-record")
        return duplicateRecord(rng, target);
    if (name == u"group")
        return groupRecords(rng);
    if (name == u"sort-delete")
        return sortThenDelete(rng, target);
    if (name == u"edit-again")
        return editAgain(rng, target);
    if (name == u"burst-editor")
        return burst(rng, target, false);
    if (name == u"burst-layout")
        return burst(rng, target, true);
    if (name == u"other-view")
        return showAnotherView(rng);
    if (name == u"chosen-form-new-record")
        return clickChosenFormThenNewRecord(rng, target);
    if (name == u"category-click")
        return clickCategoryRow(rng, target);
    if (name == u"drop-layout")
        return dropLayoutOneByOne(rng, target);
    if (name == u"tab-layout")
        return tabThroughOneByOneLayout(rng, target);
    if (name == u"undo")
        return undoOrRedo(true);
    if (name == u"redo")
        return undoOrRedo(false);
    return false;
}

// --- looking ------------------------------------------------------------------------------

bool RandomUserFixture::wheelSomewhere(std::mt19937& rng)
{
    QWidget* top = qvWindow();
    QPoint at;
    if (between(rng, 0, 1) == 0) {
        at = somewhereIn(rng, top, 8);
    } else {
        // Over a control that could take the wheel: a pop-up, a field, a grid, a scroll bar.
        QList<QWidget*> controls;
        for (QWidget* w : top->findChildren<QWidget*>())
            if (onScreen(w, top) &&
                (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                 qobject_cast<QScrollBar*>(w) || qobject_cast<QLineEdit*>(w) ||
                 qobject_cast<QCheckBox*>(w) || w->inherits("QVStarRating") ||
                 w->inherits("SGTableGrid") || w->inherits("LayoutDisplayView") ||
                 w->inherits("QTableView")))
                controls << w;
        // A record's pop-ups a third of the time: few of them are shown beside many fields.
        QList<QWidget*> popups;
        auto* editor = RecordEditViewController::editorForWindow(window());
        QWidget* recordPane = layoutPane() ? layoutPane()->canvas()
                              : editor     ? editor->view()
                                           : nullptr;
        for (QWidget* w : controls)
            if (qobject_cast<QComboBox*>(w) && recordPane && recordPane->isAncestorOf(w))
                popups << w;
        QWidget* over = between(rng, 0, 2) == 0 && !popups.isEmpty() ? oneOf(rng, popups)
                                                                     : oneOf(rng, controls);
        if (!over)
            return false;
        at = somewhereIn(rng, over);
    }
    int notches = between(rng, -3, 3);
    if (notches == 0)
        notches = 1;
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE"))
        if (QWidget* under = QApplication::widgetAt(at))
            std::cout << "[ WHEEL    ] " << notches << " over a "
                      << under->metaObject()->className() << std::endl;
    input().moveTo(at);
    quiet();
    input().wheel(at, notches);
    return true;
}

bool RandomUserFixture::scrollKeys(std::mt19937& rng)
{
    // The keys go to the list, where a user puts them by clicking a record first.
    if (!clickRecord(rng))
        return false;
    static const int keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
    for (int i = between(rng, 1, 3); i > 0; --i)
        press(keys[between(rng, 0, 3)]);
    return true;
}

bool RandomUserFixture::clickRecord(std::mt19937& rng)
{
    auto* l = list();
    auto* presentation = l ? l->presentation() : nullptr;
    QWidget* shown = presentation ? presentation->widget() : nullptr;
    if (!shown || !onScreen(shown, qvWindow()))
        return false;
    QList<qsizetype> rows;
    const qsizetype count = l->sortedFormEntries().size();
    for (qsizetype row = 0; row < count && rows.size() < 60; ++row) {
        const QRectF cell = presentation->frameOfCell(0, row);
        SGTableGrid* grid = visibleGrid();
        const bool inView = grid && shown == grid ? gridShowsCell(grid, cell)
                                                  : QRectF(shown->rect()).contains(cell.center());
        if (inView && l->recordAtRow(row))
            rows << row;
    }
    if (rows.isEmpty())
        return false;
    const qsizetype row = rows[between(rng, 0, int(rows.size()) - 1)];
    const QRectF cell = presentation->frameOfCell(0, row);
    // Near the leading edge of the first column: text, never a check box or stars.
    clickAt(shown->mapToGlobal(QPoint(int(cell.left()) + 12, int(cell.center().y()))));
    return true;
}

bool RandomUserFixture::switchViewMode(std::mt19937& rng)
{
    static const int keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_1, Qt::Key_2, Qt::Key_5};
    press(keys[between(rng, 0, 4)], Qt::ControlModifier);
    return true;
}

bool RandomUserFixture::chooseInSidebar(std::mt19937& rng)
{
    static const char* const names[] = {"Contacts", "Contacts", "Projects", "Under 30"};
    return chooseInSidebar(QString::fromLatin1(names[between(rng, 0, 3)]));
}

// The views the other steps meet less often: the calendar, the map, Favorites and Alerts.
bool RandomUserFixture::showAnotherView(std::mt19937& rng)
{
    switch (between(rng, 0, 3)) {
    case 0: press(Qt::Key_3, Qt::ControlModifier); return true;
    case 1: press(Qt::Key_4, Qt::ControlModifier); return true;
    case 2: return chooseInSidebar(QStringLiteral("Favorites"));
    default: return chooseInSidebar(QStringLiteral("Alerts"));
    }
}

bool RandomUserFixture::chooseInSidebar(const QString& wanted)
{
    QVOutlineView* outline = sidebar() ? sidebar()->oOutlineView() : nullptr;
    if (!outline || !onScreen(outline, qvWindow()))
        return false;
    QAbstractItemModel* model = outline->model();
    QList<QModelIndex> pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            if (index.data(Qt::DisplayRole).toString() == wanted) {
                // A click on the chosen one starts renaming it; a walk renames nothing.
                if (outline->selectionModel() && outline->selectionModel()->isSelected(index))
                    return false;
                const QRect rect = outline->visualRect(index);
                if (rect.isEmpty())
                    return false;
                clickAt(outline->viewport()->mapToGlobal(rect.center()));
                return true;
            }
            pending.append(index);
        }
    }
    return false;
}

bool RandomUserFixture::clickLayoutTab(std::mt19937& rng)
{
    auto* workspace = window()->selectedFormSplitViewController();
    QVTabBar* tabs = workspace ? workspace->tabBar() : nullptr;
    if (!tabs || !onScreen(tabs, qvWindow()) || tabs->count() == 0)
        return false;
    return chooseTab(tabs, between(rng, 0, tabs->count() - 1));
}

bool RandomUserFixture::toggleDesignMode(std::mt19937&)
{
    auto* pane = layoutPane();
    if (!pane || !pane->canvas() || !onScreen(pane->canvas(), qvWindow()))
        return false;
    press(pane->canvas()->isDesignMode() ? Qt::Key_1 : Qt::Key_2,
          Qt::ControlModifier | Qt::AltModifier);
    quiet();
    return true;
}

bool RandomUserFixture::toggleInspector(std::mt19937&)
{
    QToolButton* button = window()->formInspectorButton();
    if (!button || !onScreen(button, qvWindow()))
        return false;
    clickOn(button);
    return true;
}

bool RandomUserFixture::openAndCloseMenu(std::mt19937& rng)
{
    QWidget* top = qvWindow();
    const int how = between(rng, 0, 2);
    if (how == 0) {
        auto* bar = top->findChild<QMenuBar*>();
        QList<QAction*> menus;
        for (QAction* a : bar ? bar->actions() : QList<QAction*>())
            if (a->menu() && a->isVisible())
                menus << a;
        QAction* menu = oneOf(rng, menus);
        if (!menu)
            return false;
        clickOn(bar, bar->actionGeometry(menu).center());
        press(Qt::Key_Escape);
        if (QApplication::activePopupWidget())
            press(Qt::Key_Escape);
        return true;
    }
    // A context menu, closed by Escape or by a click outside it (on the window's title bar,
    // where a click changes nothing).
    const QPoint at = somewhereIn(rng, top, 10);
    const bool byEscape = how == 1;
    input().clickThen(
        at,
        [&] {
            quiet();
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            if (byEscape) {
                press(Qt::Key_Escape);
            } else {
                const QRect frame = top->frameGeometry();
                clickAt(QPoint(frame.left() + frame.width() / 2, frame.top() + 4));
            }
            quiet();
        },
        Qt::RightButton);
    return true;
}

bool RandomUserFixture::sortByHeader(std::mt19937& rng, bool byItsButton)
{
    SGTableGrid* grid = visibleGrid();
    if (!grid || grid->numberOfColumns() == 0)
        return false;
    const qsizetype column =
        between(rng, 0, int(std::min<qsizetype>(grid->numberOfColumns(), 6)) - 1);
    const QRectF header = grid->headerRectOfColumn(column);
    if (header.isEmpty() || !QRectF(grid->rect()).contains(header.center()))
        return false;
    const bool ascending = between(rng, 0, 1) == 0;
    // The header's sort button opens the sort menu; a click elsewhere on it selects the
    // column (the menu then does not open).
    const QPointF at = byItsButton ? QPointF(header.right() - 12, header.top() + 9) : header.center();
    input().clickThen(grid->mapToGlobal(at.toPoint()), [&] {
        quiet();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (stripMnemonic(action->text())
                    .startsWith(ascending ? u"Sort Ascending" : u"Sort Descending") &&
                action->isEnabled()) {
                clickOn(menu, menu->actionGeometry(action).center());
                return;
            }
        press(Qt::Key_Escape);
    });
    quiet();
    return true;
}

bool RandomUserFixture::quickSearch(std::mt19937& rng)
{
    QLineEdit* search = window()->searchField();
    if (!search || !onScreen(search, qvWindow()))
        return false;
    static const char* const terms[] = {"a", "os", "per", "zz", "1"};
    clickOn(search);
    typeText(QString::fromLatin1(terms[between(rng, 0, 4)]));
    press(Qt::Key_Return);
    clickOn(search);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    press(Qt::Key_Return);
    return true;
}

bool RandomUserFixture::hover(std::mt19937& rng)
{
    input().moveTo(somewhereIn(rng, qvWindow(), 8));
    quiet(between(rng, 100, 700));
    return true;
}

// --- editing ------------------------------------------------------------------------------

bool RandomUserFixture::typeInGridCell(std::mt19937& rng, Target& target)
{
    showGrid();
    SGTableGrid* grid = visibleGrid();
    auto* l = list();
    if (!grid || !l)
        return false;
    const auto form = l->selectedForm();
    // The columns of plain text or numbers, found by their headers.
    QList<std::pair<qsizetype, std::shared_ptr<QVField>>> columns;
    for (qsizetype c = 0; c < grid->numberOfColumns(); ++c) {
        const QString header = l->headerStringForColumn(grid, c);
        for (const auto& field : form ? form->fields() : QList<std::shared_ptr<QVField>>())
            if (field->name() == header && takesTypedValue(field))
                columns.append({c, field});
    }
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < grid->numberOfRows() && rows.size() < 60; ++row) {
        if (gridShowsCell(grid, grid->frameOfCellAtColumn(0, row)) && l->recordAtRow(row))
            rows << row;
    }
    if (columns.isEmpty() || rows.isEmpty())
        return false;
    const auto& [column, field] = columns[between(rng, 0, int(columns.size()) - 1)];
    const qsizetype row = rows[between(rng, 0, int(rows.size()) - 1)];
    const QRectF cell = grid->frameOfCellAtColumn(column, row);
    if (!gridShowsCell(grid, cell))
        return false;
    aimTyping(target, l->recordAtRow(row)->documentID(), field, rng);
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE"))
        std::cout << "[ TYPE     ] " << target.typed.toStdString() << " into row " << row
                  << " (record " << target.recordID.right(6).toStdString() << ") field "
                  << field->name().toStdString() << std::endl;
    replaceText(grid->mapToGlobal(cell.center().toPoint()), target.typed, Qt::Key_Return, 2);
    m_lastEdit = {target.recordID, target.fieldID, QStringLiteral("grid")};
    return true;
}

bool RandomUserFixture::typeInEditorRow(std::mt19937& rng, Target& target)
{
    showRecordEditor();
    RecordEditViewController* editor = editorWithRecord();
    if (!editor)
        return false;
    const auto edits = rowControls<QLineEdit>(editor, [](QLineEdit* edit, const auto& field) {
        return takesTypedValue(field) && !hitPointOf(edit).isNull() && !edit->isReadOnly();
    });
    if (edits.isEmpty())
        return false;
    const auto& [edit, field] = edits[between(rng, 0, int(edits.size()) - 1)];
    aimTyping(target, editor->selectedRecord()->documentID(), field, rng);
    replaceText(hitPointOf(edit), target.typed, between(rng, 0, 1) ? Qt::Key_Return : Qt::Key_Tab);
    m_lastEdit = {target.recordID, target.fieldID, QStringLiteral("editor")};
    return true;
}

bool RandomUserFixture::typeInLayoutItem(std::mt19937& rng, Target& target)
{
    // On the user-made document, its dropped layout.
    showLayout(m_droppedLayoutID.isEmpty() ? m_overlapLayoutID : m_droppedLayoutID);
    auto* pane = layoutPane();
    LayoutDisplayView* canvas = pane ? pane->canvas() : nullptr;
    if (!canvas || !onScreen(canvas, qvWindow()) || canvas->isDesignMode() || !selection() ||
        !selection()->selectedFormEntry())
        return false;
    QList<LayoutItemView*> texts;
    for (LayoutItemView* item : canvas->layoutItemViews()->rawItems())
        if (takesTypedValue(fieldOf(item)))
            texts << item;
    LayoutItemView* aimed = oneOf(rng, texts);
    if (!aimed)
        return false;
    // On the item's middle line, where its box is drawn whatever the height of its frame.
    const QRectF bounds = aimed->bounds().adjusted(4, 4, -4, -4);
    const QPointF page(bounds.left() + bounds.width() * between(rng, 10, 90) / 100.0,
                       bounds.center().y());
    LayoutItemView* drawn = drawnItemAt(canvas, page);
    if (!texts.contains(drawn))
        return false;
    const QPoint at = canvas->mapToGlobal(canvas->canvasTransform().pageToWidget(page).toPoint());
    if (!visibleRect(canvas, qvWindow()).contains(canvas->mapFromGlobal(at)))
        return false;
    aimTyping(target, selection()->selectedFormEntry()->documentID(), fieldOf(drawn), rng);
    replaceText(at, target.typed, Qt::Key_Tab);
    // The typed keys are committed: the item draws what the store now holds.
    target.seenWhileActing = checkLayoutItems(snapshot());
    m_lastEdit = {target.recordID, target.fieldID, QStringLiteral("layout")};
    return true;
}

// A new layout made with the tabs' "+", then a click where the layout shown before had a text
// field and a word typed there: boxes the old layout left behind must not take it. Nothing may
// change, unless the click lands on an item of the new layout itself in record mode.
bool RandomUserFixture::newLayoutAndType(std::mt19937& rng, Target& target)
{
    if (!showLayout(m_overlapLayoutID))
        return false;
    LayoutDisplayView* canvas = layoutPane()->canvas();
    QList<QPoint> wereFields;
    for (LayoutItemView* item : canvas->layoutItemViews()->rawItems()) {
        const QPoint at = canvas->canvasTransform().pageToWidget(item->bounds().center()).toPoint();
        if (takesTypedValue(fieldOf(item)) && visibleRect(canvas, qvWindow()).contains(at))
            wereFields << canvas->mapToGlobal(at);
    }
    auto* workspace = window()->selectedFormSplitViewController();
    QToolButton* add = nullptr;
    for (QToolButton* button : workspace->view()->findChildren<QToolButton*>())
        if (button->text() == u"+" && button->accessibleName() == u"Add Layout" &&
            onScreen(button, qvWindow()))
            add = button;
    if (!add || wereFields.isEmpty())
        return false;
    const QPoint at = wereFields[between(rng, 0, int(wereFields.size()) - 1)];
    clickOn(add);
    canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
    if (canvas && !canvas->isDesignMode() && selection() && selection()->selectedFormEntry()) {
        const QPointF page = canvas->canvasTransform().widgetToPage(canvas->mapFromGlobal(at));
        if (LayoutItemView* item = drawnItemAt(canvas, page); takesTypedValue(fieldOf(item)))
            aimTyping(target, selection()->selectedFormEntry()->documentID(), fieldOf(item), rng);
    }
    replaceText(at, target.typed.isEmpty() ? randomWord(rng) : target.typed, Qt::Key_Tab);
    return true;
}

bool RandomUserFixture::choosePopupValue(std::mt19937& rng, Target& target)
{
    showRecordEditor();
    RecordEditViewController* editor = editorWithRecord();
    if (!editor)
        return false;
    const auto popups = rowControls<QComboBox>(editor, [](QComboBox* combo, const auto&) {
        return !hitPointOf(combo).isNull() && combo->isEnabled() && combo->count() > 0;
    });
    if (popups.isEmpty())
        return false;
    const auto& [combo, field] = popups[between(rng, 0, int(popups.size()) - 1)];
    aimAt(target, editor->selectedRecord()->documentID(), field->documentID());
    const int choice = between(rng, 0, combo->count() - 1);
    QPointer<QComboBox> box = combo;
    clickAt(hitPointOf(combo));
    QAbstractItemView* view = box ? box->view() : nullptr;
    if (!view || !view->isVisible()) {
        if (QApplication::activePopupWidget())
            press(Qt::Key_Escape);
        return true;
    }
    const QRect item =
        view->visualRect(view->model()->index(choice, box->modelColumn(), view->rootIndex()));
    if (item.isEmpty() || !view->viewport()->rect().contains(item.center()))
        press(Qt::Key_Escape);
    else
        clickAt(view->viewport()->mapToGlobal(item.center()));
    return true;
}

bool RandomUserFixture::tickBox(std::mt19937& rng, Target& target)
{
    // Half the time the layout's drawn grid, else the record editor's boxes.
    if (between(rng, 0, 1) == 0)
        showLayout(m_boxesLayoutID);
    else
        showRecordEditor();
    auto* pane = layoutPane();
    LayoutDisplayView* canvas = pane ? pane->canvas() : nullptr;
    if (canvas && onScreen(canvas, qvWindow()) && !canvas->isDesignMode() && selection() &&
        selection()->selectedFormEntry()) {
        // A drawn check-box grid of the layout: the click goes to a box as it is drawn, and
        // the value it must tick is the label drawn there.
        QList<PickListGridLayoutItem*> grids;
        for (LayoutItemView* item : canvas->layoutItemViews()->rawItems())
            if (auto* grid = dynamic_cast<PickListGridLayoutItem*>(item))
                grids << grid;
        PickListGridLayoutItem* grid = oneOf(rng, grids);
        if (!grid || !grid->layoutItem()->field() || !grid->layoutItem()->field()->pickList())
            return false;
        // Drawn is the live grid once it shows, else the copy the canvas paints from: its
        // last painting left its boxes where it drew them, in page points from the grid's
        // corner.
        PickListGridViewController* drawn = grid->gridViewController();
        const bool live = drawn && drawn->view()->isVisible();
        if (!live) {
            drawn = nullptr;
            for (auto* copy :
                 grid->findChildren<PickListGridViewController*>(Qt::FindDirectChildrenOnly))
                if (copy != grid->gridViewController())
                    drawn = copy;
        }
        QVCheckboxButton* box = drawn ? oneOf(rng, drawn->buttons()) : nullptr;
        if (!box || box->width() < 8)
            return false;
        const QPoint inBox(between(rng, 3, box->width() - 4), box->height() / 2);
        const QPointF page = PickListGridLayoutItem::gridRect(grid->bounds()).topLeft() +
                             QPointF(box->mapTo(drawn->view(), inBox));
        const QPoint at =
            live ? box->mapToGlobal(inBox)
                 : canvas->mapToGlobal(canvas->canvasTransform().pageToWidget(page).toPoint());
        if (!visibleRect(canvas, qvWindow()).contains(canvas->mapFromGlobal(at)))
            return false;
        aimAt(target, selection()->selectedFormEntry()->documentID(),
              grid->layoutItem()->field()->documentID());
        target.ticked = box->text();
        for (QVCheckboxButton* each : drawn->buttons())
            target.choices << each->text();
        clickAt(at);
        return true;
    }
    RecordEditViewController* editor = editorWithRecord();
    if (!editor)
        return false;
    const auto boxes = rowControls<QCheckBox>(
        editor,
        [](QCheckBox* box, const auto&) {
            return !hitPointOf(box, 8).isNull() && box->isEnabled();
        },
        true);
    if (boxes.isEmpty())
        return false;
    const auto& [box, field] = boxes[between(rng, 0, int(boxes.size()) - 1)];
    aimAt(target, editor->selectedRecord()->documentID(), field->documentID());
    clickAt(hitPointOf(box, 8));
    return true;
}

bool RandomUserFixture::setRating(std::mt19937& rng, Target& target)
{
    showRecordEditor();
    RecordEditViewController* editor = editorWithRecord();
    if (!editor)
        return false;
    // The first rating row's stars, where a click reaches them.
    const auto rated = rowControls<QWidget>(
        editor, [](QWidget*, const auto& field) { return field->fieldType() == u"rating"; }, true);
    if (rated.isEmpty())
        return false;
    QWidget* stars = nullptr;
    for (const auto& [w, field] : rated)
        if (field == rated.first().second && w->inherits("QVStarRating") && !hitPointOf(w).isNull())
            stars = w;
    if (!stars)
        return false;
    aimAt(target, editor->selectedRecord()->documentID(), rated.first().second->documentID());
    const QPoint at = hitPointOf(stars, between(rng, 2, std::max(3, stars->width() - 3)));
    if (at.isNull())
        return false;
    clickAt(at);
    return true;
}

bool RandomUserFixture::newRecordAndType(std::mt19937& rng, Target& target)
{
    target.kind = Target::NewRecord;
    const QString word = randomWord(rng);
    // The text must arrive unless the record is shown on a layout with no field to type into
    // (a new layout): then the keys have nowhere to go. A layout being designed leaves the
    // designer for the new record.
    const LayoutDisplayView* canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
    bool fieldToTypeInto = !canvas;
    if (canvas)
        for (LayoutItemView* item : canvas->layoutItemViews()->rawItems())
            fieldToTypeInto = fieldToTypeInto || takesTypedValue(fieldOf(item));
    target.typed = fieldToTypeInto ? word : QString();
    // Typed at once, as a person who knows the keys types: no waiting for the program to
    // have settled the new record first.
    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    input().type(word);
    input().key(Qt::Key_Tab);
    quiet();
    return true;
}

bool RandomUserFixture::deleteRecord(std::mt19937&, Target& target)
{
    auto* l = list();
    QPushButton* button = l ? l->deleteButton() : nullptr;
    // What the user means to delete: the record the editor or layout shows, else the one the
    // list highlights.
    QString shown = recordOnScreenID();
    if (shown.isEmpty() && l && l->presentation() && l->presentation()->selectedRows().count() == 1)
        if (const auto record = l->recordAtRow(l->presentation()->selectedRows().firstIndex()))
            shown = record->documentID();
    if (!button || !onScreen(button, qvWindow()) || !button->isEnabled() || shown.isEmpty() ||
        (selection() && selection()->selectedRowIndexes().size() > 1))
        return false;
    target.kind = Target::Delete;
    target.recordID = shown;
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn);
    clickOn(button);
    alerts->clear();
    return true;
}

bool RandomUserFixture::duplicateRecord(std::mt19937&, Target& target)
{
    if (shownRecordID().isEmpty() || (selection() && selection()->selectedRowIndexes().size() > 1))
        return false;
    target.kind = Target::Duplicate;
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    return true;
}

bool RandomUserFixture::undoOrRedo(bool undo)
{
    // The window's Undo, not a text field's own: a user leaves the field first.
    if (QWidget* focus = QApplication::focusWidget(); focus && takesText(focus)) {
        std::mt19937 rng(1);
        if (!clickRecord(rng))
            clickAt(QPoint(qvWindow()->frameGeometry().center().x(),
                           qvWindow()->frameGeometry().top() + 4));
        quiet();
    }
    if (undo)
        press(Qt::Key_Z, Qt::ControlModifier);
    else
        press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    return true;
}

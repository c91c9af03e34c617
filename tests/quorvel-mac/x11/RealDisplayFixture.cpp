/*
 * Works the program's windows by synthetic clicks, keys and drags, then reads the outcome back
 * from widgets, the selection or the stored documents. A step is mostly an input followed by
 * waitFor on the state it should bring about, so one that does not come up ends in false or null
 * and the caller decides what that means. To make a layout, newLayoutInDesigner enters design
 * mode, designerFieldsList finds the list to drag from and leaveDesigner ends the mode; they need
 * a form selected and depend on that order. The checks of window geometry and of the process's
 * memory stand apart from this path.
 */
#include "RealDisplayFixture.h"

#include "Watchdog.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "grid/SGTableGrid.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "model/QVPickList.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRows.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

namespace {
QString describe(const QRect& r)
{
    return QStringLiteral("%1×%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Inside a scrolling area a button may be scrolled out of view: the area shows it on demand.
bool insideScrollArea(const QWidget* widget, const QWidget* top)
{
    // Climbs from the widget towards `top`. Comparing with the viewport matters: a scrolling
    // area's own scroll bars are its children too, but they do not scroll out of view with the
    // content.
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            if (area->viewport() == w)
                return true;
    return false;
}

// The width a button needs to show its whole text, or 0 where it shows none.
int widthForText(const QAbstractButton* button, const QString& text)
{
    if (text.isEmpty())
        return 0;
    // These draw an indicator beside the text, whose size depends on the style, so the style's own
    // hint is taken instead of a sum.
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
        return button->sizeHint().width();
    int icon = 0;
    if (auto* tool = qobject_cast<const QToolButton*>(button)) {
        // An icon-only tool button may still carry a text, which it does not draw; 0 keeps it from
        // being reported as too narrow.
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return 0;
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            icon = tool->iconSize().width() + 4;
    } else if (!button->icon().isNull()) {
        icon = button->iconSize().width() + 4;
    }
    // The bare least, without the style's padding: a text 60 px wide beside a 16 px icon needs 60
    // + 16 + 4 + 4 = 84 px.
    return button->fontMetrics().horizontalAdvance(text) + icon + 4;
}
} // namespace

QString RealDisplayFixture::stripMnemonic(QString text)
{
    // A doubled "&" stands for a real one, so it is parked as \x01 while the single marks go:
    // "&Save && Close" ends as "Save & Close". Removing the marks first would lose the real one
    // too.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QStringList RealDisplayFixture::windowProblems(const QWidget* top)
{
    // Problems are gathered rather than returned at the first, so one run reports them all; an
    // empty list means none was found.
    QStringList problems;
    const QRect area = screenArea();
    // The frame includes the window manager's title bar and borders, which rect() would leave out.
    const QRect frame = top->frameGeometry();
    if (!area.contains(frame))
        problems << QStringLiteral("the window's frame, %1, lies beyond the screen's area, %2")
                        .arg(describe(frame), describe(area));
    for (const QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        // findChildren also descends into dialogs parented to `top`; their buttons belong to
        // another window and are measured when that one is checked.
        if (!button->isVisible() || button->window() != top || button->width() <= 0)
            continue;
        const QString text = stripMnemonic(button->text());
        const QString name = QStringLiteral("\"%1\"").arg(text.isEmpty() ? button->objectName() : text);
        const int needed = widthForText(button, text);
        // Comes before the scroll area test below, since scrolling a button into view does not
        // make it wider.
        if (needed > button->width())
            problems << QStringLiteral("button %1 is %2 px wide, its text needs %3")
                            .arg(name).arg(button->width()).arg(needed);
        if (insideScrollArea(button, top))
            continue;
        // The same rectangle in two coordinate systems: global for the screen, the window's own
        // for its edge. A button beyond both is reported once, for the screen.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect inWindow(button->mapTo(top, QPoint(0, 0)), button->size());
        if (!area.contains(onScreen))
            problems << QStringLiteral("button %1, %2, lies beyond the screen").arg(name, describe(onScreen));
        else if (!top->rect().contains(inWindow))
            problems << QStringLiteral("button %1, %2, lies beyond its window's edge").arg(name, describe(inWindow));
    }
    return problems;
}

QList<QWidget*> RealDisplayFixture::shownWindows(const QWidget* except)
{
    QList<QWidget*> shown;
    // Tooltips are left out because they can appear by themselves wherever the pointer rests.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != except && w->windowType() != Qt::ToolTip)
            shown.append(w);
    return shown;
}

QWidget* RealDisplayFixture::waitForNewWindow(const QList<QWidget*>& before, int ms)
{
    QWidget* found = nullptr;
    // The wait's result is not needed, as `found` stays null when the time runs out. `before` has
    // to be taken ahead of the action that opens the window, or the new window counts as an old
    // one.
    waitFor([&] {
        for (QWidget* w : shownWindows())
            if (!before.contains(w)) {
                found = w;
                return true;
            }
        return false;
    }, ms);
    if (found)
        input().settle(150); // placed and laid out by the window manager
    return found;
}

bool RealDisplayFixture::chooseMenuItem(QWidget* window, const QString& menuTitle, const QString& itemTitle)
{
    auto* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    if (!bar)
        return false;
    QMenu* menu = nullptr;
    for (QAction* action : bar->actions())
        if (action->menu() && stripMnemonic(action->text()) == menuTitle) {
            // A menu title is not a widget of its own, so the click goes to the bar at the place
            // it gives the action.
            input().click(bar, bar->actionGeometry(action).center());
            menu = action->menu();
            break;
        }
    // `menu` is still null here when no title matched; otherwise the items have no place to click
    // until the pop-up shows.
    if (!menu || !waitFor([&] { return menu->isVisible(); }, 3000))
        return false;
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && stripMnemonic(item->text()) == itemTitle) {
            // Breaking out leads to the Escape below, so a disabled or hidden item does not leave
            // the menu open over the following steps.
            if (!item->isEnabled() || !item->isVisible())
                break;
            input().click(menu, menu->actionGeometry(item).center());
            return true;
        }
    input().key(Qt::Key_Escape);
    return false;
}

bool RealDisplayFixture::runsWhereAHangIsExpected(int openIssue, const std::string& what)
{
    // The variable is set for the second process below, so there the row's body runs instead of
    // starting a further process.
    if (openIssue == 0 || qEnvironmentVariableIsSet("QV_X11_ROW_IN_CHILD"))
        return false;
    const testing::TestInfo* row = testing::UnitTest::GetInstance()->current_test_info();
    // Waiting for the child blocks this process's event loop. The start may take QProcess's
    // default 30 s and the run 120 s, together the 150 allowed here.
    qvtest::WatchdogAllowance waitingForTheChild(150);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_X11_ROW_IN_CHILD"), QStringLiteral("1"));
    // A short limit in the child, so that a hang there ends it well within the 120 s this process
    // waits.
    environment.insert(QStringLiteral("QV_WATCHDOG_SECONDS"), QStringLiteral("6"));
    child.setProcessEnvironment(environment);
    // With both streams merged, the watchdog's mark is found below whichever stream it was written
    // to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(row->test_suite_name()),
                                                           QString::fromLatin1(row->name()))});
    const bool finished = child.waitForStarted() && child.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished) {
        child.kill();
        ADD_FAILURE() << "the row's second process did not end:\n" << output.toStdString();
        return true;
    }
    const bool hung = output.contains(u"[ WATCHDOG ]");
    // A hang means the known fault still shows and is merely noted; a child that did not hang
    // makes expectSound fail the row, asking for the mark to be deleted.
    expectSound(!hung, what, openIssue);
    // Without a hang, a non-zero exit is some other failure of the row, so its output is passed
    // on.
    if (!hung && child.exitCode() != 0)
        ADD_FAILURE() << "the row failed in its second process:\n" << output.toStdString();
    // True also after a failure: the row has had its run, and the caller must not run the body
    // here.
    return true;
}

bool RealDisplayFixture::clickContactsLayoutTab(const std::shared_ptr<QVFormLayout>& layout)
{
    // Going by way of the projects makes choosing the contacts a change of selection even when
    // they were already shown.
    choose(sample.projectsID);
    choose(sample.contactsID);
    if (!waitFor([&] { return selection() && selection()->selectedFormEntry(); }))
        return false;
    auto* workspace = window()->selectedFormSplitViewController();
    QVTabBar* tabs = workspace->tabBar();
    // Tabs without a layout are passed over. The documents' identifiers are compared, not the
    // pointers, so another object for the same stored layout still matches.
    for (int tab = 0; tab < tabs->count(); ++tab)
        if (workspace->layoutOfTab(tab) && workspace->layoutOfTab(tab)->documentID() == layout->documentID()) {
            input().click(tabs, tabs->tabRect(tab).center());
            return waitFor([&] { return layoutPane() != nullptr; });
        }
    return false;
}

bool RealDisplayFixture::storeAndShowContactsLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    // Stored before the tab is sought, because clickContactsLayoutTab moves the selection away
    // from the contacts and back.
    if (!QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()))
        return false;
    return clickContactsLayoutTab(layout) &&
           waitFor([&] { return layoutPane() && layoutPane()->canvas()->isVisible(); });
}

std::shared_ptr<QVFormLayout> RealDisplayFixture::layoutOfEveryDroppedField()
{
    const auto form = selection() ? selection()->selectedForm() : nullptr;
    const auto layout = form ? newLayoutInDesigner() : nullptr;
    QListView* fields = layout ? designerFieldsList() : nullptr;
    if (!fields)
        return nullptr;
    // Every field: its first row clicked, then Select All.
    const QRect firstRow = fields->visualRect(fields->model()->index(0, 0));
    // The click also gives the list the keyboard focus, so that the Ctrl+A after it reaches the
    // list.
    input().click(fields->viewport(), firstRow.center());
    input().key(Qt::Key_A, Qt::ControlModifier);
    if (!waitFor([&] {
            return fields->selectionModel()->selectedRows().size() == fields->model()->rowCount();
        }))
        return nullptr;
    // Dragged by the first row onto the page's top left.
    LayoutDisplayView* canvas = layoutPane()->canvas();
    // The drop point is given in page coordinates and converted, so it stays the same place on the
    // page whatever the canvas's zoom or scroll.
    const QPoint onPage = canvas->canvasTransform().pageToWidget(QPointF(130, 20)).toPoint();
    if (!canvas->visibleRegion().contains(onPage))
        return nullptr;
    // The press lands on a row that is already selected, so the drag takes the whole selection
    // along.
    input().dragAcrossDragLoop(fields->viewport()->mapToGlobal(firstRow.center()),
                               canvas->mapToGlobal(onPage));
    if (!waitFor([&] { return canvas->layoutItemViews()->count() >= form->fields().size(); }))
        return nullptr;
    return leaveDesigner() ? layout : nullptr;
}

std::shared_ptr<QVFormLayout> RealDisplayFixture::newLayoutInDesigner()
{
    auto* workspace = window() ? window()->selectedFormSplitViewController() : nullptr;
    QVTabBar* tabs = workspace ? workspace->tabBar() : nullptr;
    if (!tabs || !tabs->addTabButton() || !selection() || !selection()->selectedForm())
        return nullptr;
    // Remembered before the click: the wait below tells the new layout from the old one by its
    // being a different object.
    const auto shownBefore = selection()->selectedLayout();
    input().click(tabs->addTabButton());
    // Asked anew at each use, since the pane and its canvas may be replaced while the event loop
    // runs.
    const auto canvas = [&]() -> LayoutDisplayView* {
        return layoutPane() ? layoutPane()->canvas() : nullptr;
    };
    if (!waitFor([&] {
            return canvas() && canvas()->theLayout() && canvas()->theLayout() != shownBefore &&
                   canvas()->isVisible();
        }))
        return nullptr;
    const auto layout = canvas()->theLayout();
    // The button switches the mode both ways, so clicking it when the designer is already open
    // would close it.
    if (!canvas()->isDesignMode())
        input().click(window()->layoutInspectorButton());
    if (!waitFor([&] { return canvas() && canvas()->isDesignMode(); }))
        return nullptr;
    input().settle(200);
    return layout;
}

QListView* RealDisplayFixture::designerFieldsList()
{
    // The inspector's Fields list, by its tab when another is shown.
    QWidget* inspector = window()->inspectorPaneView();
    const auto form = selection() ? selection()->selectedForm() : nullptr;
    const auto fieldsList = [&]() -> QListView* {
        for (QListView* view : inspector->findChildren<QListView*>(QStringLiteral("fieldsTableView")))
            if (view->isVisible())
                return view;
        return nullptr;
    };
    if (!form)
        return nullptr;
    // The tab is clicked only when the list is not visible yet; hidden tab bars are skipped, as
    // their tabs cannot be clicked.
    if (!fieldsList())
        for (QVTabBar* bar : inspector->findChildren<QVTabBar*>())
            for (int tab = 0; bar->isVisible() && tab < bar->count(); ++tab)
                if (bar->tabText(tab) == u"Fields")
                    input().click(bar, bar->tabRect(tab).center());
    QListView* fields = nullptr;
    if (!waitFor([&] {
            // Equal counts show that the list has been filled for this form; a drag begun earlier
            // could miss rows.
            return (fields = fieldsList()) && fields->model()->rowCount() == form->fields().size();
        }))
        return nullptr;
    return fields;
}

bool RealDisplayFixture::leaveDesigner()
{
    const auto canvas = [&]() -> LayoutDisplayView* {
        return layoutPane() ? layoutPane()->canvas() : nullptr;
    };
    // Clicked only in design mode, as the same button would otherwise enter it. The wait below
    // also fails when there is no canvas at all.
    if (canvas() && canvas()->isDesignMode())
        input().click(window()->layoutInspectorButton());
    if (!waitFor([&] { return canvas() && !canvas()->isDesignMode(); }))
        return false;
    input().settle(200);
    return true;
}

std::shared_ptr<QVPickList> RealDisplayFixture::newPickList(const QString& displayAs,
                                                            const QStringList& values) const
{
    auto list = document->modelFactory()->newModel<QVPickList>();
    list->setName(displayAs);
    QVariantList stored;
    // Each value becomes a map of its own: "a", "b" is stored as [{value: a}, {value: b}]. Nothing
    // here saves the list; that is left to the caller.
    for (const QString& value : values)
        stored.append(QVariantMap{{QStringLiteral("value"), value}});
    list->setValues(stored);
    list->setDisplayAs(displayAs);
    return list;
}

QMap<QString, QVariantMap> RealDisplayFixture::storedRecordsOf(const QString& formID) const
{
    QMap<QString, QVariantMap> all;
    const auto db = document->currentDatabase();
    const QString prefix = QVFormEntry::staticModelClass().idPrefix();
    for (const auto& row : db->allDocuments()) {
        // The identifier's prefix rules out other kinds of document before they are fetched; an
        // entry's "type" then holds the identifier of its form.
        const auto stored = row.documentID.startsWith(prefix) ? db->existingDocument(row.documentID) : nullptr;
        if (stored && stored->properties().value(QStringLiteral("type")) == formID)
            all.insert(row.documentID, stored->properties().value(QStringLiteral("values")).toMap());
    }
    return all;
}

QString RealDisplayFixture::storedText(const QString& recordID, const QString& fieldID) const
{
    // A field without a stored value gives an empty string, the same as one stored empty.
    return storedBody(recordID).value(QStringLiteral("values")).toMap().value(fieldID).toString();
}

qsizetype RealDisplayFixture::rowOf(const QString& recordID) const
{
    return FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), recordID);
}

SGTableGrid* RealDisplayFixture::contactsGrid()
{
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().key(Qt::Key_2, Qt::ControlModifier);
    SGTableGrid* grid = nullptr;
    // Waits for columns and rows as well as the grid itself, which can be visible before its data
    // has arrived.
    waitFor([&] {
        return (grid = list()->theTableGrid()) && grid->isVisible() &&
               grid->numberOfColumns() >= 3 && grid->numberOfRows() >= 6;
    });
    input().settle(200);
    return grid && grid->isVisible() ? grid : nullptr;
}

QLineEdit* RealDisplayFixture::editorField(const QString& name) const
{
    auto* edit = RecordEditViewController::editorForWindow(window());
    if (!edit || !edit->isViewLoaded())
        return nullptr;
    for (QLineEdit* field : edit->view()->findChildren<QLineEdit*>())
        if (field->isVisible() && field->accessibleName() == name)
            return field;
    return nullptr;
}

qint64 RealDisplayFixture::statusKiB(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "VmRSS:   51234 kB" with the key "VmRSS" is cut after the colon, trimmed and split at the
    // space, giving 51234. The colon in the comparison keeps a key from matching a longer one that
    // starts alike.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 RealDisplayFixture::residentKiBStartingPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 makes Linux reset the peak resident size (VmHWM) to the present one. If the file
    // cannot be opened, the earlier peak stands and the present size is still returned.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKiB("VmRSS");
}

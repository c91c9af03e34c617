// The main window's right content: view modes per form, the workspace's life, the panes.
#include "../MainWindowFixture.h"

#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "docstore/model/ModelFactory.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVForm.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLinkRecord.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVSplitView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

namespace MWN = QVMainWindowNotifications;
namespace WSN = QVWorkspaceNotifications;
using WS = SelectedFormSplitViewController;

namespace {

// The list's record queries, counting how often a parent's linked records are read.
class LinkReadCountingQueries : public FormEntryListQueries
{
public:
    Result linkedRecords(const std::shared_ptr<QVFormEntry>& parent,
                         const std::shared_ptr<QVField>& field) override
    {
        // Counts first, then passes the call on to the normal query, so the list still gets its
        // real records.
        ++reads;
        return FormEntryListQueries::linkedRecords(parent, field);
    }
    int reads = 0;
};

class RightContentTest : public MainWindowFixture
{
protected:
    // A failed ASSERT here also keeps GoogleTest from running the test body, so the tests can use
    // document and window without checking them again.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        document = open(QStringLiteral("Shelf"));
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        defaults = document->documentDefaults();
    }

    std::shared_ptr<QVForm> newForm(const QString& name)
    {
        auto form = document->modelFactory()->newModel<QVForm>();
        // The form gets the document's own defaults, the same object in which the tests store its
        // view mode.
        form->setDocumentDefaults(defaults);
        form->setName(name);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so works
        // only in void functions.
        EXPECT_TRUE(form->save());
        return form;
    }

    // What the sidebar does when the user picks a form.
    std::shared_ptr<QVSelection> choose(const std::shared_ptr<QVForm>& form)
    {
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setOriginalSelectedForm(form);
        // Clearing before the push leaves the new selection alone on the stack. Both steps come
        // before the notification, so that whoever handles it finds the new selection there.
        document->selectionStack()->clear();
        document->selectionStack()->push(selection);
        qv::NotificationCenter::defaultCenter().post(MWN::formSelectionWillChange,
                                                     static_cast<QObject*>(sidebarOf(document)));
        // Lets queued work run, so callers can look at the finished workspace straight away.
        drain();
        return selection;
    }

    QString storedMode(const std::shared_ptr<QVForm>& form) const
    {
        // Empty when no mode has been stored for this form.
        return defaults->objectForKey("selected-view-" + form->documentID()).toString();
    }

    std::shared_ptr<QVDatabaseDocument> document;
    MainWindowController* window = nullptr;
    std::shared_ptr<QVUserDefaults> defaults;
};

TEST_F(RightContentTest, TheStoredModeChoosesTheArrangementAndAnUnknownTextIsSingle)
{
    struct Case
    {
        QString stored;
        int segment;
        QString file;
        bool columnsItem;
    };
    // The segment number is also the numeric view mode. Single and photo use the side-by-side
    // arrangement, the other three the stacked one with the columns item enabled. "gallery" is no
    // known mode and must end up at 0, just like nothing stored.
    const Case cases[] = {
        {"", 0, WS::sideBySideInterfaceFile, false},
        {"multi", 1, WS::stackedInterfaceFile, true},
        {"calendar", 2, WS::stackedInterfaceFile, true},
        {"map", 3, WS::stackedInterfaceFile, true},
        {"photo", 4, WS::sideBySideInterfaceFile, false},
        {"gallery", 0, WS::sideBySideInterfaceFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // A new form for each case gives each its own defaults key, so no stored mode carries over
        // to the next.
        const auto form = newForm(QStringLiteral("Form ") + c.stored);
        if (!c.stored.isEmpty())
            defaults->setObject(c.stored, "selected-view-" + form->documentID());
        // Created before the form is chosen so that it catches the post, and made anew in each
        // round so that the expected count stays at one.
        Recorder did(WSN::formSelectionDidChange, static_cast<QObject*>(window));
        const auto selection = choose(form);
        EXPECT_EQ(window->viewSwitcher()->currentIndex(), c.segment);
        WS* ws = window->selectedFormSplitViewController();
        ASSERT_TRUE(ws);
        EXPECT_EQ(ws->interfaceFile(), c.file);
        EXPECT_EQ(int(ws->viewMode()), c.segment);
        EXPECT_EQ(window->isColumnsMenuItemEnabled(), c.columnsItem);
        EXPECT_EQ(ws->view()->parentWidget(), window->rightContentView());
        EXPECT_TRUE(window->noSelectionView()->isHidden());
        ASSERT_EQ(did.posts.size(), 1);
        EXPECT_EQ(did.posts.first().userInfo.value(WSN::selectionKey).value<std::shared_ptr<QVSelection>>(),
                  selection);
    }
}

TEST_F(RightContentTest, TheSameModeKeepsTheWorkspaceAndAnotherModeReplacesIt)
{
    const auto books = newForm(QStringLiteral("Books"));
    const auto films = newForm(QStringLiteral("Films"));
    const auto photos = newForm(QStringLiteral("Photos"));
    defaults->setObject(QStringLiteral("photo"), "selected-view-" + photos->documentID());
    choose(books);
    // A QPointer turns null when its object is destroyed, which lets the test see the end of the
    // old workspace without keeping it alive.
    QPointer<WS> first = window->selectedFormSplitViewController();
    const auto next = choose(films);
    // Books and Films both have no stored mode, so both are single: the workspace stays and just
    // takes the new selection.
    EXPECT_EQ(window->selectedFormSplitViewController(), first.data());
    EXPECT_EQ(first->selection(), next);

    choose(photos);
    EXPECT_NE(window->selectedFormSplitViewController(), first.data());
    // Gives a deletion that is still pending another chance to run before the pointer is checked.
    drain();
    EXPECT_TRUE(first.isNull()); // the old one is gone, not kept alive
}

TEST_F(RightContentTest, SwitchingModesIsRememberedPerFormAndTheCurrentModesCommandDoesNothing)
{
    const auto books = newForm(QStringLiteral("Books"));
    choose(books);
    QPointer<WS> single = window->selectedFormSplitViewController();
    window->viewSwitcher()->setCurrentIndex(1); // the user clicks "multi"
    drain();
    EXPECT_EQ(storedMode(books), QStringLiteral("multi"));
    // Besides the text stored for the form, the segment number is stored under a key that names no
    // form.
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("selected-split-view")), 1);
    WS* multi = window->selectedFormSplitViewController();
    ASSERT_TRUE(multi);
    EXPECT_NE(multi, single.data());
    EXPECT_TRUE(multi->isStacked());
    EXPECT_TRUE(window->isColumnsMenuItemEnabled());

    window->selectMultiColumnListView();
    // The same pointer shows that choosing the mode already in use does not rebuild the workspace.
    EXPECT_EQ(window->selectedFormSplitViewController(), multi);

    window->selectCalendarView();
    // Checked without drain(), so the command has to store the mode and replace the workspace
    // before it returns.
    EXPECT_EQ(storedMode(books), QStringLiteral("calendar"));
    EXPECT_TRUE(window->selectedFormSplitViewController()->showCalendarView());
}

TEST_F(RightContentTest, APseudoFormResetsToTheSingleListAndDisablesTheSwitcher)
{
    const auto books = newForm(QStringLiteral("Books"));
    // Starting from calendar, segment 2, makes the reset to segment 0 visible.
    defaults->setObject(QStringLiteral("calendar"), "selected-view-" + books->documentID());
    choose(books);
    ASSERT_EQ(window->viewSwitcher()->currentIndex(), 2);
    // Opened first, so that the collapsed state checked below must come from choosing the pseudo
    // form.
    window->expandInspector();

    auto favourites = document->modelFactory()->modelForDocumentIDCreatingIfAbsent<QVForm>(
        QStringLiteral("-favourites-"));
    choose(favourites);
    EXPECT_EQ(window->viewSwitcher()->currentIndex(), 0);
    EXPECT_FALSE(window->viewSwitcher()->isEnabled());
    EXPECT_FALSE(window->formInspectorButton()->isEnabled());
    EXPECT_EQ(window->selectedFormSplitViewController()->interfaceFile(), WS::sideBySideInterfaceFile);
    EXPECT_TRUE(window->inspectorViewCollapsed());
    EXPECT_EQ(storedMode(books), QStringLiteral("calendar")); // unchanged
}

TEST_F(RightContentTest, NoSelectionShowsTheEmptyViewAndDropsTheWorkspace)
{
    choose(newForm(QStringLiteral("Books")));
    QPointer<WS> ws = window->selectedFormSplitViewController();
    // Sent from the document's sidebar, the same sender that choose() uses.
    qv::NotificationCenter::defaultCenter().post(MWN::noFormSelected, static_cast<QObject*>(sidebarOf(document)));
    drain();
    EXPECT_TRUE(ws.isNull());
    EXPECT_FALSE(window->selectedFormSplitViewController());
    EXPECT_FALSE(window->noSelectionView()->isHidden());
    // The placeholder is one space and not an empty string, so the comparison has to include it.
    EXPECT_EQ(window->searchField()->placeholderText(), QStringLiteral(" "));
    EXPECT_TRUE(window->inspectorViewCollapsed());
}

TEST_F(RightContentTest, ANewDocumentHasA270PointSidebarAndACollapsedInspector)
{
    // A wide window leaves room for the panes, so the widths checked below are not squeezed.
    window->window()->resize(1400, 800);
    drain();
    // The panes are numbered 0 for the sidebar, 1 for the right content and 2 for the inspector. A
    // size of 0 means collapsed.
    EXPECT_EQ(window->mainSplitView()->sizes().value(0), 270);
    EXPECT_EQ(window->mainSplitView()->sizes().value(2), 0);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("inspector-divider-collapsed")));
    EXPECT_EQ(window->inspectorTabView()->count(), 2);
    // QSplitter puts handle i in front of pane i, so handle 2 is the divider between the content
    // and the inspector, which is divider 1 when counting from zero.
    EXPECT_FALSE(window->mainSplitView()->handle(2)->isEnabled()); // divider 1 takes no drags
}

TEST_F(RightContentTest, SidebarToggleAndDragMemory)
{
    window->window()->resize(1400, 800);
    drain();
    QVSplitView* split = window->mainSplitView();
    // The fraction is dropped, not rounded: 233.7 becomes 233, while rounding would give 234.
    split->setPosition(MainWindowController::constrainSplitPosition(233.7), 0);
    // Moving the divider in code is not a finished drag, so the test reports the end itself; after
    // that the width is in the defaults.
    window->dividerLineDidFinishDragging();
    EXPECT_EQ(defaults->floatForKey(QStringLiteral("main-divider-position")), 233);

    Recorder collapsed(MWN::collapseMainSplitView, static_cast<QObject*>(window));
    window->handleExpandOrCollapse();
    EXPECT_EQ(split->sizes().value(0), 0);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("main-divider-collapsed")));
    EXPECT_EQ(collapsed.posts.size(), 1);
    // The second call opens the sidebar again at the remembered 233, not at the first width of
    // 270.
    window->handleExpandOrCollapse();
    EXPECT_EQ(split->sizes().value(0), 233);

    // Dragged shut, the sidebar still opens again at its last width.
    split->setPosition(0, 0);
    // A drag that ends at 0 is stored as collapsed and must not overwrite the remembered 233, or
    // the next toggle would have no width to go back to.
    window->dividerLineDidFinishDragging();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("main-divider-collapsed")));
    window->handleExpandOrCollapse();
    EXPECT_EQ(split->sizes().value(0), 233);
}

TEST_F(RightContentTest, InspectorButtonsToggleTheirTabsAndTheRememberedWidthReturns)
{
    window->window()->resize(1400, 800);
    drain();
    choose(newForm(QStringLiteral("Books")));
    window->selectFormInspectorTab();
    EXPECT_EQ(window->selectedInspectorTab(), QStringLiteral("form-tab"));
    // With no user-chosen width yet, the inspector opens at 320.
    EXPECT_EQ(window->mainSplitView()->sizes().value(2), 320);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("form-inspector-visible")));

    // Counts the posts across both switches below: one on entering the layout inspector and a
    // second on leaving it.
    Recorder toggled(WSN::toggleLayoutInspector, static_cast<QObject*>(window));
    window->selectLayoutInspectorTab();
    EXPECT_EQ(window->selectedInspectorTab(), QStringLiteral("layout-tab"));
    EXPECT_FALSE(window->formInspectorButton()->isChecked());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("layout-inspector-visible")));
    EXPECT_EQ(toggled.posts.size(), 1);

    // The form button while the layout inspector is chosen switches, telling the layout view once.
    window->selectFormInspectorTab();
    EXPECT_EQ(window->selectedInspectorTab(), QStringLiteral("form-tab"));
    EXPECT_EQ(toggled.posts.size(), 2);
    // Pressing the chosen inspector's button again hides the pane.
    window->selectFormInspectorTab();
    EXPECT_EQ(window->mainSplitView()->sizes().value(2), 0);
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("form-inspector-visible")));
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("layout-inspector-visible")));

    // A user-sized inspector comes back at its size.
    window->handleEditForm();
    QList<int> sizes = window->mainSplitView()->sizes();
    // Whatever the inspector gives up goes to the content, so the sum stays the same; going from
    // 320 to 250 adds 70. Otherwise QSplitter would spread the difference over the panes and the
    // inspector might not be exactly 250.
    sizes[1] += sizes[2] - 250;
    sizes[2] = 250;
    window->mainSplitView()->setSizes(sizes);
    // No end of a drag is reported here, so collapsing and expanding alone must bring the 250
    // back.
    window->collapseInspector();
    window->expandInspector();
    EXPECT_EQ(window->mainSplitView()->sizes().value(2), 250);
}

TEST_F(RightContentTest, RightToLeftMirrorsTheInspector)
{
    window->window()->setLayoutDirection(Qt::RightToLeft);
    window->window()->resize(1400, 800);
    drain();
    window->handleEditForm();
    // The sizes keep the order of the panes, so index 2 is still the inspector although it is now
    // drawn on the left.
    EXPECT_EQ(window->mainSplitView()->sizes().value(2), 320);
    // This rectangle is relative to the pane's parent. The content's corner is therefore mapped
    // into the splitter, so that the two x values can be compared.
    const QRect inspector = window->inspectorPaneView()->geometry();
    // Mirrored: the inspector is on the left of the right content.
    EXPECT_LT(inspector.right(), window->rightContentView()->mapTo(window->mainSplitView(), QPoint()).x());
    window->collapseInspector();
    EXPECT_EQ(window->mainSplitView()->sizes().value(2), 0);
}

TEST_F(RightContentTest, TwoWindowsDoNotCollapseEachOthersRecordPanes)
{
    auto second = open(QStringLiteral("Other"));
    MainWindowController* otherWindow = windowOf(second);
    const auto books = newForm(QStringLiteral("Books"));
    defaults->setObject(QStringLiteral("multi"), "selected-view-" + books->documentID());
    choose(books);
    // choose() works on the fixture's document, so its steps are written out here for the second
    // one, with that document's own defaults, stack and sidebar.
    auto films = second->modelFactory()->newModel<QVForm>();
    films->setDocumentDefaults(second->documentDefaults());
    second->documentDefaults()->setObject(QStringLiteral("multi"), "selected-view-" + films->documentID());
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(films);
    selection->setOriginalSelectedForm(films);
    second->selectionStack()->push(selection);
    qv::NotificationCenter::defaultCenter().post(MWN::formSelectionWillChange,
                                                 static_cast<QObject*>(sidebarOf(second)));
    drain();
    WS* mine = window->selectedFormSplitViewController();
    WS* theirs = otherWindow->selectedFormSplitViewController();
    ASSERT_TRUE(mine && theirs);
    // Read before the first window is changed, so the check holds for whatever position the second
    // window started with.
    const double theirPosition = theirs->positionOfDivider();
    mine->collapseOrExpandView();
    EXPECT_NE(mine->positionOfDivider(), 200);
    EXPECT_EQ(theirs->positionOfDivider(), theirPosition);
}

} // namespace

namespace {

// Pictures of the window in every mode, the empty record pane and the layout tabs. Written to
// the folder named by QV_GRAB_DIR when it is set (for a look); otherwise only checked to draw.
TEST_F(RightContentTest, PicturesOfTheModes)
{
    // An unset variable gives an empty string, and then no picture is written.
    const QString folder = qEnvironmentVariable("QV_GRAB_DIR");
    window->window()->resize(1200, 760);
    const auto books = newForm(QStringLiteral("Books"));
    for (const QString& name : {QStringLiteral("Card"), QStringLiteral("Summary")}) {
        auto layout = document->modelFactory()->newModel<QVFormLayout>();
        layout->setForm(books);
        layout->setName(name);
        ASSERT_TRUE(layout->save());
    }
    // The form has to read its layouts again, or the two just saved might not appear as tabs.
    books->setLayouts(std::nullopt);
    const QStringList modes{"single", "multi", "calendar", "map", "photo"};
    for (const QString& mode : modes) {
        // The same form is chosen in each round, so the mode must be stored first for choose() to
        // pick up the change.
        defaults->setObject(mode, "selected-view-" + books->documentID());
        choose(books);
        drain();
        WS* ws = window->selectedFormSplitViewController();
        ASSERT_TRUE(ws);
        // Shows the record pane without a single record to edit. The count of 3 is passed along
        // with the notification.
        if (mode == u"multi")
            qv::NotificationCenter::defaultCenter().post(WSN::noRecordSelected, static_cast<QObject*>(document.get()),
                                                         {{WSN::selectedRecordCountKey, 3}});
        drain();
        const QImage image = window->window()->grab().toImage();
        // A null image means that nothing could be drawn, the one thing checked about the pictures
        // themselves.
        EXPECT_FALSE(image.isNull());
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath("workspace-" + mode + ".png"));
    }
    // Dark palette.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Mid, QColor(70, 70, 70));
    // Set on this window and not on the application, so other windows keep their colours. Child
    // widgets inherit it unless they set their own. Photo, the last mode of the loop, is the one
    // shown.
    window->window()->setPalette(dark);
    drain();
    if (!folder.isEmpty())
        window->window()->grab().save(QDir(folder).filePath("workspace-dark.png"));
}

} // namespace

// Stands outside the unnamed namespace, yet still finds the fixture, since names in an unnamed
// namespace are visible in the scope around it.
TEST_F(RightContentTest, ShowingLinkedRecordsReadsThemOnceAndListsOnlyThem)
{
    const auto fruit = newForm(QStringLiteral("Fruit"));
    const auto crates = newForm(QStringLiteral("Crates"));
    const auto factory = document->modelFactory();
    const auto addField = [&](const std::shared_ptr<QVForm>& form, const QString& type) {
        auto made = factory->newModel<QVField>();
        made->setFieldType(type);
        made->setName(type);
        // The link is made in both directions: the field knows its form, and the form lists the
        // field.
        made->setForm(form);
        form->addField(made);
        EXPECT_TRUE(made->save());
        return made;
    };
    const auto name = addField(fruit, QStringLiteral("text"));
    // Crates gets a field that points to many Fruit records; it is the field the linked records
    // are read through.
    const auto contents = addField(crates, QStringLiteral("form"));
    contents->setToOne(QStringLiteral("linkToForm"), fruit);
    contents->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(contents->save());
    const auto addRecord = [&](const std::shared_ptr<QVForm>& form, const QVariantMap& values) {
        auto made = factory->newModel<QVFormEntry>();
        // A record stores its form's document ID as its type, besides the link to the form itself.
        made->setType(form->documentID());
        made->setForm(form);
        made->setValues(values);
        EXPECT_TRUE(made->save());
        return made;
    };
    const auto crate = addRecord(crates, {});
    QStringList linked;
    for (const QString& n : {QStringLiteral("apple"), QStringLiteral("pear"), QStringLiteral("plum")}) {
        // Values are keyed by the field's document ID and not by its name.
        const auto made = addRecord(fruit, {{name->documentID(), n}});
        // Pear is saved as a Fruit record but not linked, so a list that showed the whole form
        // would have three rows where two are expected.
        if (n != u"pear") {
            const auto link = QVLinkRecord::create(*factory, crates, contents, crate, made);
            ASSERT_TRUE(link && link->save());
            linked << made->documentID();
        }
    }
    choose(crates);

    // What the record editor's link field does to open the linked records in the list.
    auto counting = std::make_shared<LinkReadCountingQueries>();
    // Installed after Crates was chosen, so reads made for that form are not counted.
    const auto previous = FormEntryListQueries::setShared(counting);
    // Pushed on top of the Crates selection without clearing the stack. The form says what to
    // list; the field and the record say whose links to follow.
    auto pushed = std::make_shared<QVSelection>();
    pushed->setSelectedForm(fruit);
    pushed->setLinkFromField(contents);
    pushed->setLinkFromFormEntry(crate);
    document->selectionStack()->push(pushed);
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::showLinkedRecords,
                                                 static_cast<QObject*>(window));
    // Queued work must finish while the counting queries are still in place, or a late read would
    // be missed.
    drain();
    // Put back before the checks, so that a failing ASSERT cannot leave the counter in place for
    // later tests.
    FormEntryListQueries::setShared(previous);

    EXPECT_EQ(counting->reads, 1);
    auto* ws = window->selectedFormSplitViewController();
    ASSERT_TRUE(ws && ws->formEntryListViewController());
    // The cast gives null if the pane holds another kind of controller, which the next line
    // catches.
    auto* list = qobject_cast<FormEntryListViewController*>(ws->formEntryListViewController()->paneController());
    ASSERT_TRUE(list);
    QStringList shown;
    for (const auto& row : list->recordsWithoutSections())
        shown << row.text;
    // Both lists are sorted because the order of the rows does not matter here. The row texts are
    // matched against document IDs, not against names such as apple.
    shown.sort();
    linked.sort();
    EXPECT_EQ(shown, linked);
}

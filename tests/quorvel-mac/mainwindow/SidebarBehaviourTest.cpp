// The sidebar over a real document: commits and their failures, finding, expanding, deleting,
// showing records and validating commands.
#include "MainWindowFixture.h"

#include "base/QVSelection.h"
#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "base/QVStack.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "mainwindow/sidebar/SidebarDocumentSource.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>

namespace MWN = QVMainWindowNotifications;

namespace {

// Opens one document per test and keeps its sidebar at hand. The helpers category(), form() and
// search() only create unsaved models; nothing is stored or listed from them until
// commitAndRebuild() runs. Tests therefore build their tree first, commit it once, and then open
// the rows they want to select.
class SidebarBehaviourTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        document = open(QStringLiteral("Library"));
        ASSERT_TRUE(document);
        // A plain pointer to something that belongs to the document's window, so it is good only
        // until that window closes.
        sidebar = sidebarOf(document);
        ASSERT_TRUE(sidebar);
    }

    std::shared_ptr<QVCategory> category(const QString& name, double order)
    {
        auto c = document->modelFactory()->newModel<QVCategory>();
        c->setType(QStringLiteral("QVCategory"));
        c->setName(name);
        c->setSortOrder(order);
        return c;
    }
    std::shared_ptr<QVForm> form(const QString& name, const std::shared_ptr<QVCategory>& c, double order)
    {
        auto f = document->modelFactory()->newModel<QVForm>();
        f->setType(QStringLiteral("QVForm"));
        f->setName(name);
        // The link is set from the form's side only; the category is not told about it here.
        f->setFormCategory(c);
        f->setSortOrder(order);
        return f;
    }
    // Folders and saved searches are the same model and differ only in the folder flag. Without a
    // parent the search sits directly under its form; with one it sits inside that folder.
    std::shared_ptr<QVSearch> search(const QString& name, const std::shared_ptr<QVForm>& f,
                                     bool folder = false, const std::shared_ptr<QVSearch>& parent = {})
    {
        auto s = document->modelFactory()->newModel<QVSearch>();
        s->setType(QStringLiteral("QVSearch"));
        s->setName(name);
        s->setForm(f);
        s->setIsFolder(folder);
        s->setParentSearch(parent);
        return s;
    }
    void commitAndRebuild()
    {
        QVError error;
        // Saving comes first because the refresh that follows reads from the store. The error text
        // is added to the failure message, since the bare result would not say why.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error))
            << error.description().toStdString();
        sidebar->refreshOutlineFromSync();
        drain();
    }

    std::shared_ptr<QVDatabaseDocument> document;
    SourceListViewController* sidebar = nullptr;
};

TEST_F(SidebarBehaviourTest, AFailedSaveShowsAnAlertAndTheOutlineMatchesTheStore)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    const QStringList before = visibleRows(sidebar);

    // Stands in for a full disk: it reports failure and fills in the error, whose text must then
    // turn up in the alert.
    SourceListViewController::setSaveFunctionForTesting([](const auto&, QVError* error) {
        *error = QVError(QStringLiteral("test"), 13, QStringLiteral("The disk is full."));
        return false;
    });
    sidebar->addFormAction();
    drain();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(QStringLiteral("The disk is full.")));
    EXPECT_EQ(visibleRows(sidebar), before);
    // The form that could not be saved has to leave memory too, or the next successful save would
    // write it after all.
    EXPECT_TRUE(document->modelFactory()->unsavedModels().isEmpty());

    // A rename that cannot be saved keeps the stored name.
    EXPECT_FALSE(sidebar->model()->setData(sidebar->model()->indexForId(books->documentID()),
                                           QStringLiteral("Novels")));
    drain();
    EXPECT_EQ(visibleRows(sidebar), before);
    // The alerts are not cleared in between, so this is one for the new form and one for the
    // rename.
    EXPECT_EQ(alerts->requests().size(), 2);
    SourceListViewController::setSaveFunctionForTesting({});

    // With the store writable again the same rename sticks.
    EXPECT_TRUE(sidebar->model()->setData(sidebar->model()->indexForId(books->documentID()),
                                          QStringLiteral("Novels")));
    // Read without a drain(), so the new name must be in the row as soon as setData() returns.
    EXPECT_TRUE(visibleRows(sidebar).contains(QStringLiteral("Novels")));
}

TEST_F(SidebarBehaviourTest, FindAFormIsCaseAndAccentBlind)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto work = category(QStringLiteral("Work"), 1);
    form(QStringLiteral("Books"), home, 0);
    auto cafe = form(QStringLiteral("Café Receipts"), work, 0);
    commitAndRebuild();
    // Collapse everything so the match has to be revealed.
    sidebar->oOutlineView()->collapseAll();

    // The text to type and the ID expected to be selected, with an empty ID for no match.
    // "RECEIPT" finds "Café Receipts" in spite of its case and by a part of a word; "cafe" finds
    // it in spite of the accent.
    struct Case { QString typed; QString selected; };
    const Case cases[] = {
        {QStringLiteral("RECEIPT"), cafe->documentID()},
        {QStringLiteral("cafe"), cafe->documentID()},
        {QStringLiteral("xyz"), QString()},
    };
    for (const Case& c : cases) {
        // Both matching cases lead to the same form, so without this the second could pass on the
        // selection left by the first.
        sidebar->oOutlineView()->selectionModel()->clearSelection();
        sidebar->searchField()->setText(c.typed);
        sidebar->filterOutlineViewItems();
        sidebar->filterOutlineViewItems(); // a second call for the same edit does nothing
        drain();
        // The pointer is null when nothing is selected, which the comparison below turns into an
        // empty ID.
        const SourceListItem* selected = sidebar->selectedItem();
        EXPECT_EQ(selected ? selected->id : QString(), c.selected) << c.typed.toStdString();
        EXPECT_TRUE(sidebar->searchField()->text().isEmpty());
    }
    EXPECT_TRUE(sidebar->displayAllForms()); // no match switches to all forms
}

TEST_F(SidebarBehaviourTest, ExpansionIsStoredInOrderAndRestored)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto folder = search(QStringLiteral("Lists"), books, true);
    search(QStringLiteral("Unread"), books, false, folder);
    commitAndRebuild();
    auto defaults = document->documentDefaults();
    // Earlier steps may have stored rows already, so the list is emptied to let the expected order
    // start from nothing.
    defaults->removeObjectForKey(SourceListViewController::kExpandedItems);
    QVOutlineView* outline = sidebar->oOutlineView();
    outline->collapseAll();
    auto* model = sidebar->model();
    outline->expand(model->indexForId(home->documentID()));
    outline->expand(model->indexForId(books->documentID()));
    outline->expand(model->indexForId(folder->documentID()));
    outline->expand(model->indexForId(home->documentID())); // again: no duplicate
    // Each entry is a prefix for the kind of row, a colon and the document ID. The entries stand
    // in the order in which the rows were opened, parents before children here, and opening "Home"
    // twice leaves one entry.
    const QStringList expected{"FormCategory:" + home->documentID(), "Form:" + books->documentID(),
                               "FormSearch:" + folder->documentID()};
    QStringList stored;
    for (const QVariant& v : defaults->arrayForKey(SourceListViewController::kExpandedItems))
        stored << v.toString();
    EXPECT_EQ(stored, expected);

    // A rebuild starts collapsed and opens the stored rows again.
    sidebar->refreshOutlineFromSync();
    // The index is looked up again after the rebuild, because one taken from the model before a
    // reset may no longer be used.
    EXPECT_TRUE(outline->isExpanded(model->indexForId(folder->documentID())));

    outline->collapse(model->indexForId(books->documentID()));
    stored.clear();
    for (const QVariant& v : defaults->arrayForKey(SourceListViewController::kExpandedItems))
        stored << v.toString();
    // Closing "Books" must take its own entry out, otherwise the next rebuild would open it again.
    EXPECT_FALSE(stored.contains("Form:" + books->documentID()));
}

TEST_F(SidebarBehaviourTest, FirstRunRemembersOnlyRowsThatOpen)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto folder = search(QStringLiteral("Lists"), books, true);
    search(QStringLiteral("Unread"), books, false, folder);
    search(QStringLiteral("Read"), books);
    commitAndRebuild();
    auto defaults = document->documentDefaults();
    // Without this key the sidebar behaves as on its first appearance, although the document was
    // already shown in SetUp. The expanded list is removed as well, so that what is read below was
    // written by viewWillAppear().
    defaults->removeObjectForKey(SourceListViewController::kFirstRun);
    defaults->removeObjectForKey(SourceListViewController::kExpandedItems);
    sidebar->viewWillAppear();
    // Every row is open, but saved searches, which hold nothing, are not remembered.
    QStringList stored;
    for (const QVariant& v : defaults->arrayForKey(SourceListViewController::kExpandedItems))
        stored << v.toString();
    // "Unread" and "Read" were among the opened rows but have no children, so three entries
    // remain: the category, the form and the folder.
    EXPECT_EQ(stored, (QStringList{"FormCategory:" + home->documentID(), "Form:" + books->documentID(),
                                   "FormSearch:" + folder->documentID()}));
    sidebar->refreshOutlineFromSync();
    // The rebuild has only the stored list to go by. "Unread" is visible just when "Home", "Books"
    // and "Lists" are all open, so its presence shows that the three entries are enough.
    EXPECT_EQ(visibleRows(sidebar),
              (QStringList{"Home", "Books", "Lists", "Unread", "Read", "Uncategorized"}));
}

TEST_F(SidebarBehaviourTest, ARebuildShowsWhatTheModelsHoldNow)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto lists = search(QStringLiteral("Lists"), books);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    auto* model = sidebar->model();
    // The starting kind is pinned down first, since the test later turns this search into a folder
    // and back.
    ASSERT_EQ(model->itemForId(lists->documentID())->kind, SourceListItem::Kind::Search);

    // Changes made elsewhere, then a rebuild that does not reload the store.
    home->setName(QStringLiteral("House"));
    books->setName(QStringLiteral("Novels"));
    books->setHideWhenLinked(true);
    lists->setName(QStringLiteral("Piles"));
    lists->setIsFolder(true);
    // Nothing has been saved at this point, so the new names can come only from the models in
    // memory.
    sidebar->reloadOutlineView();
    EXPECT_EQ(model->itemForId(home->documentID())->name, QStringLiteral("House"));
    const SourceListItem* form = model->itemForId(books->documentID());
    EXPECT_EQ(form->name, QStringLiteral("Novels"));
    // The form's row carries the name of its category too, so renaming the category has to reach
    // this row as well as its own.
    EXPECT_EQ(form->categoryName, QStringLiteral("House"));
    EXPECT_TRUE(form->hideWhenLinked);
    EXPECT_EQ(model->itemForId(lists->documentID())->name, QStringLiteral("Piles"));
    EXPECT_EQ(model->itemForId(lists->documentID())->kind, SourceListItem::Kind::Folder);

    // Unsaved changes dropped put the stored values back on the next rebuild.
    for (const auto& changed : document->modelFactory()->unsavedModels())
        changed->discardChanges();
    sidebar->reloadOutlineView();
    EXPECT_EQ(model->itemForId(books->documentID())->name, QStringLiteral("Books"));
    // The folder flag was never saved, so after the discard the row is a plain search again.
    EXPECT_EQ(model->itemForId(lists->documentID())->kind, SourceListItem::Kind::Search);
}

// The form inspector renames a form and changes its icon: its row follows at once.
TEST_F(SidebarBehaviourTest, AChangedFormRebuildsItsListOnceAndARefreshKeepsTheChoice)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto films = form(QStringLiteral("Films"), home, 1);
    auto unread = search(QStringLiteral("Unread"), books);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    // The same form is shown once directly and once through a saved search. Each pass ends with
    // "Films" selected, so the next one starts with a real change of selection.
    for (const QString& showing : {books->documentID(), unread->documentID()}) {
        SCOPED_TRACE(showing.toStdString());
        sidebar->selectObjectInOutlineViewWithId(showing);
        drain();
        const auto stack = document->selectionStack();
        // Kept in order to compare pointers later: an equal selection built anew would also count
        // as a lost choice.
        const auto chosen = stack->lastObject();
        ASSERT_TRUE(chosen);
        const qsizetype depth = stack->count();

        // The list posts this once at the end of every rebuild.
        Recorder rebuilds(RecordListNotifications::updateScriptsMenu);
        Recorder choices(MWN::formSelectionWillChange);
        // Posted by hand with the document as sender, in place of the inspector that would cause
        // it. The recorders were created after the selection had settled, so they count from here.
        qv::NotificationCenter::defaultCenter().post(RecordListNotifications::customizedForm,
                                                     document.get());
        drain();
        EXPECT_EQ(rebuilds.posts.size(), 1);
        EXPECT_TRUE(choices.posts.isEmpty());
        EXPECT_EQ(stack->lastObject().get(), chosen.get());
        // An unchanged depth rules out that an extra entry was pushed and the old one put back on
        // top.
        EXPECT_EQ(stack->count(), depth);
        EXPECT_EQ(sidebar->selectedItem() ? sidebar->selectedItem()->id : QString(), showing);

        sidebar->refreshOutlineFromSync();
        drain();
        // Still the one rebuild from before: refreshing the sidebar restores the selected row
        // without listing its records again.
        EXPECT_EQ(rebuilds.posts.size(), 1);
        EXPECT_TRUE(choices.posts.isEmpty());
        EXPECT_EQ(stack->lastObject().get(), chosen.get());

        // Another form is a new choice, listed afresh.
        sidebar->selectObjectInOutlineViewWithId(films->documentID());
        drain();
        EXPECT_EQ(choices.posts.size(), 1);
        // One rebuild came from the changed form and one from the new choice, which makes two; the
        // sidebar refresh in between added none.
        EXPECT_EQ(rebuilds.posts.size(), 2);
        EXPECT_EQ(stack->lastObject()->selectedForm(), films);
    }
}

// A customised form reads the sidebar's rows again only when the store changed in something a
// row shows: a new order or grouping of the shown form's records leaves the rows as they are,
// anything else (a rename, a field, a search, a category, a form written by another path)
// rebuilds them, and the rows then show the change.
TEST_F(SidebarBehaviourTest, ACustomisedFormRebuildsTheRowsOnlyForWhatTheyShow)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    form(QStringLiteral("Films"), home, 1);
    // Inserts at the current size of the list, so each field is appended after those already
    // there.
    const auto newField = [&](const QString& name) {
        auto f = document->modelFactory()->newModel<QVField>();
        f->setType(QStringLiteral("QVField"));
        f->setFieldType(QStringLiteral("text"));
        f->setName(name);
        f->setForm(books);
        books->insertObjectInFieldsAtIndex(f, books->fields().size());
        return f;
    };
    const auto title = newField(QStringLiteral("Title"));
    const auto author = newField(QStringLiteral("Author"));
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    sidebar->selectObjectInOutlineViewWithId(books->documentID());
    drain();

    // A change to make, whether it must reset the rows, and a row name to look for afterwards. An
    // empty name means that no row is looked for.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool rebuilds;
        QString shown;
    };
    // An ASSERT in a lambda returns from the lambda only, so after a failed save the case goes on
    // and its later checks still run.
    const auto save = [&] {
        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error))
            << error.description().toStdString();
    };
    const QString storedFormID = QStringLiteral("frm-stored");
    // The cases run one after another on the same document and build on each other, so their order
    // matters. The group field, for example, is "Title" after the first case and must become
    // "Author" in the fourth for that to be a change.
    const std::vector<Case> cases{
        {"group field", [&] {
             books->setToOne(QStringLiteral("groupField"), title);
             books->setValueForKey(QStringLiteral("groupFieldDirection"), QStringLiteral("desc"));
             save();
         }, false, {}},
        {"sort field", [&] {
             books->setToOne(QStringLiteral("sortField1"), author);
             save();
         }, false, {}},
        {"nothing saved", [] {}, false, {}},
        {"group field and name", [&] {
             // Joins a change that no row shows with one that a row does show. The first must not
             // hide the second, so the rows are rebuilt.
             books->setToOne(QStringLiteral("groupField"), author);
             books->setName(QStringLiteral("Novels"));
             save();
         }, true, QStringLiteral("Novels")},
        {"a field added", [&] {
             newField(QStringLiteral("Year"));
             save();
         }, true, {}},
        {"a search added", [&] {
             search(QStringLiteral("Unread"), books);
             save();
         }, true, QStringLiteral("Unread")},
        {"a category renamed", [&] {
             home->setName(QStringLiteral("House"));
             save();
         }, true, QStringLiteral("House")},
        {"a form written to the store", [&] {
             // Goes to the database directly and past the models, so no model reports a change;
             // the sidebar has to notice the new document in the store itself.
             auto stored = document->currentDatabase()->document(storedFormID);
             ASSERT_TRUE(stored->putProperties({{QStringLiteral("type"), QStringLiteral("QVForm")},
                                                {QStringLiteral("name"), QStringLiteral("Records")},
                                                {QStringLiteral("formCategory"), home->documentID()},
                                                {QStringLiteral("sortOrder"), 2.0}}));
         }, true, QStringLiteral("Records")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case counts the resets of that case alone. It starts before the
        // change, so a reset caused by the save itself would count too.
        QSignalSpy resets(sidebar->model(), &QAbstractItemModel::modelReset);
        c.change();
        qv::NotificationCenter::defaultCenter().post(RecordListNotifications::customizedForm,
                                                     document.get());
        drain();
        EXPECT_EQ(resets.size(), c.rebuilds ? 1 : 0);
        // A rebuild can leave rows closed, and visibleRows() would then miss the name looked for.
        sidebar->oOutlineView()->expandAll();
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(visibleRows(sidebar).contains(c.shown)) << visibleRows(sidebar).join(u',').toStdString();
        }
        // "Books" was selected before the first case and must remain so through every rebuild,
        // including the one after it is renamed to "Novels".
        EXPECT_EQ(sidebar->selectedItem() ? sidebar->selectedItem()->id : QString(), books->documentID());
    }
}

TEST_F(SidebarBehaviourTest, AFormsRowFollowsItsNameAndIcon)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    commitAndRebuild();
    auto* model = sidebar->model();
    books->setName(QStringLiteral("Novels"));
    // There is no save, rebuild or drain() in between, so the row has to follow the setter
    // directly.
    EXPECT_EQ(model->itemForId(books->documentID())->name, QStringLiteral("Novels"));
    // The bytes only have to come back unchanged from the row; nothing in this test draws them as
    // an image.
    const QByteArray png = QByteArrayLiteral("\x89PNG-icon");
    books->setIcon(png);
    EXPECT_EQ(model->itemForId(books->documentID())->icon, png);
}

TEST_F(SidebarBehaviourTest, SelectingAFolderPostsNoFormAndRemembersIt)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto folder = search(QStringLiteral("Lists"), books, true);
    auto saved = search(QStringLiteral("Read"), books);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll(); // rows inside closed parents cannot be selected
    // Both recorders are tied to this sidebar as sender and start after the rebuild, so the
    // selection it may have made then is not counted.
    Recorder none(MWN::noFormSelected, static_cast<QObject*>(sidebar));
    Recorder will(MWN::formSelectionWillChange, static_cast<QObject*>(sidebar));
    sidebar->selectObjectInOutlineViewWithId(folder->documentID());
    EXPECT_EQ(none.posts.size(), 1);
    EXPECT_TRUE(will.posts.isEmpty());
    auto defaults = document->documentDefaults();
    EXPECT_EQ(defaults->objectForKey(SourceListViewController::kSelectedSearchId).toString(), folder->documentID());
    // Only one of the two remembered IDs may be set. With a folder selected the form's key is
    // removed, so the folder is what is remembered.
    EXPECT_FALSE(defaults->objectForKey(SourceListViewController::kSelectedFormId).isValid());

    sidebar->selectObjectInOutlineViewWithId(saved->documentID());
    EXPECT_EQ(will.posts.size(), 1);
    ASSERT_TRUE(sidebar->selection());
    // A saved search brings its form along: the selection holds both, where the folder before it
    // led to no form at all.
    EXPECT_EQ(sidebar->selection()->selectedSearch(), saved);
    EXPECT_EQ(sidebar->selection()->selectedForm(), books);
}

TEST_F(SidebarBehaviourTest, DeletingReselectsTheRowAboveAndTheLastFormPostsNoForm)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto a = form(QStringLiteral("A"), home, 0);
    auto b = form(QStringLiteral("B"), home, 1);
    auto c = form(QStringLiteral("C"), home, 2);
    auto d = form(QStringLiteral("D"), home, 3);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    // Switches the confirmation off, so the first deletion must go through without an alert.
    document->documentDefaults()->setBool(true, QStringLiteral("DeleteFormAlertSuppress"));

    // One form, no sheet: the row above is selected.
    sidebar->selectObjectInOutlineViewWithId(c->documentID());
    sidebar->deleteFormAction();
    drain();
    EXPECT_TRUE(alerts->requests().isEmpty());
    ASSERT_TRUE(sidebar->selectedItem());
    // The rows were A, B, C, D; with C gone the one above it is B, not D below it.
    EXPECT_EQ(sidebar->selectedItem()->name, QStringLiteral("B"));

    // Several rows: the count alert, whatever the keys say; then the row above the first.
    auto* outline = sidebar->oOutlineView();
    outline->selectionModel()->select(sidebar->model()->indexForId(b->documentID()),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Several forms cannot be selected together; the multi-row path is exercised with searches
    // elsewhere, so delete B alone after a confirmation.
    document->documentDefaults()->setBool(false, QStringLiteral("DeleteFormAlertSuppress"));
    // The first button is "Delete", as the list of buttons checked below shows. The answer is
    // queued before the action because the alert is asked for during it.
    alerts->enqueue(kAlertFirstButtonReturn);
    sidebar->deleteFormAction();
    drain();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Delete the form: B?"));
    EXPECT_EQ(alerts->requests().first().buttons, (QStringList{"Delete", "Cancel"}));
    ASSERT_TRUE(sidebar->selectedItem());
    EXPECT_EQ(sidebar->selectedItem()->name, QStringLiteral("A"));
    EXPECT_FALSE(QVFormEntry::recordForDocumentID(*document->modelFactory(), b->documentID()));

    // Deleting the rest: the last one posts "no form".
    Recorder none(MWN::noFormSelected, static_cast<QObject*>(sidebar));
    // With the confirmation off again, the loop needs no queued answers.
    document->documentDefaults()->setBool(true, QStringLiteral("DeleteFormAlertSuppress"));
    for (const auto& f : {a, d}) {
        sidebar->selectObjectInOutlineViewWithId(f->documentID());
        sidebar->deleteFormAction();
        drain();
    }
    // The recorder covers both deletions, and only the fact of a post matters, not how many there
    // were.
    EXPECT_FALSE(none.posts.isEmpty());
    EXPECT_EQ(sidebar->formsCountString(), QStringLiteral("no forms"));
}

TEST_F(SidebarBehaviourTest, SeveralSearchesDeletedTogetherReselectAboveTheFirst)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto s1 = search(QStringLiteral("S1"), books);
    // Explicit sort orders fix the rows as S1, S2, S3, so "above the first" has one clear meaning.
    s1->setSortOrder(0);
    auto s2 = search(QStringLiteral("S2"), books);
    s2->setSortOrder(1);
    auto s3 = search(QStringLiteral("S3"), books);
    s3->setSortOrder(2);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    auto* model = sidebar->model();
    auto* selection = sidebar->oOutlineView()->selectionModel();
    selection->select(model->indexForId(s2->documentID()), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Adds S3 to the selection, where the line before replaced it. Using the same flags twice
    // would leave only S3 selected.
    selection->select(model->indexForId(s3->documentID()), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(sidebar->selectedItems().size(), 2);
    alerts->enqueue(kAlertFirstButtonReturn);
    sidebar->deleteFormAction();
    drain();
    ASSERT_EQ(alerts->requests().size(), 1);
    // One question covers the whole selection and gives the count instead of a name.
    EXPECT_EQ(alerts->requests().first().messageText,
              QStringLiteral("Are you sure you'd like to delete the 2 selected items?"));
    ASSERT_TRUE(sidebar->selectedItem());
    // Both deleted rows stood below S1. Going by the last deleted row would have pointed at S2,
    // which no longer exists.
    EXPECT_EQ(sidebar->selectedItem()->name, QStringLiteral("S1"));
}

TEST_F(SidebarBehaviourTest, ARecordIdentifierIsCheckedBeforeItIsShown)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto films = form(QStringLiteral("Films"), home, 1);
    auto record = document->modelFactory()->newModel<QVFormEntry>();
    record->setType(books->documentID());
    record->setForm(books);
    auto other = document->modelFactory()->newModel<QVFormEntry>();
    other->setType(films->documentID());
    other->setForm(films);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    // The record list hears its window controller and reads the record as a model pointer.
    Recorder shown(MWN::showAlertRecord, static_cast<QObject*>(sidebar->windowController()));

    struct Case { QString record; bool announced; };
    // The cases go from a fitting record to text that is no identifier. The second record does
    // exist in the store but belongs to "Films", so finding it is not enough; its form has to
    // match the one asked for.
    const Case cases[] = {
        {record->documentID(), true},
        {other->documentID(), false},          // a record of another form
        {QStringLiteral("rec-00000000000000000000000000000000"), false}, // none stored
        {QStringLiteral("../../etc"), false},  // not an identifier at all
    };
    for (const Case& c : cases) {
        shown.posts.clear();
        // The answer comes back at once, while the announcement itself waits for the event loop.
        // The line below makes sure that it has not been posted early.
        EXPECT_EQ(sidebar->viewRecordWithID(c.record, books->documentID()), c.announced);
        EXPECT_TRUE(shown.posts.isEmpty()) << "announced before the next turn";
        drain();
        ASSERT_EQ(shown.posts.size(), c.announced ? 1 : 0) << c.record.toStdString();
        if (c.announced) {
            // The value has to be read as the base model pointer, since a QVariant gives back a
            // custom type only under the type it was stored as. It must also be the model already
            // in memory, not a second copy.
            EXPECT_EQ(shown.posts[0].userInfo.value(QStringLiteral("record")).value<docstore::ModelPtr>(),
                      docstore::ModelPtr(record));
        }
        ASSERT_TRUE(sidebar->selectedItem());
        // The form is selected even when the record is refused, so a bad identifier still leads to
        // the right list.
        EXPECT_EQ(sidebar->selectedItem()->id, books->documentID());
    }
}

TEST_F(SidebarBehaviourTest, DuplicatesLandAfterTheirSourceAndAreSelected)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    form(QStringLiteral("Films"), home, 1);
    auto read = search(QStringLiteral("Read"), books);
    auto title = document->modelFactory()->newModel<QVField>();
    title->setType(QStringLiteral("QVField"));
    title->setFieldType(QStringLiteral("text"));
    title->setName(QStringLiteral("Title"));
    title->setForm(books);
    books->addField(title);
    commitAndRebuild();
    // "Books" and "Films" have no records, so the view limited to forms with entries would leave
    // them out.
    sidebar->viewAllForms();
    sidebar->oOutlineView()->expandAll();

    // The search is duplicated before its form, so the form already has two searches when its own
    // turn comes.
    sidebar->selectObjectInOutlineViewWithId(read->documentID());
    ASSERT_TRUE(sidebar->performCommand(SidebarCommands::kDuplicateForm));
    drain();
    ASSERT_TRUE(sidebar->selectedItem());
    EXPECT_EQ(sidebar->selectedItem()->name, QStringLiteral("Read copy"));

    sidebar->selectObjectInOutlineViewWithId(books->documentID());
    ASSERT_TRUE(sidebar->performCommand(SidebarCommands::kDuplicateForm));
    drain();
    ASSERT_TRUE(sidebar->selectedItem());
    EXPECT_EQ(sidebar->selectedItem()->name, QStringLiteral("Books copy"));
    // The row keeps its model under a more general type, and the cast gives null if the new row is
    // not a form.
    const auto copy = std::dynamic_pointer_cast<QVForm>(sidebar->selectedItem()->object);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->fields().size(), 1);
    EXPECT_EQ(copy->fields().first()->name(), QStringLiteral("Title"));
    EXPECT_TRUE(alerts->requests().isEmpty());
    // Both copies are stored: a rebuild from the store lists them in place.
    sidebar->refreshOutlineFromSync();
    sidebar->oOutlineView()->expandAll();
    const QStringList rows = visibleRows(sidebar);
    // The last "Read" stands under "Books copy", so the copied form brought its saved search along
    // under the unchanged name. The comparison stops after six rows and leaves open what follows
    // before "Films".
    EXPECT_EQ(rows.mid(0, 6), (QStringList{"Home", "Books", "Read", "Read copy", "Books copy", "Read"}));
    EXPECT_TRUE(rows.contains(QStringLiteral("Films")));
}

TEST_F(SidebarBehaviourTest, MenuValidationRules)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    auto folder = search(QStringLiteral("Lists"), books, true);
    auto saved = search(QStringLiteral("Read"), books);
    commitAndRebuild();
    sidebar->oOutlineView()->expandAll();
    using namespace SidebarCommands;
    // The state expected of one command. An empty title means that the title is not compared, as
    // for commands whose wording does not depend on the row.
    struct Expect { QString id; bool hidden; bool enabled; QString title; };
    struct Case { QString select; QList<Expect> expects; };
    const QList<Case> cases{
        {books->documentID(),
         {{kDeleteForm, false, true, "Delete Form..."}, {kDuplicateForm, false, true, "Duplicate Form"},
          {kEditForm, false, true, "Edit Form..."}, {kCreateSearchFolder, false, true, {}},
          {kClearAllAlerts, true, false, {}}, {kExportForm, false, true, {}}}},
        {saved->documentID(),
         {{kDeleteForm, false, true, "Delete Search..."}, {kDuplicateForm, false, true, "Duplicate Search"},
          {kEditForm, false, true, "Edit Search..."}}},
        {folder->documentID(),
         {{kDeleteForm, false, true, "Delete Folder..."}, {kDuplicateForm, false, true, "Duplicate Folder"},
          {kEditForm, true, false, {}}}},
        {SourceListItem::kFavouritesID,
         {{kDeleteForm, true, false, {}}, {kEditForm, true, false, {}}, {kCreateSearchFolder, true, false, {}}}},
        {SourceListItem::kAlertsID,
         {{kClearAllAlerts, false, true, {}}, {kDeleteForm, true, false, {}}, {kDuplicateForm, true, false, {}},
          {kExportForm, false, false, {}},
          {kEditForm, true, false, {}}, {kCreateSearchFolder, true, false, {}}}},
    };
    for (const Case& c : cases) {
        // A leading dash is taken as the mark of the built-in rows, such as the favourites and
        // alerts. These are listed only in the view of the user's own forms, while the forms here
        // have no records and show only among all forms.
        if (c.select.startsWith(QLatin1Char('-'))) {
            // A remembered form without records would send the sidebar back to all forms.
            document->documentDefaults()->removeObjectForKey(SourceListViewController::kSelectedFormId);
            document->documentDefaults()->removeObjectForKey(SourceListViewController::kSelectedSearchId);
            sidebar->viewMyForms();
            // Stops the test if the sidebar went back to all forms, because the row to select
            // would then be missing and the commands would be checked against another one.
            ASSERT_FALSE(sidebar->displayAllForms());
        }
        else
            sidebar->viewAllForms();
        sidebar->oOutlineView()->expandAll();
        sidebar->selectObjectInOutlineViewWithId(c.select);
        for (const Expect& e : c.expects) {
            // A fresh state for each command, so that nothing set for the one before can pass for
            // an answer.
            CommandState state;
            // The result is true for hidden and disabled commands as well; whether a command may
            // be used is told by the state alone.
            ASSERT_TRUE(sidebar->validateCommand(e.id, state));
            // Hidden and enabled are compared separately because one does not follow from the
            // other: with the alerts row selected the export stays visible but is disabled.
            EXPECT_EQ(state.hidden, e.hidden) << c.select.toStdString() << " " << e.id.toStdString();
            EXPECT_EQ(state.enabled, e.enabled) << c.select.toStdString() << " " << e.id.toStdString();
            if (!e.title.isEmpty()) {
                EXPECT_EQ(state.title, e.title) << c.select.toStdString();
            }
        }
    }
}

TEST_F(SidebarBehaviourTest, MyFormsListsThePseudoCategoryOnlyInTheSidebar)
{
    auto home = category(QStringLiteral("Home"), 0);
    auto books = form(QStringLiteral("Books"), home, 0);
    // This one record is what puts "Books" into the view of the user's own forms. "Empty" gets
    // none and must be missing there.
    auto record = document->modelFactory()->newModel<QVFormEntry>();
    record->setType(books->documentID());
    record->setForm(books);
    form(QStringLiteral("Empty"), home, 1);
    commitAndRebuild();
    sidebar->viewMyForms();
    sidebar->oOutlineView()->expandAll();
    EXPECT_EQ(visibleRows(sidebar),
              (QStringList{"Favorites & Alerts", "Favorites", "Alerts", "Home", "Books"}));
    // The extra category belongs to the outline alone. Code that asks the source for categories
    // must not meet it, since no stored category stands behind that row.
    for (const auto& c : sidebar->source()->categoriesWithEntries())
        EXPECT_NE(c->documentID(), SourceListItem::kPseudoCategoryID);
    sidebar->viewAllForms();
    sidebar->oOutlineView()->expandAll();
    // The other view is the reverse: "Empty" and "Uncategorized" appear although they hold no
    // records, and the favourites and alerts are gone.
    EXPECT_EQ(visibleRows(sidebar), (QStringList{"Home", "Books", "Empty", "Uncategorized"}));
}

} // namespace

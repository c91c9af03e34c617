/*
 * Drives the grid record list the way a user would, by selecting rows, clicking accessory buttons
 * and adding rows, and checks what the rest of the workspace hears and sees. A call such as
 * recordSelected goes from row numbers to records, and its effects are read back from the posted
 * notifications, the shared selection, the record pane and the document defaults, which remember a
 * selected record per form. The logs for notifications and the pane accumulate, so they are
 * cleared just before the step being measured. Two tests replace the shared favourites queries for
 * the whole process and put the previous object back at the end.
 */
#include "RecordListFixture.h"

#include "docstore/Database.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;

// Runs a chain of selections on one list, so the cases depend on their order: the first selects
// avocado, and the later ones must leave it as the selected and remembered record even when they
// announce that no single record is selected.
TEST_F(RecordListFixture, SelectingRowsTellsTheWorkspaceAndRemembersTheRecord)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);
    auto apple = record({{name->documentID(), QStringLiteral("apple")}});
    auto avocado = record({{name->documentID(), QStringLiteral("avocado")}});
    record({{name->documentID(), QStringLiteral("banana")}});
    // Rows: [A] apple avocado [B] banana.
    auto list = gridList();
    // The remembered selection is stored under the form's own document ID, with the record's
    // document ID as its value.
    const QString key = QStringLiteral("selected-record-") + form->documentID();
    // Building the list may already have shown a record, so the log is emptied here for the count
    // of two at the end to cover the cases alone.
    pane->shown.clear();

    struct Case
    {
        // Empty names mean that nothing may be posted. An empty userInfo means the record count is
        // not checked for that case.
        const char* name;
        qv::IndexSet rows;
        QStringList names;
        QVariantMap userInfo;
    };
    // Row numbers include titles: 0 is [A], 1 apple, 2 avocado, 3 [B] and 4 banana. Rows 1 to 4
    // therefore hold three records and one title, giving a count of 3, while rows 0 and 2 come
    // down to the single record avocado.
    const Case cases[] = {
        {"one record", qv::IndexSet{2}, {RLN::formEntrySelectionDidChange}, {}},
        {"two records", qv::IndexSet{1, 2}, {RLN::noRecordSelected}, {{RLN::selectedRecordCountKey, 2}}},
        {"no rows", qv::IndexSet{}, {RLN::noRecordSelected}, {{RLN::selectedRecordCountKey, 0}}},
        // Titles in a grouped selection are no records: only the records are counted.
        {"three records and a title", qv::IndexSet::withRange(1, 4), {RLN::noRecordSelected},
         {{RLN::selectedRecordCountKey, 3}}},
        {"a title and its record", qv::IndexSet{0, 2}, {RLN::formEntrySelectionDidChange}, {}},
        {"two titles", qv::IndexSet{0, 3}, {}, {}},
        {"a title", qv::IndexSet{0}, {}, {}},
        {"past the end", qv::IndexSet{9}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        list->recordSelected(c.rows);
        EXPECT_EQ(postedNames(), c.names);
        // A failed EXPECT_EQ does not leave the loop, so the log is tested for emptiness again
        // before last() is called on it.
        if (!c.userInfo.isEmpty() && !posted.isEmpty()) {
            EXPECT_EQ(posted.last().userInfo.value(RLN::selectedRecordCountKey).toLongLong(),
                      c.userInfo.value(RLN::selectedRecordCountKey).toLongLong());
        }
        // The record stays the selection's, and stays remembered, in every case.
        EXPECT_EQ(list->selection()->selectedFormEntry(), avocado);
        EXPECT_EQ(document->documentDefaults()->objectForKey(key).toString(), avocado->documentID());
    }
    // The record number counts from zero and skips titles: avocado is in row 2 but is record 1,
    // after apple.
    EXPECT_EQ(list->selection()->selectedRecordNumber(), 1);
    // Two of the cases come down to one record, "one record" and "a title and its record", and
    // both show avocado, even though it is already selected the second time. The other cases show
    // nothing.
    ASSERT_EQ(pane->shown.size(), 2);
    EXPECT_EQ(pane->shown, (QList<std::shared_ptr<QVFormEntry>>{avocado, avocado}));
    Q_UNUSED(apple);
}

// In picking mode a selection changes the button's count and posts no notification, so choosing
// records to link does not disturb the workspace's own selection.
TEST_F(RecordListFixture, PickersCountTheirChoiceInsteadOfSelecting)
{
    auto owner = newForm(document, QStringLiteral("Baskets"));
    // The field belongs to Baskets and links to the fixture's form, so the picker lists the three
    // records of that form as candidates for one basket.
    auto link = field(QStringLiteral("form"), QStringLiteral("Fruit"), owner);
    link->setToOne(QStringLiteral("linkToForm"), form);
    for (int i = 0; i < 3; ++i)
        record({});
    auto picker = FormEntryListViewController::create();
    picker->setDatabaseDocument(document);
    picker->setIsSelectingRecords(true);
    auto selection = selectionFor(form);
    selection->setLinkFromField(link);
    selection->setLinkFromFormEntry(record({}, owner));
    picker->setSelection(selection);
    picker->view();
    picker->formSelectionChanged(selection);
    // Setting up the picker may post notifications; clearing here makes the final check cover the
    // two selections alone.
    posted.clear();
    picker->recordSelected(qv::IndexSet::withRange(0, 3));
    EXPECT_EQ(picker->selectRecordsButton()->text(), QStringLiteral("Select (3)"));
    // The count follows the latest selection and does not add up: 3 becomes 1, not 4.
    picker->recordSelected(qv::IndexSet{1});
    EXPECT_EQ(picker->selectRecordsButton()->text(), QStringLiteral("Select (1)"));
    EXPECT_TRUE(posted.isEmpty());
}

// Favourites mix records of several forms, so selecting one may have to change the selected form
// before the record itself is announced.
TEST_F(RecordListFixture, ARecordOfAnotherFormInFavouritesSwitchesTheRecordPaneForm)
{
    class Favourites : public FormEntryListQueries
    {
    public:
        Result favouriteRecords(QVDatabaseDocument&) override { return result; }
        Result result;
    };
    auto other = newForm(document, QStringLiteral("Veg"));
    auto mine = record({});
    auto theirs = record({}, other);
    auto queries = std::make_shared<Favourites>();
    queries->result.rows = {FormEntryRow::title("Fruit"), FormEntryRow::record(mine->documentID()),
                            FormEntryRow::title("Veg"), FormEntryRow::record(theirs->documentID())};
    // The result carries the same records twice, once with titles for display and once without.
    // Row 3 with titles is the second record, theirs.
    queries->result.flat = FormEntryRowList::recordsOnly(queries->result.rows);
    // The queries object is shared by the process, so the previous one is kept and set again at
    // the end; otherwise later tests would read these favourites.
    const auto previous = FormEntryListQueries::setShared(queries);
    auto favourites = newForm(document, QString());
    // The pseudo form is never stored; a model with its identifier stands for it here.
    auto pseudo = std::make_shared<QVSelection>();
    auto list = gridList();
    auto selection = selectionFor(form);
    auto pseudoForm = document->modelFactory()->modelForDocumentIDCreatingIfAbsent<QVForm>(RLN::favouritesID);
    ASSERT_TRUE(pseudoForm);
    // The selection now has two forms: the original one is the favourites pseudo form, which puts
    // the list in favourites mode, while the selected form is the real one owning the current
    // record.
    selection->setOriginalSelectedForm(pseudoForm);
    list->formSelectionChanged(selection);
    EXPECT_TRUE(list->isFavourites());
    EXPECT_FALSE(list->addButton()->isEnabled());

    posted.clear();
    list->recordSelected(qv::IndexSet{3});
    // The form is announced before the record, so that listeners have switched form by the time
    // they look up the record. The update flag is false because the favourites list itself stays
    // as it is.
    EXPECT_EQ(postedNames(), (QStringList{RLN::formSelectionDidChange, RLN::formEntrySelectionDidChange}));
    EXPECT_FALSE(posted.first().userInfo.value(RLN::updateListViewKey).toBool());
    EXPECT_EQ(selection->selectedForm(), other);
    posted.clear();
    list->recordSelected(qv::IndexSet{3});
    // The form was already switched by the previous selection, so choosing the same row again
    // announces just the record.
    EXPECT_EQ(postedNames(), QStringList{RLN::formEntrySelectionDidChange});
    FormEntryListQueries::setShared(previous);
    Q_UNUSED(favourites);
    Q_UNUSED(pseudo);
}

// Favourites list records of several forms: whichever way a reload of the list ends, each form
// remembers the record finally selected in it, under that form, as if chosen there by hand.
TEST_F(RecordListFixture, FavouritesRememberTheRecordFinallySelectedUnderItsForm)
{
    class Favourites : public FormEntryListQueries
    {
    public:
        Result favouriteRecords(QVDatabaseDocument&) override { return result; }
        Result result;
        void list(const QList<std::shared_ptr<QVFormEntry>>& records)
        {
            // Without titles the rows and the flat list are identical, and a row number equals the
            // record's position in the argument.
            result.rows.clear();
            for (const auto& r : records)
                result.rows.append(FormEntryRow::record(r->documentID()));
            result.flat = result.rows;
        }
    };
    auto other = newForm(document, QStringLiteral("Veg"));
    auto mine = record({});
    auto theirs = record({}, other);
    auto queries = std::make_shared<Favourites>();
    const auto previous = FormEntryListQueries::setShared(queries);
    auto defaults = document->documentDefaults();
    // Reads as an empty string when nothing is remembered for the form.
    const auto remembered = [&](const std::shared_ptr<QVForm>& f) {
        return defaults->objectForKey(QStringLiteral("selected-record-") + f->documentID()).toString();
    };
    auto pseudoForm =
        document->modelFactory()->modelForDocumentIDCreatingIfAbsent<QVForm>(RLN::favouritesID);
    ASSERT_TRUE(pseudoForm);
    auto list = gridList();

    // Chosen afresh with nothing remembered: the first favourite, in its own form.
    queries->list({mine, theirs});
    auto selection = selectionFor(pseudoForm);
    list->setSelection(selection);
    list->formSelectionChanged(selection);
    EXPECT_EQ(selection->selectedFormEntry(), mine);
    EXPECT_EQ(selection->selectedForm(), form);
    EXPECT_EQ(remembered(form), mine->documentID());

    // A favourite of another form picked by hand switches the form and is remembered there.
    list->recordSelected(qv::IndexSet{1});
    EXPECT_EQ(selection->selectedForm(), other);
    EXPECT_EQ(remembered(other), theirs->documentID());

    struct Case
    {
        const char* name;
        QList<std::shared_ptr<QVFormEntry>> favourites;
        std::shared_ptr<QVFormEntry> selected;
        std::shared_ptr<QVForm> selectedForm;
    };
    // The cases run in order on the same list and selection. The second starts with theirs
    // selected, as the first left it, and then takes it out of the favourites.
    const Case cases[] = {
        // The list reloads in place: the picked favourite stays, still remembered in its form.
        {"reloaded", {mine, theirs}, theirs, other},
        // It is no favourite any more: the list moves to the first, remembered in that form,
        // while the other form keeps the record last selected there.
        {"unfavourited", {mine}, mine, form},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queries->list(c.favourites);
        list->formSelectionChanged(selection);
        EXPECT_EQ(selection->selectedFormEntry(), c.selected);
        EXPECT_EQ(selection->selectedForm(), c.selectedForm);
        EXPECT_EQ(remembered(c.selectedForm), c.selected->documentID());
        // Holds in both cases: falling back to a record of one form must not overwrite what the
        // other form remembers.
        EXPECT_EQ(remembered(other), theirs->documentID());
    }
    FormEntryListQueries::setShared(previous);
}

// Follows a click from cell value to outcome: a URL handed to the workspace, a request to one of
// the pane's editors, or nothing at all.
TEST_F(RecordListFixture, AccessoryButtonsOpenOnlyWhatTheyShould)
{
    auto mail = field(QStringLiteral("email"), QStringLiteral("Mail"));
    auto web = field(QStringLiteral("web_site"), QStringLiteral("Web"));
    auto day = field(QStringLiteral("date"), QStringLiteral("Day"));
    auto note = field(QStringLiteral("note"), QStringLiteral("Note"));
    auto phone = field(QStringLiteral("phone"), QStringLiteral("Phone"));
    auto r = record({});
    auto list = gridList();
    auto* grid = list->theTableGrid();
    ASSERT_EQ(grid->selectedRowIndexes().firstIndex(), 0);
    // Row 0 is selected and holds the only record, so the mail column has a button there; row 1
    // has no record and gets no image.
    EXPECT_FALSE(list->accessoryButtonImageForColumn(grid, 0, 0).isNull());
    EXPECT_TRUE(list->accessoryButtonImageForColumn(grid, 0, 1).isNull());

    struct Case
    {
        qsizetype column;
        QVariant value;
        QString opened; // empty: nothing
    };
    const Case cases[] = {
        {0, QStringLiteral("ann@example.com"), QStringLiteral("mailto:ann@example.com")},
        {0, QStringLiteral("ann@example.com?bcc=eve@example.com"), {}},
        {0, QString(), {}},
        {1, QStringLiteral("https://example.com/a b"), QStringLiteral("https://example.com/a%20b")},
        {1, QStringLiteral("example.com"), QStringLiteral("http://example.com")},
        {1, QStringLiteral("file:///etc/passwd"), {}},
        {1, QStringLiteral("/usr/share/applications/x.desktop"), {}},
        {4, QStringLiteral("+1 (201) 555-0123"), QStringLiteral("tel:+12015550123")},
    };
    // Must stay in the order the fields were created, since the case's column number indexes both
    // this list and the grid.
    const QList<std::shared_ptr<QVField>> fields = {mail, web, day, note, phone};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        r->setValue(c.value, fields[c.column]);
        // Opened URLs pile up over the cases, so each case compares the count with the one before
        // its click.
        const qsizetype before = workspace->openedURLs().size();
        list->accessoryButtonClicked(grid, c.column, 0);
        const auto opened = workspace->openedURLs();
        if (c.opened.isEmpty()) {
            EXPECT_EQ(opened.size(), before);
        } else {
            ASSERT_EQ(opened.size(), before + 1);
            // Compared fully encoded because the default form of toString may show %20 as a space
            // again.
            EXPECT_EQ(opened.last().toString(QUrl::FullyEncoded), c.opened);
        }
    }

    // The date editor gets a request for now when the record has no date.
    list->accessoryButtonClicked(grid, 2, 0);
    ASSERT_EQ(pane->dateRequests.size(), 1);
    const QVariantMap request = pane->dateRequests.first();
    EXPECT_EQ(request.value("field").toString(), day->documentID());
    EXPECT_EQ(request.value("tableCellIndex").toLongLong(), 2);
    EXPECT_TRUE(request.value("fieldValue").toMap().value("date").toDateTime().isValid());
    // The note editor opens on a later turn of the main queue.
    list->accessoryButtonClicked(grid, 3, 0);
    // Checked before the events are drained, to prove that the click itself does not open the
    // editor.
    EXPECT_TRUE(pane->notes.isEmpty());
    drainEvents();
    ASSERT_EQ(pane->notes.size(), 1);
    EXPECT_EQ(pane->notes.first().second, note);
}

TEST_F(RecordListFixture, AddingRowsAddsRecordsAndSelectsTheNewOne)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    record({{name->documentID(), QStringLiteral("first")}});
    auto list = gridList();
    QStringList added;
    center.addObserver(&observer, RLN::recordAdded, nullptr,
                       [&](const qv::Notification& n) { added.append(n.name); });
    // Asks for two rows in one call: with the record already there the list must hold 1 + 2 = 3,
    // and the count text must agree.
    EXPECT_TRUE(list->addRows(list->theTableGrid(), 2));
    EXPECT_EQ(list->recordsWithoutSections().size(), 3);
    // One add of several rows: one transaction, one save, one announcement.
    EXPECT_EQ(added.size(), 1);
    const auto current = list->selection()->selectedFormEntry();
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->valueForField(name).isNull() || !current->valueForField(name).isValid());
    // The new record is looked up in the database as well, which shows that it was saved and not
    // just put in the list.
    EXPECT_TRUE(document->currentDatabase()->existingDocument(current->documentID()));
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("3 records"));
}

/*
 * Drives the record list's commands (picking linked records, moving through the selection stack,
 * searching, validating commands, mailing and calculating) and checks what they leave in the
 * widgets and in the store. Each test first saves its forms, fields and records through the
 * fixture, then builds a list or a picker on them and calls its actions directly, in place of
 * clicks. Work the list puts off runs when a test drains the events. Link checks read the stored
 * link documents back from the database, so a leftover link shows as an extra entry. The last two
 * tests leave the list out and put their searches to the shared query object.
 */
#include "RecordListFixture.h"
#include "Screenshots.h"

#include "base/QVStack.h"

#include "docstore/Database.h"
#include "foundation/Workspace.h"

#include <QtCore/QUrlQuery>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

namespace RLN = RecordListNotifications;

namespace {

// Counts how often the picker announces a pick. One pick of three records is expected to raise the
// count to 1, so the announcement belongs to the action and not to each chosen record.
class CountingDelegate : public RecordSelectionDelegate
{
public:
    void didSelectRecords() override { ++calls; }
    int calls = 0;
};

} // namespace

TEST_F(RecordListFixture, PickingForTheReverseSideOfAToManyLinkReplacesTheParentsLink)
{
    // The link is declared on the basket form: its to-many field points at the fruit form, and the
    // fruit form's reverse field names both that form and that field. Choosing from the fruit's
    // side therefore still has to write a link whose parent is a basket and whose linked record is
    // the fruit.
    auto baskets = newForm(document, QStringLiteral("Baskets"));
    auto contents = field(QStringLiteral("form"), QStringLiteral("Contents"), baskets);
    contents->setToOne(QStringLiteral("linkToForm"), form);
    contents->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(contents->save());
    auto reverse = field(QStringLiteral("from_form"), QStringLiteral("Basket"));
    reverse->setToOne(QStringLiteral("linkToForm"), baskets);
    reverse->setToOne(QStringLiteral("linkToField"), contents);
    ASSERT_TRUE(reverse->save());
    auto apple = record({});
    auto first = record({}, baskets);
    auto second = record({}, baskets);
    auto third = record({}, baskets);

    // The picker of apple's "Basket" lists the baskets.
    auto picker = FormEntryListViewController::create();
    auto delegate = std::make_shared<CountingDelegate>();
    picker->setDatabaseDocument(document);
    picker->setSelectedForm(baskets);
    auto selection = selectionFor(baskets);
    // The link's field and source record are given to the selection as well as to the picker, and
    // both before the form is shown and the linkable records are asked for. Here the source is the
    // fruit and the listed form is the baskets.
    selection->setLinkFromField(reverse);
    selection->setLinkFromFormEntry(apple);
    picker->setSelection(selection);
    picker->setLinkedFromField(reverse);
    picker->setLinkedFromFormEntry(apple);
    picker->setDelegate(delegate);
    picker->view()->resize(300, 400);
    picker->formSelectionChanged(selection);
    picker->showLinkableRecords();
    lists.append(picker);

    // Picks the records; the one at the lowest row is what a to-many reverse side links.
    std::shared_ptr<QVFormEntry> topmost;
    // Rows are looked up in the displayed list, so the numbers fit the grid even where section
    // titles take up rows. The baskets have no values to order them by, so the test doesn't assume
    // which stands highest: it takes the record at the lowest selected row, and does so before the
    // action can change the list.
    const auto pick = [&](const QList<std::shared_ptr<QVFormEntry>>& chosen) {
        qv::IndexSet rows;
        for (const auto& r : chosen)
            rows.addIndex(FormEntryRowList::indexOfRecord(picker->sortedFormEntries(), r->documentID()));
        picker->theTableGrid()->selectRowIndexes(rows);
        topmost = picker->recordAtRow(rows.firstIndex());
        return picker->selectRecordsAction();
    };
    // Scans every document in the store for link records that name the apple and returns the
    // parent of each. Comparing the result with a one-element list proves two things at once: the
    // wanted link exists, and no other link to the apple remains.
    const auto parentsOfApple = [&] {
        QStringList parents;
        for (const auto& row : document->currentDatabase()->allDocuments()) {
            const QVariantMap p = document->currentDatabase()->existingDocument(row.documentID)->properties();
            if (p.value("type").toString() == u"QVLinkRecord" && p.value("record").toString() == apple->documentID())
                parents.append(p.value("linkFromRecord").toString());
        }
        return parents;
    };

    ASSERT_TRUE(pick({first, second, third}));
    ASSERT_TRUE(topmost);
    EXPECT_EQ(parentsOfApple(), QStringList{topmost->documentID()}) << "only the first is linked";
    EXPECT_EQ(delegate->calls, 1);
    // The linkable records are listed again before the second pick, because pick finds its rows in
    // whatever the picker shows at that moment. The third basket then has to be the only parent,
    // whichever basket the first pick linked.
    picker->showLinkableRecords();
    ASSERT_TRUE(pick({third}));
    EXPECT_EQ(parentsOfApple(), QStringList{third->documentID()}) << "the old link is replaced";
}

TEST_F(RecordListFixture, BackAndSwitchNeverEmptyTheStack)
{
    auto list = gridList();
    auto stack = document->selectionStack();
    // Emptying the stack and pushing the list's own selection gives a known start of exactly one
    // level. With nothing beneath it, both going back and switching must leave the count at 1 and
    // the selection as it was.
    stack->clear();
    const auto bottom = list->selection();
    stack->push(bottom);
    list->backOneForm();
    list->switchFormAction(0);
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(list->selection(), bottom);

    // All three levels show the same form, so the checks tell them apart by the selection object
    // and not by its form. Showing the linked records makes the list take over the top of the
    // stack.
    auto upper = selectionFor(form);
    stack->push(upper);
    auto top = selectionFor(form);
    stack->push(top);
    list->showLinkedRecords();
    EXPECT_EQ(list->selection(), top);
    // Switching drops what lies above the chosen level: three levels become two, with the middle
    // selection shown. The first step back then leaves one level, and the second finds nothing
    // beneath it and changes nothing.
    list->switchFormAction(2); // the navigator's second level
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(list->selection(), upper);
    list->backOneForm();
    list->backOneForm();
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(list->selection(), bottom);
}

TEST_F(RecordListFixture, AllFormsSearchListsEachFormUnderItsName)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto veg = newForm(document, QStringLiteral("Vegetables"));
    auto vegName = field(QStringLiteral("text"), QStringLiteral("Name"), veg);
    record({{name->documentID(), QStringLiteral("green apple")}});
    record({{name->documentID(), QStringLiteral("plum")}});
    record({{vegName->documentID(), QStringLiteral("green bean")}}, veg);
    auto list = gridList();
    // The search arrives as the notification the search field would send, with the text under its
    // key. It covers the current form alone, so of the three records only "green apple" counts:
    // "plum" doesn't match and "green bean" belongs to the other form.
    list->searchTextChanged({RLN::searchTextDidChange, nullptr, {{RLN::searchFieldKey, QStringLiteral("green")}}});
    EXPECT_EQ(list->recordsWithoutSections().size(), 1) << "this form first";
    list->searchAllFormsAction();
    EXPECT_TRUE(list->isSearchingAllForms());
    QStringList titles;
    for (const auto& row : list->sortedFormEntries())
        if (row.isSectionTitle())
            titles.append(row.text);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Fruit"), QStringLiteral("Vegetables")}));
    EXPECT_EQ(list->recordsWithoutSections().size(), 2);
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("2 records"));

    // The count is 2 before and after clearing, but for different records: first "green apple" and
    // "green bean" from two forms, then "green apple" and "plum", the whole of the fruit form. The
    // search flag checked above tells the two states apart.
    list->searchTextCleared();
    EXPECT_FALSE(list->isSearchingAllForms());
    EXPECT_EQ(list->recordsWithoutSections().size(), 2) << "the sidebar's form again";
}

TEST_F(RecordListFixture, ScopeButtonsShowOnlyWithoutAWorkspaceBarAbove)
{
    field(QStringLiteral("text"), QStringLiteral("Name"));
    for (const bool barAbove : {false, true}) {
        auto list = gridList();
        list->setScopeBarShownAbove(barAbove);
        // Qt reports a widget as visible only when its ancestors are shown too. Without showing
        // the view first, both isVisible() checks would give false whatever the list had decided.
        list->view()->show();
        list->searchTextChanged({RLN::searchTextDidChange, nullptr, {{RLN::searchFieldKey, QStringLiteral("x")}}});
        auto* scopes = list->view()->findChild<QWidget*>(QStringLiteral("scopeButtonsCenteringView"));
        auto* title = list->view()->findChild<QLabel*>(QStringLiteral("formNameTextField"));
        ASSERT_TRUE(scopes && title);
        EXPECT_EQ(scopes->isVisible(), !barAbove) << "one pair of scope buttons on screen";
        EXPECT_EQ(title->isVisible(), barAbove);
        list->view()->hide();
    }
}

TEST_F(RecordListFixture, ColourClearMailtoAndValidation)
{
    auto email = field(QStringLiteral("email"), QStringLiteral("Mail"));
    field(QStringLiteral("text"), QStringLiteral("Name"));
    // The ampersand and the space are chosen for the mail check at the end: each has to be encoded
    // to survive inside a query string.
    auto a = record({{email->documentID(), QStringLiteral("a&b@x.org")}});
    auto b = record({{email->documentID(), QStringLiteral("c d@x.org")}});
    auto list = gridList();
    auto* grid = list->theTableGrid();
    grid->selectRowIndexes(qv::IndexSet{0, 1});

    list->recordColourChanged({RLN::recordColourChanged, document.get(), {{RLN::colourKey, QStringLiteral("0xff00ff00")}}});
    EXPECT_EQ(a->recordColourHex(), QStringLiteral("0xff00ff00"));
    // The value "clear" is a command and not a colour. The test looks for the absence of the
    // stored key, so writing an empty string would not pass, and it looks at both records because
    // both rows are selected.
    list->recordColourChanged({RLN::recordColourChanged, document.get(), {{RLN::colourKey, QStringLiteral("clear")}}});
    EXPECT_FALSE(a->storedProperties().contains(QStringLiteral("recordColourHex")));
    EXPECT_FALSE(b->storedProperties().contains(QStringLiteral("recordColourHex")));

    // Validation: e-mail only with an e-mail column selected; back only above the first level.
    grid->setSelectedColumnIndexes(qv::IndexSet(1));
    CommandState state;
    // Validation gives two answers: the return value says whether the list knows the command, and
    // the state says whether it can run now. With column 1, the name, selected, the mail command
    // is known but disabled; with column 0, the e-mail field, it is enabled.
    ASSERT_TRUE(list->validateCommand(QStringLiteral("sendEmailToAddresses:"), state));
    EXPECT_FALSE(state.enabled);
    grid->setSelectedColumnIndexes(qv::IndexSet(0));
    grid->selectRowIndexes(qv::IndexSet{0, 1});
    ASSERT_TRUE(list->validateCommand(QStringLiteral("sendEmailToAddresses:"), state));
    EXPECT_TRUE(state.enabled);
    struct Case
    {
        const char* id;
        bool enabled;
    };
    for (const Case& c : {Case{"fillDown:", true}, Case{"addRecord:", true},
                          Case{"backOneForm:", false}, Case{"toggleCalculations:", true},
                          Case{"editForm:", true}, Case{"duplicateRecord:", true}}) {
        SCOPED_TRACE(c.id);
        CommandState s;
        ASSERT_TRUE(list->validateCommand(QString::fromLatin1(c.id), s));
        EXPECT_EQ(s.enabled, c.enabled);
    }
    CommandState other;
    EXPECT_FALSE(list->validateCommand(QStringLiteral("newDatabaseDocument:"), other))
        << "commands the list does not know pass on";

    // The mail: "To:" chosen; every part encoded so no address adds a header.
    alerts->enqueue(1002);
    list->sendEmailToAddresses();
    ASSERT_EQ(workspace->openedURLs().size(), 1);
    const QUrl url = workspace->openedURLs().first();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    // The recipients are sorted before the comparison, so the test doesn't depend on the order in
    // which the list gathers them from the selected rows.
    QStringList addresses =
        query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).split(QLatin1Char(','));
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("a&b@x.org"), QStringLiteral("c d@x.org")}));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Fruit"));
}

TEST_F(RecordListFixture, CalculationBarShowsOnlyWithSomethingToAggregate)
{
    auto list = gridList();
    list->updateCalculationField();
    // The view hasn't been shown yet, so isVisible() would be false in any case. isHidden()
    // reports the widget's own hidden state and so tells whether the list wants the bar.
    EXPECT_TRUE(list->calculationView()->isHidden()) << "no aggregate fields, no bar field";

    auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    price->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    ASSERT_TRUE(price->save());
    auto note = field(QStringLiteral("text"), QStringLiteral("Note"));
    note->setValueForKey(QStringLiteral("calcType"), QStringLiteral("count"));
    ASSERT_TRUE(note->save());
    record({{price->documentID(), 2}});
    record({{price->documentID(), 3}});
    // The fields and records were added after the list was built. Selecting the same form again
    // makes the list take them in before the calculations are worked out: the total of Price is 2
    // + 3 = 5, while Note, a text field with a "count" calculation, adds no item.
    list->formSelectionChanged(list->selection());
    list->updateCalculationField();
    EXPECT_FALSE(list->calculationView()->isHidden());
    ASSERT_EQ(list->calcResultPopupButton()->count(), 1) << "a text field gets no item";
    EXPECT_TRUE(list->calcResultPopupButton()->itemText(0).contains(QStringLiteral("5")));

    // Choosing an item does more than change the label: the field becomes the form's own
    // calculation field, which is what the next check reads.
    list->selectCalculationField(0);
    EXPECT_EQ(form->calcField(), price);
    EXPECT_TRUE(list->calcResultTextField()->text().contains(QStringLiteral("Price")));

    // Recalculating: the label says so until the list is rebuilt.
    list->view()->show();
    // The label and the hidden refresh button have to be checked before the events are drained.
    // The call only announces the work, and draining the events lets the rebuild run and put the
    // record count and the button back.
    list->updateCalculations();
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("Recalculating..."));
    EXPECT_TRUE(list->refreshRecordsButton()->isHidden());
    drainEvents();
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("2 records"));
    EXPECT_FALSE(list->refreshRecordsButton()->isHidden());
    list->view()->resize(520, 260);
    qvtest::saveScreenshot(list->view()->grab().toImage(), QStringLiteral("recordcmds-calcbar"));
}

TEST_F(RecordListFixture, PickingForAForwardToManyLinkTakesTheRecordFromItsPreviousParent)
{
    auto baskets = newForm(document, QStringLiteral("Baskets"));
    auto contents = field(QStringLiteral("form"), QStringLiteral("Contents"), baskets);
    contents->setToOne(QStringLiteral("linkToForm"), form);
    contents->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(contents->save());
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto apple = record({{name->documentID(), QStringLiteral("apple")}});
    auto pear = record({{name->documentID(), QStringLiteral("pear")}});
    auto first = record({}, baskets);
    auto second = record({}, baskets);

    // The picker of a basket's "Contents" lists the fruit.
    const auto pickerFor = [&](const std::shared_ptr<QVFormEntry>& basket) {
        // Builds a picker for the opposite direction to the first test: the source is a basket and
        // its to-many field, and the listed form is the fruit. Each call makes a fresh picker, so
        // the second basket's list is read after the first basket's link has been stored.
        auto picker = FormEntryListViewController::create();
        picker->setDatabaseDocument(document);
        picker->setSelectedForm(form);
        auto selection = selectionFor(form);
        selection->setLinkFromField(contents);
        selection->setLinkFromFormEntry(basket);
        picker->setSelection(selection);
        picker->setLinkedFromField(contents);
        picker->setLinkedFromFormEntry(basket);
        picker->view()->resize(360, 300);
        picker->formSelectionChanged(selection);
        picker->showLinkableRecords();
        lists.append(picker);
        return picker;
    };
    const auto pick = [&](const std::shared_ptr<FormEntryListViewController>& picker,
                          const QList<std::shared_ptr<QVFormEntry>>& chosen) {
        qv::IndexSet rows;
        for (const auto& r : chosen)
            rows.addIndex(FormEntryRowList::indexOfRecord(picker->sortedFormEntries(), r->documentID()));
        picker->theTableGrid()->selectRowIndexes(rows);
        picker->recordSelected(rows);
        return picker->selectRecordsAction();
    };
    const auto parentsOf = [&](const std::shared_ptr<QVFormEntry>& fruit) {
        QStringList parents;
        const auto db = document->currentDatabase();
        for (const auto& row : db->allDocuments()) {
            const QVariantMap p = db->existingDocument(row.documentID)->properties();
            if (p.value("type").toString() == u"QVLinkRecord" &&
                p.value("record").toString() == fruit->documentID())
                parents.append(p.value("linkFromRecord").toString());
        }
        return parents;
    };

    ASSERT_TRUE(pick(pickerFor(first), {apple}));
    EXPECT_EQ(parentsOf(apple), QStringList{first->documentID()});

    // The apple already belongs to the first basket but must still be listed, or it could not be
    // moved. Two rows therefore stand for both fruits, and the button's number follows the rows
    // passed to recordSelected.
    auto picker = pickerFor(second);
    EXPECT_EQ(picker->recordsWithoutSections().size(), 2) << "a record of another basket is offered";
    qv::IndexSet both;
    both.addIndex(0);
    both.addIndex(1);
    picker->theTableGrid()->selectRowIndexes(both);
    picker->recordSelected(both);
    EXPECT_EQ(picker->selectRecordsButton()->text(), QStringLiteral("Select (2)"));
    auto* bar = picker->view()->findChild<QWidget*>(QStringLiteral("bottomButtonView"));
    ASSERT_TRUE(bar);
    // The bar holds only the picker's buttons and fits a narrow pop-up.
    EXPECT_TRUE(picker->selectRecordsButton()->isVisibleTo(picker->view()));
    // The picker's view is never shown in this test, so the buttons are asked whether they would
    // be visible if it were. Plain isVisible() would be false for all of them, including the ones
    // the picker should offer.
    EXPECT_FALSE(picker->addButton()->isVisibleTo(picker->view()));
    EXPECT_FALSE(picker->deleteButton()->isVisibleTo(picker->view()));
    EXPECT_FALSE(picker->refreshRecordsButton()->isVisibleTo(picker->view()));
    EXPECT_LE(bar->minimumSizeHint().width(), 280);
    picker->view()->resize(280, 300);
    qvtest::saveScreenshot(picker->view()->grab().toImage(), QStringLiteral("recordlist-picker"));
    qvtest::saveScreenshot(bar->grab().toImage(), QStringLiteral("recordlist-picker-bar"));
    // The dark palette is set on the bar alone, after the light pictures are taken. It serves the
    // screenshot and no check depends on it.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, Qt::white);
    bar->setPalette(dark);
    qvtest::saveScreenshot(bar->grab().toImage(), QStringLiteral("recordlist-picker-bar-dark"));

    // From this side each chosen record gets its own link, unlike the reverse side, where one of
    // three was taken. A single parent for the apple proves that the link to the first basket was
    // removed and not merely joined by a second one.
    ASSERT_TRUE(pick(picker, {apple, pear}));
    EXPECT_EQ(parentsOf(apple), QStringList{second->documentID()}) << "taken from the first basket";
    EXPECT_EQ(parentsOf(pear), QStringList{second->documentID()});
}

TEST_F(RecordListFixture, AllFormsSearchListsAParentOfSubRecordHitsOnce)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto parts = field(QStringLiteral("table"), QStringLiteral("Parts"));
    auto parent = record({{name->documentID(), QStringLiteral("green apple")}});
    // A table row is a form entry of its own: its type is the table field's identifier, it carries
    // the form, and it points to its parent record. Both rows match "green" and so does the
    // parent's name, so three hits have to fold into one listed record.
    for (const char* part : {"green stem", "green leaf"}) {
        auto row = make<QVFormEntry>(document);
        row->setType(parts->documentID());
        row->setForm(form);
        row->setTableField(parts);
        row->setParentRecord(parent);
        row->setValues({{QStringLiteral("sub"), QString::fromLatin1(part)}});
        ASSERT_TRUE(row->save());
    }
    // The opposite case: "plum" doesn't match, and the record is found only through its row "green
    // pit". In all, four documents match and two records are listed.
    auto lonely = record({{name->documentID(), QStringLiteral("plum")}});
    auto lonelyRow = make<QVFormEntry>(document);
    lonelyRow->setType(parts->documentID());
    lonelyRow->setForm(form);
    lonelyRow->setTableField(parts);
    lonelyRow->setParentRecord(lonely);
    lonelyRow->setValues({{QStringLiteral("sub"), QStringLiteral("green pit")}});
    ASSERT_TRUE(lonelyRow->save());

    auto list = gridList();
    list->searchTextChanged({RLN::searchTextDidChange, nullptr, {{RLN::searchFieldKey, QStringLiteral("green")}}});
    list->searchAllFormsAction();
    QStringList titles, ids;
    for (const auto& row : list->sortedFormEntries())
        (row.isSectionTitle() ? titles : ids).append(row.text);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Fruit")});
    ids.sort();
    QStringList expected{parent->documentID(), lonely->documentID()};
    expected.sort();
    EXPECT_EQ(ids, expected) << "each parent once, no sub-record of its own";
    EXPECT_EQ(list->recordsCountTextField()->text(), QStringLiteral("2 records"));
}

// The document-wide search lists each form's hits in that form's list order, whatever order
// the index finds them in.
TEST_F(RecordListFixture, AllFormsSearchListsEachFormsHitsInItsSortOrder)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);
    QStringList names;
    // The creation order, pear, apple, fig, is neither the ascending order (apple, fig, pear) nor
    // the descending one (pear, fig, apple). A search that returned its hits as they were stored
    // would fail in both rounds.
    for (const char* text : {"green pear", "green apple", "green fig"})
        names.append(record({{name->documentID(), QString::fromLatin1(text)}})->documentID());
    for (const QString& direction : {QStringLiteral("asc"), QStringLiteral("desc")}) {
        SCOPED_TRACE(direction.toStdString());
        form->setValueForKey(QStringLiteral("sortField1Direction"), direction);
        ASSERT_TRUE(form->save());
        auto list = gridList();
        list->searchTextChanged({RLN::searchTextDidChange, nullptr, {{RLN::searchFieldKey, QStringLiteral("green")}}});
        list->searchAllFormsAction();
        QStringList ids;
        for (const auto& row : list->sortedFormEntries())
            if (!row.isSectionTitle())
                ids.append(row.text);
        // apple, fig, pear ascending.
        QStringList expected{names[1], names[2], names[0]};
        if (direction == QStringLiteral("desc"))
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
    }
}

// The quick search remembers what it asks of the form (its table fields, its section titles)
// and of the indexes (that they are current): each change in between is still seen.
TEST_F(RecordListFixture, QuickSearchSeesChangesOfTheFormAndTheRecordsBetweenSearches)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
    const auto parent = record({{name->documentID(), QStringLiteral("green apple")},
                                {kind->documentID(), QStringLiteral("tree")}});
    const auto queries = FormEntryListQueries::shared();
    // Flattens a result into strings so that one comparison covers records, titles and their
    // order. All searches go through the same shared query object, so anything it remembers from
    // one search is still there for the next.
    const auto search = [&](const QString& term) {
        QStringList rows;
        for (const FormEntryRow& row : queries->formRecordsForSearchTerm(*form, term, false).rows)
            rows.append(row.isRecord() ? row.text : QStringLiteral("title ") + row.text);
        return rows;
    };
    const QString apple = parent->documentID();
    EXPECT_EQ(search(QStringLiteral("green")), QStringList({apple}));

    // A record added between two searches is found by the second.
    const QString bean =
        record({{name->documentID(), QStringLiteral("green bean")}, {kind->documentID(), QStringLiteral("vine")}})
            ->documentID();
    // Only the number is checked, because the form has no sort field yet and the order of the two
    // hits isn't settled.
    EXPECT_EQ(search(QStringLiteral("green")).size(), 2);

    // Sorting by name gives the hits section titles; grouping by kind gives others.
    form->setToOne(QStringLiteral("sortField1"), name);
    ASSERT_TRUE(form->save());
    // Both names start with "g", so a single title covers them, with apple before bean. Once the
    // form is grouped by kind, the titles come from that field's values instead and each record
    // stands under its own.
    EXPECT_EQ(search(QStringLiteral("green")),
              QStringList({QStringLiteral("title G"), apple, bean}));
    form->setToOne(QStringLiteral("groupField"), kind);
    ASSERT_TRUE(form->save());
    EXPECT_EQ(search(QStringLiteral("green")),
              QStringList({QStringLiteral("title tree"), apple, QStringLiteral("title vine"), bean}));

    // A table field added: a hit in one of its rows is found as the row's record; once the
    // field is gone, the row no longer finds anything.
    auto table = field(QStringLiteral("table"), QStringLiteral("Parts"));
    auto row = make<QVFormEntry>();
    row->setType(table->documentID());
    row->setForm(form);
    row->setTableField(table);
    row->setParentRecord(parent);
    row->setValues({{QStringLiteral("fld-cell"), QStringLiteral("zebrawood")}});
    ASSERT_TRUE(row->save());
    // The hit lies in the table row, but the result names the parent record, under the title of
    // the parent's kind. The row's own identifier must not appear.
    EXPECT_EQ(search(QStringLiteral("zebrawood")),
              QStringList({QStringLiteral("title tree"), apple}));
    ASSERT_TRUE(form->deleteField(table));
    EXPECT_EQ(search(QStringLiteral("zebrawood")), QStringList());
}

// A search reads the file in one snapshot: records another connection writes between two
// searches are found by the second (the form's search and the search of every form), and the
// other connection and this one can both write right after a search.
TEST_F(RecordListFixture, QuickSearchSeesAnotherConnectionsRecordsAndLetsItWrite)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto apple = record({{name->documentID(), QStringLiteral("green apple")}});
    const auto db = document->currentDatabase();
    db->setExternalChangePollInterval(0);
    const auto queries = FormEntryListQueries::shared();
    // Runs the form's search and the search of every form for the same term and compares them
    // before sorting, so they must agree in order as well. Sorting comes last because the callers
    // can't tell how the identifiers rank among the hits.
    const auto found = [&](const QString& term) {
        QStringList ids;
        for (const FormEntryRow& row : queries->formRecordsForSearchTerm(*form, term, false).flat)
            ids.append(row.text);
        QStringList everyForm;
        for (const FormEntryRow& row : queries->allFormsRecordsForSearchTerm(*document, term).flat)
            everyForm.append(row.text);
        EXPECT_EQ(everyForm, ids) << "one form: the search of every form finds the same";
        ids.sort();
        return ids;
    };
    EXPECT_EQ(found(QStringLiteral("green")), QStringList({apple->documentID()}));

    QVError error;
    auto other = docstore::Database::open(db->name(), db->path(), {}, false, &error);
    ASSERT_TRUE(other) << error.description().toStdString();
    other->setExternalChangePollInterval(0);
    // A copy of the record's document under a new identifier, as another window would save it.
    const auto theirs = [&](const QString& suffix, const QString& text) {
        // The properties are read through this document's connection and written through the other
        // one. Copying the apple's keeps the new record in the same form, and only the name is
        // replaced. Each call needs a new suffix, or it would write to a document that already
        // exists.
        QVariantMap properties = db->document(apple->documentID())->userProperties();
        QVariantMap values = properties.value(QStringLiteral("values")).toMap();
        values.insert(name->documentID(), text);
        properties.insert(QStringLiteral("values"), values);
        const QString id = QVFormEntry::staticModelClass().idPrefix() + suffix;
        QVError writeError;
        EXPECT_TRUE(other->document(id)->putProperties(properties, &writeError))
            << writeError.description().toStdString();
        return id;
    };
    const QString bean = theirs(QStringLiteral("0000000000000000000000000000be01"),
                                QStringLiteral("green bean"));
    QStringList expected{apple->documentID(), bean};
    expected.sort();
    EXPECT_EQ(found(QStringLiteral("green")), expected);

    // Right after a search both connections write, and the next search finds both records.
    const QString pea = theirs(QStringLiteral("0000000000000000000000000000be02"),
                               QStringLiteral("green pea"));
    // This record is saved through the document's own connection, just after the other connection
    // wrote "green pea". The next search must find all four green records, two from each side,
    // while "bean" must still find only one.
    const auto mine = record({{name->documentID(), QStringLiteral("green fig")}});
    expected << pea << mine->documentID();
    expected.sort();
    EXPECT_EQ(found(QStringLiteral("green")), expected);
    EXPECT_EQ(found(QStringLiteral("bean")), QStringList({bean}));
    other->close();
}

// The pick-list and categories editors and the preferences' Lists pane over a real document.
#include "FormDesignerFixture.h"

#include "base/AlertPresenter.h"
#include "base/QVAppNotifications.h"
#include "formdesigner/lists/CategoriesViewController.h"
#include "formdesigner/lists/CategoryListModel.h"
#include "formdesigner/lists/ListSettingsViewController.h"
#include "formdesigner/lists/PickListValueListModel.h"
#include "formdesigner/lists/PickListsViewController.h"
#include "model/QVCategory.h"
#include "model/QVPickList.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <random>

namespace {

// Reads only the "value" member and converts it to text, so the number 3 and the text "3" look
// alike and an entry without that member gives an empty string. Colours are dropped; tests that
// care about them compare the whole dictionaries.
QStringList listsEditorTexts(const QVariantList& values)
{
    QStringList texts;
    for (const QVariant& value : values)
        texts << value.toMap().value(QStringLiteral("value")).toString();
    return texts;
}

// Wraps each raw value without changing its type, so 3 stays a number and "2.5" stays text when
// the sort sees them.
QVariantList listsEditorValues(const QVariantList& raw)
{
    QVariantList values;
    for (const QVariant& v : raw)
        values << QVariantMap{{QStringLiteral("value"), v}};
    return values;
}

} // namespace

// Records end at line breaks and fields at a tilde, and quotes protect both: the fourth case holds
// two records, whose first fields are the quoted text with its tilde and line break, and "u".
// Blank lines after a record vanish, but one at the very start gives an empty value, as in the
// cases that end with "b" and "z".
TEST(PickListValueRules, PastedTextGivesTheFirstFieldOfEachRecord)
{
    const struct
    {
        const char* text;
        QStringList values;
    } cases[] = {
        {"one\n\nthree", {"one", "three"}},
        {"a~b", {"a"}},
        {"  x  ", {"x"}},
        {"\"q~r\ns\"~t\nu", {"q~r\ns", "u"}},
        {"\nb", {"", "b"}},
        {"a\r\n\r\n\r\nb\n\n", {"a", "b"}},
        {"   \nz", {"", "z"}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PickListValueListModel::valuesFromDelimitedText(text), c.values) << c.text;
        // The entries the paste appends are plain {"value": text} dictionaries.
        QVariantList expected;
        for (const QString& value : c.values)
            expected << QVariantMap{{QStringLiteral("value"), value}};
        EXPECT_EQ(PickListValueListModel::valueEntriesFromDelimitedText(text), expected) << c.text;
    }
}

TEST(PickListValueRules, SortingIsOneOrderWhicheverWayTheValuesCome)
{
    // Text comparison can depend on the locale, so it is pinned to make the expected orders hold
    // on every machine.
    qvtest::PinnedLocale pinned;
    QVariantList values = listsEditorValues({"10", "9", "Apple"});
    // The flag means ascending. 9 before 10 shows a comparison by value, as plain text order would
    // put "10" first.
    PickListValueListModel::sortValueList(values, true);
    EXPECT_EQ(listsEditorTexts(values), (QStringList{"9", "10", "Apple"}));
    PickListValueListModel::sortValueList(values, false);
    EXPECT_EQ(listsEditorTexts(values), (QStringList{"Apple", "10", "9"}));

    // Numbers stored as numbers and as text mix by value; texts follow, digits by value.
    const QVariantList mixed = listsEditorValues({"pear", 3, "2.5", "item 10", "item 9", -1, "Banana"});
    const QStringList expected{"-1", "2.5", "3", "Banana", "item 9", "item 10", "pear"};
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    // No two of the seven values are equal in the sort, so each shuffle has just one right result.
    for (int round = 0; round < 20; ++round) {
        QVariantList shuffled = mixed;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        PickListValueListModel::sortValueList(shuffled, true);
        EXPECT_EQ(listsEditorTexts(shuffled), expected);
    }

    // Many random mixed lists: never a crash, always ordered numbers before texts.
    std::uniform_int_distribution<int> kind(0, 3), digit(0, 50);
    for (int round = 0; round < 200; ++round) {
        QVariantList list;
        for (int i = 0; i < 60; ++i) {
            // Four kinds with equal chances: a number, a number as text, a text with digits, and
            // an empty string. With 60 entries drawn from so small a range, equal keys turn up in
            // nearly every list, and those together with mixed types are what expose an
            // inconsistent comparison.
            switch (kind(random)) {
            case 0: list << QVariantMap{{"value", digit(random)}}; break;
            case 1: list << QVariantMap{{"value", QString::number(digit(random))}}; break;
            case 2: list << QVariantMap{{"value", QStringLiteral("w%1").arg(digit(random))}}; break;
            default: list << QVariantMap{{"value", QString()}}; break;
            }
        }
        PickListValueListModel::sortValueList(list, true);
        ASSERT_EQ(list.size(), 60);
        const QStringList texts = listsEditorTexts(list);
        // Finds where the numbers end. An empty string does not parse as a number, so it counts as
        // a text and belongs after them.
        const auto firstText = std::find_if(texts.begin(), texts.end(), [](const QString& t) {
            bool number = false;
            t.toDouble(&number);
            return !number;
        });
        // From that boundary on nothing may parse as a number: "w7" followed by "12" would fail
        // here.
        for (auto it = firstText; it != texts.end(); ++it) {
            bool number = false;
            it->toDouble(&number);
            EXPECT_FALSE(number) << it->toStdString();
        }
    }
}

// Adds scripted alerts and a store of live editors to the form fixture. A test queues the reply to
// a dialog before the call that raises it; with nothing queued, a confirmation counts as
// cancelled.
class ListsEditorTest : public FormDesignerFixture
{
protected:
    void SetUp() override
    {
        FormDesignerFixture::SetUp();
        alertScope = std::make_unique<ScopedAlertPresenter>(alerts);
    }
    // Takes things down in dependency order: the editors go while the document and the alert
    // presenter still exist, then the presenter's scope, then the base fixture.
    void TearDown() override
    {
        editors.clear();
        alertScope.reset();
        FormDesignerFixture::TearDown();
    }

    // Saves first and resets the document's lists afterwards, so that a reload finds the new list
    // in the database. Call it before pickListsEditor() for the editor to start with the list.
    std::shared_ptr<QVPickList> pickList(const QString& name, const QStringList& texts)
    {
        auto list = make<QVPickList>();
        list->setName(name);
        QVariantList values;
        for (const QString& t : texts)
            values << QVariantMap{{QStringLiteral("value"), t}};
        list->setValues(values);
        EXPECT_TRUE(list->saveChangesInDatabase());
        document->resetFormsAndCategories();
        return list;
    }

    // The fixture owns the editor and the returned pointer stays good until TearDown(). Adding
    // more editors does not disturb it, because a growing vector moves the unique_ptrs and not the
    // controllers. The cast is sound because the last element is the one just pushed.
    PickListsViewController* pickListsEditor()
    {
        auto editor = std::make_unique<PickListsViewController>();
        editor->setDatabaseDocument(document);
        editor->view()->resize(640, 420);
        editors.push_back(std::move(editor));
        return static_cast<PickListsViewController*>(editors.back().get());
    }

    // Ownership is as in pickListsEditor(), with the same lifetime for the returned pointer.
    CategoriesViewController* categoriesEditor()
    {
        auto editor = std::make_unique<CategoriesViewController>();
        editor->setDatabaseDocument(document);
        editor->view()->resize(400, 360);
        editors.push_back(std::move(editor));
        return static_cast<CategoriesViewController*>(editors.back().get());
    }

    // The order is stored as given, so callers pass 0, 1, 2 to fix the rows in which the
    // categories appear.
    std::shared_ptr<QVCategory> category(const QString& name, double order)
    {
        auto made = make<QVCategory>();
        made->setName(name);
        made->setSortOrder(order);
        EXPECT_TRUE(made->saveChangesInDatabase());
        document->resetFormsAndCategories();
        return made;
    }

    // Replaces the selection: it is cleared once, then each row is added to it. Rows are those of
    // the table's own model, so under a filter they count the shown rows and not the places in the
    // full list.
    static void selectRows(QAbstractItemView* table, const QList<int>& rows)
    {
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Reads the database document and not the QVPickList, so it proves that a change was written
    // and not just held in memory. A missing document gives the same empty result as a list
    // without values.
    QStringList storedTexts(const std::shared_ptr<QVPickList>& list)
    {
        const auto stored = document->currentDatabase()->existingDocument(list->documentID());
        return stored ? listsEditorTexts(stored->properties().value("values").toList()) : QStringList();
    }

    // Shared because the scope gets the presenter too, while the tests go on queueing replies and
    // reading messages through this pointer.
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::unique_ptr<ScopedAlertPresenter> alertScope;
    std::vector<std::unique_ptr<QVBaseViewController>> editors;
};

// One list passes through all the steps, so each expected order builds on the one before: S M L
// XL, then M L S XL, then M XL L S, then M XL S.
TEST_F(ListsEditorTest, ValuesAreDeletedColouredMovedCopiedAndFilteredByWhatShows)
{
    auto list = pickList(QStringLiteral("Sizes"), {"S", "M", "L", "XL"});
    auto* editor = pickListsEditor();
    ASSERT_EQ(editor->selectedPickList(), list);
    auto* model = editor->valuesArrayController();
    auto* table = editor->pickListValuesTableView();
    ASSERT_EQ(model->rowCount(), 4);

    // One or three selected: the two wordings; Cancel keeps them.
    selectRows(table, {0});
    // No reply is queued for this call or the next, which is what makes both dialogs end in
    // Cancel.
    editor->deletePickListValue();
    selectRows(table, {0, 1, 2});
    editor->deletePickListValue();
    EXPECT_EQ(alerts->messages(),
              (QStringList{"Delete Selected Value?", "Delete Selected Values?"}));
    EXPECT_EQ(model->rowCount(), 4);

    // Colours: pure red is stored as its text, the clear colour removes it.
    selectRows(table, {1});
    // Read right before the change, since earlier steps may already have raised the counter.
    const int before = fieldUpdates;
    editor->colourWellAction(QColor(255, 0, 0));
    // The text is alpha, red, green, blue: an opaque FF, then FF 00 00 for the red passed in.
    EXPECT_EQ(list->values().at(1).toMap().value("valueColour"), QStringLiteral("0xFFFF0000"));
    EXPECT_GT(fieldUpdates, before);
    editor->colourWellAction(QColor(0, 0, 0, 0));
    EXPECT_FALSE(list->values().at(1).toMap().contains("valueColour"));

    // The first of four dragged below the third lands third; a drop onto a row is refused.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 1)}));
    // Row and column -1 with a valid parent index is Qt's way of reporting a drop onto an item and
    // not between two.
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, model->index(2, 1)));
    // The target row is a gap counted while the dragged value is still in place. Gap 3 lies after
    // L; taking S out of row 0 shifts it to 2, so S ends up third.
    EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 3, 0, {}));
    EXPECT_EQ(storedTexts(list), (QStringList{"M", "L", "S", "XL"}));

    // Under a filter, the dragged and copied values are the shown ones.
    editor->searchField()->setText(QStringLiteral("l"));
    ASSERT_EQ(model->rowCount(), 2); // L, XL
    std::unique_ptr<QMimeData> filtered(model->mimeData({model->index(1, 1)}));
    // Shown row 1 is XL and gap 0 is the one before L. In the full list M, L, S, XL that puts XL
    // directly ahead of L, while the hidden M and S keep their order.
    EXPECT_TRUE(model->dropMimeData(filtered.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(storedTexts(list), (QStringList{"M", "XL", "L", "S"}));
    // After the move the shown rows are XL and L, and the copy joins them in that order with no
    // line break at the end.
    selectRows(table, {0, 1});
    editor->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("XL\nL"));

    // Deleting under the filter takes the shown value, not the one at that place in the list.
    selectRows(table, {1});
    alerts->enqueue(kAlertFirstButtonReturn);
    // Shown row 1 is L, whereas index 1 of the full list is XL, so using the row number unmapped
    // would delete the wrong value.
    editor->deletePickListValue();
    EXPECT_EQ(storedTexts(list), (QStringList{"M", "XL", "S"}));
    editor->searchField()->clear();

    // After deleting all, adding values shows only the new ones, stored at once.
    editor->deleteAllValues();
    EXPECT_TRUE(storedTexts(list).isEmpty());
    editor->showAddValuesPopover();
    // The blank line is skipped, the text after the tilde is cut off, and the second "red" is
    // kept, since duplicates are allowed.
    editor->valuesTextView()->setPlainText(QStringLiteral("red\n\nblue~dark\nred"));
    editor->addValuesDoneAction();
    EXPECT_EQ(listsEditorTexts(model->workingValues()), (QStringList{"red", "blue", "red"}));
    EXPECT_EQ(storedTexts(list), (QStringList{"red", "blue", "red"}));
    EXPECT_TRUE(editor->valuesTextView()->toPlainText().isEmpty());

    editor->sortValuesDescending();
    EXPECT_EQ(storedTexts(list), (QStringList{"red", "red", "blue"}));
}

// What a paste stores must be the very bytes a list of plain {"value": …} dictionaries is
// written as, colours included, whatever form the editor holds the values in meanwhile.
TEST_F(ListsEditorTest, PastedValuesAreStoredAsTheBytesOfPlainDictionaries)
{
    auto list = pickList(QStringLiteral("Pasted"), {"kept", "Ørsted"});
    auto* editor = pickListsEditor();
    ASSERT_EQ(editor->selectedPickList(), list);
    // One value is far longer than the others and ends in a character outside ASCII, so length and
    // encoding are covered together.
    const QString longText = QString(6000, QLatin1Char('w')) + QStringLiteral("é");
    // The leading line break yields the empty value at index 2, while the later blank lines yield
    // none. Inside the quoted field the doubled quotes stand for single ones, and the field after
    // its tilde is dropped.
    const QString pasted = QStringLiteral("\nÉlan ångström\npear\npear\n\n\n  spaced  \n") +
                           QStringLiteral("\"quoted ~ tilde\nand \"\"break\"\"\"~second\n") + longText +
                           QStringLiteral("\nemoji 😀 back\\slash\ttab\n0x1F\n12.50\nkept");
    editor->showAddValuesPopover();
    editor->valuesTextView()->setPlainText(pasted);
    editor->addValuesDoneAction();
    // Row 1 was in the list before the paste and row 4, the first "pear", came with it, so both
    // kinds of entry get a colour.
    selectRows(editor->pickListValuesTableView(), {1, 4});
    editor->colourWellAction(QColor(255, 0, 0));

    // The two old values come first, then the pasted ones in order. "spaced" has lost its outer
    // blanks, while "0x1F" and "12.50" must remain text exactly as typed.
    const QStringList texts{"kept", "Ørsted", "", "Élan ångström", "pear", "pear", "spaced",
                            "quoted ~ tilde\nand \"break\"", longText,
                            "emoji 😀 back\\slash\ttab", "0x1F", "12.50", "kept"};
    QVariantList expected;
    for (const QString& text : texts)
        expected << QVariantMap{{QStringLiteral("value"), text}};
    for (int row : {1, 4}) {
        QVariantMap entry = expected[row].toMap();
        entry.insert(QStringLiteral("valueColour"), QStringLiteral("0xFFFF0000"));
        expected[row] = entry;
    }
    EXPECT_EQ(list->values(), expected);
    EXPECT_EQ(editor->valuesArrayController()->workingValues(), expected);

    const auto stored = document->currentDatabase()->existingDocument(list->documentID());
    ASSERT_TRUE(stored && stored->currentRevision());
    const QByteArray body = stored->currentRevision()->row().json;
    docstore::CanonicalJSON::RawValue raw;
    // Takes the member out of the stored body as raw text. Parsing it first would hide differences
    // in escaping, spacing or member order, which the byte comparison below is there to catch.
    docstore::CanonicalJSON::rawMembersAt(body, {}, {QByteArrayLiteral("values")}, &raw);
    ASSERT_EQ(raw.status, docstore::CanonicalJSON::RawValue::Found);
    EXPECT_EQ(raw.text.toByteArray(), docstore::CanonicalJSON::encode(expected));
}

TEST_F(ListsEditorTest, ValuesThatBreakAcrossLinesGetTallerRowsAsTheyComeIntoView)
{
    QStringList texts;
    // Enough rows to keep the last one far outside the view, so its height tells whether rows are
    // fitted lazily.
    for (int i = 0; i < 300; ++i)
        texts << QStringLiteral("Value %1").arg(i);
    texts[1] = QStringLiteral("One\nvalue\nover\nfour lines");
    texts[299] = QStringLiteral("The\nlast\nof\nall");
    pickList(QStringLiteral("Long"), texts);
    auto* editor = pickListsEditor();
    auto* table = editor->pickListValuesTableView();
    editor->view()->show();
    // Lets the events raised by show() run, because the row heights are read straight afterwards.
    QCoreApplication::processEvents();
    const int plain = table->rowHeight(0);
    EXPECT_GT(table->rowHeight(1), plain);
    // Rows far below are fitted only once they are scrolled to.
    EXPECT_EQ(table->rowHeight(299), plain);
    table->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_GT(table->rowHeight(299), plain);

    // A filter rebuilds the rows: the value that now shows first is fitted again.
    editor->searchField()->setText(QStringLiteral("last"));
    // Only the last text contains "last", so it moves from row 299 to row 0, which held a one-line
    // value until now. A height remembered by row number would be too small for it.
    ASSERT_EQ(editor->valuesArrayController()->rowCount(), 1);
    EXPECT_GT(table->rowHeight(0), plain);
}

TEST_F(ListsEditorTest, ListsAreAddedRenamedAndDeletedAtOnce)
{
    auto fruit = pickList(QStringLiteral("Fruit"), {"Apple"});
    auto* editor = pickListsEditor();
    editor->addPickList();
    auto made = editor->selectedPickList();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), QStringLiteral("New Pick List"));
    EXPECT_TRUE(document->currentDatabase()->existingDocument(made->documentID()))
        << "a new list is written before its name is edited";
    EXPECT_EQ(editor->pickListsTableView()->currentRow(), 1); // Fruit, New Pick List

    // "Colours" sorts before "Fruit", so the renamed list moves from row 1 to row 0, and the
    // selection has to follow the list and not the row number.
    editor->renamePickList(QStringLiteral("Colours"));
    drainEvents();
    EXPECT_EQ(editor->pickListsTableView()->currentRow(), 0);
    EXPECT_EQ(editor->selectedPickList(), made);
    EXPECT_EQ(document->currentDatabase()->existingDocument(made->documentID())->properties().value("name"),
              QStringLiteral("Colours"));

    // The display mode is written at once too.
    editor->setDisplayMode(QStringLiteral("radio"));
    EXPECT_EQ(document->currentDatabase()->existingDocument(made->documentID())->properties().value("displayAs"),
              QStringLiteral("radio"));

    // The queued first button confirms the deletion; without it the list would stay.
    alerts->enqueue(kAlertFirstButtonReturn);
    editor->deletePickList();
    EXPECT_EQ(alerts->messages().value(0), QStringLiteral("Delete Pick List?"));
    EXPECT_FALSE(document->pickLists().contains(made));
    EXPECT_EQ(editor->arrangedPickLists(), (QList<std::shared_ptr<QVPickList>>{fruit}));
}

TEST_F(ListsEditorTest, CategoriesAreAddedReorderedAndDeleted)
{
    auto a = category(QStringLiteral("A"), 0);
    auto b = category(QStringLiteral("B"), 1);
    auto c = category(QStringLiteral("C"), 2);
    // Puts the form into C, so that deleting C further down has a form to release.
    form->setFormCategory(c);
    ASSERT_TRUE(form->save());
    auto* editor = categoriesEditor();
    auto* model = editor->categoriesArrayController();
    // Three categories plus the pseudo row, which has no item flags and so can be neither selected
    // nor dragged in the view.
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(model->isPseudoRow(3));
    EXPECT_EQ(model->flags(model->index(3, 0)), Qt::NoItemFlags);

    // C dragged above A: C, A, B numbered 0, 1, 2; the pseudo row stays last with 99999.
    int customized = 0;
    // Counts only posts that have this document as sender. The lambda captures a local by
    // reference, so the observer must be removed before the test returns.
    auto token = center.addObserver(nullptr, QVAppNotifications::customizedForm, document.get(),
                                    [&](const qv::Notification&) { ++customized; });
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(2, 0)}));
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, model->index(0, 0)));
    EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(customized, 0) << "posted on the next turn";
    drainEvents();
    EXPECT_EQ(customized, 1);
    EXPECT_EQ(model->categoryAtRow(0), c);
    EXPECT_EQ((QList<double>{c->sortOrder(), a->sortOrder(), b->sortOrder()}), (QList<double>{0, 1, 2}));
    EXPECT_EQ(model->categoryAtRow(3)->sortOrder(), CategoryListModel::pseudoSortOrder);
    // The new number must also reach the database: C was saved with 2 and is now first.
    EXPECT_EQ(document->currentDatabase()->existingDocument(c->documentID())->properties().value("sortOrder").toDouble(), 0);
    std::unique_ptr<QMimeData> pseudo(model->mimeData({model->index(3, 0)}));
    // A drop of the pseudo row is refused by the model itself, even when the mime data is made
    // directly, so it cannot leave the last place.
    EXPECT_FALSE(model->dropMimeData(pseudo.get(), Qt::MoveAction, 0, 0, {}));

    // Adding goes above the pseudo row, is stored at once, and its name is in editing.
    editor->addAction();
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_TRUE(model->isPseudoRow(4));
    // The new category takes row 3 and pushes the pseudo row down to 4.
    const auto added = model->categoryAtRow(3);
    EXPECT_TRUE(document->currentDatabase()->existingDocument(added->documentID()));
    // An item view creates its cell editor as a descendant widget, so a QLineEdit found below the
    // table means a name is being edited.
    EXPECT_TRUE(editor->categoriesTableView()->findChild<QLineEdit*>()) << "its name is in editing";

    // Deleting C asks, and with the box ticked never again; its form goes to Uncategorized.
    selectRows(editor->categoriesTableView(), {0});
    EXPECT_TRUE(editor->deleteButton()->isEnabled());
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    // Reset so that the counts below cover the deletions alone, one for each.
    customized = 0;
    editor->confirmDelete();
    EXPECT_EQ(alerts->messages().last(), QStringLiteral("Delete Category?"));
    // Checked without draining: a deletion posts before it returns, whereas the drop above posted
    // later.
    EXPECT_EQ(customized, 1);
    EXPECT_FALSE(document->currentDatabase()->existingDocument(c->documentID()));
    EXPECT_FALSE(form->formCategory()) << "the form is shown under Uncategorized";
    // Passes for a stored null and for an absent member alike, as value() returns an invalid
    // QVariant for a missing key.
    EXPECT_TRUE(document->currentDatabase()->existingDocument(form->documentID())->properties().value("formCategory").isNull());
    const int asked = int(alerts->requests().size());
    // With C gone, row 0 is A. No reply is queued this time, so a dialog would be cancelled and A
    // would stay; B in row 0 at the end shows that none was asked.
    selectRows(editor->categoriesTableView(), {0});
    editor->confirmDelete();
    EXPECT_EQ(alerts->requests().size(), asked) << "suppressed";
    EXPECT_EQ(customized, 2);
    EXPECT_EQ(model->categoryAtRow(0), b);
    center.removeObserver(token);
}

TEST_F(ListsEditorTest, ACategoryWhoseDeletionFailsStays)
{
    auto a = category(QStringLiteral("A"), 0);
    auto* editor = categoriesEditor();
    // Purged underneath (another window, a sync): this copy's delete finds nothing to delete.
    auto stored = document->currentDatabase()->existingDocument(a->documentID());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->purgeDocument());
    selectRows(editor->categoriesTableView(), {0});
    alerts->enqueue(kAlertFirstButtonReturn);
    // The user's confirmation is given, so the false result comes from the failed deletion and not
    // from a cancelled dialog.
    EXPECT_FALSE(editor->deleteCategory());
    EXPECT_EQ(editor->categoriesArrayController()->categoryAtRow(0), a);
    // The confirmation was recorded first, so the failure notice is the last message.
    EXPECT_EQ(alerts->messages().last(), QStringLiteral("The category could not be deleted."));
}

TEST_F(ListsEditorTest, ThePaneStartsOnCategoriesAndFollowsItsSourceRow)
{
    // A local, so the pane is destroyed before TearDown() takes the document away.
    auto pane = std::make_unique<ListSettingsViewController>();
    pane->setDatabaseDocument(document);
    pane->view()->resize(760, 460);
    EXPECT_EQ(pane->listsTabView()->currentWidget(), pane->categoriesTab());
    pane->selectSourceRow(1);
    EXPECT_EQ(pane->listsTabView()->currentWidget(), pane->pickListsTab());
    pane->selectSourceRow(0);
    EXPECT_EQ(pane->listsTabView()->currentWidget(), pane->categoriesTab());
    // -1 is what Qt views report when no row is current. The pane is expected to show the pick
    // lists then, not to fall back to the tab it started on.
    pane->selectSourceRow(-1);
    EXPECT_EQ(pane->listsTabView()->currentWidget(), pane->pickListsTab());
}

/*
 * Follows a search through WorkspaceSearchController: a form's fields become row templates, the
 * edited rules are applied by a notification sent for the workspace, and saving creates or updates
 * a QVSearch. Tests add fields, commit them and then call searchFor(), which sets the window's
 * selection and builds a controller on it. Recorders collect the notifications. Some of these are
 * posted one event loop turn late, so tests drain events before they count them.
 */
#include "MainWindowFixture.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "base/QVSelection.h"
#include "docstore/model/ModelFactory.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/search/QVRuleEditor.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

namespace {

using K = QVRuleRowKind;
using P = QVPredicate;
namespace S = QVWorkspaceSearchNotifications;

// Provides a document with one form and keeps the controllers a test creates. Entries of
// workspaces and controllers match by index: workspaces[0] is the sender to listen to for the
// first searchFor() call.
class WorkspaceSearchFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        document = open(QStringLiteral("Search"));
        // A fatal failure here returns before the form is made from a null document, and
        // GoogleTest then skips the test body.
        ASSERT_TRUE(document);
        form = makeForm(document, QStringLiteral("Tasks"));
    }
    void TearDown() override
    {
        // The save function is static and would outlive the test, so a replacement must be taken
        // back. An empty function restores the normal save.
        WorkspaceSearchController::setSaveFunctionForTesting({});
        // Controllers were built on raw window and workspace pointers, so they go before the base
        // class tears down. The workspaces are still alive at this point.
        controllers.clear();
        MainWindowFixture::TearDown();
    }

    std::shared_ptr<QVForm> makeForm(const std::shared_ptr<QVDatabaseDocument>& doc,
                                     const QString& name)
    {
        auto f = doc->modelFactory()->newModel<QVForm>();
        f->setType(QStringLiteral("QVForm"));
        f->setName(name);
        return f;
    }
    // Links field and form in both directions. The field is created in the fixture's own document
    // whatever form is passed, so the form should belong to that document. A negative returnType
    // leaves the formula's return type unset.
    std::shared_ptr<QVField> addField(const std::shared_ptr<QVForm>& f, const QString& type,
                                      const QString& name, qint64 returnType = -1)
    {
        auto field = document->modelFactory()->newModel<QVField>();
        field->setType(QStringLiteral("QVField"));
        field->setFieldType(type);
        field->setName(name);
        field->setForm(f);
        if (returnType >= 0)
            field->setFormulaReturnType(returnType);
        f->addField(field);
        return field;
    }
    // Writes the pending models of the document to its database. The assertion returns from this
    // helper only; the calling test goes on, marked as failed.
    void commit()
    {
        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase(), &error))
            << error.description().toStdString();
    }
    // The search of a window showing `f` (and `search`, when given).
    WorkspaceSearchController* searchFor(const std::shared_ptr<QVDatabaseDocument>& doc,
                                         const std::shared_ptr<QVForm>& f,
                                         const std::shared_ptr<QVSearch>& search = {})
    {
        // The selection is in place before the controller is constructed, so the controller starts
        // out with this form and search.
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(f);
        selection->setSelectedSearch(search);
        windowOf(doc)->setSelection(selection);
        // A plain QObject is enough as the workspace, since the tests use it only as the sender
        // that recorders filter on.
        auto workspace = std::make_unique<QObject>();
        auto controller =
            std::make_unique<WorkspaceSearchController>(windowOf(doc), workspace.get());
        workspaces.push_back(std::move(workspace));
        controllers.push_back(std::move(controller));
        // The pointer stays valid until TearDown() clears the list: when the vector grows it moves
        // the unique_ptrs, not the controllers.
        return controllers.back().get();
    }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::vector<std::unique_ptr<QObject>> workspaces;
    // Declared after the workspaces, so that members being destroyed in reverse order also
    // releases controllers first.
    std::vector<std::unique_ptr<WorkspaceSearchController>> controllers;
};

// Returns the kinds in template order, so a date field must list its date row before its period
// row. The name match is case-sensitive, which keeps fields "A" and "a" apart. A field that cannot
// be searched gives an empty list.
QList<K> kindsOf(const QVRuleEditor* editor, const QString& field)
{
    QList<K> kinds;
    for (const auto& t : editor->rowTemplates())
        if (t->fieldName() == field)
            kinds.append(t->kind());
    return kinds;
}

} // namespace

TEST_F(WorkspaceSearchFixture, RowsPerFieldTypeInNameOrder)
{
    struct Case
    {
        const char* type;
        const char* name;
        qint64 returnType;
        QList<K> kinds;
    };
    // Date-like fields get a second row for periods. Formula fields follow their return type: 1
    // gives a text row, 2 the date rows and 0 a number row. The last four types expect no row at
    // all.
    const QList<Case> cases = {
        {"text", "b", -1, {K::Text}},
        {"number", "A", -1, {K::Number}},
        {"check_mark", "a", -1, {K::Boolean}},
        {"date", "Due", -1, {K::Date, K::DatePeriod}},
        {"date_time", "When", -1, {K::Date, K::DatePeriod}},
        {"time", "Start", -1, {K::Time}},
        {"date_created", "Created", -1, {K::CreateDate, K::DatePeriod}},
        {"date_modified", "Modified", -1, {K::CreateDate, K::DatePeriod}},
        {"rating", "Stars", -1, {K::Number}},
        {"contact", "Person", -1, {K::Text}},
        {"location", "Place", -1, {K::Text}},
        {"email", "Mail", -1, {K::Text}},
        {"calc", "CalcText", 1, {K::Text}},
        {"calc", "CalcDate", 2, {K::Date, K::DatePeriod}},
        {"script", "CalcNumber", 0, {K::Number}},
        {"photo", "Photo", -1, {}},
        {"table", "Items", -1, {}},
        {"section", "Section", -1, {}},
        {"signature", "Signed", -1, {}},
    };
    for (const Case& c : cases)
        addField(form, QString::fromLatin1(c.type), QString::fromLatin1(c.name), c.returnType);
    commit();
    auto* search = searchFor(document, form);
    search->setupPredicateEditor();
    const QVRuleEditor* editor = search->predicateEditor();
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(editor, QString::fromLatin1(c.name)), c.kinds) << c.name;

    // The fields were added as b, A, a, so the expected A, a, b shows that templates are sorted by
    // name and not kept in order of creation.
    QStringList order;
    for (const auto& t : editor->rowTemplates())
        if (QStringList{"A", "a", "b"}.contains(t->fieldName()))
            order << t->fieldName();
    EXPECT_EQ(order, (QStringList{"A", "a", "b"}));
}

TEST_F(WorkspaceSearchFixture, DefaultAndRememberedRules)
{
    // Quotes, a percent sign and a backslash would upset a rule that was built by pasting the name
    // into predicate text.
    addField(form, QStringLiteral("text"), QStringLiteral("Bob's 100% \\ \"x\""));
    addField(form, QStringLiteral("number"), QStringLiteral("Total"));
    commit();
    auto* search = searchFor(document, form);
    search->showPredicateEditor();
    EXPECT_TRUE(search->isEditorOpen());
    ASSERT_TRUE(search->predicateEditor()->objectValue());
    // The default rule comes from the first field. Read back from the editor it has the empty text
    // as its value, because a text row reports whatever its control holds, and it has gained the
    // field's document ID.
    EXPECT_EQ(*search->predicateEditor()->objectValue(),
              P::andPredicate({P::comparison(QStringLiteral("Bob's 100% \\ \"x\""), P::Contains,
                                             QString())
                                   .withFieldID(form->fields()[0]->documentID())}));

    // A remembered rule comes back without its value.
    document->documentDefaults()->setObject(
        P::comparison(QStringLiteral("Total"), P::GreaterThan, 3.0).description(),
        WorkspaceSearchController::lastSearchRuleKey(form->documentID()));
    // Showing the editor again reads the document defaults, and the remembered rule replaces the
    // default one instead of joining it.
    search->showPredicateEditor();
    const auto rows = search->predicateEditor()->ruleRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->fieldName(), QStringLiteral("Total"));
    EXPECT_EQ(rows[0]->selectedOperator(), P::GreaterThan);
    // The 3.0 was dropped, and a number row with nothing typed has no value, unlike a text row
    // with its empty text.
    EXPECT_EQ(search->predicateEditor()->objectValue()->subpredicates()[0].hasConstantValue(),
              false);
}

TEST_F(WorkspaceSearchFixture, SavingNamesAndUpdatesTheSearch)
{
    addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    commit();
    auto* search = searchFor(document, form);
    // This recorder listens to the document's window only, while the next one takes the
    // notification from any sender.
    Recorder saved(QVMainWindowNotifications::savedSearch,
                   static_cast<QObject*>(windowOf(document)));
    Recorder applied(S::searchSelectedForm);

    search->showPredicateEditor();
    search->predicateEditor()->setObjectValue(P::andPredicate({P::comparison("Due", P::IsToday)}));
    // One call does several things in sequence: it stores the search, selects it, closes the
    // editor and applies the rules at once. The savedSearch notification follows on the next turn.
    ASSERT_TRUE(search->saveSearch());
    auto first = search->selectedSearch();
    ASSERT_TRUE(first);
    // The name comes from the first rule. "is today" has no value, so the operator's title follows
    // the field name.
    EXPECT_EQ(first->name(), QStringLiteral("Due: is today"));
    EXPECT_FALSE(search->isEditorOpen());
    EXPECT_EQ(applied.posts.size(), 1);
    EXPECT_TRUE(saved.posts.isEmpty()); // announced one turn later
    drain();
    ASSERT_EQ(saved.posts.size(), 1);
    EXPECT_EQ(saved.posts[0].userInfo.value("search").value<std::shared_ptr<QVSearch>>(), first);
    // What is remembered is the text of the first rule alone, without the group around it, under a
    // key specific to the form.
    EXPECT_EQ(document->documentDefaults()
                  ->objectForKey(WorkspaceSearchController::lastSearchRuleKey(form->documentID()))
                  .toString(),
              first->searchPredicate()->subpredicates()[0].description());

    // A second save updates the same search and keeps its name.
    search->predicateEditor()->setObjectValue(
        P::andPredicate({P::comparison("Due", P::InPeriod, "$thisWeek")}));
    // The first save left its search selected, so this one writes into that object. The name stays
    // "Due: is today" even though the rule now means this week.
    ASSERT_TRUE(search->saveSearch());
    EXPECT_EQ(search->selectedSearch(), first);
    EXPECT_EQ(first->name(), QStringLiteral("Due: is today"));
    EXPECT_EQ(first->searchPredicate()->subpredicates()[0].constantValue().toString(),
              QStringLiteral("$thisWeek"));
    // Still one search on the form: updating did not add a second.
    EXPECT_EQ(form->allSearches().size(), 1);

    // A new search named after a period rule.
    auto* other = searchFor(document, form);
    // This controller was built with no selected search, so saving creates a new one, named from
    // its own rule. The token "$thisWeek" appears as its title.
    other->showPredicateEditor();
    other->predicateEditor()->setObjectValue(
        P::andPredicate({P::comparison("Due", P::InPeriod, "$thisWeek")}));
    ASSERT_TRUE(other->saveSearch());
    EXPECT_EQ(other->selectedSearch()->name(), QStringLiteral("Due: This Week"));
}

TEST_F(WorkspaceSearchFixture, CancelRestoresTheSavedSearch)
{
    addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    // A search that already exists before the controller is built, so the editor opens for editing
    // it and not for a new one.
    auto saved = document->modelFactory()->newModel<QVSearch>();
    saved->setType(QStringLiteral("QVSearch"));
    saved->setName(QStringLiteral("Smiths"));
    saved->setForm(form);
    const QVPredicate original = P::andPredicate({P::comparison("Name", P::Contains, "Smith")});
    saved->setSearchPredicate(original);
    commit();
    auto* search = searchFor(document, form, saved);
    Recorder applied(S::searchSelectedForm);

    search->showPredicateEditor();
    // The strip with the search's name appears because a saved search is selected.
    EXPECT_TRUE(search->isEditSearchBarVisible());
    EXPECT_EQ(search->editSearchTitleField()->text(), QStringLiteral("Edit selected search: Smiths"));
    search->predicateEditor()->setObjectValue(
        P::andPredicate({P::comparison("Name", P::Contains, "Jones")}));
    search->searchSelectedForm(); // applied to the list only
    ASSERT_EQ(applied.posts.size(), 1);
    EXPECT_EQ(applied.posts[0].userInfo.value("searchPredicate").value<QVPredicate>()
                  .subpredicates()[0].constantValue().toString(),
              QStringLiteral("Jones"));
    // Applying sends the edited rules with the notification but leaves the stored search alone:
    // the list gets "Jones" while the model still holds "Smith".
    EXPECT_EQ(saved->searchPredicate()->subpredicates()[0].constantValue().toString(),
              QStringLiteral("Smith"));

    // Cancelling has to undo the edit in three places: the editor's rows, the controller's current
    // predicate and the list. The list is reached by a second notification carrying the stored
    // rules.
    search->cancelEditSearch();
    EXPECT_FALSE(search->isEditSearchBarVisible());
    EXPECT_EQ(search->predicateEditor()->objectValue()->subpredicates()[0].constantValue(),
              QVariant(QStringLiteral("Smith")));
    EXPECT_EQ(search->searchPredicate()->subpredicates()[0].constantValue(),
              QVariant(QStringLiteral("Smith")));
    ASSERT_EQ(applied.posts.size(), 2);
    EXPECT_EQ(applied.posts[1].userInfo.value("searchPredicate").value<QVPredicate>()
                  .subpredicates()[0].constantValue().toString(),
              QStringLiteral("Smith"));

    // Saving the shown search keeps its name, replaces its rules and hides the strip.
    search->showPredicateEditor();
    EXPECT_TRUE(search->isEditSearchBarVisible());
    search->predicateEditor()->setObjectValue(
        P::andPredicate({P::comparison("Name", P::Contains, "Jones")}));
    // Cancelling did not deselect the search, so saving now changes the same object.
    ASSERT_TRUE(search->saveSearch());
    EXPECT_FALSE(search->isEditSearchBarVisible());
    EXPECT_EQ(search->selectedSearch(), saved);
    EXPECT_EQ(saved->name(), QStringLiteral("Smiths"));
    EXPECT_EQ(saved->searchPredicate()->subpredicates()[0].constantValue().toString(),
              QStringLiteral("Jones"));
}

TEST_F(WorkspaceSearchFixture, FailedSaveAlertsAndAnnouncesNothing)
{
    addField(form, QStringLiteral("check_mark"), QStringLiteral("Status"));
    commit();
    auto* search = searchFor(document, form);
    Recorder saved(QVMainWindowNotifications::savedSearch);
    Recorder applied(S::searchSelectedForm);
    // Imitates a save that fails: it fills in the error when the caller wants one and returns
    // false, without touching the database.
    WorkspaceSearchController::setSaveFunctionForTesting(
        [](const std::shared_ptr<docstore::Database>&, QVError* error) {
            if (error)
                *error = QVError(QStringLiteral("Test"), 1, QStringLiteral("disk full"));
            return false;
        });
    search->showPredicateEditor();
    search->predicateEditor()->setObjectValue(
        P::andPredicate({P::comparison("Status", P::EqualTo, true)}));
    EXPECT_FALSE(search->saveSearch());
    // The editor stays open after a failure, so the rules entered are not lost.
    EXPECT_TRUE(search->isEditorOpen());
    // The savedSearch notification normally comes a turn late. Without this drain the check below
    // would pass even if one were still waiting in the queue.
    drain();
    EXPECT_TRUE(saved.posts.isEmpty());
    EXPECT_TRUE(applied.posts.isEmpty());
    EXPECT_FALSE(search->selectedSearch());
    // The search made for this attempt must not stay on the form, or the next save would leave
    // two.
    EXPECT_TRUE(form->allSearches().isEmpty());
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("The search could not be saved."));

    // With the store writable again the same rules save as "Status: Yes".
    WorkspaceSearchController::setSaveFunctionForTesting({});
    // The rules are not set again: the editor kept them through the failure, and they are enough
    // for the retry to succeed.
    ASSERT_TRUE(search->saveSearch());
    EXPECT_EQ(search->selectedSearch()->name(), QStringLiteral("Status: Yes"));
}

TEST_F(WorkspaceSearchFixture, TypingReappliesOnlyThisWindowsRules)
{
    addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    commit();
    auto other = open(QStringLiteral("Other"));
    ASSERT_TRUE(other);
    auto otherForm = makeForm(other, QStringLiteral("Notes"));
    auto* mine = searchFor(document, form);
    auto* theirs = searchFor(other, otherForm);
    // Index 0 is the workspace of the first searchFor() call and index 1 that of the second, so
    // these recorders tell the two windows apart.
    Recorder mineApplied(S::searchSelectedForm, workspaces[0].get());
    Recorder theirsApplied(S::searchSelectedForm, workspaces[1].get());

    mine->showPredicateEditor();
    auto rows = mine->predicateEditor()->ruleRows();
    ASSERT_EQ(rows.size(), 1);
    // The cast holds because the form's only field is a text field, so the single default row is a
    // text row.
    auto* text = static_cast<QVTextFieldRowTemplate*>(rows[0]);
    // Changing the edit text stands for typing. It must lead to a notification without any button
    // being pressed.
    text->pickListValuesComboBox()->setEditText(QStringLiteral("Ann"));
    EXPECT_TRUE(mineApplied.posts.isEmpty()); // one turn later
    QCoreApplication::processEvents();
    ASSERT_EQ(mineApplied.posts.size(), 1);
    EXPECT_TRUE(mine->isEditorOpen()); // typing keeps the editor open
    // More turns bring no second notification: one edit applies the rules once.
    drain();
    EXPECT_EQ(mineApplied.posts.size(), 1);
    EXPECT_TRUE(theirsApplied.posts.isEmpty());
    (void)theirs;
}

TEST_F(WorkspaceSearchFixture, TextRowsOfferTheirOwnFormsPickList)
{
    auto pickList = document->modelFactory()->newModel<QVPickList>();
    pickList->setType(QStringLiteral("QVPickList"));
    // The entries test the cleaning of values: " red " is trimmed to "red", and the "(null)" entry
    // is left out, so two of the three remain.
    pickList->setValues({QVariantMap{{"value", " red "}}, QVariantMap{{"value", "(null)"}},
                         QVariantMap{{"value", "green"}}});
    auto colour = addField(form, QStringLiteral("text"), QStringLiteral("Colour"));
    // The pick list is attached as a to-one relation of the field, and the text row finds its
    // choices through it.
    colour->setToOne(QStringLiteral("pickList"), pickList);
    commit();
    // Another window whose selected form has a field of the same name and no pick list.
    auto other = open(QStringLiteral("Other"));
    ASSERT_TRUE(other);
    auto* search = searchFor(document, form);
    auto otherForm = makeForm(other, QStringLiteral("Paints"));
    // Created after the controller under test but before its editor opens, so choices taken from
    // the most recent window instead of its own would show up below.
    auto* otherSearch = searchFor(other, otherForm);
    (void)otherSearch;

    search->showPredicateEditor();
    auto rows = search->predicateEditor()->ruleRows();
    ASSERT_EQ(rows.size(), 1);
    auto* combo = static_cast<QVTextFieldRowTemplate*>(rows[0])->pickListValuesComboBox();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"red", "green"}));
}

TEST_F(WorkspaceSearchFixture, ScopeBar)
{
    addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    commit();
    auto* search = searchFor(document, form);
    QObject* window = windowOf(document);
    Recorder all(S::searchAllForms, workspaces[0].get());
    bool tabsRemoved = false;
    // Only the first of the four hooks is filled. It must run when the search widens to all forms,
    // which is when the form's layout tabs have to go.
    search->setLayoutTabHooks({[&] { tabsRemoved = true; }, {}, {}, {}});

    windowOf(document)->searchField()->setText(QStringLiteral("ann"));
    qv::NotificationCenter::defaultCenter().post(
        QVMainWindowNotifications::searchTextDidChange, window,
        {{QStringLiteral("searchField"), QVariant::fromValue<QObject*>(windowOf(document)->searchField())}});
    EXPECT_TRUE(search->isScopeBarVisible());
    // The space above follows the bar: 0 while it is shown and kHiddenScopeBarTopSpace once it is
    // hidden.
    EXPECT_EQ(search->scopeBarTopSpace(), 0);
    EXPECT_EQ(search->searchTerm(), QStringLiteral("ann"));
    EXPECT_EQ(search->selectedFormButton()->text(), QStringLiteral("Tasks"));

    search->searchAllForms();
    // The two scope buttons exclude each other, and saving is disabled as long as all forms are
    // searched.
    EXPECT_TRUE(search->allFormsButton()->isChecked());
    EXPECT_FALSE(search->selectedFormButton()->isChecked());
    EXPECT_FALSE(search->saveSearchButton()->isEnabled());
    EXPECT_TRUE(tabsRemoved);
    EXPECT_EQ(all.posts.size(), 1);

    qv::NotificationCenter::defaultCenter().post(QVMainWindowNotifications::searchTextDidClear,
                                                 window);
    // Clearing the text hides the bar and also returns the scope to the selected form, so the next
    // search does not start with all forms.
    EXPECT_FALSE(search->isScopeBarVisible());
    EXPECT_EQ(search->scopeBarTopSpace(), WorkspaceSearchController::kHiddenScopeBarTopSpace);
    EXPECT_TRUE(search->selectedFormButton()->isChecked());

    // The form change keeps the search when only the record pane switched.
    search->showScopeBar(nullptr);
    search->formChanged({{QStringLiteral("updateListView"), false}});
    EXPECT_TRUE(search->isScopeBarVisible());
    // Without the updateListView entry the change counts as a real change of form, so the bar
    // closes and the term is dropped.
    search->formChanged({});
    EXPECT_FALSE(search->isScopeBarVisible());
    EXPECT_TRUE(search->searchTerm().isEmpty());
}

TEST_F(WorkspaceSearchFixture, LooksOfEditorAndScopeBar)
{
    addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    addField(form, QStringLiteral("check_mark"), QStringLiteral("Done"));
    addField(form, QStringLiteral("number"), QStringLiteral("Total"));
    addField(form, QStringLiteral("date_created"), QStringLiteral("Created"));
    addField(form, QStringLiteral("time"), QStringLiteral("Start"));
    commit();
    auto* search = searchFor(document, form);
    search->showPredicateEditor();
    // One rule for each kind of control, plus a nested "any" group, so that the picture covers
    // them all. The rules carry no field IDs here and are matched to their rows by field name.
    search->predicateEditor()->setObjectValue(P::andPredicate({
        P::comparison("Name", P::Contains, "Smith"),
        P::comparison("Due", P::LessThan, QDateTime(QDate(2026, 12, 24), QTime(0, 0))),
        P::orPredicate({P::comparison("Due", P::InPeriod, "$thisWeek"),
                        P::comparison("Done", P::EqualTo, true)}),
        P::comparison("Total", P::GreaterThan, 1234.5),
        P::comparison("Created", P::IsToday),
        P::comparison("Start", P::LessThan, QDateTime(QDate(1970, 1, 1), QTime(9, 30))),
    }));
    // Five rules at the top level and two in the nested group make seven. The group itself is not
    // counted as a rule row.
    EXPECT_EQ(search->predicateEditor()->ruleRows().size(), 7);
    search->showScopeBar(nullptr);
    for (bool dark : {false, true}) {
        // Each pass begins with a fresh standard palette, so the dark colours cannot leak into
        // another pass.
        QPalette palette = QApplication::style()->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(45, 45, 45));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::Button, QColor(60, 60, 60));
            palette.setColor(QPalette::ButtonText, Qt::white);
        }
        // The palette is set on these widgets and not on the application, which leaves other
        // tests' windows unchanged.
        search->searchPopover()->setPalette(palette);
        search->predicateEditor()->setPalette(palette);
        search->scopeBarView()->setPalette(palette);
        // Both widgets get a definite size before they are grabbed: the popover fits its rows, and
        // the bar is 600 wide at its preferred height.
        search->searchPopover()->adjustSize();
        search->scopeBarView()->resize(600, search->scopeBarView()->sizeHint().height());
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        const QImage editor = search->searchPopover()->grab().toImage();
        const QImage scopeBar = search->scopeBarView()->grab().toImage();
        // The test itself only demands that the pictures are not empty. How they look is left to
        // whoever opens the saved screenshots.
        EXPECT_FALSE(editor.isNull());
        EXPECT_FALSE(scopeBar.isNull());
        qvtest::saveScreenshot(editor, QStringLiteral("wssearch-editor%1").arg(suffix));
        qvtest::saveScreenshot(scopeBar, QStringLiteral("wssearch-scopebar%1").arg(suffix));
    }
}

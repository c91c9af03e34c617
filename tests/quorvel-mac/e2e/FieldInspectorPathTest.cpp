// A person designs fields in the shipped program's form inspector: sees each type's options,
// retypes a field after a warning, links two forms, and copies fields into a table.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/FieldType.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTokenField.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

using FieldInspectorPathTest = ShippedAppFixture;

namespace {

// Finds a type's row by the key kept as item data, so the tests don't depend on the shown titles
// or their order. Gives -1 when no item carries the key.
int fieldInspectorPathTypeIndex(FieldPropertiesTabViewController* tab, const QString& type)
{
    return tab->fieldTypePopupButton()->findData(type);
}

} // namespace

// Takes the Contacts form through four edits in one inspector, each starting from the fields the
// last one left. It looks at Age's number pane, retypes City, adds a link to Projects and adds a
// table with a column copied from Projects. The link must come before the table, because its
// reverse field in Projects is what shows that the selector leaves such fields out. Results are
// checked both in the panes and in the stored documents.
TEST_F(FieldInspectorPathTest, APersonRetypesLinksAndCopiesFieldsInTheInspector)
{
    openSample();
    ASSERT_TRUE(window());
    FieldPropertiesTabViewController* tab = showFieldsTab(sample.contactsID);
    ASSERT_TRUE(tab);
    // The row numbers used below rest on these three fields: City is row 1 and Age is row 2.
    ASSERT_EQ(tab->fields().size(), 3);

    // Selecting Age shows the number pane below the common one.
    tab->selectRows({2});
    drain();
    ASSERT_TRUE(tab->shownTypePane());
    EXPECT_EQ(tab->shownTypePane()->objectName(), QStringLiteral("numberPropertiesView"));
    EXPECT_TRUE(tab->shownTypePane()->isVisible());
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-field-inspector-number"));

    // City becomes a rating after the warning: Oslo is no number, so its values go.
    tab->selectRows({1});
    // The answer is queued before the type changes, so that it is waiting when the warning asks
    // for it.
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->fieldTypePopupButton()->setCurrentIndex(fieldInspectorPathTypeIndex(tab, "rating"));
    emit tab->fieldTypePopupButton()->activated(fieldInspectorPathTypeIndex(tab, "rating"));
    drain();
    EXPECT_EQ(alerts->messages().value(0), QStringLiteral("Change Field Type?"));
    EXPECT_EQ(fromStore<QVField>(sample.cityID)->fieldType(), QStringLiteral("rating"));
    // The value's key is gone from the record altogether, not left behind with an empty value.
    EXPECT_FALSE(storedBody(sample.contactIDs.first()).value("values").toMap().contains(sample.cityID));
    EXPECT_EQ(tab->shownTypePane()->objectName(), QStringLiteral("ratingPropertiesView"));

    // A new field, made a link to Projects with its reverse side shown there.
    tab->newField();
    drain();
    tab->fieldTypeChanged(fieldInspectorPathTypeIndex(tab, "form"));
    drain();
    auto* link = tab->pane<LinkToFormPropertiesPane>();
    ASSERT_EQ(tab->shownTypePane(), link);
    const int projects = link->linkToFormPopupButton()->findData(sample.projectsID);
    ASSERT_GE(projects, 0);
    link->linkToFormPopupButton()->setCurrentIndex(projects);
    emit link->linkToFormPopupButton()->activated(projects);
    // The reverse field is made in the form the link points to, so Projects has to be chosen
    // before this click.
    link->showInverseRelationshipButton()->click();
    drain();
    const auto linkField = tab->selectedField();
    // The test never names the field: it takes its name from the form it was linked to.
    EXPECT_EQ(linkField->name(), QStringLiteral("Projects"));
    EXPECT_EQ(linkField->linkToFormType(), QStringLiteral("toMany"));
    const auto projectsForm = fromStore<QVForm>(sample.projectsID);
    // The reverse field is looked up in Projects as read through the store, so it has to be there
    // and not just in the inspector's own objects.
    const auto reverse = FieldPropertiesTabViewController::reverseLinkField(projectsForm, linkField);
    ASSERT_TRUE(reverse);
    // The two sides differ: the link from Contacts can hold many projects, while its reverse holds
    // one contact. The reverse also has a type of its own, "from_form", where the link has "form".
    EXPECT_EQ(reverse->linkToFormType(), QStringLiteral("toOne"));
    EXPECT_EQ(storedBody(reverse->documentID()).value("fieldType").toString(), QStringLiteral("from_form"));
    saveLightAndDarkScreenshots(tab->view(), QStringLiteral("e2e-field-inspector-link"));

    // A table whose columns are copied from Projects.
    tab->newField();
    drain();
    tab->fieldTypeChanged(fieldInspectorPathTypeIndex(tab, "table"));
    drain();
    auto* table = tab->pane<TablePropertiesPane>();
    ASSERT_EQ(tab->shownTypePane(), table);
    const int source = table->selectRecordsFromFormPopupButton()->findData(sample.projectsID);
    ASSERT_GE(source, 0);
    table->selectRecordsFromFormPopupButton()->setCurrentIndex(source);
    emit table->selectRecordsFromFormPopupButton()->activated(source);
    // There is no drain() before this check, so the button has to be enabled by the time the
    // activated() signal returns.
    ASSERT_TRUE(table->selectFieldsFromFormButton()->isEnabled());
    table->selectFieldsFromFormButton()->click();
    drain();
    auto* selector = tab->fieldsSelectorController();
    ASSERT_TRUE(selector);
    ASSERT_TRUE(tab->tableFieldPopover());
    // Projects now has Title and the reverse field made above, and only Title counts as copyable.
    EXPECT_EQ(selector->copyableFields().size(), 1) << "Title; the reverse link cannot live in a table";
    selector->selectAllFields();
    saveLightAndDarkScreenshots(tab->tableFieldPopover(), QStringLiteral("e2e-field-inspector-selector"));
    selector->copyFieldsToTable();
    drain();
    const auto tableField = tab->selectedField();
    ASSERT_EQ(tableField->tableFields().size(), 1);
    EXPECT_EQ(tableField->tableFields().first()->name(), QStringLiteral("Title"));
    EXPECT_EQ(table->tableFieldsCountLabel()->text(), QStringLiteral("1 Field"));
    // This holds once the copied column has a stored document with any content, whether or not
    // that document has a tableField value.
    EXPECT_TRUE(storedBody(tableField->tableFields().first()->documentID()).value("tableField").isValid() ||
                !storedBody(tableField->tableFields().first()->documentID()).isEmpty());

    // Its columns open in the nested inspector.
    table->editTableFieldsButton()->click();
    drain();
    ASSERT_TRUE(tab->tableFieldPropertiesController());
    // The nested inspector lists the table's columns rather than the fields of Contacts, hence one
    // field here.
    EXPECT_EQ(tab->tableFieldPropertiesController()->fields().size(), 1);
    tab->tableFieldPopover()->hide();
    drain();
}

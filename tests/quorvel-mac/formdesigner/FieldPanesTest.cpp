/*
 * Checks what the field inspector shows and stores for each kind of field. A test makes its
 * fields, gets the tab, selects a row and then looks at the pane for that type through
 * tab->pane<...>(). Selecting is not a passive step: it sets up the pane and may also correct and
 * save the field, which several tests prove by finding needsSave() false afterwards. Rows follow
 * the order in which the fields were made, so that order matters to every selectRows call. The
 * last tests cover formula tokens, first through the delegate alone and then in the calculation
 * pane.
 */
#include "FormDesignerFixture.h"

#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "model/FieldType.h"
#include "utilities/QVConstants.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "widgets/QVPopover.h"
#include "widgets/QVStarRating.h"
#include "widgets/QVTokenField.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>

using FieldPanesTest = FormDesignerFixture;

namespace {

// Uses isHidden(), which tells whether the control itself was hidden, and not isVisible(), which
// is also false while a parent window is not on screen. A row counts as shown only if its label is
// shown too; a control without a label is judged alone.
bool paneRowShown(FieldPropertiesPane* pane, QWidget* control)
{
    return !control->isHidden() && (!pane->labelForControl(control) || !pane->labelForControl(control)->isHidden());
}

} // namespace

// The table drives everything: one field is made per row, in table order, so the index into cases
// is also the row to select.
TEST_F(FieldPanesTest, EachTypeShowsItsPaneAndHidesWhatDoesNotApply)
{
    struct Case
    {
        const char* type;
        const char* pane; // "" for the common pane alone
        bool required;
        bool valueColour;
        // This column and the other date columns are compared only for rows that use
        // datePropertiesView. The values in the remaining rows are fillers.
        bool dateFormats;
        bool timeFormats;
        bool defaultValue;
        // The expected vertical constant of the default value label: 10 for the two types whose
        // default value is hidden and 56 for the other date types.
        int dateConstant;
    };
    const Case cases[] = {
        {"text", "textPropertiesView", true, true, true, true, true, 0},
        {"number", "numberPropertiesView", true, true, true, true, true, 0},
        {"date", "datePropertiesView", true, true, true, false, true, 56},
        {"time", "datePropertiesView", true, true, false, true, true, 56},
        {"date_time", "datePropertiesView", true, true, true, true, true, 56},
        {"date_created", "datePropertiesView", false, true, true, true, false, 10},
        {"date_modified", "datePropertiesView", false, true, true, true, false, 10},
        {"note", "notePropertiesView", true, true, true, true, true, 0},
        {"calc", "calculationPropertiesView", false, true, true, true, true, 0},
        {"script", "scriptPropertiesView", false, true, true, true, true, 0},
        {"rating", "ratingPropertiesView", true, false, true, true, true, 0},
        {"check_mark", "checkmarkPropertiesView", false, true, true, true, true, 0},
        {"web_site", "webPropertiesView", true, true, true, true, true, 0},
        {"email", "webPropertiesView", true, true, true, true, true, 0},
        {"phone", "webPropertiesView", true, true, true, true, true, 0},
        {"photo", "photoPropertiesView", true, false, true, true, true, 0},
        {"contact", "contactPropertiesView", true, true, true, true, true, 0},
        {"from_form", "fromFormPropertiesView", false, true, true, true, true, 0},
        {"form", "formPropertiesView", false, false, true, true, true, 0},
        {"file", "filePropertiesView", false, true, true, true, true, 0},
        {"section", "", false, false, true, true, true, 0},
        {"table", "tablePropertiesView", true, false, true, true, true, 0},
        {"location", "", true, true, true, true, true, 0},
        {"audio", "", true, true, true, true, true, 0},
        {"draw", "", true, true, true, true, true, 0},
        {"signature", "", true, true, true, true, true, 0},
    };
    QStringList all;
    for (const Case& c : cases) {
        field(QString::fromLatin1(c.type), QString::fromLatin1(c.type));
        all << QString::fromLatin1(c.type);
    }
    // Compares only the number of types. A new type key without a row here makes the counts
    // differ, so the table must grow along with orderedFieldTypeKeys().
    EXPECT_EQ(all.size(), QVField::orderedFieldTypeKeys().size()) << "every type has a row";
    auto* tab = fieldsTab();
    tab->view()->resize(340, 820);
    // One pane serves all five date types, so its rows must be set again on each selection. After
    // "date" has hidden the time formats, "time" has to bring them back and hide the date formats.
    auto* date = tab->pane<DatePropertiesPane>();
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.type);
        tab->selectRows({row});
        // The static choice and the pane really on show are checked separately, so a mistake in
        // the rule can be told from a mistake in applying it.
        const auto choice = FieldPropertiesTabViewController::paneChoiceForFieldType(QString::fromLatin1(c.type));
        EXPECT_EQ(choice.pane, QString::fromLatin1(c.pane));
        // No type pane at all counts as an empty name, which matches the "" rows such as section
        // and location.
        EXPECT_EQ(tab->shownTypePane() ? tab->shownTypePane()->objectName() : QString(), QString::fromLatin1(c.pane));
        EXPECT_EQ(!tab->requiredFieldButton()->isHidden(), c.required);
        EXPECT_EQ(!tab->valueColourWell()->isHidden(), c.valueColour);
        EXPECT_EQ(!tab->valueColourLabel()->isHidden(), c.valueColour);
        // The common pane is always above, in the area's content.
        ASSERT_TRUE(tab->flippedDocumentView());
        EXPECT_EQ(tab->propertiesScrollView()->widget(), tab->flippedDocumentView());
        EXPECT_TRUE(tab->flippedDocumentView()->isAncestorOf(tab->defaultFieldPropertiesView()));
        saveLightAndDarkScreenshots(tab->view(), QStringLiteral("field-inspector-%1").arg(QString::fromLatin1(c.type)));
        if (QString::fromLatin1(c.pane) == u"datePropertiesView") {
            EXPECT_EQ(paneRowShown(date, date->dateFormatsPopupButton()), c.dateFormats);
            EXPECT_EQ(paneRowShown(date, date->timeFormatsPopupButton()), c.timeFormats);
            EXPECT_EQ(!date->defaultValueCheckbox()->isHidden(), c.defaultValue);
            EXPECT_EQ(!date->defaultValueLabel()->isHidden(), c.defaultValue);
            EXPECT_EQ(date->defaultValueLabelVerticalConstraint(), c.dateConstant);
        }
    }
}

TEST_F(FieldPanesTest, TextAndRatingPanesSetUpFromTheField)
{
    auto below = field("Below");
    below->setValueForKey(QStringLiteral("pickListLabelPosition"), QStringLiteral("below"));
    below->setValueForKey(QStringLiteral("autoCaps"), QStringLiteral("words"));
    field("Plain");
    auto zero = field("Zero", "rating");
    zero->setValueForKey(QStringLiteral("maximumValue"), 0);
    auto twelve = field("Twelve", "rating");
    twelve->setValueForKey(QStringLiteral("maximumValue"), 12);
    auto ten = field("Ten", "rating");
    ten->setValueForKey(QStringLiteral("maximumValue"), 10);
    // Saving everything first means that needsSave() can be true later only because of something
    // the inspector changed.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    auto* tab = fieldsTab();
    auto* text = tab->pane<TextPropertiesPane>();
    tab->selectRows({0});
    // The stored "below" is item 3 and "words" is item 1. Plain has neither value, and its pop-ups
    // must return to item 0 instead of keeping what Below showed.
    EXPECT_EQ(text->labelPositionsPopupButton()->currentIndex(), 3);
    EXPECT_EQ(text->capitalizationsPopupButton()->currentIndex(), 1);
    tab->selectRows({1});
    EXPECT_EQ(text->labelPositionsPopupButton()->currentIndex(), 0);
    EXPECT_EQ(text->capitalizationsPopupButton()->currentIndex(), 0);

    // The pop-ups write back only into the field the text pane shows.
    text->labelPositionsPopupButton()->setCurrentIndex(2);
    tab->saveField();
    // Row 1 is Plain, the selected field, and it takes item 2 as "above". Below was shown in the
    // same pane a moment ago and must keep its own value.
    EXPECT_EQ(tab->fields()[1]->valueForKey("pickListLabelPosition").toString(), QStringLiteral("above"));
    EXPECT_EQ(below->valueForKey("pickListLabelPosition").toString(), QStringLiteral("below"));

    auto* rating = tab->pane<RatingPropertiesPane>();
    // A maximum of 0 and one of 12 both become 5, while 10 is accepted as it is. So a value beyond
    // the ten stars is replaced by 5 and not cut down to 10.
    for (const auto& [row, expected] : {std::pair{2, 5.0}, {3, 5.0}, {4, 10.0}}) {
        tab->selectRows({row});
        EXPECT_EQ(tab->fields()[row]->valueForKey("maximumValue").toDouble(), expected);
        EXPECT_FALSE(tab->fields()[row]->needsSave()) << "the corrected maximum is stored";
        EXPECT_EQ(rating->maximumValueRatingControl()->rating(), float(expected));
        // The control always offers ten stars, because here the rating itself is the field's
        // maximum: a field with maximum 5 shows 5 of 10.
        EXPECT_EQ(rating->maximumValueRatingControl()->maxRating(), 10);
    }
    // A star click writes the field.
    tab->starsSelectionChanged(rating->defaultValueRatingControl(), 3);
    EXPECT_EQ(ten->defaultValue(), QStringLiteral("3"));
    EXPECT_FALSE(ten->needsSave());
}

TEST_F(FieldPanesTest, LinkPanesShowTheLinkAndAMissingSource)
{
    auto growers = make<QVForm>();
    growers->setName(QStringLiteral("Growers"));
    ASSERT_TRUE(growers->save());
    auto link = field("Grower", "form");
    link->setToOne(QStringLiteral("linkToForm"), growers);
    ASSERT_TRUE(link->save());
    auto orphan = field("Orphan", "from_form");
    auto* tab = fieldsTab();
    // The link pop-up finds its names among these forms, so they are handed over before the first
    // row is selected.
    tab->setAllForms({form, growers});

    tab->selectRows({0});
    auto* pane = tab->pane<LinkToFormPropertiesPane>();
    // The link type was never set above. Selecting the row writes "toMany" and saves it, so the
    // buttons below agree with a stored value.
    EXPECT_EQ(link->linkToFormType(), QStringLiteral("toMany"));
    EXPECT_FALSE(link->needsSave()) << "an unset link type is stored as one to many";
    EXPECT_TRUE(pane->linkTypeOneToMany()->isChecked());
    EXPECT_FALSE(pane->linkTypeJoin()->isChecked());
    EXPECT_FALSE(pane->showInverseRelationshipButton()->isChecked());
    EXPECT_EQ(pane->linkToFormPopupButton()->currentText(), QStringLiteral("Growers"));

    tab->selectRows({1});
    auto* reverse = tab->pane<FromFormPropertiesPane>();
    EXPECT_EQ(reverse->linkFromFormField()->text(), QStringLiteral("No forms link to this field."));
    // Only the start of the message is compared, so the rest of its wording can change without
    // breaking the test.
    EXPECT_TRUE(reverse->linkFromField()->text().startsWith(QStringLiteral("No fields link to this field.")));
    // The warning is marked twice, by a property on the label and by the text colour in its
    // palette, and both must be present.
    EXPECT_TRUE(reverse->linkFromField()->property("warning").toBool());
    EXPECT_EQ(reverse->linkFromField()->palette().color(QPalette::WindowText), QColor(QStringLiteral("#e0262b")));
}

TEST_F(FieldPanesTest, DateFormatsNameAStyleAndASample)
{
    field("When", "date");
    auto* tab = fieldsTab();
    const auto& formats = tab->dateFormats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.size(), QVConstants::supportedDateFormatStrings().size());
    // The entry carries the format string itself as its value, in the order of QVConstants. The
    // name is only for display, with " - " between the style and the sample.
    EXPECT_EQ(formats.first().value.toString(), QVConstants::supportedDateFormatStrings().first());
    EXPECT_TRUE(formats.first().name.contains(QStringLiteral(" - "))) << formats.first().name.toStdString();
    // Compares addresses, not contents: dateFormats() must hand out the same list each time
    // instead of building a new one.
    EXPECT_EQ(&tab->dateFormats(), &formats) << "made once";
    EXPECT_FALSE(tab->timeFormats().isEmpty());
}

TEST_F(FieldPanesTest, ATableFieldOpensItsSubFieldsInANestedInspector)
{
    auto table = field("Parts", "table");
    auto part = make<QVField>();
    part->setFieldType(QStringLiteral("number"));
    part->setName(QStringLiteral("Price"));
    // The relation is set from both ends, the part's tableField and the table's list of fields,
    // and both objects are saved before the inspector reads them.
    part->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(part, 0);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    auto* tab = fieldsTab();
    tab->view()->show();
    tab->selectRows({0});
    auto* pane = tab->pane<TablePropertiesPane>();
    EXPECT_EQ(pane->tableFieldsCountLabel()->text(), QStringLiteral("1 Field"));
    tab->editTableField(pane->editTableFieldsButton());
    auto* nested = tab->tableFieldPropertiesController();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->tableField(), table);
    // The nested inspector lists only the table's own field. Parts, which belongs to the form, is
    // not among them.
    EXPECT_EQ(names(nested->fields()), (QStringList{"Price"}));
    ASSERT_TRUE(tab->tableFieldPopover());
    EXPECT_EQ(tab->tableFieldPopover()->contentWidget(), nested->view());
    saveLightAndDarkScreenshots(tab->tableFieldPopover(), QStringLiteral("field-inspector-nested"));

    // A second opening reuses the inspector in a new popover.
    QPointer<QVPopover> first = tab->tableFieldPopover();
    tab->editTableField(pane->editTableFieldsButton());
    EXPECT_EQ(tab->tableFieldPropertiesController(), nested);
    EXPECT_NE(tab->tableFieldPopover(), first.data());
    // The one nested view has moved over to the new popover, so the earlier popover no longer
    // holds it.
    EXPECT_EQ(tab->tableFieldPopover()->contentWidget(), nested->view());
    tab->tableFieldPopover()->hide();
    tab->view()->hide();
}

// --- The formula's tokens ---

TEST_F(FieldPanesTest, FormulaTokensReadAsTheirFields)
{
    // One field directly in the form and one inside a table cover both ways a token can be
    // addressed: by field alone, or by field and table.
    auto price = field("Price", "number");
    auto table = field("Parts", "table");
    auto cost = make<QVField>();
    cost->setFieldType(QStringLiteral("number"));
    cost->setName(QStringLiteral("Cost"));
    cost->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(cost, 0);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    auto* tab = fieldsTab();
    auto* delegate = tab->formulaTokenDelegate();
    // A proxy holds a field, then optionally a table and a function. Each part adds to the text:
    // "Price", "Parts::Cost", "total( Parts::Cost )". If either the field or the table cannot be
    // found, the whole token reads "-Unknown-", even where the field itself exists, as with cost
    // in the fourth case.
    const struct
    {
        QVFieldProxy proxy;
        const char* shown;
    } cases[] = {
        {QVFieldProxy(price->documentID()), "Price"},
        {QVFieldProxy(cost->documentID(), table->documentID()), "Parts::Cost"},
        {QVFieldProxy(cost->documentID(), table->documentID(), QStringLiteral("total")), "total( Parts::Cost )"},
        {QVFieldProxy(cost->documentID(), QStringLiteral("fld-gone")), "-Unknown-"},
        {QVFieldProxy(QStringLiteral("fld-gone")), "-Unknown-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delegate->displayStringForRepresentedObject(nullptr, c.proxy), QString::fromLatin1(c.shown));
    // Plain text between tokens passes through unchanged, with its leading space.
    EXPECT_EQ(delegate->displayStringForRepresentedObject(nullptr, QString(" + 1")), QStringLiteral(" + 1"));
    EXPECT_EQ(delegate->styleForRepresentedObject(nullptr, QString("x")), QVTokenFieldDelegate::PlainTextTokenStyle);
    EXPECT_EQ(delegate->styleForRepresentedObject(nullptr, QVFieldProxy(price->documentID())),
              QVTokenFieldDelegate::RoundedTokenStyle);

    // Completions ignore case and accents; a completed name becomes its field.
    auto summer = field(QString::fromUtf8("Été"), "number");
    // Parts also begins with "p" but is not offered, since the whole typed text has to match.
    EXPECT_EQ(delegate->completionsForSubstring(nullptr, QStringLiteral("pr")), (QStringList{"Price"}));
    EXPECT_EQ(delegate->completionsForSubstring(nullptr, QStringLiteral("ETE")), (QStringList{QString::fromUtf8("Été")}));
    // A piece is either a field proxy or a plain string. A name that matches no field stays a
    // string, so numbers and operators can be typed freely.
    const QVTokenPiece piece = delegate->representedObjectForEditingString(nullptr, QStringLiteral("Price"));
    ASSERT_TRUE(std::holds_alternative<QVFieldProxy>(piece));
    EXPECT_EQ(std::get<QVFieldProxy>(piece).documentID(), price->documentID());
    EXPECT_TRUE(std::holds_alternative<QString>(delegate->representedObjectForEditingString(nullptr, "Nothing")));

    // A nested inspector completes and matches the table's sub-fields, never the parent form's.
    auto* nested = subFieldsTab(table);
    auto* inner = nested->formulaTokenDelegate();
    EXPECT_EQ(inner->completionsForSubstring(nullptr, QStringLiteral("c")), (QStringList{"Cost"}));
    EXPECT_TRUE(inner->completionsForSubstring(nullptr, QStringLiteral("pr")).isEmpty());
    const QVTokenPiece sub = inner->representedObjectForEditingString(nullptr, QStringLiteral("Cost"));
    ASSERT_TRUE(std::holds_alternative<QVFieldProxy>(sub));
    EXPECT_EQ(std::get<QVFieldProxy>(sub).documentID(), cost->documentID());
    EXPECT_TRUE(std::holds_alternative<QString>(inner->representedObjectForEditingString(nullptr, "Price")));
    (void)summer;
}

TEST_F(FieldPanesTest, TheCalculationPaneEditsTheFormulaAsTokens)
{
    auto price = field("Price", "number");
    auto calc = field("Total", "calc");
    // In the stored form a field is its document ID in brackets, and "|" separates the pieces.
    // This one is a Price token followed by the text "*2".
    calc->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]|*2").arg(price->documentID()));
    ASSERT_TRUE(calc->save());
    auto* tab = fieldsTab();
    tab->selectRows({1});
    auto* pane = tab->pane<CalculationPropertiesPane>();
    QVTokenField* formula = pane->formulaTokenField();
    EXPECT_EQ(formula->tokenCount(), 1);
    // The token counts as one, and "*" and "2" as one each. Cursor positions in the formula
    // therefore do not depend on how long a field name is.
    EXPECT_EQ(formula->length(), 3) << "a token is one character";
    // Selecting the field has copied the formula to previousFormula, before any edit.
    EXPECT_EQ(calc->valueForKey("previousFormula").toString(), calc->formula());
    // The form has two fields but only Price is offered; the calculation does not list itself.
    ASSERT_EQ(pane->availableFieldsTable()->count(), 1);
    EXPECT_EQ(pane->availableFieldsTable()->item(0)->text(), QStringLiteral("Price"));

    // A dropped field becomes a token, and the formula is stored when editing ends.
    QTextCursor cursor = formula->textCursor();
    // Text and tokens are inserted at the cursor, so it must stand behind "*2" first or the stored
    // formula would come out in another order.
    cursor.movePosition(QTextCursor::End);
    formula->setTextCursor(cursor);
    formula->insertPlainText(QStringLiteral("+"));
    formula->insertToken(QVFieldProxy(price->documentID()));
    emit formula->editingFinished();
    // The typed "+" joins the text before it, so three pieces are stored and not four: the token,
    // "*2+" and the second token.
    EXPECT_EQ(calc->formula(), QStringLiteral("[%1]|*2+|[%1]").arg(price->documentID()));
    EXPECT_FALSE(calc->needsSave());
}

/*
 * Checks the field list first as a bare model and then as the user meets it in the Fields tab. The
 * model tests fill a FieldListModel with fields made through the fixture, then move, filter,
 * number or insert rows and read the outcome back from the model. The transformer test needs no
 * document and runs without the fixture. The tab tests type into the search or name field and read
 * the count label, the selected field and the stored order. Row numbers refer to the shown rows,
 * so under a filter they differ from places in the whole list.
 */
#include "FormDesignerFixture.h"

#include "formdesigner/inspector/InspectorOptionTypes.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

// Models standing for fields, made in the document so their names can be read.
class FieldListModelTest : public FormDesignerFixture
{
protected:
    // Each character becomes the name of one field, so a whole order can be written as a short
    // string such as "ACBEDFG".
    QList<std::shared_ptr<QVField>> letters(const QString& text)
    {
        QList<std::shared_ptr<QVField>> list;
        for (const QChar c : text)
            list.append(field(QString(c)));
        return list;
    }
    // The counterpart of letters(): the one-letter names are run together without a separator, so
    // a failed move prints as two strings that are easy to compare.
    static QString joined(const QList<std::shared_ptr<QVField>>& fields)
    {
        return names(fields).join(QString());
    }
};

} // namespace

// The target is a gap in the list as it was before the move. Taking out a row above the gap shifts
// the gap up by one, so the landing row is the target less the number of moved rows above it. A
// target equal to the row count means the end.
TEST_F(FieldListModelTest, MovesCountOnlyTheRowsBeforeTheGap)
{
    struct Case
    {
        QList<int> rows;
        int target;
        QString expected;
        // The row where the first moved field lands, which moveRows returns. For rows 1 and 4 with
        // target 3, only row 1 lies above the gap, so B and E land from row 3 - 1 = 2.
        int firstMoved;
    };
    const Case cases[] = {
        {{1, 4}, 3, "ACBEDFG", 2},  // a gapped selection dropped before D
        {{1, 2}, 5, "ADEBCFG", 3},  // two rows before row 5 land at 3
        {{1, 2}, 7, "ADEFGBC", 5},  // past the last row: at the end
        {{0}, 0, "ABCDEFG", 0},     // onto itself
        {{9, -1, 2, 2}, 0, "CABDEFG", 0}, // rows outside the list and repeats are ignored
    };
    const auto fields = letters(QStringLiteral("ABCDEFG"));
    for (const Case& c : cases) {
        // A new model for each case, because moveRows changes the order and the next case counts
        // from ABCDEFG again.
        FieldListModel model;
        model.setFields(fields);
        EXPECT_EQ(model.moveRows(c.rows, c.target), c.firstMoved) << c.expected.toStdString();
        EXPECT_EQ(joined(model.fields()), c.expected);
    }
    FieldListModel model;
    model.setFields(fields);
    // The result is -1 and not 0, since 0 is a real landing row, as two of the cases above show.
    EXPECT_EQ(model.moveRows({12}, 0), -1) << "nothing valid: nothing moves";
}

// Numbering writes only what moved once the list is numbered, yet every field always ends at
// its place: stored orders far from the places, moves under a filter, an insert in between.
TEST_F(FieldListModelTest, RenumberingAfterMovesLeavesEveryFieldAtItsPlace)
{
    auto fields = letters(QStringLiteral("ABCDEFG"));
    // The orders run from 700 for A down to 100 for G, so no field starts with a number that
    // matches its place and an unwritten one is noticed.
    for (qsizetype i = 0; i < fields.size(); ++i)
        fields[i]->setSortOrder(double(100 * (fields.size() - i)));
    FieldListModel model;
    model.setFields(fields);
    // Reads the model's fields afresh at each call, so the same check serves after every round of
    // moves. Places count from 0 and whole numbers of this size are exact as doubles, so comparing
    // them directly works.
    const auto numbered = [&] {
        for (qsizetype i = 0; i < model.fields().size(); ++i)
            if (model.fields()[i]->sortOrder() != double(i))
                return false;
        return true;
    };
    model.moveRows({1}, 3);
    model.renumber();
    EXPECT_TRUE(numbered()) << "the first numbering covers the whole list";
    // Only E is shown now, so row 0 is E although its place in the whole list is 4. The move goes
    // nowhere, and must not be taken for a move of the field at place 0.
    model.setFilterText(QStringLiteral("e"));
    model.moveRows({0}, 0);
    model.setFilterText(QString());
    // Two moves before one renumbering, so the touched places have to add up. From ACBDEFG, G goes
    // to the front and gives GACBDEF; then C and E go before D and give GABCEDF.
    model.moveRows({6}, 0);
    model.moveRows({2, 5}, 4);
    model.renumber();
    EXPECT_TRUE(numbered());
    // A stray order on a field that no move has touched since the last numbering. The insert after
    // row 1 must still lead to a correct number for it.
    model.fields()[3]->setSortOrder(42);
    model.insertFieldAfterRow(field(QStringLiteral("H")), 1);
    model.renumber();
    EXPECT_TRUE(numbered()) << "an insert numbers the whole list again";
}

TEST_F(FieldListModelTest, FilterFoldsCaseAndDiacriticsAndHiddenFieldsKeepTheirPlaces)
{
    // The three matching fields stand at places 0, 2 and 4 with a field that does not match
    // between each pair, so the test can tell moves among shown fields from moves in the whole
    // list.
    const auto fields = QList<std::shared_ptr<QVField>>{field("Crème"), field("Price"), field("CREAM puff"),
                                                       field("Notes"), field("cremation")};
    FieldListModel model;
    model.setFields(fields);
    EXPECT_TRUE(model.setFilterText(QStringLiteral("CRE")));
    EXPECT_EQ(names(model.arrangedObjects()), (QStringList{"Crème", "CREAM puff", "cremation"}));
    // Moving the last shown row to the top reorders the shown fields among themselves.
    EXPECT_EQ(model.moveRows({2}, 0), 0);
    // Places 0, 2 and 4 are dealt out again in the new shown order, while Price and Notes stay at
    // 1 and 3.
    EXPECT_EQ(names(model.fields()), (QStringList{"cremation", "Price", "Crème", "Notes", "CREAM puff"}));
    EXPECT_TRUE(model.setFilterText(QStringLiteral("   ")));
    EXPECT_FALSE(model.isFiltered()) << "a blank text removes the filter";
    EXPECT_EQ(model.displayedCount(), 5);
    model.setFilterText(QStringLiteral("zz"));
    EXPECT_EQ(model.displayedCount(), 0);
}

TEST_F(FieldListModelTest, DragDataKeepsOnlyRowNumbers)
{
    // The order of the rows survives the round trip: 4 stays before 1 and the list is not sorted.
    EXPECT_EQ(FieldListModel::decodeRows(FieldListModel::encodeRows({4, 1})), (QList<int>{4, 1}));
    // Decoding drops single bad entries and keeps the rest. Text, a negative number, a fraction
    // and an object go; 1 and 3 stay.
    EXPECT_EQ(FieldListModel::decodeRows("[1, \"x\", -2, 2.5, 3, {}]"), (QList<int>{1, 3}));
    EXPECT_TRUE(FieldListModel::decodeRows("not a list").isEmpty());
}

TEST_F(FieldListModelTest, SectionNamesAreBoldAndTypesAreSpokenByName)
{
    FieldListModel model;
    model.setFields({field("Heading", "section"), field("Price", "number")});
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).value<QFont>().bold());
    // Column 1 holds the type. Its accessible text has to be the display name from
    // fieldTypeNames(), not the stored key "number".
    EXPECT_EQ(model.data(model.index(1, 1), Qt::AccessibleTextRole).toString(),
              QVField::fieldTypeNames().value(QStringLiteral("number")));
}

TEST(InspectorOptionTypesTest, TransformersGoBothWays)
{
    CalcTypeTransformer calc;
    AutoCapsValueTransformer caps;
    EXPECT_EQ(calc.transformedValue(QStringLiteral("count")).toString(), QStringLiteral("Count"));
    EXPECT_EQ(calc.reverseTransformedValue(QStringLiteral("Count")).toString(), QStringLiteral("count"));
    EXPECT_EQ(calc.transformedValue(QStringLiteral("avg")).toString(), QStringLiteral("Average"));
    EXPECT_EQ(caps.transformedValue(QStringLiteral("sentences")).toString(), QStringLiteral("Sentences"));
    // The reverse direction takes either a whole AutoCapType, as here, or just its label, as in
    // the next check.
    EXPECT_EQ(caps.reverseTransformedValue(QVariant::fromValue(AutoCapType{QStringLiteral("Sentences"), {}})).toString(),
              QStringLiteral("sentences"));
    EXPECT_EQ(caps.reverseTransformedValue(QStringLiteral("All Characters")).toString(), QStringLiteral("all"))
        << "a plain label reverses too";
    // Null, empty and unknown input each give an invalid QVariant in both directions, so a caller
    // can tell "no option" from a real one.
    for (const QVariant& nothing : {QVariant(), QVariant(QString()), QVariant(QStringLiteral("median"))}) {
        EXPECT_FALSE(calc.transformedValue(nothing).isValid());
        EXPECT_FALSE(calc.reverseTransformedValue(nothing).isValid());
        EXPECT_FALSE(caps.transformedValue(nothing).isValid());
        EXPECT_FALSE(caps.reverseTransformedValue(nothing).isValid());
    }
    EXPECT_EQ(CalcType::allCalcTypes().size(), 5);
    EXPECT_EQ(AutoCapType::allCapitalizationTypes().size(), 4);
}

// --- The Fields tab ---

using FieldListTest = FormDesignerFixture;

TEST_F(FieldListTest, FilteringShowsCountsAndSelectsTheFirstShownField)
{
    field("Price");
    field("Prize");
    field("Notes");
    auto* tab = fieldsTab();
    EXPECT_EQ(tab->fieldsCountLabel(), QStringLiteral("3 Fields"));
    tab->searchField()->setText(QStringLiteral("PRIZ"));
    EXPECT_EQ(tab->fieldsCountLabel(), QStringLiteral("1 Field"));
    // The filter moves the selection too: Price no longer shows, so the first shown field, Prize,
    // is selected and the name field follows it.
    EXPECT_EQ(tab->selectedField()->name(), QStringLiteral("Prize"));
    EXPECT_EQ(tab->fieldNameTextField()->text(), QStringLiteral("Prize"));
    saveLightAndDarkScreenshots(tab->view(), QStringLiteral("fields-tab-filtered"));
    tab->searchField()->setText(QStringLiteral("xyz"));
    EXPECT_EQ(tab->fieldsCountLabel(), QStringLiteral("0 Fields"));
    EXPECT_EQ(tab->shownField(), nullptr);
    tab->searchField()->setText(QStringLiteral("  "));
    EXPECT_EQ(tab->fieldsCountLabel(), QStringLiteral("3 Fields"));
}

TEST_F(FieldListTest, WithNoRowSelectedThePropertyAreaShowsNoField)
{
    auto price = field("Price");
    auto* tab = fieldsTab();
    // The placeholder label and the scrolling property area are pages of one stack, reached here
    // through the label's parent.
    auto* area = qobject_cast<QStackedWidget*>(tab->noSelectedFieldLabel()->parentWidget());
    ASSERT_TRUE(area);
    tab->selectRows({0});
    // The common pane shows in the scrolling property area.
    EXPECT_EQ(area->currentWidget(), tab->propertiesScrollView());
    EXPECT_TRUE(tab->propertiesScrollView()->widget()->isAncestorOf(tab->defaultFieldPropertiesView()));
    tab->selectRows({});
    EXPECT_EQ(area->currentWidget(), tab->noSelectedFieldLabel());
    EXPECT_EQ(tab->shownField(), nullptr);
    // Editing the (hidden) name field now renames nothing.
    tab->fieldNameTextField()->setText(QStringLiteral("Cost"));
    // QLineEdit::setText does not emit editingFinished, so the signal that commits a name is sent
    // by hand.
    emit tab->fieldNameTextField()->editingFinished();
    EXPECT_EQ(price->name(), QStringLiteral("Price"));
    saveLightAndDarkScreenshots(tab->view(), QStringLiteral("fields-tab-no-selection"));
}

TEST_F(FieldListTest, RenamingSavesAndAnnouncesTheChange)
{
    auto price = field("Price");
    field("Notes");
    auto* tab = fieldsTab();
    // The filter leaves only Notes, so shown row 0 is place 1 in the whole list. A rename that
    // mixed up the two would hit Price.
    tab->searchField()->setText(QStringLiteral("not"));
    tab->fieldNameTextField()->setText(QStringLiteral("Remarks"));
    emit tab->fieldNameTextField()->editingFinished();
    EXPECT_EQ(price->name(), QStringLiteral("Price")) << "the shown field is the filtered list's";
    EXPECT_EQ(storedOrder(), (QStringList{"Price", "Remarks"}));
    EXPECT_EQ(fieldUpdates, 1);
    // In the list itself; a blank name is refused.
    auto* model = tab->fieldsArrayController();
    EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("  ")));
    // Row 0 is still the renamed field, although "Remarks" no longer matches "not": a rename does
    // not drop the row from the filtered list.
    EXPECT_TRUE(model->setData(model->index(0, 0), QStringLiteral("Comments")));
    EXPECT_EQ(storedOrder(), (QStringList{"Price", "Comments"}));
    // One more than before, so the refused blank name announced nothing.
    EXPECT_EQ(fieldUpdates, 2);
}

TEST_F(FieldListTest, TypePopupOffersAllTypesOrTheTableOnes)
{
    auto table = field("Parts", "table");
    auto* top = fieldsTab();
    auto* nested = subFieldsTab(table);
    EXPECT_EQ(top->fieldTypePopupButton()->count(), 26);
    EXPECT_EQ(nested->fieldTypePopupButton()->count(), 15);
    const int fromForm = top->fieldTypePopupButton()->findData(QStringLiteral("from_form"));
    ASSERT_GE(fromForm, 0);
    // QStandardItem keeps its flags under the role Qt::UserRole - 1, so this reads the enabled
    // bit. The from_form type stays in the list but cannot be chosen.
    EXPECT_FALSE(top->fieldTypePopupButton()->itemData(fromForm, Qt::UserRole - 1).toInt() & Qt::ItemIsEnabled);
}

TEST_F(FieldListTest, TextPanePopupsKeepWhatTheyCannotShow)
{
    EXPECT_EQ(FieldPropertiesTabViewController::autoCapsForPopupIndex(1, "none"), QStringLiteral("words"));
    // A combo box reports index -1 when nothing is current. The stored value is then kept, and an
    // empty stored value becomes "none".
    EXPECT_EQ(FieldPropertiesTabViewController::autoCapsForPopupIndex(-1, "sentences"), QStringLiteral("sentences"));
    EXPECT_EQ(FieldPropertiesTabViewController::autoCapsForPopupIndex(-1, QString()), QStringLiteral("none"));
    EXPECT_EQ(FieldPropertiesTabViewController::labelPositionForPopupIndex(2), QStringLiteral("above"));
    // An index past the last position falls back to "below".
    EXPECT_EQ(FieldPropertiesTabViewController::labelPositionForPopupIndex(7), QStringLiteral("below"));
}

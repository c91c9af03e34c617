// The formula editor, the barcode options and the inspector's editor commands.
#include "FormDesignerFixture.h"

#include "TestSupport.h"

#include "formdesigner/barcode/BarcodeEditViewController.h"
#include "formdesigner/formula/FormulaEditViewController.h"
#include "formdesigner/formula/FormulaTokens.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "base/ProgressPanelWindowController.h"
#include "model/QVPasteboardTypes.h"
#include "utilities/QVConstants.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

namespace {

using Pieces = FormulaTokens::Pieces;

// Adds what the editor tests share: sub-fields, formula sheets that are cleaned up, and a look at
// the stored documents.
class FieldEditorsTest : public FormDesignerFixture
{
protected:
    void TearDown() override
    {
        // The sheets go before the base class tears down the document they were opened on. A sheet
        // that is already gone reads as null here, and deleting null does nothing.
        for (auto& sheet : sheets)
            delete sheet;
        FormDesignerFixture::TearDown();
    }

    std::shared_ptr<QVField> subField(const std::shared_ptr<QVField>& table, const QString& name, const QString& type)
    {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(name);
        made->setToOne(QStringLiteral("tableField"), table);
        // Inserting at the current size appends, so sub-fields keep the order in which a test
        // makes them.
        table->insertObjectInTableFieldsAtIndex(made, table->tableFields().size());
        // Each document holds its own side of the relation, so both the sub-field and the table
        // are saved.
        EXPECT_TRUE(made->save());
        EXPECT_TRUE(table->save());
        return made;
    }

    FormulaEditViewController* openFormula(const std::shared_ptr<QVField>& calc)
    {
        // The editor is opened without a parent window, so no widget would delete its sheet; it is
        // noted in sheets for TearDown(). The result may be null, which is why callers assert it
        // before use.
        auto* editor = FormulaEditViewController::presentAsSheet(nullptr, document, selectionFor(form), calc);
        EXPECT_TRUE(editor);
        if (editor)
            sheets.append(editor->sheet());
        return editor;
    }

    QVariantMap stored(const std::shared_ptr<docstore::Model>& model)
    {
        // Reads the database document and not the model, so a change that was made but not saved
        // does not show.
        return document->couchDatabase()->document(model->documentID())->properties();
    }

    // QPointer turns null when its dialog is destroyed, so a sheet that was closed and deleted by
    // its editor is not deleted twice.
    QList<QPointer<QDialog>> sheets;
};

// Writes the pieces on one line, with tokens as <ID> and a bar between pieces, so the expected
// values show where a text was split and not just what it says.
QString formulaEditorTestText(const Pieces& pieces)
{
    QStringList parts;
    for (const auto& piece : pieces)
        parts << (std::holds_alternative<QString>(piece) ? std::get<QString>(piece)
                                                         : QStringLiteral("<%1>").arg(std::get<QVFieldProxy>(piece).documentID()));
    return parts.join(u'|');
}

} // namespace

TEST(FormulaTokensTest, TokensGoWhereTheSelectionIs)
{
    const QVFieldProxy a(QStringLiteral("A"));
    const QVFieldProxy b(QStringLiteral("B"));
    const QVFieldProxy t(QStringLiteral("T"));
    const struct
    {
        const char* name;
        Pieces pieces;
        // Positions count each character of text as one and each whole token as one. In "ab", A,
        // "cd" position 3 is therefore right after the token and position 4 is between c and d.
        int location, length;
        QString expected;
        // After an insertion the caret stands behind the new token with nothing selected: at
        // location + 1, even when the token replaced a selection. With 2 and 1 given, the caret
        // goes to 3.
        int selectLocation, selectLength;
    } cases[] = {
        {"an empty formula", {}, 0, 0, "<T>", 1, 0},
        {"1+2 split at 2", {QStringLiteral("1+2")}, 2, 0, "1+|<T>|2", 3, 0},
        {"after a token", {a}, 1, 0, "<A>|<T>", 2, 0},
        {"between two texts at a token", {QStringLiteral("ab"), a, QStringLiteral("cd")}, 3, 0, "ab|<A>|<T>|cd", 4, 0},
        {"inside the last text", {QStringLiteral("ab"), a, QStringLiteral("cd")}, 4, 0, "ab|<A>|c|<T>|d", 5, 0},
        {"at the very start", {QStringLiteral("+1")}, 0, 0, "<T>|+1", 1, 0},
        {"a selected token replaced", {QStringLiteral("a+"), a, QStringLiteral("*2")}, 2, 1, "a+|<T>|*2", 3, 0},
        {"a selection past the end", {QStringLiteral("a+"), b}, 3, 1, "a+|<B>", 0, 0},
    };
    for (const auto& c : cases) {
        const auto result = FormulaTokens::insertToken(c.pieces, t, c.location, c.length);
        EXPECT_EQ(formulaEditorTestText(result.pieces), c.expected) << c.name;
        // In the last case the formula is "a+" and one token, three positions long, and the
        // selection would cover 3 to 4. Nothing is inserted and the pieces stay as they were, so
        // there is no new selection to compare.
        if (result.inserted) {
            EXPECT_EQ(result.selectLocation, c.selectLocation) << c.name;
            EXPECT_EQ(result.selectLength, c.selectLength) << c.name;
        }
    }
}

TEST(FormulaTokensTest, FunctionLinesCompletionsAndAggregates)
{
    // A heading is a line with a single entry that starts with "# ". A function line has four
    // entries, beginning with its template and ending with its result type.
    const QStringList heading{QStringLiteral("# Text")};
    const QStringList function{QStringLiteral("SUBSTR(text,start,length)"), QStringLiteral("Part"),
                               QStringLiteral("The characters."), QStringLiteral("Text")};
    EXPECT_TRUE(FormulaTokens::isHeadingLine(heading));
    EXPECT_EQ(FormulaTokens::headingText(heading), QStringLiteral("Text"));
    // The list's templates separate arguments by commas, while formulas use semicolons. The
    // inserted form also gets a blank at its end, so that what is typed next stands apart.
    EXPECT_EQ(FormulaTokens::displayedTemplate(function), QStringLiteral("SUBSTR(text;start;length)"));
    EXPECT_EQ(FormulaTokens::insertedTemplate(function), QStringLiteral("SUBSTR(text;start;length) "));
    const QList<QStringList> lines{heading, function, heading};
    EXPECT_FALSE(FormulaTokens::canInsertFunction(lines, 0));
    EXPECT_TRUE(FormulaTokens::canInsertFunction(lines, 1));
    EXPECT_FALSE(FormulaTokens::canInsertFunction(lines, 2));
    // What was typed may carry operators and parentheses around the word. They are cut from both
    // ends only: " (pr" gives "pr", but "a*b-)" gives "a*b" with its inner operator kept.
    EXPECT_EQ(FormulaTokens::completionSubstring(QStringLiteral(" (pr")), QStringLiteral("pr"));
    EXPECT_EQ(FormulaTokens::completionSubstring(QStringLiteral("a*b-)")), QStringLiteral("a*b"));

    // Every token of the same link and field with the same aggregate changes; others stay.
    const QVFieldProxy total(QStringLiteral("fld-p"), QStringLiteral("fld-i"), QStringLiteral("TOTAL"));
    // The constructor takes field, parent and aggregate, but the text has them in the opposite
    // order: aggregate, parent, field. The COUNT token has the same parent and field as the others
    // and stays only because its aggregate differs.
    EXPECT_EQ(FormulaTokens::formulaWithAggregate(
                  QStringLiteral("[TOTAL::fld-i::fld-p]|+|[TOTAL::fld-i::fld-p]|/|[COUNT::fld-i::fld-p]"), total,
                  QStringLiteral("AVG")),
              QStringLiteral("[AVG::fld-i::fld-p]|+|[AVG::fld-i::fld-p]|/|[COUNT::fld-i::fld-p]"));
}

TEST_F(FieldEditorsTest, RowsMakeTheirReferencesAndTokensRead)
{
    const auto name = field(QStringLiteral("Name"));
    const auto items = field(QStringLiteral("Items"), QStringLiteral("table"));
    const auto price = subField(items, QStringLiteral("Price"), QStringLiteral("number"));
    const auto label = subField(items, QStringLiteral("Label"), QStringLiteral("text"));
    const auto company = field(QStringLiteral("Company"), QStringLiteral("from_form"));
    const auto companyName = make<QVField>();
    companyName->setName(QStringLiteral("Name"));
    companyName->setFieldType(QStringLiteral("text"));
    ASSERT_TRUE(companyName->save());
    const auto calc = field(QStringLiteral("Sum"), QStringLiteral("calc"));
    // The order matters: sub-fields follow their table, and a linked form's fields follow the
    // field that links to it. A row finds its parent by looking at the rows above it.
    const FormulaTokens::FieldList rows{name, items, price, label, company, companyName, calc};

    // A number in a table is totalled and a text counted, since a table has many rows for one
    // record. A field of a linked form gets its parent but no aggregate, and the form's own field
    // gets neither.
    const struct
    {
        int row;
        QString parent, aggregate;
    } expected[] = {{0, "", ""},
                    {2, items->documentID(), "TOTAL"},
                    {3, items->documentID(), "COUNT"},
                    {5, company->documentID(), ""}};
    for (const auto& e : expected) {
        // Price and Label sit in rows 2 and 3, so the search for Label has to pass over its
        // sibling to reach the table in row 1.
        const QVFieldProxy token = FormulaTokens::tokenForRow(rows, e.row, false);
        EXPECT_EQ(token.documentID(), rows[e.row]->documentID()) << e.row;
        EXPECT_EQ(token.parentFieldID(), e.parent) << e.row;
        EXPECT_EQ(token.calculationType(), e.aggregate) << e.row;
    }
    // A table heading as the first row still heads its sub-fields; a sub-field's own formula
    // names its siblings plainly.
    const FormulaTokens::FieldList tableFirst{items, price};
    EXPECT_EQ(FormulaTokens::tokenForRow(tableFirst, 1, false).calculationType(), QStringLiteral("TOTAL"));
    EXPECT_TRUE(FormulaTokens::tokenForRow(tableFirst, 1, true).parentFieldID().isEmpty());
    // A calculation that could refer to itself would never settle, so the edited field's row is
    // taken out.
    EXPECT_EQ(FormulaTokens::rowsWithout(rows, calc->documentID()).size(), rows.size() - 1);

    auto* editor = openFormula(calc);
    ASSERT_TRUE(editor);
    for (const auto& row : editor->fieldsForCalculation())
        EXPECT_NE(row->documentID(), calc->documentID()) << "the edited field is no row of its own list";
    const QVFieldProxy totalToken(price->documentID(), items->documentID(), QStringLiteral("TOTAL"));
    const QVFieldProxy countToken(label->documentID(), items->documentID(), QStringLiteral("COUNT"));
    const QVFieldProxy linkToken(companyName->documentID(), company->documentID());
    EXPECT_EQ(editor->displayStringForRepresentedObject(nullptr, totalToken), QStringLiteral("TOTAL( Items::Price )"));
    // The menu offers other aggregates. It belongs to the numeric TOTAL token; the COUNT of a text
    // and the plain link token have none.
    EXPECT_TRUE(editor->hasMenuForRepresentedObject(totalToken));
    EXPECT_FALSE(editor->hasMenuForRepresentedObject(countToken));
    EXPECT_EQ(editor->displayStringForRepresentedObject(nullptr, linkToken), QStringLiteral("Company::Name"));
    EXPECT_FALSE(editor->hasMenuForRepresentedObject(linkToken));
    // A reference to a field that went says so instead of showing nothing.
    EXPECT_EQ(editor->displayStringForRepresentedObject(nullptr, QVFieldProxy(QStringLiteral("fld-gone"))),
              QStringLiteral("-Unknown-"));
    // The parenthesis is cut off and "pr" matches the start of Price without regard to case.
    EXPECT_EQ(editor->completionsForSubstring(nullptr, QStringLiteral("(pr")), QStringList{QStringLiteral("Price")});

    // Choosing AVG in a TOTAL token's menu changes every such reference of the formula.
    calc->setFormulaWithFieldsForTokenizer({totalToken, QStringLiteral("+"), totalToken});
    // The test owns the menu it is given, so it goes at the end of the test.
    std::unique_ptr<QMenu> menu(editor->menuForRepresentedObject(nullptr, totalToken));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, FormulaTokens::aggregates());
    // The third entry is AVG, as the formula below shows. Only one token's menu was used, yet both
    // references change.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(calc->formula(), QStringLiteral("[AVG::%1::%2]|+|[AVG::%1::%2]").arg(items->documentID(), price->documentID()));
    // The "+" between the two is text and is not counted.
    EXPECT_EQ(editor->formulaTokenField()->tokenCount(), 2);

    // A copied token pasted with its text gives the token alone.
    QMimeData data;
    data.setText(QStringLiteral("Company::Name"));
    data.setData(QVFieldProxyPasteboardType, linkToken.archivedData());
    const auto pasted = editor->readFromPasteboard(editor->formulaTokenField(), &data);
    // The mime data holds both a text and an archived token. Reading both would give the reference
    // twice, once as dead text.
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_TRUE(std::holds_alternative<QVFieldProxy>(pasted.first()));
}

TEST_F(FieldEditorsTest, TheSheetBuildsFormulasKeepsSettingsAndSavesOrCancels)
{
    const auto amount = field(QStringLiteral("Amount"), QStringLiteral("number"));
    const auto calc = field(QStringLiteral("Double"), QStringLiteral("calc"));
    const auto one = record({{amount->documentID(), 4}});
    const auto defaults = document->documentDefaults();

    // Font sizes: below the smallest or none gives 12, a stored size is kept.
    for (const auto& [storedSize, shown] : QList<std::pair<int, int>>{{5, 12}, {0, 12}, {18, 18}}) {
        // Set before the sheet opens, because the editor takes its font size from the defaults at
        // that point.
        defaults->setInteger(storedSize, QStringLiteral("font_size_formula_editor"));
        auto* editor = openFormula(calc);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->formulaTokenField()->font().pointSize(), shown) << storedSize;
        EXPECT_EQ(editor->fontSizeSlider()->value(), shown);
        editor->cancelFormula();
    }

    auto* editor = openFormula(calc);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->mathFunctions().isEmpty()) << "the English list ships";
    // The first line is a heading: it cannot be selected and is lower than the function lines,
    // which need room for more text.
    EXPECT_EQ(editor->functionsTable()->item(0)->flags() & Qt::ItemIsSelectable, Qt::ItemFlags());
    EXPECT_EQ(editor->functionsTable()->item(0)->sizeHint().height(), 26);
    EXPECT_GE(editor->functionsTable()->item(1)->sizeHint().height(), 43);

    // Amount by double click, then "*", "2" typed, and parentheses around the whole.
    editor->availableFieldsTable()->setCurrentRow(0);
    editor->addFieldToFormula();
    // A token is stored as the field's ID in square brackets, so renaming the field does not break
    // the formula.
    EXPECT_EQ(calc->formula(), QStringLiteral("[%1]").arg(amount->documentID()));
    // The token takes up one position, so 1 is the place right behind it.
    editor->setSelectedRangeForTokenField(1, 0);
    editor->insertMultiply();
    editor->formulaTokenField()->textCursor().insertText(QStringLiteral("2"));
    // The token, "*" and "2" make three positions, so this selects the whole formula.
    editor->setSelectedRangeForTokenField(0, 3);
    editor->insertParentheses();
    // Bars stand only between text and token. The parentheses join the text next to them, which
    // gives "(", the token and "*2)".
    EXPECT_EQ(calc->formula(), QStringLiteral("(|[%1]|*2)").arg(amount->documentID()));
    editor->setSelectedRangeForTokenField(editor->formulaTokenField()->length(), 0);
    // With nothing selected there is nothing to wrap, so an empty pair with a blank inside is put
    // at the caret.
    editor->insertParentheses();
    EXPECT_TRUE(calc->formula().endsWith(QStringLiteral("*2)( )")));

    // A function line inserts its template with semicolons and a blank.
    int functionRow = -1;
    for (int row = 0; row < editor->mathFunctions().size(); ++row)
        if (editor->mathFunctions()[row].first().startsWith(QStringLiteral("POW(")))
            functionRow = row;
    // Row 0 is a heading, and -1 would mean that POW is not in the list; both are ruled out before
    // the row is used.
    ASSERT_GT(functionRow, 0);
    editor->functionsTable()->setCurrentRow(functionRow);
    EXPECT_EQ(editor->functionResultType(), QStringLiteral("Returns: Number"));
    editor->setSelectedRangeForTokenField(0, 0);
    editor->addFunctionToFormula();
    // Inserted at the very start, the template and the "(" already there become one text piece, so
    // no bar appears between them.
    EXPECT_TRUE(calc->formula().startsWith(QStringLiteral("POW(x;y) (|"))) << calc->formula().toStdString();

    // The kind of result is written at once; Cancel writes the old one back with the old formula.
    editor->resultTypePopup()->setCurrentIndex(1);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand to reach the editor.
    emit editor->resultTypePopup()->activated(1);
    EXPECT_EQ(stored(calc).value(QStringLiteral("formulaReturnType")).toInt(), 1);
    editor->cancelFormula();
    EXPECT_EQ(calc->formulaReturnType(), 0);
    EXPECT_TRUE(calc->formula().isEmpty());
    EXPECT_EQ(stored(calc).value(QStringLiteral("formulaReturnType")).toInt(), 0);
    // None of the edits above was saved, so the stored document must not even have the key.
    EXPECT_FALSE(stored(calc).contains(QStringLiteral("formula")));

    // Save recomputes the records and writes the formula.
    // The caret follows the token just added: the operator and digit go after it.
    editor = openFormula(calc);
    editor->availableFieldsTable()->setCurrentRow(0);
    editor->addFieldToFormula();
    editor->insertMultiply();
    editor->formulaTokenField()->textCursor().insertText(QStringLiteral("2"));
    int updates = 0;
    // The observer writes to the local counter by reference, so it is removed again as soon as
    // saveFormula() has returned.
    const auto observer = center.addObserver(nullptr, QStringLiteral("QVFormulaValuesUpdated"), nullptr,
                                             [&](const qv::Notification&) { ++updates; });
    EXPECT_TRUE(editor->saveFormula());
    center.removeObserver(observer);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(stored(calc).value(QStringLiteral("formula")).toString(), QStringLiteral("[%1]|*2").arg(amount->documentID()));
    // The record holds 4 for Amount, and 4 * 2 is stored as its calculated value without the
    // record being opened.
    EXPECT_EQ(stored(one).value(QStringLiteral("values")).toMap().value(calc->documentID()).toDouble(), 8.0);
}

// "+(2*" appended to a sound formula, by each way a formula comes in: the inspector's Formula
// box left, and the formula editor's Save followed by another Result type, then the editor
// cancelled. None of them stores it: the store and the field keep the sound formula, a later
// save of the document writes nothing of it, and a recalculation leaves the record's value.
TEST_F(FieldEditorsTest, AFormulaThatCannotBeReadIsNeverStored)
{
    const auto amount = field(QStringLiteral("Amount"), QStringLiteral("number"));
    const auto calc = field(QStringLiteral("Double"), QStringLiteral("calc"));
    const QString sound = QStringLiteral("[%1]|*2").arg(amount->documentID());
    calc->setValueForKey(QStringLiteral("formula"), sound);
    ASSERT_TRUE(calc->save());
    const auto one = record({{amount->documentID(), 4}});
    const auto database = document->couchDatabase();
    // Works out the values and then saves every changed model, so an unreadable formula left in
    // the field would be written here too.
    const auto recalculate = [&] {
        ASSERT_TRUE(calc->updateFieldValuesForFormulaUpdate(database, nullptr));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(database));
    };
    const auto value = [&] {
        return stored(one).value(QStringLiteral("values")).toMap().value(calc->documentID()).toDouble();
    };
    recalculate();
    // The starting point: Amount is 4, so the sound formula gives 8. Without this check an
    // unchanged 8 at the end would prove little.
    ASSERT_EQ(value(), 8.0);
    const auto appendUnreadable = [](QVTokenField* box) {
        // textCursor() returns a copy, so the box must be given the moved cursor back. Going to
        // the end first keeps the sound part whole: the result is the old formula with "+(2*"
        // behind it.
        QTextCursor cursor = box->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("+(2*"));
        box->setTextCursor(cursor);
    };

    struct Way
    {
        const char* name;
        std::function<void()> enter;
    };
    const Way ways[] = {
        {"the inspector's Formula box",
         [&] {
             auto* tab = fieldsTab();
             // Row 1 is the calculation, made after Amount. Its selection brings up the pane asked
             // for next.
             tab->selectRows({1});
             auto* pane = tab->pane<CalculationPropertiesPane>();
             ASSERT_TRUE(pane);
             QVTokenField* box = pane->formulaTokenField();
             appendUnreadable(box);
             // Stands for leaving the box, the moment at which the pane tries to take over the
             // text.
             emit box->editingFinished();
             EXPECT_FALSE(pane->formulaProblemLabel()->isHidden()) << "the box does not say why";
             EXPECT_TRUE(box->toPlainText().endsWith(QStringLiteral("+(2*"))) << "what was typed is lost";
             EXPECT_EQ(stored(calc).value(QStringLiteral("formula")).toString(), sound);
         }},
        {"the formula editor's Save, then another Result type",
         [&] {
             auto* editor = openFormula(calc);
             ASSERT_TRUE(editor);
             appendUnreadable(editor->formulaTokenField());
             // The refused save must return false and leave the sheet usable, because the steps
             // below go on in the same editor.
             EXPECT_FALSE(editor->saveFormula());
             editor->resultTypePopup()->setCurrentIndex(1);
             // Changing the result type saves the field. This is the dangerous step: an unreadable
             // formula already put into the model would be stored along with the type.
             emit editor->resultTypePopup()->activated(1);
             EXPECT_EQ(stored(calc).value(QStringLiteral("formulaReturnType")).toInt(), 1)
                 << "the kind of result is written at once";
             EXPECT_EQ(stored(calc).value(QStringLiteral("formula")).toString(), sound);
             EXPECT_TRUE(editor->formulaTokenField()->toPlainText().endsWith(QStringLiteral("+(2*")));
             // Cancel ends this way with the old result type and formula, so the common checks
             // below hold for both ways.
             editor->cancelFormula();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.enter();
        // A failed ASSERT inside a lambda leaves only that lambda. Without this the loop would go
        // on from a half-finished step.
        if (HasFatalFailure())
            return;
        EXPECT_EQ(calc->formula(), sound);
        // Nothing may be waiting to be saved, or the next save of the whole document would write
        // it.
        EXPECT_FALSE(calc->needsSave());
        // Any later save of the document (a record typed elsewhere) and a recalculation.
        recalculate();
        EXPECT_EQ(stored(calc).value(QStringLiteral("formula")).toString(), sound);
        EXPECT_EQ(value(), 8.0);
    }
}

TEST_F(FieldEditorsTest, BarcodeOptionsPreviewAndKeepWhatTheyDoNotKnow)
{
    // Every kind has a sample of the shipped list that it can encode.
    const QVariantMap samples =
        qv::PropertyList::readFile(qv::Bundle::pathForResource(QStringLiteral("SampleBarcodes"), QStringLiteral("plist")))
            .toMap();
    // The entry "default" is no kind of barcode but must be in the list as well.
    ASSERT_TRUE(samples.contains(QStringLiteral("default")));
    for (const BarcodeSymbology& kind : BarcodeSymbologies::all()) {
        QString reason;
        EXPECT_TRUE(BarcodeSymbologies::canEncode(kind, samples.value(kind.className).toString(), &reason))
            << kind.className.toStdString() << ": " << reason.toStdString();
    }

    // A new field stores the first kind of the sorted list.
    const auto code = field(QStringLiteral("Code"));
    BarcodeEditViewController editor;
    editor.setField(code);
    // The first call of view() builds the controls and stores a kind in a field without one, so
    // setField() has to come before it.
    editor.view();
    EXPECT_EQ(code->barcodeSymbology(), BarcodeSymbologies::all().first().className);
    EXPECT_EQ(editor.contentText(), samples.value(code->barcodeSymbology()).toString());
    EXPECT_FALSE(editor.barcodeImage().isNull());
    EXPECT_EQ(code->valueForKey(QStringLiteral("barcodeCaptionOverlap")).toDouble(), 0.0)
        << "the preview gives the overlap a value";

    // Content the kind refuses clears the preview and says why.
    const int code128 = editor.barcodeTypePopup()->findData(QStringLiteral("QVCode128Symbology"));
    editor.setSelectedIndex(code128);
    EXPECT_EQ(code->barcodeSymbology(), QStringLiteral("QVCode128Symbology"));
    // Code 128 has no way to encode these characters, so the refusal comes from the content and
    // not from the kind.
    editor.setContentText(QStringLiteral("東京"));
    EXPECT_TRUE(editor.barcodeImage().isNull());
    EXPECT_TRUE(editor.errorMessage().startsWith(QStringLiteral("Invalid barcode value.\n\n")));
    // The fixed opening is 24 characters long with its two line breaks, so more than 26 means that
    // a reason really follows it.
    EXPECT_GT(editor.errorMessage().size(), 26);
    // Without a barcode there is nothing to put a caption on; valid content below brings the
    // option back.
    EXPECT_FALSE(editor.capabilities().canShowCaption);
    editor.setContentText(QStringLiteral("QV 128"));
    EXPECT_TRUE(editor.errorMessage().isEmpty());
    EXPECT_TRUE(editor.capabilities().canShowCaption);

    // The QR code is blue on white whatever the options.
    editor.setSelectedIndex(editor.barcodeTypePopup()->findData(QStringLiteral("QVQRCodeSymbology")));
    const QImage qr = editor.barcodeImage();
    ASSERT_FALSE(qr.isNull());
    QSet<QRgb> colours;
    // Every third pixel in both directions is enough to meet both colours. The set must match
    // exactly, so a blurred edge with a mixed colour would fail.
    for (int y = 0; y < qr.height(); y += 3)
        for (int x = 0; x < qr.width(); x += 3)
            colours.insert(qr.pixel(x, y));
    EXPECT_EQ(colours, (QSet<QRgb>{QColor(Qt::white).rgba(), QColor(Qt::blue).rgba()}));

    // A kind made elsewhere stays stored until the user picks another.
    const auto foreign = field(QStringLiteral("Foreign"));
    foreign->setBarcodeSymbology(QStringLiteral("QVAztecSymbology"));
    BarcodeEditViewController other;
    other.setField(foreign);
    // Opening the view fills in a kind only where there is none. An unknown one must survive being
    // looked at, or opening the options would change the document.
    other.view();
    EXPECT_EQ(foreign->barcodeSymbology(), QStringLiteral("QVAztecSymbology"));
    other.setSelectedIndex(0);
    EXPECT_EQ(foreign->barcodeSymbology(), BarcodeSymbologies::all().first().className);
}

TEST_F(FieldEditorsTest, InspectorCommandsOpenEditorsAndColourEveryChosenField)
{
    const auto name = field(QStringLiteral("Name"));
    const auto city = field(QStringLiteral("City"));
    const auto age = field(QStringLiteral("Age"), QStringLiteral("number"));
    const auto calc = field(QStringLiteral("Twice"), QStringLiteral("calc"));
    auto* tab = fieldsTab();

    // A text field's double click opens nothing; a calculation's opens its formula.
    tab->selectRows({0});
    // The return value tells whether an editor was opened for the row.
    EXPECT_FALSE(tab->doubleAction(0));
    EXPECT_FALSE(tab->formulaEditor());
    tab->selectRows({3});
    EXPECT_TRUE(tab->doubleAction(3));
    ASSERT_TRUE(tab->formulaEditor());
    EXPECT_EQ(tab->formulaEditor()->field(), calc);
    // The tab opened this sheet, not openFormula(), so it has to be noted for TearDown() by hand.
    sheets.append(tab->formulaEditor()->sheet());
    tab->formulaEditor()->cancelFormula();
    drainEvents();
    // Saved in the sheet, the formula shows in the pane at once.
    ASSERT_TRUE(tab->doubleAction(3));
    sheets.append(tab->formulaEditor()->sheet());
    // The formula goes straight into the model, as the sheet's token field would put it there;
    // saveFormula() then stores it.
    calc->setFormulaWithFieldsForTokenizer(
        {QStringLiteral("2 * "), QVFieldProxy(age->documentID()), QStringLiteral(" + 1")});
    ASSERT_TRUE(tab->formulaEditor()->saveFormula());
    drainEvents();
    // The pane was built before the sheet was saved. Three pieces here mean that it was refreshed
    // without a new selection.
    const QVTokenPieces shown = tab->pane<CalculationPropertiesPane>()->formulaTokenField()->objectValue();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(std::get<QString>(shown[0]), QStringLiteral("2 * "));
    EXPECT_EQ(std::get<QVFieldProxy>(shown[1]).documentID(), age->documentID());

    // Three fields get the value colour; the clear swatch then removes their label colour.
    tab->selectRows({0, 1, 2});
    // The colour is stored as text with alpha first, so opaque red reads 0xFFFF0000. All three
    // documents must have it, not only the first one selected.
    tab->valueColourWellAction(QColor(Qt::red));
    for (const auto& f : {name, city, age})
        EXPECT_EQ(stored(f).value(QStringLiteral("valueColour")).toString(), QStringLiteral("0xFFFF0000"));
    int clearColumn = -1, clearRow = -1;
    // The clear swatch is found by its alpha of 0 in the 6 by 6 grid, so the test does not depend
    // on where it sits.
    for (unsigned column = 0; column < 6; ++column)
        for (unsigned row = 0; row < 6; ++row)
            if (tab->colorAtColumn(nullptr, column, row).alpha() == 0) {
                clearColumn = int(column);
                clearRow = int(row);
            }
    ASSERT_GE(clearColumn, 0);
    // A fully transparent colour means no colour: the stored value must be gone and not be
    // replaced by a transparent one.
    tab->labelColourWellAction(tab->colorAtColumn(nullptr, clearColumn, clearRow));
    for (const auto& f : {name, city, age})
        EXPECT_FALSE(stored(f).value(QStringLiteral("labelColour")).isValid()) << f->name().toStdString();

    // The barcode button opens its popover and, pressed again, closes it.
    tab->selectRows({0});
    drainEvents();
    auto* text = tab->pane<TextPropertiesPane>();
    ASSERT_TRUE(text->barcodeOptionsButton());
    tab->configureBarcodeAction(text->barcodeOptionsButton());
    ASSERT_TRUE(tab->barcodePopover());
    EXPECT_TRUE(tab->barcodePopover()->isVisible());
    EXPECT_TRUE(tab->barcodeEditController());
    // The same button works as a switch, so the second press closes the popover and does not open
    // another.
    tab->configureBarcodeAction(text->barcodeOptionsButton());
    drainEvents();
    EXPECT_FALSE(tab->barcodePopover()->isVisible());
    EXPECT_FALSE(stored(name).value(QStringLiteral("barcodeSymbology")).toString().isEmpty())
        << "closing the popover saves the kind";
}

TEST_F(FieldEditorsTest, ResizingPhotosAsksFirstAndCanBeCancelled)
{
    const auto photos = field(QStringLiteral("Photos"), QStringLiteral("photo"));
    auto* tab = fieldsTab();
    tab->selectRows({0});
    // The answer after the first button is Cancel. It is queued before the call, because the
    // question is asked within resizeAllPhotos().
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    tab->resizeAllPhotos();
    drainEvents();
    EXPECT_EQ(alerts->messages().value(0), QStringLiteral("Resize all photos for this field?"));
    // No panel may exist after Cancel, so the one found after the second call belongs to that
    // call.
    EXPECT_FALSE(tab->progressPanel()) << "Cancel starts nothing";

    alerts->enqueue(kAlertFirstButtonReturn);
    tab->resizeAllPhotos();
    ASSERT_TRUE(tab->progressPanel());
    EXPECT_TRUE(tab->progressPanel()->canCancelProgress());
    // No record was made, so there is nothing to resize and the panel must close by itself. The
    // condition reads the panel through the tab each time, so the controller has to stay after its
    // window is hidden.
    ASSERT_TRUE(waitFor([&] { return !tab->progressPanel()->window()->isVisible(); }));
    (void)photos;
}

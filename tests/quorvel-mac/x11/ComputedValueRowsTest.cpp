// Calculation and script fields as a user types and imports records: the script field that
// reads a calculation follows typing in the record editor, the grid and a layout, and holds
// what an import of the same row gives; an exact result past 2^51 shows whole in the record
// pane and the list's footer; the Cancel of an import stops its script field at once.
#include "BusyGaps.h"
#include "RealDisplayFixture.h"
#include "TestSupport.h"

#include "docstore/Document.h"
#include "formdesigner/scripts/ScriptTextOperations.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "scripting/QVScriptContext.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

enum class EditPane { Editor, Grid, Layout };

const char* paneName(EditPane pane)
{
    switch (pane) {
    case EditPane::Editor:
        return "record editor";
    case EditPane::Grid:
        return "grid";
    case EditPane::Layout:
        return "layout";
    }
    return "";
}

class ComputedValueRows : public RealDisplayFixture
{
protected:
    // The contacts get Price and Qty, Total = Price × Qty and the script Label = Name + " #" +
    // Total. The fields are stored as the designer stores them (its typing has rows of its
    // own): the script with the fields it reads, as the script editor lists them.
    void addPriceQtyTotalLabel() { addPriceQtyTotalLabel(fromStore<QVForm>(sample.contactsID), sample.nameID); }
    void addPriceQtyTotalLabel(const std::shared_ptr<QVForm>& form, const QString& nameID)
    {
        contacts = form;
        price = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Price"));
        qty = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Qty"));
        total = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Total"));
        total->setValueForKey(QStringLiteral("formula"),
                              QStringLiteral("[%1]*[%2]").arg(price->documentID(), qty->documentID()));
        ASSERT_TRUE(total->save());
        label = addSavedField(contacts, QStringLiteral("script"), QStringLiteral("Label"));
        const QString script = QStringLiteral("record.getFieldValue('%1') + ' #' + record.getFieldValue('%2')")
                                   .arg(nameID, total->documentID());
        label->setValueForKey(QStringLiteral("script"), script);
        QVariantList referenced;
        for (const QString& id : ScriptTextOperations::scriptReferencedFields(script))
            referenced.append(id);
        label->setValueForKey(QStringLiteral("scriptReferencedFields"), referenced);
        label->setFormulaReturnType(1);
        ASSERT_TRUE(label->save());
    }

    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }

    LayoutDisplayView* canvas() const { return layoutPane() ? layoutPane()->canvas() : nullptr; }

    // The contacts shown afresh in `pane`; a layout is made by dropping every field one at a
    // time, in two columns.
    bool showPane(EditPane pane)
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry() && editorField("Name"); }))
            return false;
        if (pane == EditPane::Grid)
            return contactsGrid() != nullptr;
        if (pane == EditPane::Editor)
            return true;
        const QStringList fields{sample.nameID, price->documentID(), qty->documentID(),
                                 total->documentID(), label->documentID()};
        if (!newLayoutInDesigner())
            return false;
        const QList<QList<QPointF>> places = dropPlaces(2, 3);
        if (places.size() < 3) {
            ADD_FAILURE() << "no room on the page for the drops";
            return false;
        }
        QList<FieldDrop> drops;
        for (qsizetype i = 0; i < fields.size(); ++i)
            drops.append({fields[i], places[i / 2][i % 2]});
        return dropFieldsOneByOne(drops) && leaveDesigner();
    }

    // `text` typed into the field named `name` of the shown record in `pane`, then Tab.
    void typeInto(EditPane pane, const QString& name, const QString& text)
    {
        if (pane == EditPane::Grid) {
            SGTableGrid* grid = contactsGrid();
            ASSERT_TRUE(grid);
            const qsizetype row = rowOf(selection()->selectedFormEntry()->documentID());
            qsizetype column = -1;
            for (qsizetype c = 0; c < grid->numberOfColumns(); ++c)
                if (list()->headerStringForColumn(grid, c) == name)
                    column = c;
            ASSERT_TRUE(row >= 0 && column >= 0) << name.toStdString();
            grid->scrollToRow(row, column, false);
            input().settle(150);
            input().click(grid, grid->frameOfCellAtColumn(column, row).center().toPoint());
            input().settle(150);
            // A click on the cell already selected opens it: its text is selected first.
            if (grid->contentView()->isEditingText())
                input().key(Qt::Key_A, Qt::ControlModifier);
        } else if (pane == EditPane::Editor) {
            // Guarded: the editor may build its rows again under the click.
            const QPointer<QLineEdit> edit = editorField(name);
            ASSERT_TRUE(edit) << name.toStdString();
            input().click(edit);
            input().settle(150);
            ASSERT_TRUE(edit) << name.toStdString() << ": the row clicked was replaced";
            ASSERT_TRUE(edit->hasFocus()) << name.toStdString();
            input().key(Qt::Key_A, Qt::ControlModifier);
        } else {
            bool clicked = false;
            for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems()) {
                auto* field = dynamic_cast<TextFieldLayoutItem*>(item);
                if (!field || !field->layoutItem() || !field->layoutItem()->field() ||
                    field->layoutItem()->field()->name() != name)
                    continue;
                const QRect local = canvas()->canvasTransform().widgetRectForPage(field->bounds());
                input().click(canvas()->mapToGlobal(local.center()));
                clicked = true;
                break;
            }
            ASSERT_TRUE(clicked) << name.toStdString();
            input().settle(200);
            ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << name.toStdString();
            input().key(Qt::Key_A, Qt::ControlModifier);
        }
        input().type(text);
        input().key(Qt::Key_Tab);
        input().settle(200);
    }

    // Import Records of the CSV file `csv` into the contacts, through the import window; the
    // window, its Import button clicked. Null, with a failure, when a step did not come up.
    QPointer<QWidget> startImport(const QString& csv)
    {
        const QList<QWidget*> before = shownWindows();
        if (!chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Import Records..."))) {
            ADD_FAILURE() << "no Import Records... item";
            return nullptr;
        }
        QWidget* importer = waitForNewWindow(before);
        if (!importer) {
            ADD_FAILURE() << "no import window";
            return nullptr;
        }
        auto* forms = importer->findChild<QComboBox*>(QStringLiteral("formsPopupButton"));
        const int index = forms ? forms->findData(sample.contactsID) : -1;
        if (index < 0) {
            ADD_FAILURE() << "the contacts are not offered";
            return nullptr;
        }
        if (forms->currentIndex() != index) {
            input().click(forms);
            if (!waitFor([&] { return forms->view()->isVisible(); })) {
                ADD_FAILURE() << "the forms list does not open";
                return nullptr;
            }
            QAbstractItemView* view = forms->view();
            input().click(view->viewport(), view->visualRect(view->model()->index(index, 0)).center());
            if (!waitFor([&] { return forms->currentIndex() == index && !view->isVisible(); })) {
                ADD_FAILURE() << "the contacts are not chosen";
                return nullptr;
            }
        }
        chooser->enqueue({QUrl::fromLocalFile(csv)});
        auto* choose = findByText<QPushButton>(importer, QStringLiteral("Choose…"));
        auto* import = importer->findChild<QPushButton*>(QStringLiteral("importRecordsButton"));
        if (!choose || !import) {
            ADD_FAILURE() << "no Choose… or Import button";
            return nullptr;
        }
        input().click(choose);
        if (!waitFor([&] { return import->isEnabled(); })) {
            ADD_FAILURE() << "the file cannot be imported";
            return nullptr;
        }
        // Held before the click: a short import closes and deletes the window at once.
        QPointer<QWidget> held(importer);
        input().click(import);
        return held;
    }

    // The stored contacts by name: their values.
    QMap<QString, QVariantMap> contactsByName() const
    {
        QMap<QString, QVariantMap> byName;
        for (const QVariantMap& values : storedRecordsOf(sample.contactsID))
            byName.insert(values.value(sample.nameID).toString(), values);
        return byName;
    }

    // Rows One to Five imported into the contacts, each linked to the project Roof, the script
    // never ending at the row named `stopAt`; Cancel a second in. `kept` are the rows kept,
    // `told` what the alert says.
    void cancelLinkingImport(const char* stopAt, const QStringList& kept, const char* told);

    std::shared_ptr<QVForm> contacts;
    std::shared_ptr<QVField> price, qty, total, label;
};

// A row imported, then Price 3, Qty 4 and a name typed with Tab after each, in the record
// editor, the grid and a layout: Total is 12 and Label, which reads Total, is "<name> #12" at
// once, stored as the import stored it.
TEST_F(ComputedValueRows, TypingRecomputesAScriptFieldThatReadsACalculation)
{
    ASSERT_TRUE(openSampleWindow());
    addPriceQtyTotalLabel();
    document->resetFormsAndCategories();
    document->loadForms();
    const QString csv = temp.filePath(QStringLiteral("Typed.csv"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "Price", "Qty"])
    w.writerow(["Imported", "3", "4"])
)"), csv}, &out), 0) << out.toStdString();
    choose(sample.contactsID);
    // A short import may close its window before the call returns: the steps' failures tell.
    const QPointer<QWidget> importer = startImport(csv);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return !importer || !importer->isVisible(); }, 10000)) << "the import ends";
    drain();
    QStringList typedNames;
    for (const EditPane pane : {EditPane::Editor, EditPane::Grid, EditPane::Layout}) {
        SCOPED_TRACE(paneName(pane));
        ASSERT_TRUE(showPane(pane));
        const QString name = QStringLiteral("Typed %1").arg(typedNames.size() + 1);
        ASSERT_TRUE(perform(MainWindowCommands::addRecord));
        ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() &&
                                         rowOf(selection()->selectedFormEntry()->documentID()) >= 0; }));
        const QString id = selection()->selectedFormEntry()->documentID();
        typeInto(pane, QStringLiteral("Price"), QStringLiteral("3"));
        typeInto(pane, QStringLiteral("Qty"), QStringLiteral("4"));
        typeInto(pane, QStringLiteral("Name"), name);
        EXPECT_TRUE(waitFor([&] {
            return storedValues(id).value(total->documentID()).toDouble() == 12 &&
                   storedValues(id).value(label->documentID()).toString() == name + QStringLiteral(" #12");
        })) << "stored Total " << storedValues(id).value(total->documentID()).toString().toStdString()
            << ", Label \"" << storedValues(id).value(label->documentID()).toString().toStdString() << '"';
        // Leaving the record keeps what was computed.
        choose(sample.projectsID);
        EXPECT_EQ(storedValues(id).value(label->documentID()).toString(), name + QStringLiteral(" #12"));
        typedNames << name;
    }

    const auto byName = contactsByName();
    ASSERT_TRUE(byName.contains(QStringLiteral("Imported")));
    const QVariantMap imported = byName.value(QStringLiteral("Imported"));
    EXPECT_EQ(imported.value(label->documentID()).toString(), QStringLiteral("Imported #12"));
    for (const QString& name : typedNames) {
        SCOPED_TRACE(name.toStdString());
        const QVariantMap typed = byName.value(name);
        EXPECT_EQ(typed.value(total->documentID()), imported.value(total->documentID()));
        EXPECT_EQ(typed.value(label->documentID()).toString().section(u'#', 1),
                  imported.value(label->documentID()).toString().section(u'#', 1));
    }
}

// A form made by New Form after the document opened, its fields added: typing Price, Qty and
// a name in the record editor fills Label at once, as for the forms the document opened with.
TEST_F(ComputedValueRows, AFormMadeSinceTheDocumentOpenedRunsItsScriptFieldsAsTyped)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    const QString before = selection()->selectedForm()->documentID();
    input().key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier); // New Form...
    ASSERT_TRUE(waitFor([&] { return selection()->selectedForm() && selection()->selectedForm()->documentID() != before; },
                        5000))
        << "the new form is chosen";
    const auto form = selection()->selectedForm();
    const auto name = addSavedField(form, QStringLiteral("text"), QStringLiteral("Name"));
    addPriceQtyTotalLabel(form, name->documentID());
    choose(sample.contactsID);
    choose(form->documentID());
    ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() && editorField("Price"); }));
    const QString id = selection()->selectedFormEntry()->documentID();
    typeInto(EditPane::Editor, QStringLiteral("Price"), QStringLiteral("3"));
    typeInto(EditPane::Editor, QStringLiteral("Qty"), QStringLiteral("4"));
    typeInto(EditPane::Editor, QStringLiteral("Name"), QStringLiteral("New"));
    EXPECT_TRUE(waitFor([&] { return storedValues(id).value(label->documentID()).toString() == u"New #12"; }))
        << "stored Total " << storedValues(id).value(total->documentID()).toString().toStdString()
        << ", Label \"" << storedValues(id).value(label->documentID()).toString().toStdString() << '"';
}

// A = 3000000000000001 and B = 3000000000000002 typed into the record pane, Mean = (A+B)/2:
// the pane shows 3000000000000001.5 and the list's footer, set to the average of Mean, says the
// same, never less than the smallest value.
TEST_F(ComputedValueRows, AnExactMeanPast2To51ShowsWholeInThePaneAndTheFooter)
{
    ASSERT_TRUE(openSampleWindow());
    contacts = fromStore<QVForm>(sample.contactsID);
    const auto a = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("A"));
    const auto b = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("B"));
    const auto mean = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Mean"));
    mean->setValueForKey(QStringLiteral("formula"),
                         QStringLiteral("([%1]+[%2])/2").arg(a->documentID(), b->documentID()));
    ASSERT_TRUE(mean->save());
    document->resetFormsAndCategories();
    document->loadForms();
    ASSERT_TRUE(showPane(EditPane::Editor));
    ASSERT_TRUE(perform(MainWindowCommands::addRecord));
    ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() && editorField("A"); }));
    const QString id = selection()->selectedFormEntry()->documentID();
    typeInto(EditPane::Editor, QStringLiteral("A"), QStringLiteral("3000000000000001"));
    typeInto(EditPane::Editor, QStringLiteral("B"), QStringLiteral("3000000000000002"));
    ASSERT_TRUE(waitFor([&] { return storedValues(id).contains(mean->documentID()); }));
    EXPECT_EQ(storedValues(id).value(mean->documentID()).toDouble(), 3000000000000001.5);
    EXPECT_TRUE(waitFor([&] { return editorField("Mean") && editorField("Mean")->text() == u"3000000000000001.5"; }))
        << (editorField("Mean") ? editorField("Mean")->text().toStdString() : "no Mean row");

    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    qsizetype column = -1;
    for (qsizetype c = 0; c < grid->numberOfColumns(); ++c)
        if (list()->headerStringForColumn(grid, c) == u"Mean")
            column = c;
    ASSERT_GE(column, 0);
    auto menu = std::dynamic_pointer_cast<SGFooterPopupButtonCell>(list()->footerCellForColumn(grid, column));
    ASSERT_TRUE(menu);
    QVariant average;
    for (const auto& item : menu->items())
        if (item.representedObject.toMap().value(QStringLiteral("calcType")).toString() == u"avg")
            average = item.representedObject;
    ASSERT_TRUE(average.isValid()) << "the footer offers an average";
    list()->setFooterValue(grid, average, column);
    EXPECT_TRUE(waitFor([&] {
        return list()->footerValueForColumn(grid, column).toString().contains(QStringLiteral("3000000000000001.5"));
    })) << list()->footerValueForColumn(grid, column).toString().toStdString();
}

// Three rows imported, the second one's script never ends, Cancel a second in: the import
// stops at once, neither that row nor any after it is kept, and the message says that the
// first one was.
TEST_F(ComputedValueRows, CancelOfAnImportStopsItsNeverEndingScript)
{
    ASSERT_TRUE(openSampleWindow());
    // Only Cancel can end the script: the engine's own time limit is out of the way.
    const int savedLimit = QVScriptContext::timeLimitMilliseconds();
    QVScriptContext::setTimeLimitMilliseconds(60 * 60 * 1000);
    struct RestoreLimit
    {
        int ms;
        ~RestoreLimit() { QVScriptContext::setTimeLimitMilliseconds(ms); }
    } restore{savedLimit};
    contacts = fromStore<QVForm>(sample.contactsID);
    const auto endless = addSavedField(contacts, QStringLiteral("script"), QStringLiteral("Forever"));
    // As the script editor stores it; its typing has rows of its own. The second row's run
    // never ends.
    endless->setValueForKey(QStringLiteral("script"),
                            QStringLiteral("if (record.getFieldValue('%1') == 'Two') { while (true) {} } 'done'")
                                .arg(sample.nameID));
    endless->setFormulaReturnType(1);
    ASSERT_TRUE(endless->save());
    document->resetFormsAndCategories();
    document->loadForms();
    choose(sample.contactsID);
    const int before = int(storedRecordsOf(sample.contactsID).size());

    const QString csv = temp.filePath(QStringLiteral("Endless.csv"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "City"])
    for n in ("One", "Two", "Three"):
        w.writerow([n, "Town"])
)"), csv}, &out), 0) << out.toStdString();
    alerts->clear();
    // A short import may close its window before the call returns: the steps' failures tell.
    const QPointer<QWidget> importer = startImport(csv);
    ASSERT_FALSE(HasFailure());
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == u"ProgressPanel" && top->isVisible())
                sheet = top;
        return sheet != nullptr;
    })) << "the import shows its progress";
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_TRUE(cancel && cancel->isVisible());
    input().settle(1000);
    qvtest::BusyGaps gaps;
    QElapsedTimer clock;
    clock.start();
    {
        qvtest::ExpectWarning stopped(QStringLiteral("The script was stopped"));
        input().click(cancel);
        EXPECT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 15000))
            << "the import ends and says what it kept";
    }
    EXPECT_LT(gaps.longest().busyMs, 1000) << "the main thread stays free";
    EXPECT_LT(clock.elapsed(), qvtest::scaledForLoad(15000));
    ASSERT_FALSE(alerts->requests().isEmpty());
    const AlertRequest told = alerts->requests().last();
    EXPECT_EQ(told.messageText, QStringLiteral("The Import Was Cancelled"));
    EXPECT_EQ(told.informativeText, QStringLiteral("1 record read before you cancelled was kept."));
    drain();
    const auto byName = contactsByName();
    EXPECT_EQ(int(byName.size()), before + 1);
    EXPECT_EQ(byName.value(QStringLiteral("One")).value(endless->documentID()).toString(), u"done");
    EXPECT_FALSE(byName.contains(QStringLiteral("Two"))) << "the row whose script was stopped";
    EXPECT_FALSE(byName.contains(QStringLiteral("Three"))) << "a row after the Cancel";
    EXPECT_TRUE(waitFor([&] { return !importer || !importer->isVisible(); }));
}

// Numbers past 2^51, with 16 and 17 digits, typed in the record editor, the grid and a layout
// store the number an import of the same text stores, and a calculation of them shows every digit.
TEST_F(ComputedValueRows, TypedAndImportedNumbersStoreAlike)
{
    ASSERT_TRUE(openSampleWindow());
    addPriceQtyTotalLabel();
    const auto same = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Same"));
    same->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]+0").arg(price->documentID()));
    ASSERT_TRUE(same->save());
    document->resetFormsAndCategories();
    document->loadForms();
    const QStringList texts{QStringLiteral("99999999999999.98"), QStringLiteral("10000000000000002"),
                            QStringLiteral("4111111111111111.5"), QStringLiteral("0.30000000000000004")};
    const QString csv = temp.filePath(QStringLiteral("Numbers.csv"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "Price"])
    for i, t in enumerate(sys.argv[2:]):
        w.writerow(["Imported %d" % i, t])
)"), csv, texts[0], texts[1], texts[2], texts[3]}, &out), 0) << out.toStdString();
    choose(sample.contactsID);
    const QPointer<QWidget> importer = startImport(csv);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return !importer || !importer->isVisible(); }, 10000)) << "the import ends";
    drain();
    const auto imported = contactsByName();
    for (const EditPane pane : {EditPane::Editor, EditPane::Grid, EditPane::Layout}) {
        SCOPED_TRACE(paneName(pane));
        ASSERT_TRUE(showPane(pane));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i].toStdString());
            const QVariant fromImport =
                imported.value(QStringLiteral("Imported %1").arg(i)).value(price->documentID());
            ASSERT_TRUE(fromImport.isValid());
            ASSERT_TRUE(perform(MainWindowCommands::addRecord));
            ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() &&
                                             rowOf(selection()->selectedFormEntry()->documentID()) >= 0; }));
            // The record editor may build its rows again a moment after New Record.
            drain();
            input().settle(500);
            const QString id = selection()->selectedFormEntry()->documentID();
            typeInto(pane, QStringLiteral("Price"), texts[i]);
            EXPECT_TRUE(waitFor([&] { return storedValues(id).value(price->documentID()).isValid(); }));
            EXPECT_EQ(storedValues(id).value(price->documentID()).toDouble(), fromImport.toDouble());
            EXPECT_EQ(storedValues(id).value(same->documentID()).toDouble(), texts[i].toDouble());
            EXPECT_EQ(storedValues(id).value(same->documentID()).toDouble(),
                      imported.value(QStringLiteral("Imported %1").arg(i)).value(same->documentID()).toDouble());
        }
    }
}

// A script that reads a calculation reading another calculation, in the sample's own contacts:
// typing in the record editor, the grid and a layout fills it, after a Recalculate too, and it
// holds what an import of the same row holds.
TEST_F(ComputedValueRows, AScriptReadingAChainOfTwoCalculationsFollowsTyping)
{
    ASSERT_TRUE(openSampleWindow());
    contacts = fromStore<QVForm>(sample.contactsID);
    price = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Price"));
    qty = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Qty"));
    const auto subtotal = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Subtotal"));
    subtotal->setValueForKey(QStringLiteral("formula"),
                             QStringLiteral("[%1]*[%2]").arg(price->documentID(), qty->documentID()));
    ASSERT_TRUE(subtotal->save());
    total = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Total"));
    total->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]+0.1").arg(subtotal->documentID()));
    ASSERT_TRUE(total->save());
    label = addSavedField(contacts, QStringLiteral("script"), QStringLiteral("Label"));
    const QString script = QStringLiteral("record.getFieldValue('%1') + ' #' + record.getFieldValue('%2')")
                               .arg(sample.nameID, total->documentID());
    label->setValueForKey(QStringLiteral("script"), script);
    QVariantList referenced;
    for (const QString& id : ScriptTextOperations::scriptReferencedFields(script))
        referenced.append(id);
    label->setValueForKey(QStringLiteral("scriptReferencedFields"), referenced);
    label->setFormulaReturnType(1);
    ASSERT_TRUE(label->save());
    // The fields as the sample opened with them: no fresh load of the forms.
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(list());
    // Recalculate first: it gives the document a fresh script context.
    QPushButton* recalculate = list()->refreshRecordsButton();
    ASSERT_TRUE(recalculate && recalculate->isVisible());
    input().click(recalculate);
    ASSERT_TRUE(waitFor([] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == u"ProgressPanel" && top->isVisible())
                return false;
        return true;
    }, 10000)) << "Recalculate ends";
    drain();

    const QString csv = temp.filePath(QStringLiteral("Chain.csv"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "Price", "Qty"])
    w.writerow(["Imported", "0.1", "3"])
)"), csv}, &out), 0) << out.toStdString();
    const QPointer<QWidget> importer = startImport(csv);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return !importer || !importer->isVisible(); }, 10000)) << "the import ends";
    drain();
    const QVariantMap imported = contactsByName().value(QStringLiteral("Imported"));
    EXPECT_EQ(imported.value(label->documentID()).toString(), u"Imported #0.4");

    for (const EditPane pane : {EditPane::Editor, EditPane::Grid, EditPane::Layout}) {
        SCOPED_TRACE(paneName(pane));
        ASSERT_TRUE(showPane(pane));
        // Typed into a new record, then again into it once stored.
        QString previous;
        for (const bool fresh : {true, false}) {
            if (fresh) {
                ASSERT_TRUE(perform(MainWindowCommands::addRecord));
                // The record editor may build its rows again a moment after New Record.
                drain();
                input().settle(500);
            }
            ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() &&
                                             rowOf(selection()->selectedFormEntry()->documentID()) >= 0; }));
            const QString id = selection()->selectedFormEntry()->documentID();
            const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(paneName(pane)), fresh ? QStringLiteral("new") : QStringLiteral("again"));
            typeInto(pane, QStringLiteral("Price"), QStringLiteral("0.1"));
            typeInto(pane, QStringLiteral("Qty"), QStringLiteral("3"));
            typeInto(pane, QStringLiteral("Name"), name);
            EXPECT_TRUE(waitFor([&] { return storedValues(id).value(label->documentID()).toString() == name + QStringLiteral(" #0.4"); }))
                << name.toStdString() << ": the record before holds Price "
                << storedValues(previous).value(price->documentID()).toString().toStdString() << ", Name "
                << storedValues(previous).value(sample.nameID).toString().toStdString() << "; stored Name " << storedValues(id).value(sample.nameID).toString().toStdString() << ", Total " << storedValues(id).value(total->documentID()).toString().toStdString()
                << ", Label \"" << storedValues(id).value(label->documentID()).toString().toStdString() << '"';
            EXPECT_EQ(storedValues(id).value(total->documentID()), imported.value(total->documentID()));
            previous = id;
        }
    }
}

// An import whose script never ends at a chosen row, its rows linked to a project: Cancel keeps
// the rows before that one, each linked, and leaves no link to a record never stored.
void ComputedValueRows::cancelLinkingImport(const char* stopAt, const QStringList& kept, const char* told)
{
    ASSERT_TRUE(openSampleWindow());
    const int savedLimit = QVScriptContext::timeLimitMilliseconds();
    QVScriptContext::setTimeLimitMilliseconds(60 * 60 * 1000);
    struct RestoreLimit
    {
        int ms;
        ~RestoreLimit() { QVScriptContext::setTimeLimitMilliseconds(ms); }
    } restore{savedLimit};
    contacts = fromStore<QVForm>(sample.contactsID);
    const auto projects = fromStore<QVForm>(sample.projectsID);
    // As the designer stores a link field; its drops have rows of their own.
    const auto team = addSavedField(projects, QStringLiteral("form"), QStringLiteral("Team"));
    team->setToOne(QStringLiteral("linkToForm"), contacts);
    team->setLinkToFormType(QStringLiteral("toMany"));
    ASSERT_TRUE(team->save());
    const auto endless = addSavedField(contacts, QStringLiteral("script"), QStringLiteral("Forever"));
    endless->setFormulaReturnType(1);
    const QString csv = temp.filePath(QStringLiteral("Linked.csv"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "parent_form_id", "parent_field_id", "parent_record_id"])
    for n in ("One", "Two", "Three", "Four", "Five"):
        w.writerow([n] + sys.argv[2:5])
)"), csv, sample.projectsID, team->documentID(), sample.projectIDs[0]}, &out), 0) << out.toStdString();

    {
        const struct
        {
            const char* stopAt;
            const QStringList& kept;
            const char* told;
        } c{stopAt, kept, told};
        const QStringList before = storedRecordsOf(sample.contactsID).keys();
        endless->setValueForKey(QStringLiteral("script"),
                                QStringLiteral("if (record.getFieldValue('%1') == '%2') { while (true) {} } 'done'")
                                    .arg(sample.nameID, QString::fromLatin1(c.stopAt)));
        ASSERT_TRUE(endless->save());
        document->resetFormsAndCategories();
        document->loadForms();
        choose(sample.contactsID);
        alerts->clear();
        const QPointer<QWidget> importer = startImport(csv);
        ASSERT_FALSE(HasFailure());
        QWidget* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == u"ProgressPanel" && top->isVisible())
                    sheet = top;
            return sheet != nullptr;
        })) << "the import shows its progress; " << alerts->requests().size() << " alerts, "
            << (alerts->requests().isEmpty() ? std::string() : alerts->requests().last().informativeText.toStdString())
            << ", contacts " << storedRecordsOf(sample.contactsID).size();
        auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_TRUE(cancel && cancel->isVisible());
        input().settle(1000);
        QElapsedTimer clock;
        clock.start();
        {
            qvtest::ExpectWarning stopped(QStringLiteral("The script was stopped"));
            input().click(cancel);
            EXPECT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 15000));
        }
        EXPECT_LT(clock.elapsed(), qvtest::scaledForLoad(1500)) << "Cancel stops the script at once";
        ASSERT_FALSE(alerts->requests().isEmpty());
        EXPECT_EQ(alerts->requests().last().informativeText, QString::fromUtf8(c.told));
        drain();
        QStringList keptNames;
        for (const auto& [id, values] : storedRecordsOf(sample.contactsID).asKeyValueRange())
            if (!before.contains(id))
                keptNames << values.value(sample.nameID).toString();
        keptNames.sort();
        EXPECT_EQ(keptNames, c.kept);
        // Every stored link names two stored records; the project links the kept rows alone.
        const auto db = document->currentDatabase();
        int linksFromRoof = 0;
        for (const auto& row : db->allDocuments()) {
            if (!row.documentID.startsWith(u"lnk-"))
                continue;
            const auto stored = db->existingDocument(row.documentID);
            if (!stored)
                continue;
            const QVariantMap body = stored->properties();
            const QString to = body.value(QStringLiteral("record")).toString();
            EXPECT_TRUE(db->existingDocument(to)) << "a link to the record " << to.toStdString() << ", never stored";
            if (body.value(QStringLiteral("linkFromRecord")).toString() == sample.projectIDs[0] &&
                db->existingDocument(to) && !before.contains(to))
                ++linksFromRoof;
        }
        EXPECT_EQ(linksFromRoof, int(c.kept.size()));
        EXPECT_TRUE(waitFor([&] { return !importer || !importer->isVisible(); }));
    }
}

TEST_F(ComputedValueRows, CancelOfALinkingImportAtItsThirdRowKeepsTwoLinkedRows)
{
    cancelLinkingImport("Three", {QStringLiteral("One"), QStringLiteral("Two")},
                        "2 records read before you cancelled were kept.");
}

TEST_F(ComputedValueRows, CancelOfALinkingImportAtItsFirstRowKeepsNothing)
{
    cancelLinkingImport("One", {}, "No record was kept: the import stopped before it finished its first row.");
}

} // namespace

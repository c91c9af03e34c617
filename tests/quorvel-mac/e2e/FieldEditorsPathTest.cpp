// A person writes a formula and chooses barcode options in the shipped program's field
// inspector, reached from the main window's form designer.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "formdesigner/barcode/BarcodeEditViewController.h"
#include "formdesigner/formula/FormulaEditViewController.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTokenField.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

using FieldEditorsPathTest = ShippedAppFixture;

// Walks one path through the field inspector in two halves that share the tab and the sample's
// Contacts form. The first half turns a new field into a calculation, builds a formula in the
// editor sheet and checks the stored formula and its result. The second half draws Name as a
// barcode, tries symbologies in the popover and checks what closing it stores. The order matters,
// because the editor and the popover work on whichever field the tab has selected.
TEST_F(FieldEditorsPathTest, APersonWritesAFormulaAndChoosesABarcode)
{
    openSample();
    ASSERT_TRUE(window());
    FieldPropertiesTabViewController* tab = showFieldsTab(sample.contactsID);
    ASSERT_TRUE(tab);

    // A new calculation field; a double click on it opens the formula editor.
    tab->newField();
    drain();
    tab->fieldTypeChanged(tab->fieldTypePopupButton()->findData(QStringLiteral("calc")));
    drain();
    const auto calc = tab->selectedField();
    ASSERT_EQ(calc->fieldType(), QStringLiteral("calc"));
    const int row = tab->selectedRows().value(0);
    ASSERT_TRUE(tab->doubleAction(row));
    FormulaEditViewController* editor = tab->formulaEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->sheet()->isVisible());

    // Age, clicked in, times two typed after it.
    int ageRow = -1;
    // The row is looked up by document ID, so the test doesn't depend on where Age is listed. It
    // stays -1 if Age isn't offered, and the assertion below then stops the test before a wrong
    // row is clicked.
    for (int i = 0; i < editor->fieldsForCalculation().size(); ++i)
        if (editor->fieldsForCalculation()[i]->documentID() == sample.ageID)
            ageRow = i;
    ASSERT_GE(ageRow, 0);
    editor->availableFieldsTable()->setCurrentRow(ageRow);
    editor->addFieldToFormula();
    // The Age token takes up one position in the text, so location 1 with length 0 puts the caret
    // right after it and selects nothing.
    editor->setSelectedRangeForTokenField(1, 0);
    editor->insertMultiply();
    editor->formulaTokenField()->textCursor().insertText(QStringLiteral("2"));
    // Selecting a function only highlights it: the formula stored below still holds nothing but
    // the token and "*2".
    editor->functionsTable()->setCurrentRow(2);
    drain();
    EXPECT_EQ(editor->formulaTokenField()->tokenCount(), 1);
    EXPECT_EQ(editor->formulaTokenField()->displayString(editor->formulaTokenField()->objectValue().first()),
              QStringLiteral("Age"));
    saveLightAndDarkScreenshots(editor->sheet(), QStringLiteral("e2e-formula-editor"));
    ASSERT_TRUE(editor->saveFormula());
    drain();
    EXPECT_FALSE(tab->formulaEditor()) << "the sheet closed after saving";
    // A token is stored as the field's ID in brackets, not its name, with a bar between it and the
    // typed text.
    EXPECT_EQ(storedBody(calc->documentID()).value("formula").toString(), QStringLiteral("[%1]|*2").arg(sample.ageID));
    // Saving also fills in records that already exist: the first contact's age is 21, and 21 * 2 =
    // 42.
    EXPECT_EQ(storedBody(sample.contactIDs.first()).value("values").toMap().value(calc->documentID()).toDouble(), 42.0);

    // Name shown as a barcode: its options open beside the button with a live preview.
    tab->selectRows({0});
    drain();
    auto* text = tab->pane<TextPropertiesPane>();
    ASSERT_EQ(tab->shownTypePane(), text);
    QPushButton* options = text->barcodeOptionsButton();
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->isEnabled()) << "only for a value drawn as a barcode";
    const auto name = tab->selectedField();
    name->setDisplayAsBarcode(true);
    drain();
    ASSERT_TRUE(options->isEnabled());
    options->click();
    drain();
    QVPopover* popover = tab->barcodePopover();
    ASSERT_TRUE(popover);
    BarcodeEditViewController* barcode = tab->barcodeEditController();
    ASSERT_TRUE(barcode);
    const int code128 = barcode->barcodeTypePopup()->findData(QStringLiteral("QVCode128Symbology"));
    barcode->barcodeTypePopup()->setCurrentIndex(code128);
    // setCurrentIndex() alone doesn't emit activated(), which Qt keeps for a user's choice, so the
    // test emits it itself.
    emit barcode->barcodeTypePopup()->activated(code128);
    drain();
    EXPECT_FALSE(barcode->barcodeImage().isNull());
    saveLightAndDarkScreenshots(popover, QStringLiteral("e2e-barcode-code128"));
    const int qr = barcode->barcodeTypePopup()->findData(QStringLiteral("QVQRCodeSymbology"));
    barcode->setSelectedIndex(qr);
    drain();
    saveLightAndDarkScreenshots(popover, QStringLiteral("e2e-barcode-qr"));
    // Code 128 must be chosen again before the text changes: it can't encode Japanese characters,
    // while a QR code can, so no error would be due.
    barcode->setSelectedIndex(code128);
    barcode->setContentText(QStringLiteral("東京"));
    drain();
    EXPECT_FALSE(barcode->errorMessage().isEmpty());
    saveLightAndDarkScreenshots(popover, QStringLiteral("e2e-barcode-error"));

    // Pressing the button again closes the popover, which saves the chosen kind.
    options->click();
    drain();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(storedBody(name->documentID()).value("barcodeSymbology").toString(), QStringLiteral("QVCode128Symbology"));
    EXPECT_TRUE(storedBody(name->documentID()).value("displayAsBarcode").toBool());
}

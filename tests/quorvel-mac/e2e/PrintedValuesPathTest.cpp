// What a print and an export say about values a user typed: the list's totals row matches the
// grid's footer, a list chosen after a layout or a label sheet keeps its title, header and
// footer, and a computed number is printed and exported as the editor shows it. Values are
// typed into the record pane, the print goes through the print panel to a PDF read back with
// pdftotext, the export through the export sheet, its workbook read back by openpyxl.
#include "ShippedAppFixture.h"

#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "importexport/ExportRecordsWindowController.h"
#include "mainwindow/MainWindowCommands.h"
#include "model/QVFormLayout.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"
#include "printing/labels/LabelTemplate.h"
#include "widgets/QVTableCellView.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditViewController.h"

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace C = MainWindowCommands;

class PrintedValuesPath : public ShippedAppFixture
{
protected:
    RecordEditViewController* editor() const { return RecordEditViewController::editorForWindow(window()); }

    // The record pane's text box of `field`; the rows are made again after some changes, so it
    // is asked for afresh each time.
    QLineEdit* editorBox(const std::shared_ptr<QVField>& field) const
    {
        auto* edit = editor();
        if (!edit)
            return nullptr;
        const auto rows = edit->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->field() && rows[i]->field()->documentID() == field->documentID())
                if (auto* cell = qobject_cast<QVTableCellView*>(edit->cellWidget(i, 1)))
                    return cell->textField;
        return nullptr;
    }

    // Types `text` into the record pane's box of `field` as a user does and waits for it to be
    // stored in the shown record.
    void typeInto(const std::shared_ptr<QVField>& field, const QString& text)
    {
        QLineEdit* box = editorBox(field);
        ASSERT_TRUE(box) << field->name().toStdString();
        box->setFocus(Qt::MouseFocusReason); // as the user's click in it gives
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        drain();
        const QString id = selection()->selectedFormEntry()->documentID();
        ASSERT_TRUE(waitFor([&] { return storedValue(id, field).isValid(); }))
            << field->name().toStdString() << " was stored";
    }

    QVariant storedValue(const QString& recordID, const std::shared_ptr<QVField>& field) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap().value(field->documentID());
    }

    QVPrintPanel* openPrintPanel()
    {
        EXPECT_TRUE(perform(C::printRecord));
        return qvWindow()->findChild<QVPrintPanel*>();
    }

    // Saves the panel's print as `fileName` through its Save as PDF… button; the PDF's text.
    QString savedPdfText(QVPrintPanel* panel, const QString& fileName)
    {
        const QString pdf = temp.filePath(fileName);
        chooser->enqueue({QUrl::fromLocalFile(pdf)});
        panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
        drain();
        EXPECT_TRUE(QFile::exists(pdf)) << fileName.toStdString();
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(process.waitForFinished(30000));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The list's grid column headed `title`; -1 when none is.
    qsizetype gridColumn(SGTableGrid* grid, const QString& title) const
    {
        for (qsizetype c = 0; c < grid->numberOfColumns(); ++c)
            if (list()->headerStringForColumn(grid, c) == title)
                return c;
        return -1;
    }

    // Exports the listed records through the export sheet, in the format of its button `format`
    // (1 text, 2 spreadsheet), to `fileName`; the path written.
    QString exported(int format, const QString& fileName)
    {
        EXPECT_TRUE(perform(C::exportRecords));
        auto* sheet = list() ? qobject_cast<ExportRecordsWindowController*>(list()->exportRecordsController())
                             : nullptr;
        EXPECT_TRUE(sheet);
        if (!sheet)
            return {};
        if (QPushButton* button = sheet->formatButton(format))
            button->click();
        else
            ADD_FAILURE() << "no format button " << format;
        const QString path = temp.filePath(fileName);
        chooser->enqueue({QUrl::fromLocalFile(path)});
        QPointer<ExportRecordsWindowController> open(sheet);
        sheet->exportButton()->click();
        EXPECT_TRUE(waitFor([&] { return !open && !list()->exportProgressPanel(); }, 10000));
        drain();
        return path;
    }
};

// Σ Total chosen in the grid's footer for Age, a value typed into the record pane: the printed
// list's totals row says the footer's number, not 0.
TEST_F(PrintedValuesPath, APrintedTotalIsTheGridsFooter)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto age = contacts->fieldWithId(sample.ageID);
    window()->selectMultiColumnListView();
    drain();
    SGTableGrid* grid = list()->theTableGrid();
    ASSERT_TRUE(grid);
    const qsizetype column = gridColumn(grid, QStringLiteral("Age"));
    ASSERT_GE(column, 0);
    auto menu = std::dynamic_pointer_cast<SGFooterPopupButtonCell>(list()->footerCellForColumn(grid, column));
    ASSERT_TRUE(menu);
    QVariant total;
    for (const auto& item : menu->items()) {
        const QString calcType = item.representedObject.toMap().value(QStringLiteral("calcType")).toString();
        if (calcType == u"total" || calcType == u"sum")
            total = item.representedObject;
    }
    ASSERT_TRUE(total.isValid()) << "the footer offers a total";
    list()->setFooterValue(grid, total, column);
    ASSERT_FALSE(fromStore<QVField>(sample.ageID)->calcType().isEmpty());

    typeInto(age, QStringLiteral("41.5"));
    const QString footer = list()->footerValueForColumn(grid, column).toString();
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("[0-9][0-9.,]*")).match(footer);
    ASSERT_TRUE(number.hasMatch()) << footer.toStdString();
    ASSERT_NE(number.captured(0), u"0") << footer.toStdString();

    auto* panel = openPrintPanel();
    ASSERT_TRUE(panel);
    panel->accessory()->setPrintTable(true);
    panel->accessory()->selectPrintRecords(true);
    drain();
    const QString text = savedPdfText(panel, QStringLiteral("Totals.pdf"));
    // The Age column is narrower than "Total: 222.5": the number prints whole, with its label
    // whole or without it, never a cut label ("…tal: 222.5") or a cut number ("Total: 22…").
    const QString printed = QRegularExpression::escape(number.captured(0));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\s)(Total: )?") + printed +
                                                 QStringLiteral("(\\s|$)"))))
        << "the footer says " << footer.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\x{2026}\\w*:"))))
        << "a cut label\n" << text.toStdString();
}

// A list chosen in the print panel after the details of a layout, or after a label sheet, prints
// what its ticked boxes say: the title, the field names, the date, the time, the page number
// and the record count.
TEST_F(PrintedValuesPath, AListAfterALayoutOrLabelsKeepsItsTitleHeaderAndFooter)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    for (const QString& target : {QStringLiteral("screen"), QStringLiteral("labels")}) {
        SCOPED_TRACE(target.toStdString());
        auto layout = newLayout(contacts, QStringLiteral("Layout ") + target, target);
        if (target == u"labels") {
            for (const QVariantMap& entry : LabelTemplate::bundledCatalogue())
                if (entry.value(QStringLiteral("product_code")).toString().compare(u"QVL-30", Qt::CaseInsensitive) == 0)
                    LabelTemplate::applyToLayout(entry, *layout);
        }
        // As "+" on the layout tabs adds it.
        auto layouts = contacts->layouts();
        layouts.append(layout);
        contacts->setLayouts(layouts);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
        ASSERT_TRUE(showContactsLayoutTab(layout));
        auto* panel = openPrintPanel();
        ASSERT_TRUE(panel);
        auto* accessory = panel->accessory();
        EXPECT_TRUE(accessory->printDetails());
        // Every box of the title, header and footer is ticked.
        EXPECT_TRUE(accessory->includeFormName() && accessory->includePageNumbers());
        accessory->setPrintTable(true);
        accessory->selectPrintRecords(true);
        drain();
        const QString text = savedPdfText(panel, target + QStringLiteral(".pdf"));
        for (const QString& expected :
             {QStringLiteral("Contacts"), QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("- 1/1 -"),
              QStringLiteral("records"), QString::number(QDate::currentDate().year())})
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b\\d{1,2}:\\d{2}\\b"))))
            << "the time\n" << text.toStdString();
    }
}

// Qty 0.000001 × Price 100000: the editor, the details and list prints, the text export and the
// workbook all say 0.1 for the result, and the typed 0.000001 as it was typed.
TEST_F(PrintedValuesPath, AComputedNumberIsPrintedAndExportedAsShown)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto qty = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Qty"));
    auto price = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Price"));
    auto total = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Total"));
    total->setValueForKey(QStringLiteral("formula"),
                          QStringLiteral("[%1]|*[%2]|").arg(qty->documentID(), price->documentID()));
    ASSERT_TRUE(total->save());
    choose(sample.projectsID);
    choose(sample.contactsID);

    ASSERT_TRUE(perform(C::addRecord));
    const auto record = selection()->selectedFormEntry();
    ASSERT_TRUE(record);
    ASSERT_TRUE(waitFor([&] { return editor() && editor()->selectedRecord() == record; }));
    if (!editor()->isEditing())
        editor()->saveEditRecord();
    typeInto(qty, QStringLiteral("0.000001"));
    typeInto(price, QStringLiteral("100000"));
    ASSERT_TRUE(waitFor([&] { return storedValue(record->documentID(), total).isValid(); }));
    EXPECT_EQ(storedValue(record->documentID(), total).toDouble(), 0.1);
    ASSERT_TRUE(editorBox(qty) && editorBox(total));
    EXPECT_EQ(editorBox(qty)->text(), u"0.000001");
    EXPECT_EQ(editorBox(total)->text(), u"0.1");

    for (const bool asList : {false, true}) {
        SCOPED_TRACE(asList ? "list" : "details");
        auto* panel = openPrintPanel();
        ASSERT_TRUE(panel);
        if (asList)
            panel->accessory()->setPrintTable(true);
        else
            panel->accessory()->setPrintDetails(true);
        panel->accessory()->selectPrintRecords(false);
        drain();
        const QString text = savedPdfText(panel, asList ? QStringLiteral("list.pdf") : QStringLiteral("details.pdf"));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b0\\.1\\b")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("0.000001"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("0.0999"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("e-0"))) << text.toStdString();
    }

    QFile csv(exported(1, QStringLiteral("Contacts.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString csvText = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(csvText.contains(QRegularExpression(QStringLiteral("\\b0\\.000001\\b.*\\b100000\\b.*\\b0\\.1\\b"))))
        << csvText.toStdString();
    EXPECT_FALSE(csvText.contains(QStringLiteral("0.0999"))) << csvText.toStdString();

    const QString workbook = exported(2, QStringLiteral("Contacts.xlsx"));
    const QString script = QStringLiteral(R"(
import json, sys
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[c.value for c in row] for row in ws.iter_rows()]
header = rows[0]
print(json.dumps([[repr(row[header.index(name)]) for name in ("Qty", "Price", "Total")]
                  for row in rows[1:] if row[header.index("Qty")] is not None]))
)");
    QProcess python;
    python.start(qvtest::python(), {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"), script, workbook});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QString read = QString::fromUtf8(python.readAllStandardOutput());
    const QJsonArray rows = QJsonDocument::fromJson(read.toUtf8()).array();
    ASSERT_EQ(rows.size(), 1) << read.toStdString() << python.readAllStandardError().toStdString();
    // Python's repr is the shortest text that reads back as the same double.
    EXPECT_EQ(rows[0][0].toString(), u"1e-06") << "the typed value, exactly";
    EXPECT_EQ(rows[0][1].toString(), u"100000") << read.toStdString();
    EXPECT_EQ(rows[0][2].toString(), u"0.1") << read.toStdString();
}

// Exporting the listed records and importing a file into a form, as a user does it: the
// commands open the shipped sheets, the file panels are answered, and the files written and
// the records made are checked.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "base/ProgressPanelWindowController.h"
#include "contacts/ContactStore.h"
#include "formats/SpreadsheetWriter.h"
#include "importexport/ExportRecordsWindowController.h"
#include "importexport/ImportFileWindowController.h"
#include "mainwindow/MainWindowCommands.h"

#include "docstore/Database.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

namespace C = MainWindowCommands;

class ImportExportPath : public ShippedAppFixture
{
protected:
    ExportRecordsWindowController* openExportSheet()
    {
        EXPECT_TRUE(validate(C::exportRecords).enabled);
        EXPECT_TRUE(perform(C::exportRecords));
        return list() ? qobject_cast<ExportRecordsWindowController*>(list()->exportRecordsController())
                      : nullptr;
    }

    // Answers the save panel with `path`, presses Export and waits for the run to end.
    void exportTo(ExportRecordsWindowController* sheet, const QString& path)
    {
        chooser->enqueue({QUrl::fromLocalFile(path)});
        QPointer<ExportRecordsWindowController> open(sheet);
        sheet->exportButton()->click();
        // The sheet ends when the run starts; the progress sheet when it is over.
        EXPECT_TRUE(waitFor([&] { return !open && !list()->exportProgressPanel(); }, 10000));
        drain();
    }

    ImportFileWindowController* openImportWindow()
    {
        EXPECT_TRUE(validate(C::importRecords).enabled);
        EXPECT_TRUE(perform(C::importRecords));
        QDialog* dialog = window()->importFileWindowController();
        return dialog ? dialog->findChild<ImportFileWindowController*>() : nullptr;
    }

    QString csvFile(const QString& fileName, int rows)
    {
        QByteArray text = "Client,Spent<number>\n";
        for (int i = 1; i <= rows; ++i)
            text += "Client " + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
        const QString path = temp.filePath(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    qint64 recordCountOf(const std::shared_ptr<QVForm>& form)
    {
        qint64 count = 0;
        for (const auto& row : document->currentDatabase()->allDocuments())
            if (auto stored = document->currentDatabase()->existingDocument(row.documentID))
                count += stored->properties().value(QStringLiteral("type")).toString() ==
                         form->documentID();
        return count;
    }

    std::shared_ptr<QVForm> formNamed(const QString& name)
    {
        document->loadForms();
        for (const auto& form : document->forms())
            if (form->name() == name)
                return form;
        return nullptr;
    }
};

TEST_F(ImportExportPath, ExportRecordsWritesTheListedRecordsAsText)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto* sheet = openExportSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->formNameLabel()->text(), QStringLiteral("Contacts"));
    EXPECT_TRUE(sheet->isCSVExport());

    // No presets: the single disabled "< Unspecified >"; the first one saved is chosen.
    QComboBox* presets = sheet->exportConfigurationsPopup();
    EXPECT_FALSE(presets->isEnabled());
    EXPECT_EQ(presets->count(), 1);
    EXPECT_EQ(presets->itemText(0), QStringLiteral("< Unspecified >"));
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("  Mine "));
    sheet->addConfiguration();
    drain();
    EXPECT_TRUE(alerts->requests().last().hasTextField);
    EXPECT_TRUE(presets->isEnabled());
    EXPECT_EQ(presets->currentText(), QStringLiteral("Mine"));
    alerts->clear();

    // A cancelled panel writes nothing and leaves the sheet open.
    sheet->exportButton()->click();
    waitFor([] { return false; }, 700);
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("Contacts.csv"));

    // An existing file is replaced, not appended to.
    const QString path = temp.filePath(QStringLiteral("Contacts.csv"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old line\n");
    }
    exportTo(sheet, path);
    EXPECT_FALSE(list()->exportRecordsController());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Name,City,Age"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Ann,Oslo,21"));
    EXPECT_TRUE(alerts->messages().isEmpty())
        << alerts->messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(ImportExportPath, SpreadsheetsAreWrittenByTheirExtensionAndFailuresAreShown)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    using Reader = QList<QStringList> (*)(const QUrl&, QVError*);
    const QList<QPair<QString, Reader>> cases = {
        {QStringLiteral("Contacts.xlsx"), &SpreadsheetWriter::ReadWorkbook},
        {QStringLiteral("Contacts.xml"), &SpreadsheetWriter::ReadWorksheetXML2004},
        {QStringLiteral("Contacts.ods"), &SpreadsheetWriter::ReadODS},
        {QStringLiteral("Contacts.sheet"), &SpreadsheetWriter::ReadODS}};
    for (const auto& [name, reader] : cases) {
        SCOPED_TRACE(name.toStdString());
        auto* sheet = openExportSheet();
        ASSERT_TRUE(sheet);
        sheet->formatButton(2)->click();
        EXPECT_FALSE(sheet->isCSVExport());
        // Only what the spreadsheet writers obey is open to change.
        auto* options = sheet->csvOptionsBox();
        EXPECT_FALSE(
            options->findChild<QWidget*>(QStringLiteral("export_file_encoding"))->isEnabled());
        EXPECT_FALSE(options->findChild<QWidget*>(QStringLiteral("export_media"))->isEnabled());
        EXPECT_TRUE(options->findChild<QWidget*>(QStringLiteral("export_tags"))->isEnabled());
        EXPECT_TRUE(options->findChild<QWidget*>(QStringLiteral("export_row_id"))->isEnabled());
        const QString path = temp.filePath(name);
        exportTo(sheet, path);
        QVError error;
        const auto rows = reader(QUrl::fromLocalFile(path), &error);
        ASSERT_EQ(rows.size(), 7) << error.description().toStdString();
        EXPECT_EQ(rows.first(), (QStringList{"Name", "City", "Age"}));
        EXPECT_EQ(rows.at(1).first(), QStringLiteral("Ann"));
        EXPECT_EQ(rows.at(1).last(), QStringLiteral("21"));
    }
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("Contacts.xlsx"));
    EXPECT_TRUE(alerts->messages().isEmpty());

    // The identifier column ticked in the sheet reaches the workbook.
    {
        auto* sheet = openExportSheet();
        ASSERT_TRUE(sheet);
        sheet->formatButton(2)->click();
        auto* rowID =
            sheet->csvOptionsBox()->findChild<QCheckBox*>(QStringLiteral("export_row_id"));
        ASSERT_TRUE(rowID);
        rowID->click();
        const QString path = temp.filePath(QStringLiteral("WithIdentifier.xlsx"));
        exportTo(sheet, path);
        QVError error;
        const auto rows = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path), &error);
        ASSERT_EQ(rows.size(), 7) << error.description().toStdString();
        EXPECT_EQ(rows.first(), (QStringList{"form_record_id", "Name", "City", "Age"}));
        EXPECT_FALSE(rows.at(1).first().isEmpty());
    }

    // A writer that fails says so; the sheets close.
    auto* sheet = openExportSheet();
    ASSERT_TRUE(sheet);
    exportTo(sheet, temp.filePath(QStringLiteral("missing-folder/Contacts.xlsx")));
    ASSERT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Export Failed"));
    EXPECT_FALSE(alerts->requests().last().informativeText.isEmpty());
}

TEST_F(ImportExportPath, ImportRecordsIntoANewFormAndCancelALongImport)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    EXPECT_FALSE(importer->canImport());
    const QString path = csvFile(QStringLiteral("Clients.csv"), 3);
    chooser->enqueue({QUrl::fromLocalFile(path)});
    importer->chooseFile();
    drain();
    EXPECT_EQ(importer->formNameTextField()->text(), QStringLiteral("Clients"));
    EXPECT_EQ(importer->navigatorLabel()->text(), QStringLiteral("1 of 3"));
    ASSERT_EQ(importer->aTableView()->rowCount(), 2);
    EXPECT_EQ(importer->aTableView()->item(1, 1)->text(), QStringLiteral("1"));
    EXPECT_TRUE(importer->canImport());
    importer->importRecordsButton()->click();
    ASSERT_TRUE(waitFor([&] { return !window()->importFileWindowController(); }, 10000));
    drain();
    auto clients = formNamed(QStringLiteral("Clients"));
    ASSERT_TRUE(clients);
    EXPECT_EQ(clients->fields().size(), 2);
    EXPECT_EQ(recordCountOf(clients), 3);
    EXPECT_TRUE(alerts->messages().isEmpty())
        << alerts->messages().join(QLatin1Char('|')).toStdString();

    // A long import is cancelled: it stops, and the new form and what it read so far stay.
    importer = openImportWindow();
    ASSERT_TRUE(importer);
    chooser->enqueue({QUrl::fromLocalFile(csvFile(QStringLiteral("Many.csv"), 20000))});
    importer->chooseFile();
    drain();
    importer->importRecords();
    ASSERT_TRUE(importer->isImporting());
    importer->cancelImportAction();
    ASSERT_TRUE(waitFor([&] { return !window()->importFileWindowController(); }, 20000));
    drain();
    auto many = formNamed(QStringLiteral("Many"));
    ASSERT_TRUE(many);
    EXPECT_LT(recordCountOf(many), 20000);
}

// A file column naming a file larger than the store can keep (a sparse file of a billion and
// one bytes): the import goes on, the report names the file, and the record lists only what
// was stored, with nothing pointing at content that is missing.
// A CSV that Python wrote with a title starting with a byte order mark, listed by that title:
// the title sorts with the B's and is listed under B, in one section of B's between A and C.
TEST_F(ImportExportPath, AnInvisibleMarkAtATitlesStartKeepsItsLettersSection)
{
    ASSERT_TRUE(openSample());
    const QString path = temp.filePath(QStringLiteral("Books.csv"));
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "with open(sys.argv[1], 'w', encoding='utf-8', newline='') as f:\n"
        "    w = csv.writer(f)\n"
        "    w.writerow(['Title'])\n"
        "    for t in ['Bob', '\\ufeffBOM start', 'Bz', 'Alice', '\\u200bBill', 'Cara']:\n"
        "        w.writerow([t])\n");
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), script, path}, &out), 0) << out.toStdString();
    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    chooser->enqueue({QUrl::fromLocalFile(path)});
    importer->chooseFile();
    drain();
    ASSERT_TRUE(importer->canImport());
    importer->importRecordsButton()->click();
    ASSERT_TRUE(waitFor([&] { return !window()->importFileWindowController(); }, 10000));
    drain();
    auto books = formNamed(QStringLiteral("Books"));
    ASSERT_TRUE(books);
    ASSERT_EQ(recordCountOf(books), 6);
    // Listed by Title, as the sort menu sets it.
    ASSERT_FALSE(books->fields().isEmpty());
    books->setToOne(QStringLiteral("sortField1"), books->fields().first());
    ASSERT_TRUE(books->save());
    choose(sample.contactsID);
    choose(books->documentID());
    ASSERT_TRUE(list());
    QStringList titles;
    for (const FormEntryRow& row : list()->sortedFormEntries())
        if (row.isSectionTitle())
            titles.append(row.text);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(list()->recordsWithoutSections().size(), 6);
}

TEST_F(ImportExportPath, AFileTooLargeToStoreIsNamedInTheImportsReport)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    const QString folder = temp.filePath(QStringLiteral("Attachments"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile small(QDir(folder).filePath(QStringLiteral("small.txt")));
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write("small");
        QFile over(QDir(folder).filePath(QStringLiteral("over.bin")));
        ASSERT_TRUE(over.open(QIODevice::WriteOnly));
        if (!over.resize(1'000'000'001))
            GTEST_SKIP() << "the file system holds no sparse file of a gigabyte";
    }
    const QString path = temp.filePath(QStringLiteral("Papers.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Name,Doc<file>\nAn,over.bin;small.txt\nBo,small.txt\n");
    }
    chooser->enqueue({QUrl::fromLocalFile(path)});
    importer->chooseFile();
    drain();
    chooser->enqueue({QUrl::fromLocalFile(folder)});
    importer->chooseAttachmentsFolder();
    drain();
    ASSERT_TRUE(importer->canImport());
    alerts->clear();
    importer->importRecordsButton()->click();
    ASSERT_TRUE(waitFor([&] { return !window()->importFileWindowController(); }, 10000));
    drain();
    ASSERT_EQ(alerts->requests().size(), 1) << alerts->messages().join(u'|').toStdString();
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Some values were not imported"));
    const QString why = alerts->requests().last().informativeText;
    EXPECT_TRUE(why.contains(QStringLiteral("Row 2, field \u201CDoc\u201D: over.bin"))) << why.toStdString();

    auto papers = formNamed(QStringLiteral("Papers"));
    ASSERT_TRUE(papers);
    EXPECT_EQ(recordCountOf(papers), 2);
    docstore::Statement named = document->currentDatabase()->sql().prepare(
        "SELECT count(*) FROM attachments WHERE name = 'over.bin'");
    ASSERT_TRUE(named.step());
    EXPECT_EQ(named.int64(0), 0);
}

TEST_F(ImportExportPath, AFailedImportIsShownAndTheWindowStays)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    const QString path = csvFile(QStringLiteral("Gone.csv"), 2);
    chooser->enqueue({QUrl::fromLocalFile(path)});
    importer->chooseFile();
    drain();
    ASSERT_TRUE(QFile::remove(path));
    importer->importRecords();
    ASSERT_TRUE(waitFor([&] { return !importer->isImporting(); }, 10000));
    drain();
    ASSERT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The Import Failed"));
    EXPECT_TRUE(window()->importFileWindowController());
}

TEST_F(ImportExportPath, ScreensOfTheSheets)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto* sheet = openExportSheet();
    ASSERT_TRUE(sheet);
    for (int tag : {1, 2, 3}) {
        sheet->formatButton(tag)->click();
        drain();
        saveLightAndDarkScreenshots(sheet->window(),
                                    QStringLiteral("export-sheet-format-%1").arg(tag));
    }
    {
        // The new-preset alert as the program shows it.
        ScopedAlertPresenter real(std::make_shared<WidgetAlertPresenter>());
        sheet->addConfiguration();
        drain();
        auto* box = sheet->window()->findChild<QDialog*>();
        ASSERT_TRUE(box);
        saveLightAndDarkScreenshots(box, QStringLiteral("export-new-preset-alert"));
        box->reject();
        drain();
    }
    sheet->cancelAction();
    drain();

    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    chooser->enqueue({QUrl::fromLocalFile(csvFile(QStringLiteral("Clients.csv"), 5))});
    importer->chooseFile();
    drain();
    saveLightAndDarkScreenshots(importer->window(), QStringLiteral("import-window-preview"));
    chooser->enqueue({QUrl::fromLocalFile(csvFile(QStringLiteral("Big.csv"), 20000))});
    importer->chooseFile();
    drain();
    importer->importRecords();
    if (auto* panel = importer->importProgressPanel())
        saveLightAndDarkScreenshots(panel->window(), QStringLiteral("import-progress-sheet"));
    importer->cancelImportAction();
    waitFor([&] { return !window()->importFileWindowController(); }, 20000);
}

// The shipped program reads the user's vCard folder: a card put there becomes a record of the
// Contacts form, which the sidebar offers and whose list shows it.
TEST_F(ImportExportPath, ImportContactsFromTheVCardFolder)
{
    ASSERT_TRUE(openSample());
    const QString folder = qv::ContactStore::shared()->location();
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    QFile card(QDir(folder).filePath(QStringLiteral("friends.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:e2e-1\r\nN:Stone;Gail;;;\r\nFN:Gail Stone\r\n"
               "TEL;TYPE=CELL:555 7777\r\nEND:VCARD\r\n");
    card.close();

    EXPECT_TRUE(validate(C::importContacts).enabled);
    alerts->enqueue(kAlertFirstButtonReturn);
    EXPECT_TRUE(perform(C::importContacts));
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Import Contacts from the Contacts Folder?")});
    choose(QVDatabaseDocument::contactsFormID);
    ASSERT_TRUE(selection() && selection()->selectedForm());
    EXPECT_EQ(selection()->selectedForm()->documentID(), QVDatabaseDocument::contactsFormID);
    EXPECT_EQ(listedIDs(), QStringList{QStringLiteral("rec-e2e1")});
    qvWindow()->resize(1100, 700);
    drain();
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("contacts-import-list"));
    QFile::remove(card.fileName());
}

// Form templates a user may be handed: a file of gigabytes (sparse, so the test costs no disk)
// is refused before it is read, and a small template of the previous version whose keyless
// saved searches share one another (Python writes it: a kilobyte that stands for 16,383
// searches) is refused at once as damaged. Each alert says why; nothing is imported.
TEST_F(ImportExportPath, OversizedAndSelfMultiplyingTemplatesAreRefusedWithTheirReason)
{
    ASSERT_TRUE(openSample());
    document->loadForms();
    const qsizetype formsBefore = document->forms().size();

    const QString huge = temp.filePath(QStringLiteral("Huge.qvf"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    const QString shared = temp.filePath(QStringLiteral("Shared.qvf"));
    const QString script = QStringLiteral(R"(
import plistlib, sys
objects = ["$null"]
def add(o):
    objects.append(o)
    return plistlib.UID(len(objects) - 1)
def cls(name):
    return add({"$classname": name, "$classes": [name, "NSObject"]})
search, array = cls("QVSearchEntity"), cls("NSArray")
node = add({"$class": search, "name": "Leaf", "isFolder": False})
for _ in range(13):
    pair = add({"$class": array, "NS.objects": [node, node]})
    node = add({"$class": search, "name": "Folder", "isFolder": True, "searches": pair})
top = add({"$class": array, "NS.objects": [node]})
form = add({"$class": cls("QVFormEntity"), "primaryKey": "F1", "name": "Shared", "searches": top})
root = add({"$class": cls("QVTemplate"), "Form": form})
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root},
                   "$objects": objects}, f, fmt=plistlib.FMT_BINARY)
)");
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), script, shared}, &out), 0)
        << out.toStdString();
    ASSERT_LT(QFileInfo(shared).size(), 2000);

    const struct
    {
        QString path;
        const char* reason;
    } cases[] = {{huge, "too large"}, {shared, "damaged"}};
    qvtest::ExpectWarning damaged(QStringLiteral("Couldn't load"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        alerts->clear();
        QElapsedTimer timer;
        timer.start();
        window()->performImportFormTemplate(QUrl::fromLocalFile(c.path));
        drain();
        EXPECT_LT(timer.elapsed(), 5000);
        ASSERT_EQ(alerts->requests().size(), 1);
        EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Form Not Imported"));
        const QString why = alerts->requests().last().informativeText;
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        EXPECT_FALSE(why.contains(QStringLiteral("Please exit"))) << why.toStdString();
        document->loadForms();
        EXPECT_EQ(document->forms().size(), formsBefore);
    }
}

// Files a user may pick by mistake or be sent: a 2 GB sparse file (one first line of zeros)
// and a header of 30,000 commas are refused with the reason at once, before the preview makes
// anything of them. A wide but real header previews without a widget per column, and a type
// chosen in the type column's pop-up is the one the new form's field gets.
TEST_F(ImportExportPath, HostileFilesAreRefusedAndWideOnesPreviewWithoutAWidgetPerColumn)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    const QString sparse = temp.filePath(QStringLiteral("Huge.csv"));
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    const QString commas = temp.filePath(QStringLiteral("Commas.csv"));
    {
        QFile file(commas);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(30000, ',') + "\n1\n");
    }
    const struct
    {
        QString path;
        const char* reason;
    } refused[] = {{sparse, "longer than"}, {commas, "columns"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.reason);
        alerts->clear();
        QElapsedTimer timer;
        timer.start();
        chooser->enqueue({QUrl::fromLocalFile(c.path)});
        importer->chooseFile();
        drain();
        EXPECT_LT(timer.elapsed(), 5000);
        ASSERT_EQ(alerts->requests().size(), 1);
        EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The file cannot be previewed."));
        EXPECT_TRUE(alerts->requests().last().informativeText.contains(QLatin1String(c.reason)))
            << alerts->requests().last().informativeText.toStdString();
        EXPECT_EQ(importer->aTableView()->rowCount(), 0);
        EXPECT_FALSE(importer->canImport());
        EXPECT_TRUE(window()->importFileWindowController());
    }

    QByteArray header;
    for (int i = 0; i < 5000; ++i)
        header += (i ? "," : "") + QByteArray("Column ") + QByteArray::number(i);
    const QString wide = temp.filePath(QStringLiteral("Wide.csv"));
    {
        QFile file(wide);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(header + "\nx\n");
    }
    alerts->clear();
    QElapsedTimer timer;
    timer.start();
    chooser->enqueue({QUrl::fromLocalFile(wide)});
    importer->chooseFile();
    drain();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(alerts->requests().isEmpty());
    ASSERT_EQ(importer->aTableView()->rowCount(), 5000);
    EXPECT_TRUE(importer->aTableView()->findChildren<QComboBox*>().isEmpty());
    EXPECT_EQ(importer->aTableView()->item(4999, 0)->text(), QStringLiteral("Column 4999"));
    EXPECT_FALSE(importer->aTableView()->item(4999, 2)->text().isEmpty());

    // A type is chosen in the pop-up the type column makes for the row being edited.
    chooser->enqueue({QUrl::fromLocalFile(csvFile(QStringLiteral("Spending.csv"), 2))});
    importer->chooseFile();
    drain();
    QTableWidget* table = importer->aTableView();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(table->item(1, 1)->flags() & Qt::ItemIsEditable);
    // Going to the type cell opens its pop-up, as clicking it does.
    table->setCurrentCell(0, 2);
    drain();
    auto* editor = table->findChild<QComboBox*>();
    ASSERT_TRUE(editor);
    const int numberIndex = editor->findData(QStringLiteral("number"));
    ASSERT_GE(numberIndex, 0);
    editor->setCurrentIndex(numberIndex);
    emit editor->activated(numberIndex);
    drain();
    EXPECT_EQ(table->item(0, 2)->data(Qt::UserRole).toString(), QStringLiteral("number"));
    importer->importRecordsButton()->click();
    ASSERT_TRUE(waitFor([&] { return !window()->importFileWindowController(); }, 10000));
    drain();
    const auto spending = formNamed(QStringLiteral("Spending"));
    ASSERT_TRUE(spending);
    const auto client = spending->fieldWithName(QStringLiteral("Client"));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->fieldType(), QStringLiteral("number"));
}

// What an import could not keep is told once the import window has closed, on the document
// window: the alert used to be put on the window that was deleting itself, and nobody saw it.
// With the real alert presenter, the message box is on screen, a sheet of the document window.
TEST_F(ImportExportPath, TheImportsReportIsShownOnTheDocumentWindowAfterItCloses)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    document->documentDefaults()->setObject(QStringLiteral("Unicode (UTF-8)"),
                                            QStringLiteral("import_file_encoding"));
    auto* importer = openImportWindow();
    ASSERT_TRUE(importer);
    const QString path = temp.filePath(QStringLiteral("Lossy.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Name,Note\nAn\xFFna,ok\nBo,fine\n");
    }
    chooser->enqueue({QUrl::fromLocalFile(path)});
    importer->chooseFile();
    drain();
    ASSERT_TRUE(importer->canImport());

    const auto real = std::make_shared<WidgetAlertPresenter>();
    ScopedAlertPresenter shown{real};
    importer->importRecordsButton()->click();
    ASSERT_TRUE(waitFor([&] { return !window()->importFileWindowController(); }, 10000));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto* candidate : qvWindow()->findChildren<QMessageBox*>())
                if (candidate->isVisible())
                    box = candidate;
            return box != nullptr;
        },
        5000));
    EXPECT_EQ(box->text(), QStringLiteral("Some values were changed on the way in"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("replaced")))
        << box->informativeText().toStdString();
    ASSERT_TRUE(box->parentWidget());
    EXPECT_EQ(box->parentWidget()->window(), qvWindow()->window());
    box->accept();
    drain();
}

// A new user's first document, in one run of the shipped program: New Document with a name,
// New Form, a field of every type the designer offers, a record added with New Record, its
// details and the list printed to PDF and the records exported as a workbook, each read back by
// another program, a backup, the program quit and the store damaged, the backup restored, and
// the document opened again with everything as it was stored.
#include "ShippedAppFixture.h"

#include "app/DocumentBackups.h"
#include "app/browser/DatabaseDocumentsViewController.h"
#include "app/browser/DatabaseDocumentsWindowController.h"
#include "foundation/NotificationCenter.h"
#include "importexport/ExportRecordsWindowController.h"
#include "mainwindow/MainWindowCommands.h"
#include "model/FieldType.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"

#include "docstore/Manager.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

namespace C = MainWindowCommands;

namespace {

// Every stored document of the open document's store, by identifier.
QMap<QString, QVariantMap> storedBodies(const std::shared_ptr<QVDatabaseDocument>& document)
{
    QMap<QString, QVariantMap> bodies;
    auto db = document->currentDatabase();
    for (const auto& row : db->allDocuments())
        if (auto stored = db->existingDocument(row.documentID))
            bodies.insert(row.documentID, stored->properties());
    return bodies;
}

} // namespace

TEST_F(ShippedAppFixture, ANewUsersFirstDocumentIsMadePrintedExportedBackedUpAndRestoredWithNothingLost)
{
    // New Document: the browser asks for the name, makes the document and opens its window.
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("Household"));
    ASSERT_TRUE(app()->performCommand(QVCommands::newDatabaseDocument));
    drain();
    const QUrl url = QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath(QStringLiteral("Household.quorvel")));
    ASSERT_TRUE(waitFor([&] { return bool(QVDocumentController::shared().documentForURL(url)); }))
        << alerts->messages().join(u" | ").toStdString();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(window() && qvWindow());
    const QString formsBefore = QString::number(document->forms().size());

    // New Form, then a field of every type the designer offers.
    ASSERT_TRUE(perform(QStringLiteral("addFormAction:")));
    ASSERT_TRUE(selection() && selection()->selectedForm());
    auto form = selection()->selectedForm();
    ASSERT_NE(QString::number(document->forms().size()), formsBefore);
    QMap<QString, std::shared_ptr<QVField>> fieldOfType;
    for (const auto& type : FieldType::allFieldTypes())
        fieldOfType.insert(type->type(), addSavedField(form, type->type(), type->displayName()));
    ASSERT_EQ(fieldOfType.size(), FieldType::allFieldTypes().size());

    // New Record, and the values a user types.
    ASSERT_TRUE(validate(C::addRecord).enabled);
    ASSERT_TRUE(perform(C::addRecord));
    auto record = selection()->selectedFormEntry();
    ASSERT_TRUE(record);
    record->setValue(QStringLiteral("Lamp"), fieldOfType.value(QStringLiteral("text")));
    record->setValue(12.5, fieldOfType.value(QStringLiteral("number")));
    record->setValue(1, fieldOfType.value(QStringLiteral("check_mark")));
    record->setValue(4, fieldOfType.value(QStringLiteral("rating")));
    ASSERT_TRUE(record->save());
    drain();

    // Printed to PDF, the record's details and then the list, read back by poppler.
    for (const bool asList : {false, true}) {
        SCOPED_TRACE(asList ? "list" : "details");
        ASSERT_TRUE(perform(C::printRecord)) << validate(C::printRecord).reason.toStdString();
        auto* panel = qvWindow()->findChild<QVPrintPanel*>();
        ASSERT_TRUE(panel && panel->accessory());
        if (asList)
            panel->accessory()->setPrintTable(true);
        else
            panel->accessory()->setPrintDetails(true);
        const QString pdf = temp.filePath(asList ? QStringLiteral("list.pdf") : QStringLiteral("details.pdf"));
        chooser->enqueue({QUrl::fromLocalFile(pdf)});
        panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
        drain();
        ASSERT_TRUE(QFile::exists(pdf));
        QString text;
        ASSERT_EQ(qvtest::runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &text), 0);
        // The details name every field (the list's thirty columns cut their titles short).
        if (!asList) {
            EXPECT_TRUE(text.contains(QStringLiteral("Number")) && text.contains(QStringLiteral("Rating")))
                << text.toStdString();
        }
        for (const char* expected : {"New Form", "Lamp", "12.5"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }

    // Exported as a workbook, which another program reads: the header names every field, the
    // record's row holds its values.
    ASSERT_TRUE(perform(C::exportRecords));
    auto* sheet = list() ? list()->exportRecordsController() : nullptr;
    ASSERT_TRUE(sheet);
    sheet->formatButton(2)->click();
    const QString xlsx = temp.filePath(QStringLiteral("Household.xlsx"));
    chooser->enqueue({QUrl::fromLocalFile(xlsx)});
    QPointer<ExportRecordsWindowController> open(sheet);
    sheet->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return !open && !list()->exportProgressPanel(); }, 10000));
    drain();
    if (!qvtest::haveProgram(qvtest::python()))
        GTEST_SKIP() << "no Python to read the workbook with";
    QString read;
    const int code = qvtest::runProgram(
        qvtest::python(),
        {QStringLiteral("-c"),
         QStringLiteral("import openpyxl,sys,warnings\n"
                        "warnings.simplefilter('ignore')\n"
                        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                        "for row in ws.iter_rows(values_only=True):\n"
                        "    print('\\t'.join('' if v is None else str(v) for v in row))\n"),
         xlsx},
        &read);
    ASSERT_EQ(code, 0) << read.toStdString();
    // The new form came with a first, empty record; the added one follows it.
    const QStringList lines = read.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 3) << read.toStdString();
    const QStringList header = lines[0].split(u'\t');
    const QStringList values = lines[2].split(u'\t');
    auto cell = [&](const QString& type) {
        const auto fieldType = FieldType::fieldTypeForType(type);
        return values.value(header.indexOf(fieldType ? fieldType->displayName() : QString()));
    };
    EXPECT_EQ(cell(QStringLiteral("text")), u"Lamp");
    EXPECT_EQ(cell(QStringLiteral("number")).toDouble(), 12.5);
    EXPECT_EQ(cell(QStringLiteral("rating")), u"4");

    // Backed up; then the program quits and the store is damaged on the disk.
    ASSERT_TRUE(perform(C::backupNow));
    ASSERT_TRUE(waitFor([&] { return !window()->isBackingUp(); }, 20000));
    const QString backupsFolder = document->documentDefaults()->objectForKey(QStringLiteral("backups-folder")).toString();
    const QStringList backups = DocumentBackups::backupsOfPackage(backupsFolder, QFileInfo(url.toLocalFile()).fileName());
    ASSERT_EQ(backups.size(), 1) << backupsFolder.toStdString();
    const auto before = storedBodies(document);
    const QString recordID = record->documentID();
    const QString store = docstore::Manager(url.toLocalFile()).databasePath(document->documentID());
    record.reset();
    form.reset();
    QVDocumentController::shared().closeAllDocuments();
    drain();
    document.reset();
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << store.toStdString();
        ASSERT_TRUE(file.seek(4096));
        file.write(QByteArray(16384, '\x5a'));
    }

    // Restored from the backup with no window open, then opened again: every stored value is
    // there (without the restore the damaged store opens empty).
    // knownFault(131, "the browser has no Restore from Backup with no window open"): today the
    // restore is started by the browser's notification; drive the browser's command instead.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    alerts->enqueue(kAlertFirstButtonReturn); // "Restore"
    auto* browser = app()->documentBrowser()->databaseDocumentsViewController();
    qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVRestoreBackupNotification"), qv::NotificationObject(),
                                                 {{QStringLiteral("backupURL"), QUrl::fromLocalFile(backups.first())}});
    waitFor([&] { return browser->isRestoring(); }, 2000);
    ASSERT_TRUE(waitFor([&] { return !browser->isRestoring(); }, 20000));
    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    const auto after = storedBodies(document);
    EXPECT_EQ(after.keys(), before.keys());
    // Nothing lost: every stored value is there again (a form and its fields gain their list
    // and category settings when they are shown, which changes their revisions).
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QVariantMap now = after.value(it.key());
        for (auto value = it.value().cbegin(); value != it.value().cend(); ++value) {
            if (value.key() == u"_rev")
                continue;
            EXPECT_EQ(qvtest::firstDifference(now.value(value.key()), value.value()).toStdString(), "")
                << it.key().toStdString() << ' ' << value.key().toStdString();
        }
    }
    EXPECT_TRUE(after.contains(recordID));
    QVDocumentController::shared().closeAllDocuments();
    drain();
    QDir(url.toLocalFile()).removeRecursively();
}

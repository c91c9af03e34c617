// A new user's first document, in one run of the shipped program: New Document with a name,
// New Form, a field of every type the designer offers, a record added with New Record and
// filled in through the record pane's own rows, a layout made in the designer and a value typed
// through it, its details and the list printed to PDF and the records exported as a workbook,
// each read back by another program, a backup, the program quit and the store damaged, the
// backup restored, a sync with a server started here (changes on both sides, a deletion, a
// conflict), and the program quit and the document opened again with everything as it was.
#include "ShippedAppFixture.h"
#include "PeerServer.h"

#include "base/DocumentBackups.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "foundation/NotificationCenter.h"
#include "importexport/ExportRecordsWindowController.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MGPreferencePanel.h"
#include "foundation/ApplicationDefaults.h"
#include "sync/CloudantManager.h"
#include "sync/SyncSettingsViewController.h"
#include "model/FieldType.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "grid/SGTableGridContentView.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/PickListSelectValuesViewController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/links/FormCellController.h"
#include "recordeditor/links/LinkedFormViewController.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVButton.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVTableCellView.h"

#include "docstore/model/JSONDate.h"

#include "docstore/Manager.h"

#include <QtCore/QBuffer>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QDialog>
#include <QtCore/QFile>
#include <QtGui/QStandardItemModel>
#include <QtGui/QDropEvent>
#include <QtCore/QMimeData>
#include <QtGui/QTextCursor>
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

// Every value of every document stored in `before` is in `after` (a form and its fields gain
// their list and category settings when they are shown, which changes their revisions).
void expectNothingLost(const QMap<QString, QVariantMap>& before, const QMap<QString, QVariantMap>& after)
{
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QVariantMap now = after.value(it.key());
        for (auto value = it.value().cbegin(); value != it.value().cend(); ++value) {
            if (value.key() == u"_rev")
                continue;
            EXPECT_EQ(qvtest::firstDifference(now.value(value.key()), value.value()).toStdString(), "")
                << it.key().toStdString() << ' ' << value.key().toStdString();
        }
    }
}

} // namespace

TEST_F(ShippedAppFixture, ANewUsersFirstDocumentIsFilledInPrintedExportedRestoredAndSyncedWithNothingLost)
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
    // The table gets a column of its own.
    auto table = fieldOfType.value("table");
    auto item = document->modelFactory()->newModel<QVField>();
    item->setFieldType(QStringLiteral("text"));
    item->setName(QStringLiteral("Item"));
    item->setForm(form);
    item->setToOne(QStringLiteral("tableField"), table);
    item->setSortOrder(0);
    table->insertObjectInTableFieldsAtIndex(item, 0);
    ASSERT_TRUE(item->save() && table->save());
    // A second form, which the link field points at; then back to the first.
    const QString formID = form->documentID();
    ASSERT_TRUE(perform(QStringLiteral("addFormAction:")));
    ASSERT_TRUE(selection() && selection()->selectedForm() && selection()->selectedForm() != form);
    const QString otherFormID = selection()->selectedForm()->documentID();
    auto link = fieldOfType.value("form");
    link->setToOne(QStringLiteral("linkToForm"), selection()->selectedForm());
    link->setLinkToFormType(QStringLiteral("toOne"));
    ASSERT_TRUE(link->save());
    choose(formID);

    // A pick list on a field of its own, as the field inspector stores it.
    auto colours = document->modelFactory()->newModel<QVPickList>();
    colours->setValues({QVariantMap{{"value", "Red"}}, QVariantMap{{"value", "Blue"}}});
    ASSERT_TRUE(colours->save());
    auto colour = addSavedField(form, QStringLiteral("text"), QStringLiteral("Colour"));
    colour->setToOne(QStringLiteral("pickList"), colours);
    ASSERT_TRUE(colour->save());
    fieldOfType.insert(QStringLiteral("pick list"), colour);

    // New Record, and the values a user enters in the record pane's own rows.
    ASSERT_TRUE(validate(C::addRecord).enabled);
    ASSERT_TRUE(perform(C::addRecord));
    auto record = selection()->selectedFormEntry();
    ASSERT_TRUE(record);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return editor->selectedRecord() == record; }));
    if (!editor->isEditing())
        editor->saveEditRecord();
    // The rows are made again after some changes: always ask the editor for the current cell.
    const auto cellOf = [&](const QString& type) -> QVTableCellView* {
        const auto field = fieldOfType.value(type);
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (field && rows[i]->field() && rows[i]->field()->documentID() == field->documentID())
                return qobject_cast<QVTableCellView*>(editor->cellWidget(i, 1));
        return nullptr;
    };
    const auto stored = [&](const QString& type) {
        return storedBody(record->documentID()).value(QStringLiteral("values")).toMap().value(fieldOfType.value(type)->documentID());
    };
    for (const auto& [type, typed] : QList<std::pair<QString, QString>>{
             {QStringLiteral("text"), QStringLiteral("Lamp")},
             {QStringLiteral("number"), QStringLiteral("12.5")},
             {QStringLiteral("date"), QStringLiteral("2024-03-05")}}) {
        auto* cell = cellOf(type);
        ASSERT_TRUE(cell && cell->textField) << type.toStdString();
        cell->textField->setFocus(Qt::MouseFocusReason); // as the user's click in it gives
        cell->textField->selectAll();
        QTest::keyClicks(cell->textField, typed);
        QTest::keyClick(cell->textField, Qt::Key_Return);
        drain();
    }
    ASSERT_TRUE(cellOf("check_mark") && cellOf("check_mark")->checkmarkButton);
    cellOf("check_mark")->checkmarkButton->click();
    drain();
    ASSERT_TRUE(cellOf("rating") && cellOf("rating")->ratingIndicator);
    QTest::keyClick(cellOf("rating")->ratingIndicator, Qt::Key_4);
    drain();
    ASSERT_TRUE(cellOf("pick list") && cellOf("pick list")->accessoryButton);
    cellOf("pick list")->accessoryButton->click();
    ASSERT_TRUE(editor->pickListViewController());
    editor->pickListViewController()->tableRowClicked(1);
    drain();
    // A photo from a file, through the photo row's own button.
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    picture.save(&jpegBuffer, "JPEG");
    {
        QFile out(temp.filePath(QStringLiteral("lamp.jpg")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(jpeg);
    }
    auto* photoCell = cellOf("photo");
    ASSERT_TRUE(photoCell && photoCell->photoView);
    auto* addPhoto = photoCell->photoView->findChild<QToolButton*>(QStringLiteral("addPhotoButton"));
    ASSERT_TRUE(addPhoto);
    chooser->enqueue({QUrl::fromLocalFile(temp.filePath(QStringLiteral("lamp.jpg")))});
    addPhoto->click();
    drain();
    // A note, in the note window the row's button opens.
    ASSERT_TRUE(cellOf("note") && cellOf("note")->accessoryButton);
    cellOf("note")->accessoryButton->click();
    drain();
    ASSERT_TRUE(editor->noteWindows());
    NoteFieldEntryWindowController* note = editor->noteWindows()->value(NoteFieldEntryWindowController::registryKey(record, fieldOfType.value("note")));
    ASSERT_TRUE(note);
    note->textView()->setFocus();
    note->textView()->textCursor().insertText(QStringLiteral("Brass, from the market."));
    note->saveButton()->click();
    drain();

    // A table row, added with the table's button and typed into.
    ASSERT_TRUE(cellOf("table")) << "the table's row is shown";
    std::shared_ptr<TableFieldCellController> tableRow;
    for (const auto& row : editor->rowControllers())
        if (auto found = std::dynamic_pointer_cast<TableFieldCellController>(row);
            found && found->field()->documentID() == table->documentID())
            tableRow = found;
    ASSERT_TRUE(tableRow && tableRow->tableFieldViewController());
    auto* items = tableRow->tableFieldViewController();
    auto* grid = items->theTableGrid();
    ASSERT_TRUE(grid && items->addRecordButton());
    ASSERT_TRUE(items->addRecordButton()->isEnabled());
    items->addRecordButton()->click();
    ASSERT_TRUE(waitFor([&] { return grid->numberOfRows() == 1; }, 1000));
    grid->setFocus(Qt::MouseFocusReason); // as the user's click in it gives
    grid->selectRow(0, 0);
    QTest::keyClicks(grid, QStringLiteral("B"));
    ASSERT_TRUE(grid->contentView()->fieldEditor()) << "typing starts editing the cell";
    QTest::keyClicks(grid->contentView()->fieldEditor(), QStringLiteral("ulb"));
    QTest::keyClick(grid->contentView()->fieldEditor(), Qt::Key_Return);
    drain();
    const auto rowsOfTable = TableFieldViewController::recordsForField(table, record);
    ASSERT_EQ(rowsOfTable.size(), 1);
    EXPECT_EQ(storedBody(rowsOfTable[0]->documentID()).value(QStringLiteral("values")).toMap()
                  .value(item->documentID()).toString(), u"Bulb");
    // A link to the second form's record, chosen in the link row's picker.
    const auto linkRow = [&]() -> LinkedFormViewController* {
        for (const auto& row : editor->rowControllers())
            if (auto cell = std::dynamic_pointer_cast<FormCellController>(row);
                cell && cell->field()->documentID() == link->documentID())
                return cell->linkedFormController();
        return nullptr;
    };
    ASSERT_TRUE(cellOf("form")) << "the link's row is shown";
    ASSERT_TRUE(linkRow()) << "the link field has its link row";
    linkRow()->checkmarkButton()->click();
    drain();
    auto* picker = linkRow()->recordsListViewController();
    ASSERT_TRUE(picker);
    QString otherID;
    for (const auto& [id, body] : storedBodies(document).asKeyValueRange())
        if (body.value(QStringLiteral("type")).toString() == otherFormID)
            otherID = id;
    const int linked = int(FormEntryRowList::indexOfRecord(picker->sortedFormEntries(), otherID));
    ASSERT_GE(linked, 0);
    picker->aTableView()->selectionModel()->select(picker->aTableView()->model()->index(linked, 0),
                                                   QItemSelectionModel::ClearAndSelect);
    picker->selectRecordsButton()->click();
    drain();
    EXPECT_EQ(record->linkedRecordsCountForField(link), 1);

    // The store holds what was entered.
    EXPECT_EQ(stored("text").toString(), u"Lamp");
    EXPECT_EQ(stored("number").toDouble(), 12.5);
    EXPECT_EQ(docstore::JSONDate::fromText(stored("date").toMap().value(QStringLiteral("date")).toString()).date(),
              QDate(2024, 3, 5));
    EXPECT_EQ(stored("check_mark").toInt(), 1);
    EXPECT_EQ(stored("rating").toInt(), 4);
    EXPECT_EQ(stored("pick list").toString(), u"Blue");
    EXPECT_EQ(stored("note").toString(), u"Brass, from the market.");
    record = fromStore<QVFormEntry>(record->documentID());
    const QVariantList photos = QVPhotoStorage::photoEntries(record->valueForField(fieldOfType.value("photo")));
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(record->attachmentContent(QVPhotoStorage::entryName(photos[0])), jpeg);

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
    auto* sheet = list() ? qobject_cast<ExportRecordsWindowController*>(list()->exportRecordsController())
                         : nullptr;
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

    // A layout: made, the text and number fields dragged onto it from the designer's field
    // list, then a number typed through it in record mode.
    auto layout = newLayout(form, QStringLiteral("Card"));
    auto layouts = form->layouts();
    layouts.append(layout);
    form->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    // Back by way of the second form: the first form's tabs are made again with the new layout's.
    ASSERT_TRUE(showLayoutTab(otherFormID, formID, layout)) << "the new layout has its tab";
    ASSERT_TRUE(layoutPane());
    LayoutDisplayView* canvas = layoutPane()->canvas();
    const auto at = [canvas](QPointF page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };
    ASSERT_TRUE(perform(C::selectLayoutInspectorTab));
    ASSERT_TRUE(canvas->isDesignMode());
    auto* inspector = window()->findChild<LayoutPropertiesTabViewController*>();
    ASSERT_TRUE(inspector);
    QList<int> dragged;
    for (int row = 0; row < inspector->fieldsModel()->rowCount(); ++row) {
        const QString name = inspector->fieldsModel()->index(row, 0).data().toString();
        if (name == fieldOfType.value("text")->name() || name == fieldOfType.value("number")->name())
            dragged.append(row);
    }
    ASSERT_EQ(dragged.size(), 2);
    QMimeData fields;
    fields.setData(LayoutDisplayView::fieldsMimeType(), inspector->fieldsDragDataForRows(dragged, {8, 10}));
    QDragEnterEvent enter(at({40, 40}), Qt::CopyAction, &fields, Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at({40, 40})), Qt::CopyAction, &fields, Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &drop);
    drain();
    LayoutItemView* numberItem = nullptr;
    int fieldItems = 0;
    for (int i = 0; i < canvas->layoutItemViews()->count(); ++i) {
        LayoutItemView* item = canvas->layoutItemViews()->at(i);
        if (!item->isFieldItem())
            continue;
        ++fieldItems;
        if (item->layoutItem()->field() && item->layoutItem()->field()->documentID() == fieldOfType.value("number")->documentID())
            numberItem = item;
    }
    EXPECT_EQ(fieldItems, 2);
    ASSERT_TRUE(numberItem);
    // Out of the designer: the layout shows the record and takes typing.
    document->documentDefaults()->setBool(false, QStringLiteral("layout-inspector-visible"));
    qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleLayoutInspector,
                                                 static_cast<QObject*>(window()));
    drain();
    ASSERT_FALSE(canvas->isDesignMode());
    const QString shownID = selection()->selectedFormEntry()->documentID();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(numberItem->bounds().center()));
    auto* numberField = qobject_cast<FieldLayoutItem*>(numberItem);
    ASSERT_TRUE(numberField) << numberItem->className().toStdString();
    QLineEdit* numberEditor = numberField->textField();
    ASSERT_TRUE(numberEditor) << "the click makes the field's editor";
    numberEditor->selectAll();
    QTest::keyClicks(numberEditor, QStringLiteral("13"));
    QTest::keyClick(numberEditor, Qt::Key_Return);
    drain();
    EXPECT_EQ(storedBody(shownID).value(QStringLiteral("values")).toMap()
                  .value(fieldOfType.value("number")->documentID()).toDouble(), 13.0);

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

    // Restored from the browser with no window open, then opened again: every stored value is
    // there (the damaged store is refused when it opens).
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    auto* browser = app()->documentBrowser()->databaseDocumentsViewController();
    DatabasesListViewController* list = browser->databasesListViewController();
    ASSERT_TRUE(list);
    list->refreshFilesListForURL(list->folderURL());
    drain();
    const int listed = int(list->files().indexOf(url));
    ASSERT_GE(listed, 0);
    list->selectRow(listed);
    drain();
    ASSERT_EQ(browser->selectedDatabaseDocumentURL(), url);
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, false, {}, 0}); // its one backup
    auto* browserWindow = qobject_cast<QVWindow*>(app()->documentBrowser()->window());
    ASSERT_TRUE(browserWindow);
    ASSERT_TRUE(ResponderChain::validate(browserWindow->responderChain(),
                                         MainWindowCommands::restoreFromBackup, 0)
                    .enabled);
    ASSERT_TRUE(browserWindow->performCommand(MainWindowCommands::restoreFromBackup));
    drain();
    waitFor([&] { return browser->isRestoring(); }, 2000);
    ASSERT_TRUE(waitFor([&] { return !browser->isRestoring(); }, 20000));
    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    const auto after = storedBodies(document);
    // Nothing lost: every stored value is there again.
    expectNothingLost(before, after);
    EXPECT_TRUE(after.contains(recordID));

    // Sync with a server started here, signed in from the Sync pane. Then a record added here,
    // a record changed and another deleted on the server, and the lamp changed on both sides:
    // after Sync Now both hold the same documents, the same winner of the conflict included.
    qvtest::PeerServer server;
    QString why;
    ASSERT_TRUE(server.start(qvtest::PeerServer::PouchDBServer, &why)) << why.toStdString();
    ASSERT_TRUE(server.addAdmin(QStringLiteral("ann"), QStringLiteral("secret")));
    const QString documentID = document->documentID();
    const auto forgetSync = qScopeGuard([&] {
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("sync-enabled") + documentID);
    });
    ASSERT_TRUE(perform(C::showPreferencesWindow));
    QDialog* prefs = window()->prefsWindow();
    ASSERT_TRUE(prefs);
    if (auto* panel = prefs->findChild<MGPreferencePanel*>())
        panel->changePanes(MGPreferencePanel::SyncPane);
    auto* syncPane = prefs->findChild<SyncSettingsViewController*>();
    ASSERT_TRUE(syncPane);
    syncPane->syncServicesTable()->setCurrentRow(SyncSettingsViewController::CouchDBRow);
    syncPane->setFieldText(syncPane->couchDBServerURLField(), server.url().toString());
    syncPane->setFieldText(syncPane->couchDBUsernameField(), QStringLiteral("ann"));
    syncPane->setFieldText(syncPane->couchDBPasswordField(), QStringLiteral("secret"));
    syncPane->couchLoginButton()->click();
    ASSERT_TRUE(waitFor([&] { return document->syncEnabled(); }, 20000)) << alerts->messages().join(u';').toStdString();
    prefs->reject();
    drain();
    const auto onServer = [&](const QString& id, QVariantMap* body = nullptr) {
        QVariant answer;
        const int status = server.request("GET", QStringLiteral("/%1/%2").arg(documentID, id), {}, &answer);
        if (body)
            *body = answer.toMap();
        return status;
    };
    const QString textID = fieldOfType.value("text")->documentID();
    const QString numberID = fieldOfType.value("number")->documentID();
    // A record added with New Record, named through the model; its identifier.
    const auto addRecordNamed = [&](const QString& name) {
        choose(formID);
        if (!perform(C::addRecord) || !selection()->selectedFormEntry())
            return QString();
        auto added = selection()->selectedFormEntry();
        added->setValue(name, fromStore<QVField>(textID));
        return added->save() ? added->documentID() : QString();
    };
    const QString stoolID = addRecordNamed(QStringLiteral("Stool"));
    ASSERT_FALSE(stoolID.isEmpty());
    ASSERT_TRUE(perform(C::syncNow));
    ASSERT_TRUE(waitFor([&] { return onServer(recordID) == 200 && onServer(stoolID) == 200; }, 20000));

    const auto serverEdit = [&](const QString& id, const QString& fieldID, const QVariant& value) {
        QVariantMap body;
        ASSERT_EQ(onServer(id, &body), 200);
        QVariantMap values = body.value(QStringLiteral("values")).toMap();
        values.insert(fieldID, value);
        body.insert(QStringLiteral("values"), values);
        ASSERT_EQ(server.request("PUT", QStringLiteral("/%1/%2").arg(documentID, id), body), 201);
    };
    // The server deletes the stool added before the first sync and changes the form's first
    // record; here a chair is added; both sides change the lamp.
    QString firstID;
    for (const auto& [id, body] : storedBodies(document).asKeyValueRange())
        if (body.value(QStringLiteral("type")).toString() == formID && id != recordID && id != stoolID)
            firstID = id;
    ASSERT_FALSE(firstID.isEmpty());
    QVariantMap stoolBody;
    ASSERT_EQ(onServer(stoolID, &stoolBody), 200);
    ASSERT_EQ(server.request("DELETE", QStringLiteral("/%1/%2?rev=%3")
                                           .arg(documentID, stoolID, stoolBody.value(QStringLiteral("_rev")).toString())),
              200);
    serverEdit(firstID, numberID, 7);
    serverEdit(recordID, textID, QStringLiteral("Lamp (there)"));
    auto lamp = fromStore<QVFormEntry>(recordID);
    ASSERT_TRUE(lamp);
    lamp->setValue(QStringLiteral("Lamp (here)"), fromStore<QVField>(textID));
    ASSERT_TRUE(lamp->save());
    lamp.reset();
    const QString chairID = addRecordNamed(QStringLiteral("Chair"));
    ASSERT_FALSE(chairID.isEmpty());

    QElapsedTimer sinceSync;
    sinceSync.start();
    ASSERT_TRUE(perform(C::syncNow));
    const auto converged = [&] {
        if (sinceSync.elapsed() > 3000) { // another round, as a user presses Sync Now again
            perform(C::syncNow);
            sinceSync.restart();
        }
        QVariantMap chairThere, lampThere;
        const QVariantMap lampHere = storedBody(recordID);
        return onServer(chairID, &chairThere) == 200 &&
               chairThere.value(QStringLiteral("values")).toMap().value(textID).toString() == u"Chair" &&
               storedBody(firstID).value(QStringLiteral("values")).toMap().value(numberID).toDouble() == 7.0 &&
               !document->currentDatabase()->existingDocument(stoolID) && onServer(stoolID) == 404 &&
               onServer(recordID, &lampThere) == 200 && !lampHere.isEmpty() &&
               lampThere.value(QStringLiteral("_rev")) == lampHere.value(QStringLiteral("_rev"));
    };
    ASSERT_TRUE(waitFor(converged, 30000));
    QVariantMap lampThere;
    ASSERT_EQ(onServer(recordID, &lampThere), 200);
    const QString winner = storedBody(recordID).value(QStringLiteral("values")).toMap().value(textID).toString();
    EXPECT_TRUE(winner == u"Lamp (here)" || winner == u"Lamp (there)") << winner.toStdString();
    EXPECT_EQ(lampThere.value(QStringLiteral("values")).toMap().value(textID).toString(), winner);

    // Quit and opened again: everything as it was when the program quit.
    const auto synced = storedBodies(document);
    QVDocumentController::shared().closeAllDocuments();
    drain();
    document.reset();
    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    // It signs in again by itself; let it finish before the program quits.
    ASSERT_TRUE(document->cloudantManager());
    ASSERT_TRUE(waitFor([&] { return bool(document->cloudantManager()->pullReplicator()); }, 20000));
    expectNothingLost(synced, storedBodies(document));
    EXPECT_EQ(storedBody(recordID).value(QStringLiteral("values")).toMap().value(textID).toString(), winner);
    EXPECT_EQ(fromStore<QVFormEntry>(recordID)->linkedRecordsCountForField(fromStore<QVField>(link->documentID())), 1);
    QVDocumentController::shared().closeAllDocuments();
    drain();
    QDir(url.toLocalFile()).removeRecursively();
}

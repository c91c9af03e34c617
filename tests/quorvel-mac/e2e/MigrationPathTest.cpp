// Migrating a previous-version backup through the shipped program: the browser's command opens
// the sheet, the sheet takes a backup from the file chooser and shows how the attempt ended; a
// migrated document then opens in the program with everything the backup held.
#include "ShippedAppFixture.h"
#include "../legacystore/support/LegacyBackupBuilder.h"

#include "base/CommandRegistry.h"
#include "base/QVResponder.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "legacystore/migration/MigrationSetupViewController.h"
#include "model/QVLinkRecord.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDir>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

class MigrationPathTest : public ShippedAppFixture
{
protected:
    // A backup made by the builder: the sample rows (a form with a text and a link field, a
    // record, a link, a pick list, a saved search and a layout) plus a photo field whose value
    // names a JPEG in the media folders. Returns the zip's path; `photo` gets the JPEG's bytes.
    QString makeBackup(const QString& fileName, legacytest::LegacyBackupBuilder::Cipher cipher,
                       const QString& key, QByteArray* photo)
    {
        // Named after the zip, so the plain and the encrypted case build their stores in separate
        // folders of the same temp directory.
        legacytest::LegacyBackupBuilder builder(temp.filePath(QStringLiteral("source-") + fileName));
        EXPECT_TRUE(builder.createStore(3, cipher, key));
        EXPECT_TRUE(builder.addSampleRows(cipher, key));
        // The callback returns nothing, so the result of its inserts comes out through this
        // variable. It starts as true, so a callback that never ran has to show in withStore's own
        // result.
        bool added = true;
        EXPECT_TRUE(builder.withStore(
            [&](qv::SQLiteDatabase& db) {
                // The value is tied to its field by FIELD-3 and to the sample rows by FORM-1 and
                // ENTRY-1, so these identifiers must match the builder's. The value is only
                // inserted if the field was.
                added = db.executeUpdate(QStringLiteral("INSERT INTO field (id, form_id, name, type, sort_order) "
                                                        "VALUES ('FIELD-3', 'FORM-1', 'Portrait', 'photo', 2)"),
                                         {}) &&
                        db.executeUpdate(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, "
                                                        "field_id, text_value) VALUES ('VALUE-3', 'FORM-1', "
                                                        "'ENTRY-1', 'FIELD-3', 'portrait.jpg')"),
                                         {});
            },
            cipher, key));
        EXPECT_TRUE(added);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The buffer writes straight into the caller's array, so the bytes put in the backup are
        // the ones the test later compares with the migrated attachment.
        QBuffer buffer(photo);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "JPG"));
        // The last part of this path has to equal the value stored for FIELD-3, portrait.jpg, as
        // the row holds only the file name and not the folder.
        EXPECT_TRUE(builder.addMediaFile(QStringLiteral("Photos/portrait.jpg"), *photo));
        EXPECT_TRUE(DocumentsFolder::ensureExists());
        const QString zip = QDir(DocumentsFolder::path()).filePath(fileName);
        EXPECT_TRUE(builder.writeBackupZip(zip));
        return zip;
    }

    // Runs the browser's command over `zip` with `key` into a document called `name`, and
    // waits for the ending's alert.
    void migrateThroughTheBrowser(const QString& zip, const QString& name, const QString& key)
    {
        // A failed ASSERT in here leaves only this helper, and the caller carries on. The caller's
        // check for the completion alert is what then stops the test.
        DatabaseDocumentsWindowController* browserController = app()->documentBrowser();
        ASSERT_TRUE(browserController);
        browserController->showWindow();
        QVWindow* browser = browserController->window();
        ASSERT_TRUE(browser);
        drain();
        ASSERT_TRUE(browser->performCommand(QVCommands::migrateFromBackup, 0));
        drain();
        MigrationSetupViewController* sheet = browserController->databaseDocumentsViewController()->migrationSheet();
        ASSERT_TRUE(sheet);
        chooser->enqueue({QUrl::fromLocalFile(zip)});
        sheet->chooseButton()->click();
        drain();
        sheet->databaseNameTextField()->setText(name);
        // QLineEdit::setText does not emit textEdited as typing does, so the name is also given to
        // the sheet directly.
        sheet->setDatabaseName(name);
        sheet->encryptionKeyTextField()->setText(key);
        ASSERT_TRUE(sheet->beginButton()->isEnabled());
        sheet->beginButton()->click();
        ASSERT_TRUE(waitFor([&] { return !sheet->isRunning(); }, 30000));
        drain();
    }
};

// Follows one failing run from start to end: the command is available before it, refused during it
// and available again after it, and neither the working folder nor a document remains.
TEST_F(MigrationPathTest, TheBrowserCommandOpensTheSheetAndABrokenBackupEndsInTheUnpackAlert)
{
    DatabaseDocumentsWindowController* browserController = app()->documentBrowser();
    ASSERT_TRUE(browserController);
    browserController->showWindow();
    QVWindow* browser = browserController->window();
    ASSERT_TRUE(browser);
    drain();

    // Asks the responder chain afresh at each call, because the answer has to change as the run
    // starts and ends.
    const auto validateInBrowser = [&] {
        return ResponderChain::validate(browser->responderChain(), QVCommands::migrateFromBackup, 0);
    };
    ASSERT_TRUE(validateInBrowser().enabled);
    ASSERT_TRUE(browser->performCommand(QVCommands::migrateFromBackup, 0));
    drain();
    MigrationSetupViewController* sheet = browserController->databaseDocumentsViewController()->migrationSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isSheetVisible());
    EXPECT_EQ(sheet->window()->parentWidget(), browser);
    EXPECT_FALSE(sheet->beginButton()->isEnabled());

    // A file that only looks like a backup.
    ASSERT_TRUE(DocumentsFolder::ensureExists());
    const QString zip = QDir(DocumentsFolder::path()).filePath(QStringLiteral("QV-Garage-2019-03-04.zip"));
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive at all");
    file.close();
    chooser->enqueue({QUrl::fromLocalFile(zip)});
    sheet->chooseButton()->click();
    drain();
    // The suggested name is taken from the file name without its prefix and date:
    // QV-Garage-2019-03-04.zip gives Garage.
    EXPECT_EQ(sheet->databaseNameTextField()->text(), QStringLiteral("Garage"));
    ASSERT_TRUE(sheet->beginButton()->isEnabled());
    sheet->encryptionKeyTextField()->setText(QStringLiteral("old key"));
    sheet->beginButton()->click();
    // Checked straight after the click, with no drain between, while the run still counts as under
    // way. After the wait below the command would be enabled again.
    EXPECT_FALSE(validateInBrowser().enabled) << "a second migration while one runs";
    ASSERT_TRUE(waitFor([&] { return !sheet->isRunning(); }, 20000));

    // Compares the whole list, so a second alert would fail too. It must be an ASSERT, as the next
    // check takes the first request.
    ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Migration Failed")});
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(
        QStringLiteral("failed to uncompress the backup file")));
    EXPECT_FALSE(sheet->isSheetVisible());
    // The typed key does not stay in the field, even after a failed run.
    EXPECT_TRUE(sheet->encryptionKeyTextField()->text().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(QDir(DocumentsFolder::path()).filePath(QStringLiteral("Garage.quorvel"))));
    EXPECT_TRUE(validateInBrowser().enabled);
    QFile::remove(zip);
}

// A full backup, plain and encrypted with the right key, migrated from the browser and then
// reopened in the program: what the model reads is what the backup held.
TEST_F(MigrationPathTest, AMigratedBackupReopensWithItsFormsRecordsLinksSearchesLayoutsAndPhoto)
{
    // The builder's saved search holds rules the previous version's archive cannot express
    // here; they are reported, and the search arrives without them.
    qvtest::ExpectWarning unreadableRules{QStringLiteral("saved search rules not read")};
    // Some Qt platform plugins, offscreen among them, warn that they do not support this call when
    // windows are shown.
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    using Cipher = legacytest::LegacyBackupBuilder::Cipher;
    struct Case
    {
        const char* name;
        Cipher cipher;
        const char* key;
    };
    const Case cases[] = {
        {"plain", Cipher::Plain, ""},
        {"encrypted", Cipher::Current, "right key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass expects exactly one message, so the alert of the pass before must go first.
        alerts->clear();
        const QString name = QStringLiteral("Migrated %1").arg(QString::fromLatin1(c.name));
        QByteArray photo;
        const QString zip = makeBackup(QStringLiteral("QV-%1.zip").arg(QString::fromLatin1(c.name)), c.cipher,
                                       QString::fromLatin1(c.key), &photo);
        migrateThroughTheBrowser(zip, name, QString::fromLatin1(c.key));
        ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Migration Complete")})
            << alerts->requests().value(0).informativeText.toStdString();
        EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));

        const QUrl url =
            QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath(name + QStringLiteral(".quorvel")));
        app()->delegate()->openDatabaseDoc(url, {}, {});
        drain();
        document = QVDocumentController::shared().documentForURL(url);
        ASSERT_TRUE(document);
        ASSERT_TRUE(window());

        const QVDatabaseDocument::FormList forms = document->loadForms();
        ASSERT_EQ(forms.size(), 1);
        const auto form = forms.first();
        EXPECT_EQ(form->name(), QStringLiteral("Contacts"));
        const QVForm::FieldList fields = form->fields();
        ASSERT_EQ(fields.size(), 3);
        // Fields are matched by name, so their order does not matter. One that is missing leaves
        // its pointer null, which the ASSERT after the loop catches.
        std::shared_ptr<QVField> nameField, friendsField, portraitField;
        for (const auto& field : fields) {
            if (field->name() == u"Name")
                nameField = field;
            else if (field->name() == u"Friends")
                friendsField = field;
            else if (field->name() == u"Portrait")
                portraitField = field;
        }
        ASSERT_TRUE(nameField && friendsField && portraitField);
        EXPECT_EQ(form->recordCountFromQuery(), std::optional<qint64>(1));
        EXPECT_EQ(form->allSearches().size(), 1);
        EXPECT_EQ(form->layouts().size(), 1);

        const auto record = form->firstRecordInForm();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->valueForField(nameField).toString(), QStringLiteral("Ada"));
        EXPECT_EQ(document->linksForForm(form, record, friendsField).size(), 1);
        // The backup held a bare file name; the migrated value is a list of maps, one for each
        // photo, with the name under "filename".
        const QVariantList photos = record->valueForField(portraitField).toList();
        ASSERT_EQ(photos.size(), 1);
        const QString attachment = photos.first().toMap().value(QStringLiteral("filename")).toString();
        EXPECT_EQ(attachment, QStringLiteral("portrait.jpg"));
        // Compared byte for byte: a JPEG decoded and saved again on the way would generally
        // differ.
        EXPECT_EQ(record->attachmentContent(attachment), photo);

        // The document is closed and the fixture's pointer to it dropped before its package is
        // removed from the disk.
        QVDocumentController::shared().closeAllDocuments();
        document.reset();
        drain();
        QDir(url.toLocalFile()).removeRecursively();
        QFile::remove(zip);
    }
}

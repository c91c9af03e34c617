// Copying the previous version's records and links into a new document: each field type's
// value, the files a record carries, styled notes, decrypted values, progress, link records,
// and a save that fails.
#include "legacystore/migration/CouchMigrationManager.h"
#include "legacystore/model/QVEncryptedValueTransformer.h"
#include "support/LegacyModelStore.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/SQLiteConnection.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Progress.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVModelClasses.h"
#include "utilities/Base64Additions.h"
#include "utilities/DataAccessManager.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

const QString kMigrationFormKey = QStringLiteral("FORM-A");
// Both dates are whole seconds in UTC, so they survive the trip through a floating-point column
// and can be compared exactly.
const QDateTime kMigrationCreated(QDate(2019, 3, 4), QTime(5, 6, 7), Qt::UTC);
const QDateTime kMigrationModified(QDate(2020, 8, 9), QTime(10, 11, 12), Qt::UTC);

// The old store's date columns are filled with seconds since 1970 as a floating-point number,
// hence the division by 1000.0 and not by an integer.
double migrationSeconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000.0;
}

// A one-second mono WAV, 8 kHz, 16 bit.
QByteArray migrationWave()
{
    const quint32 rate = 8000;
    // One second of 8000 samples at 2 bytes each, so 16000 bytes.
    const quint32 dataSize = rate * 2;
    QByteArray bytes;
    // WAV numbers are stored lowest byte first. Writing them byte by byte gives the same file
    // whatever the byte order of the machine.
    auto put32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of remaining header plus
    // 16000 of samples make 16036.
    put32(36 + dataSize);
    bytes.append("WAVEfmt ");
    // The format chunk, whose field order is fixed: its length of 16, PCM, one channel, samples
    // per second, bytes per second (16000), bytes per sample frame and bits per sample. Dividing
    // the 16000 data bytes by the byte rate gives the duration of 1.0 that the attachments test
    // expects.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataSize);
    bytes.append(QByteArray(int(dataSize), '\0'));
    return bytes;
}

// Sets an old SQLite store beside a new document database with the migration between them. A test
// fills the old side with addForm, addField, addRecord, addValue and writeMedia, runs a migration
// step, and then looks at the new side either raw, through storedValues and storedOfType, or as a
// model, through recordOf. Old and new are tied together by the migration's two mappers: one from
// prefixed form and field keys to models, one from old record keys to new document identifiers.
class MigrationRecordsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        manager = std::make_unique<docstore::Manager>(temp.packagePath());
        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {},
                                    &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        factory = docstore::ModelFactory::forDatabase(db);
        // The model classes are registered before the form is added at the end of SetUp, because
        // addForm already creates a model through this factory.
        registerModelClasses(*factory);
        migration.setDatabase(db);
        // Kept so that TearDown can put it back; a test may replace the process-wide master key.
        savedKey = DataAccessManager::sharedManager().masterKey();
        media = QVConstants::applicationSupportFolderPath();
        addForm(kMigrationFormKey, QStringLiteral("Alpha"));
    }

    void TearDown() override
    {
        DataAccessManager::sharedManager().setMasterKey(savedKey);
        // The media folder belongs to the application and not to `temp`, so files left there would
        // be found by the next test. Removing a folder that does not exist does nothing, which
        // lets one list serve tests that create just some of them.
        for (const char* folder : {"Photos", "Drawings", "Audio Recordings", "Share", "Files"})
            QDir(QDir(media).filePath(QString::fromLatin1(folder))).removeRecursively();
    }

    // The form in both stores, mapped as the forms step maps it.
    std::shared_ptr<QVForm> addForm(const QString& key, const QString& name, int recordCount = 0)
    {
        EXPECT_TRUE(store.addForm(key, name, {}, recordCount));
        auto form = factory->newModel<QVForm>();
        form->setName(name);
        // Forms and fields share one mapper, and the prefixes "frm-" and "fld-" keep equal keys of
        // the two kinds apart. addField finds its form through this entry, so a form has to be
        // added before its fields.
        migration.keyMapper().insert(QStringLiteral("frm-") + key, form);
        return form;
    }

    // A field in the old store (with extra column settings) and, unless `migrated` is false,
    // its mapped new field.
    std::shared_ptr<QVField> addField(const QString& key, const QString& type,
                                      const QString& settings = {}, bool migrated = true,
                                      const QString& formKey = kMigrationFormKey)
    {
        // The key is used as the field's name as well, which is why a report line can later read
        // "field DAMAGED". The counter gives every field an order of its own.
        EXPECT_TRUE(store.addField(key, formKey, key, type, ++fieldOrder));
        if (!settings.isEmpty()) {
            // `settings` is a ready-made SQL assignment list such as "multi_enabled = 1" and is
            // spliced in as it stands; the key is bound.
            EXPECT_TRUE(store.exec(QStringLiteral("UPDATE field SET %1 WHERE id = ?").arg(settings),
                                   {key}));
        }
        // The field then exists in the old store alone, without an entry in the mapper. Callers
        // that pass false get a null pointer.
        if (!migrated)
            return nullptr;
        auto form = std::dynamic_pointer_cast<QVForm>(
            migration.keyMapper().value(QStringLiteral("frm-") + formKey));
        auto field = factory->newModel<QVField>();
        // A rating has no type of its own on the new side here but becomes a number, so the rating
        // "4" is expected as 4.0.
        field->setFieldType(type == u"rating" ? QStringLiteral("number") : type);
        field->setName(key);
        // The link is set from both ends: the field knows its form, and the form lists the field.
        field->setForm(form);
        form->addField(field);
        migration.keyMapper().insert(QStringLiteral("fld-") + key, field);
        return field;
    }

    // Both dates are filled in for every record; a test that needs one missing clears it
    // afterwards. `extraColumns` and `extraValues` have to match in number, since one placeholder
    // is added per value: "is_favourite, alert_count" with {1, 3} adds ", ?, ?".
    void addRecord(const QString& key, const QString& formKey = kMigrationFormKey,
                   const QString& extraColumns = {}, const QVariantList& extraValues = {})
    {
        QVariantList arguments{key, formKey, migrationSeconds(kMigrationCreated),
                               migrationSeconds(kMigrationModified)};
        arguments += extraValues;
        QString placeholders;
        for (qsizetype i = 0; i < extraValues.size(); ++i)
            placeholders += QStringLiteral(", ?");
        EXPECT_TRUE(store.exec(
            QStringLiteral("INSERT INTO form_entry (id, form_id, date_created, date_modified%1) "
                           "VALUES (?, ?, ?, ?%2)")
                .arg(extraColumns.isEmpty() ? QString() : QStringLiteral(", ") + extraColumns, placeholders),
            arguments));
    }

    // At least one column is needed, because the statement has a comma in front of the inserted
    // names. The row's id is built from record and field, for instance "R/PIC", so a pair is meant
    // to be added once.
    void addValue(const QString& record, const QString& field, const QString& columns,
                  const QVariantList& values, const QString& formKey = kMigrationFormKey)
    {
        QString placeholders;
        for (qsizetype i = 0; i < values.size(); ++i)
            placeholders += QStringLiteral(", ?");
        QVariantList arguments{record + u'/' + field, formKey, record, field};
        arguments += values;
        EXPECT_TRUE(store.exec(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, "
                                              "field_id, %1) VALUES (?, ?, ?, ?%2)")
                                   .arg(columns, placeholders),
                               arguments));
    }

    void writeMedia(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = QDir(media).filePath(relativePath);
        // Creates the missing parent folders first, since opening a file for writing does not make
        // them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // ASSERT leaves this helper and not the calling test, which carries on and fails later at
        // its own checks.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Gives an empty string for a record that has received no identifier.
    QString identifierOf(const QString& oldKey) { return migration.recordKeyMapper().value(oldKey); }
    QVariantMap storedValues(const QString& oldKey)
    {
        // Reads the stored document and not the model, so the exact shape on disk is tested. The
        // inner map is keyed by the new field's document identifier. Without a document the result
        // is an empty map, and checks for a key come out false instead of dereferencing null.
        const auto document = db->existingDocument(identifierOf(oldKey));
        return document ? document->userProperties().value(QStringLiteral("values")).toMap()
                        : QVariantMap();
    }
    std::shared_ptr<QVFormEntry> recordOf(const QString& oldKey)
    {
        return factory->modelForDocumentID<QVFormEntry>(identifierOf(oldKey));
    }
    QList<QVariantMap> storedOfType(const QString& type)
    {
        QList<QVariantMap> found;
        for (const auto& row : db->allDocuments()) {
            // A record's type is the document identifier of its form, while a link record's type
            // is a class name, so one search serves both.
            const QVariantMap properties = db->document(row.documentID)->userProperties();
            if (properties.value(QStringLiteral("type")).toString() == type)
                found.append(properties);
        }
        return found;
    }

    // Members are destroyed in reverse order: the migration, the factory and the database go
    // before the manager, and the manager before the temporary folder that holds its package.
    // Reordering them would change that.
    legacytest::LegacyModelStore store{false};
    qvtest::TempDir temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    CouchMigrationManager migration;
    QString savedKey;
    QString media;
    int fieldOrder = 0;
};

// One record with a value of every kind and one with no value rows at all: what each field
// type writes, and what it writes when there is nothing.
TEST_F(MigrationRecordsTest, EachFieldTypeWritesItsValueShape)
{
    // One field of the old store, the columns its value row fills in record FULL, and what the new
    // document should hold for it in FULL and in EMPTY. An invalid QVariant means that the key
    // must be missing altogether, which is not the same as an empty value.
    struct Row
    {
        QString field;
        QString type;
        QString settings;
        QString columns;   // of the value row of record FULL; empty: no value row
        QVariantList values;
        QVariant expectedFull; // invalid: no key
        QVariant expectedEmpty;
    };
    const QString date = docstore::JSONDate::toText(kMigrationCreated);
    const QVariant none;
    // Spaces around text are kept, but text of nothing but spaces is dropped. "12.5 kg" yields its
    // leading 12.5, whereas "about 3" yields nothing. Numbers inside composite values become text:
    // repeat "2" turns into "2.0", and a longitude of -0.25 into "-0.250000". For calc fields the
    // return type chooses the column: 0 the number, 1 the text, 2 the date, the last written as
    // bare date text and not as a map. Check marks, locations and contacts write defaults even
    // without a value row.
    const QList<Row> rows = {
        {"TEXT", "text", {}, "text_value", {"  spaced  "}, "  spaced  ", none},
        {"BLANK", "text", {}, "text_value", {"   "}, none, none},
        {"MAIL", "email", {}, "text_value", {"a@b.org"}, "a@b.org", none},
        {"NUM", "number", {}, "number_value", {"12.5 kg"}, 12.5, none},
        {"NUMBLANK", "number", {}, "number_value", {"  "}, none, none},
        {"NUMWORD", "number", {}, "number_value", {"about 3"}, none, none},
        {"RATE", "rating", {}, "number_value", {"4"}, 4.0, none},
        {"CHECK", "check_mark", {}, "boolean_value", {1}, true, false},
        {"DAY", "date", {}, "date_value", {migrationSeconds(kMigrationCreated)},
         QVariantMap{{"date", date}}, none},
        {"WHEN", "date_time", {}, "date_value", {migrationSeconds(kMigrationCreated)},
         QVariantMap{{"date", date}, {"alert", false}}, none},
        {"REMIND", "date_time", {}, "date_value, text_value, boolean_value, number_value",
         {migrationSeconds(kMigrationCreated), "call", 1, "2"},
         QVariantMap{{"date", date}, {"alert", true}, {"note", "call"}, {"repeat", "2.0"}}, none},
        {"PLACE", "location", {}, "text_value, location_value", {"Home", "51.5,-0.25"},
         QVariantMap{{"title", "Home"}, {"lat", "51.500000"}, {"lon", "-0.250000"}},
         QVariantMap{{"title", ""}, {"lat", "0.000000"}, {"lon", "0.000000"}}},
        {"WHO", "contact", {}, "text_value, number_value, boolean_value", {"Acme", "77", 1},
         QVariantMap{{"name", "Acme"}, {"id", "77.0"}, {"isCompany", true}},
         QVariantMap{{"isCompany", false}}},
        {"CALCTEXT", "calc", "formula_return_type = 1", "text_value", {"done"}, "done", none},
        {"CALCNUM", "calc", "formula_return_type = 0", "number_value", {"3.25"}, 3.25, none},
        {"CALCDATE", "calc", "formula_return_type = 2", "date_value",
         {migrationSeconds(kMigrationCreated)}, date, none},
        {"MADE", "date_created", {}, {}, {}, none, none},
        {"HEAD", "section", {}, {}, {}, none, none},
        {"BACK", "from_form", {}, {}, {}, none, none},
        {"NOTNEW", "text", {}, "text_value", {"left behind"}, none, none},
    };
    // Maps the old field key to the identifier under which the new document stores the value.
    // NOTNEW gets no entry, so its lookup below gives an empty key.
    QHash<QString, QString> keys;
    for (const Row& row : rows) {
        const auto field = addField(row.field, row.type, row.settings, row.field != u"NOTNEW");
        if (field)
            keys.insert(row.field, field->documentID());
    }
    addRecord(QStringLiteral("FULL"));
    addRecord(QStringLiteral("EMPTY"));
    for (const Row& row : rows)
        if (!row.columns.isEmpty())
            addValue(QStringLiteral("FULL"), row.field, row.columns, row.values);

    ASSERT_TRUE(migration.migrateRecords());

    const QVariantMap full = storedValues(QStringLiteral("FULL"));
    const QVariantMap empty = storedValues(QStringLiteral("EMPTY"));
    for (const Row& row : rows) {
        const QString key = keys.value(row.field);
        SCOPED_TRACE(row.field.toStdString());
        // The test for an empty key covers NOTNEW, which has no new field and so no key that could
        // be found. Comparing presence with isValid() checks both directions: expected keys must
        // be there and unexpected ones must not.
        EXPECT_EQ(full.contains(key) && !key.isEmpty(), row.expectedFull.isValid());
        if (row.expectedFull.isValid()) {
            EXPECT_EQ(full.value(key), row.expectedFull)
                << QJsonDocument::fromVariant(full.value(key)).toJson().toStdString();
        }
        EXPECT_EQ(empty.contains(key) && !key.isEmpty(), row.expectedEmpty.isValid());
        if (row.expectedEmpty.isValid()) {
            EXPECT_EQ(empty.value(key), row.expectedEmpty);
        }
    }
    // Numbers are numbers, not texts that look like them.
    EXPECT_EQ(full.value(keys.value("NUM")).typeId(), QMetaType::Double);
    // Text that begins with no number is no 0: it is left out and told.
    EXPECT_EQ(migration.report().count(MigrationReport::Kind::ItemNotCarried), 1);
}

// The record's own properties, the dates it had, and an identifier a link gave it earlier.
TEST_F(MigrationRecordsTest, RecordsKeepTheirPropertiesDatesAndReservedIdentifiers)
{
    addField(QStringLiteral("NAME"), QStringLiteral("text"));
    addRecord(QStringLiteral("R1"), kMigrationFormKey, QStringLiteral("is_favourite, alert_count"),
              {1, 3});
    addRecord(QStringLiteral("R2"));
    // addRecord sets both dates, so the creation date is removed afterwards. R2 then has nothing
    // to carry over and should get the time of the migration, while its modification date still
    // comes across.
    ASSERT_TRUE(store.exec(QStringLiteral("UPDATE form_entry SET date_created = NULL WHERE id = 'R2'")));
    // Stands in for a link that met R1 before its own turn. The step has to use this identifier
    // and not make another, or the link would point at a document that does not exist.
    migration.recordKeyMapper().insert(QStringLiteral("R1"), QStringLiteral("rec-reserved0001"));
    // One second of slack, so that a creation date stored more coarsely than the clock reads still
    // counts as not earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    ASSERT_TRUE(migration.migrateRecords());

    EXPECT_EQ(identifierOf(QStringLiteral("R1")), u"rec-reserved0001");
    // R1 keeps its reserved entry and R2 adds one; a third would mean that a record was registered
    // twice.
    EXPECT_EQ(migration.recordKeyMapper().size(), 2);
    const QString formID = std::dynamic_pointer_cast<QVForm>(
                               migration.keyMapper().value(QStringLiteral("frm-") + kMigrationFormKey))
                               ->documentID();
    const QVariantMap stored = db->existingDocument(QStringLiteral("rec-reserved0001"))->userProperties();
    EXPECT_EQ(stored.value(QStringLiteral("type")), formID);
    EXPECT_EQ(stored.value(QStringLiteral("oldPK")).toString(), u"R1");
    const auto first = recordOf(QStringLiteral("R1"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFavourite());
    EXPECT_EQ(first->alertCount(), 3);
    EXPECT_EQ(first->form()->documentID(), formID);
    EXPECT_EQ(first->dateCreated(), kMigrationCreated);
    // Saving normally counts as a change, so this shows that the old modification date outlasts
    // the save of the new document.
    EXPECT_EQ(first->dateModified(), kMigrationModified);
    const auto second = recordOf(QStringLiteral("R2"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isFavourite());
    EXPECT_GE(second->dateCreated(), before);
    EXPECT_EQ(second->dateModified(), kMigrationModified);
}

// Photos, drawings, recordings and files become attachments with the same bytes; a missing
// photo is told and the rest of the record still comes over; two files of one name both stay.
TEST_F(MigrationRecordsTest, FilesBecomeAttachmentsWithTheirBytes)
{
    const auto photoField = addField(QStringLiteral("PIC"), QStringLiteral("photo"));
    const auto lostField = addField(QStringLiteral("LOST"), QStringLiteral("photo"));
    const auto drawField = addField(QStringLiteral("SKETCH"), QStringLiteral("draw"));
    const auto audioField = addField(QStringLiteral("VOICE"), QStringLiteral("audio"));
    const auto fileField = addField(QStringLiteral("DOC"), QStringLiteral("file"));
    // This field gets no value row below; its files are found through the folder named after field
    // and record.
    const auto filesField = addField(QStringLiteral("MANY"), QStringLiteral("file"),
                                     QStringLiteral("multi_enabled = 1"));
    const auto nameField = addField(QStringLiteral("NAME"), QStringLiteral("text"));
    addRecord(QStringLiteral("R"));
    addValue("R", "PIC", "text_value", {"beach.jpg"});
    addValue("R", "LOST", "text_value", {"gone.jpg"});
    // A drawing's row carries no text: the file is located by record and field key, as
    // Drawings/R/SKETCH.jpg.
    addValue("R", "SKETCH", "text_value", {QVariant()});
    // For a recording the text is its note and not a file name; the file itself is named after the
    // field, VOICE.caf.
    addValue("R", "VOICE", "text_value", {"kitchen"});
    // A single file is given by its path below the media folder, and its last part becomes the
    // attachment's name.
    addValue("R", "DOC", "text_value", {"/Share/docs/notes.txt"});
    addValue("R", "NAME", "text_value", {"still here"});

    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photoPath = QDir(media).filePath(QStringLiteral("Photos/beach.jpg"));
    QDir().mkpath(QFileInfo(photoPath).absolutePath());
    ASSERT_TRUE(image.save(photoPath, "JPG"));
    QFile photoFile(photoPath);
    ASSERT_TRUE(photoFile.open(QIODevice::ReadOnly));
    // The encoded file is read back so that the attachment can be compared byte for byte; encoding
    // the image a second time would compare two encoder runs instead.
    const QByteArray photoBytes = photoFile.readAll();
    writeMedia(QStringLiteral("Drawings/R/SKETCH.jpg"), "drawing");
    writeMedia(QStringLiteral("Audio Recordings/R/VOICE.caf"), migrationWave());
    writeMedia(QStringLiteral("Share/docs/notes.txt"), "single file");
    // The multi-file folder: a hidden file, a sub-folder, and two files called "a.txt".
    writeMedia(QStringLiteral("Share/Attachments/MANY/R/a.txt"), "top");
    writeMedia(QStringLiteral("Share/Attachments/MANY/R/.hidden"), "hidden");
    writeMedia(QStringLiteral("Share/Attachments/MANY/R/inner/a.txt"), "inner");
    writeMedia(QStringLiteral("outside.txt"), "outside");
    // A link inside the folder that points to a file outside it. Neither this nor the hidden file
    // may turn up among the attachments, which the count of 2 below confirms.
    QFile::link(QDir(media).filePath(QStringLiteral("outside.txt")),
                QDir(media).filePath(QStringLiteral("Share/Attachments/MANY/R/link.txt")));

    ASSERT_TRUE(migration.migrateRecords());

    const QVariantMap values = storedValues(QStringLiteral("R"));
    const auto record = recordOf(QStringLiteral("R"));
    ASSERT_TRUE(record);
    // A photo value is a list of maps, even for a single picture. toList().value(0) gives an empty
    // map when there is none, so the following checks fail without a crash.
    const QVariantMap photo =
        values.value(photoField->documentID()).toList().value(0).toMap();
    EXPECT_EQ(photo.value(QStringLiteral("filename")).toString(), u"beach.jpg");
    EXPECT_EQ(photo.value(QStringLiteral("mimetype")).toString(), u"image/jpeg");
    // Width before height, matching the 3 by 2 image saved above.
    EXPECT_EQ(photo.value(QStringLiteral("dimensions")).toString(), u"{3, 2}");
    EXPECT_EQ(record->attachmentContent(QStringLiteral("beach.jpg")), photoBytes);

    EXPECT_FALSE(values.contains(lostField->documentID()));
    EXPECT_EQ(migration.report().count(MigrationReport::Kind::MissingFile), 1);
    EXPECT_EQ(values.value(nameField->documentID()).toString(), u"still here");

    // A drawing is stored as a bare file name, in contrast to the maps used for photos, recordings
    // and files.
    const QString drawing = values.value(drawField->documentID()).toString();
    EXPECT_EQ(drawing, u"SKETCH.jpg");
    EXPECT_EQ(record->attachmentContent(drawing), "drawing");

    const QVariantMap audio = values.value(audioField->documentID()).toMap();
    EXPECT_EQ(audio.value(QStringLiteral("filename")).toString(), u"VOICE.caf");
    EXPECT_EQ(audio.value(QStringLiteral("note")).toString(), u"kitchen");
    EXPECT_DOUBLE_EQ(audio.value(QStringLiteral("duration")).toDouble(), 1.0);
    EXPECT_EQ(record->attachmentContent(QStringLiteral("VOICE.caf")), migrationWave());

    const QVariantList single = values.value(fileField->documentID()).toList();
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single.at(0).toMap().value(QStringLiteral("filename")).toString(), u"notes.txt");
    // The length in bytes of "single file".
    EXPECT_EQ(single.at(0).toMap().value(QStringLiteral("filesize")).toLongLong(), 11);
    EXPECT_EQ(record->attachmentContent(QStringLiteral("notes.txt")), "single file");

    QHash<QString, QByteArray> listed;
    for (const QVariant& entry : values.value(filesField->documentID()).toList()) {
        const QString name = entry.toMap().value(QStringLiteral("filename")).toString();
        // Contents are fetched under the listed names, so a name in the value without a matching
        // attachment would show up as wrong bytes.
        listed.insert(name, record->attachmentContent(name));
    }
    EXPECT_EQ(listed.size(), 2) << QStringList(listed.keys()).join(u',').toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("a.txt")));
    EXPECT_TRUE(listed.contains(QStringLiteral("a-1.txt")));
    // Compared as a set, because which of the two files keeps "a.txt" and which becomes "a-1.txt"
    // is left open; what matters is that neither overwrites the other.
    EXPECT_EQ(QSet<QByteArray>(listed.cbegin(), listed.cend()),
              (QSet<QByteArray>{"top", "inner"}));
}

// Styled notes keep their styles in this model's own form, plain notes get a styled copy,
// and encrypted values come over decrypted, or not at all when they do not decrypt.
TEST_F(MigrationRecordsTest, NotesKeepStylesAndEncryptedValuesArriveDecrypted)
{
    const QString key = QStringLiteral("right key");
    // The migration is not handed a key by the test; it decrypts with the master key of the shared
    // manager.
    DataAccessManager::sharedManager().setMasterKey(key);
    // Makes what the old store holds for an encrypted value: the encrypted bytes as Base64 text.
    // The key is a parameter, so values can also be made that the master key does not open. The
    // result of encryptBytes is dereferenced unchecked, so it has to succeed.
    const auto cipher = [](const QString& plain, const QString& with) {
        return Base64Additions::encodeBase64ForData(
            *QVEncryptedValueTransformer::encryptBytes(plain.toUtf8(), with));
    };
    const auto styledField = addField(QStringLiteral("STYLED"), QStringLiteral("note"));
    const auto plainField = addField(QStringLiteral("PLAIN"), QStringLiteral("note"));
    // Encryption is marked twice in the old store: is_locked on the field and is_encrypted on the
    // value row added below.
    const auto secretText = addField(QStringLiteral("SECRET"), QStringLiteral("text"),
                                     QStringLiteral("is_locked = 1"));
    const auto secretNumber = addField(QStringLiteral("AMOUNT"), QStringLiteral("number"),
                                       QStringLiteral("is_locked = 1"));
    const auto otherKey = addField(QStringLiteral("OTHER"), QStringLiteral("text"),
                                   QStringLiteral("is_locked = 1"));
    const auto otherNumber = addField(QStringLiteral("OTHERNUM"), QStringLiteral("number"),
                                      QStringLiteral("is_locked = 1"));
    addRecord(QStringLiteral("R"));
    qv::LegacyAttributedString styled;
    styled.text = QStringLiteral("Red word");
    qv::LegacyAttributedString::Run run;
    // The run covers the first three characters, "Red", and leaves " word" without a style of its
    // own.
    run.start = 0;
    run.length = 3;
    run.colour = QColor(255, 0, 0);
    styled.runs = {run};
    // The old store holds a styled note twice, as plain words and as a keyed archive. The new
    // record is checked for both the words and the styles.
    addValue("R", "STYLED", "text_value, attributed_text_value",
             {"Red word", legacytest::KeyedArchiveWriter::archive(QVariant::fromValue(styled))});
    addValue("R", "PLAIN", "text_value", {"Just text"});
    const auto damagedField = addField(QStringLiteral("DAMAGED"), QStringLiteral("note"));
    // The bytes open like a binary property list but break off, so the archive cannot be read,
    // while the plain text beside it is intact.
    addValue("R", "DAMAGED", "text_value, attributed_text_value", {"Kept words", QByteArray("bplist00 cut short")});
    addValue("R", "SECRET", "text_value, is_encrypted", {cipher("hidden", key), 1});
    addValue("R", "AMOUNT", "number_value, is_encrypted", {cipher("42.5", key), 1});
    addValue("R", "OTHER", "text_value, is_encrypted", {cipher("nope", "wrong"), 1});
    addValue("R", "OTHERNUM", "number_value, is_encrypted", {cipher("9", "wrong"), 1});

    ASSERT_TRUE(migration.migrateRecords());

    const QVariantMap values = storedValues(QStringLiteral("R"));
    const auto record = recordOf(QStringLiteral("R"));
    ASSERT_TRUE(record);
    EXPECT_EQ(values.value(styledField->documentID()).toString(), u"Red word");
    const auto document = record->attributedValueForField(styledField);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->toPlainText(), u"Red word");
    const QTextBlock block = document->firstBlock();
    // Guards the dereference in the next checks: an empty block has no first fragment.
    ASSERT_TRUE(block.begin() != block.end());
    EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
    // The fragment ends where the formatting changes, so finding exactly "Red" shows that the
    // run's length came over along with its colour.
    EXPECT_EQ(block.begin().fragment().text(), u"Red");

    EXPECT_EQ(values.value(plainField->documentID()).toString(), u"Just text");
    EXPECT_TRUE(values.contains(QVFormEntry::attributedValueKey(plainField->documentID())));
    // The note's styles made the record look edited now; the old date stands.
    EXPECT_EQ(record->dateModified(), kMigrationModified);

    EXPECT_EQ(values.value(secretText->documentID()).toString(), u"hidden");
    // Decryption gives the text "42.5", which must then go through the same conversion as an
    // unencrypted number and arrive as a number.
    EXPECT_EQ(values.value(secretNumber->documentID()), 42.5);
    EXPECT_FALSE(values.contains(otherKey->documentID()));
    EXPECT_FALSE(values.contains(otherNumber->documentID()));
    // One for OTHER and one for OTHERNUM, whose values were made with a different key. Their keys
    // are missing from the record: cipher text must not be passed on as if it were the value.
    EXPECT_EQ(migration.report().count(MigrationReport::Kind::UndecryptedValue), 2);
    // Styles that do not decode: the words arrive, and the lost styling is reported.
    EXPECT_EQ(values.value(damagedField->documentID()).toString(), u"Kept words");
    // The entry names form, field and record by their old names and key, enough to find the note
    // again.
    EXPECT_EQ(migration.report().examples(MigrationReport::Kind::UnreadableArchive),
              QStringList{QStringLiteral("form Alpha, field DAMAGED, record R")});
}

// Progress of a form of 250 records reads 0, then 100 and 200, under the form's description
// and its stored count.
TEST_F(MigrationRecordsTest, ProgressAddsAHundredPerHundredRecords)
{
    // The 250 is the count stored with the form, and the sampler below recognises the form by it.
    // It is set by hand and has to agree with the number of rows inserted.
    addForm(QStringLiteral("FORM-B"), QStringLiteral("Books"), 250);
    addField(QStringLiteral("TITLE"), QStringLiteral("text"), {}, true, QStringLiteral("FORM-B"));
    store.inDatabase([](qv::SQLiteDatabase& database) {
        // One transaction around all inserts, because SQLite would otherwise commit 250 times.
        database.beginTransaction();
        for (int i = 0; i < 250; ++i)
            database.executeUpdate(QStringLiteral("INSERT INTO form_entry (id, form_id) VALUES (?, ?)"),
                                   {QStringLiteral("B%1").arg(i), QStringLiteral("FORM-B")});
        database.commit();
    });
    // The completed count as each statement of the step starts: one per record at least.
    struct Sampler
    {
        qv::Progress* progress;
        QList<qint64> completed;
    } sampler{migration.mainProgress(), {}};
    qv::Progress* progress = sampler.progress;
    sqlite3* handle = nullptr;
    store.inDatabase([&handle](qv::SQLiteDatabase& database) { handle = database.sqliteHandle(); });
    ASSERT_TRUE(handle);
    // SQLite calls back as each statement starts, which lets the test watch the progress in the
    // middle of a step that runs in one call. A C function pointer is required, so the lambda
    // captures nothing and receives the sampler through the context argument.
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void*, void*) {
            auto* sampling = static_cast<Sampler*>(context);
            const qint64 done = sampling->progress->completedUnitCount();
            // Samples taken before the total is 250 belong to the other form, Alpha, whose stored
            // count is 0. Equal neighbours are dropped, so the list shows the steps and not the
            // number of statements.
            if (sampling->progress->totalUnitCount() == 250 &&
                (sampling->completed.isEmpty() || sampling->completed.last() != done))
                sampling->completed.append(done);
            return 0;
        },
        &sampler);

    const bool migrated = migration.migrateRecords();
    // Tracing ends before the first check that can leave the test, since the callback writes to a
    // local variable.
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    ASSERT_TRUE(migrated);

    EXPECT_EQ(sampler.completed, (QList<qint64>{0, 100, 200}));
    // Only full hundreds are added: 250 records give two steps, and the remaining 50 leave the
    // count at 200 and not at 250.
    EXPECT_EQ(progress->completedUnitCount(), 200);
    EXPECT_EQ(progress->localizedDescription(), u"Migrating Records for Form: Books");
    EXPECT_EQ(storedOfType(std::dynamic_pointer_cast<QVForm>(
                               migration.keyMapper().value(QStringLiteral("frm-FORM-B")))
                               ->documentID())
                  .size(),
              250);
}

// Links met by the records step and again in the link table become one link record each;
// links that lead nowhere in the new document make nothing and are told.
TEST_F(MigrationRecordsTest, LinksAreMadeOnceAndOnlyBetweenMigratedRecords)
{
    // "Alpha" comes before "Beta": its to-many children in Beta are reached through the link
    // first and keep the identifiers reserved for them.
    addForm(QStringLiteral("FORM-B"), QStringLiteral("Beta"));
    // In a to-many link the child's own row names its parent and field, as C1 to C3 do below.
    // Many-to-many links have rows in x_field_form_entry instead.
    const auto many = addField(QStringLiteral("KIDS"), QStringLiteral("form"),
                               QStringLiteral("link_to_form_type = 'toMany', link_to_form_id = 'FORM-B'"));
    const auto cross = addField(QStringLiteral("PALS"), QStringLiteral("form"),
                                QStringLiteral("link_to_form_type = 'manyToMany', link_to_form_id = 'FORM-B'"));
    // Exists in the old store alone, so a link through it has no field to attach to in the new
    // document.
    addField(QStringLiteral("GONE"), QStringLiteral("form"),
             QStringLiteral("link_to_form_type = 'manyToMany'"), false);
    addField(QStringLiteral("TITLE"), QStringLiteral("text"), {}, true, QStringLiteral("FORM-B"));
    addRecord(QStringLiteral("P"));
    for (const char* child : {"C1", "C2", "C3"})
        addRecord(QString::fromLatin1(child), QStringLiteral("FORM-B"),
                  QStringLiteral("link_from_field_id, link_from_form_entry_id"), {"KIDS", "P"});
    addRecord(QStringLiteral("DEAD"), QStringLiteral("FORM-B"), QStringLiteral("is_deleted"), {1});
    // Every link starts at record P of form Alpha; field, target and the deleted mark vary.
    const auto link = [&](const QString& field, const QString& to, int deleted = 0) {
        EXPECT_TRUE(store.exec(QStringLiteral("INSERT INTO x_field_form_entry (link_from_field_id, "
                                              "link_from_form_entry_id, link_from_form_id, "
                                              "form_entry_id, is_deleted) VALUES (?, 'P', ?, ?, ?)"),
                               {field, kMigrationFormKey, to, deleted}));
    };
    link(QStringLiteral("KIDS"), QStringLiteral("C1"));  // also met through the to-many field
    link(QStringLiteral("PALS"), QStringLiteral("C1"));
    link(QStringLiteral("PALS"), QStringLiteral("C1"));  // the same link twice
    link(QStringLiteral("PALS"), QStringLiteral("C2"));
    link(QStringLiteral("PALS"), QStringLiteral("C3"), 1); // deleted: not read
    link(QStringLiteral("PALS"), QStringLiteral("DEAD"));  // to a deleted record
    link(QStringLiteral("GONE"), QStringLiteral("C2"));    // through a field not migrated

    // Records go first: the link step needs the identifiers that this step assigns to both ends of
    // a link.
    ASSERT_TRUE(migration.migrateRecords());
    ASSERT_TRUE(migration.migrateLinkRecords());

    const QList<QVariantMap> links = storedOfType(QStringLiteral("QVLinkRecord"));
    // A multi-hash keeps a repeated link as a second entry, so a duplicate would show up in the
    // comparison below instead of being merged.
    QMultiHash<QString, QString> linked; // field -> linked record identifier
    for (const QVariantMap& properties : links) {
        EXPECT_EQ(properties.value(QStringLiteral("linkFromRecord")), identifierOf(QStringLiteral("P")));
        const QString field = properties.value(QStringLiteral("linkFromField")).toString();
        EXPECT_EQ(properties.value(QStringLiteral("linkFromForm")),
                  std::dynamic_pointer_cast<QVForm>(
                      migration.keyMapper().value(QStringLiteral("frm-") + kMigrationFormKey))
                      ->documentID());
        linked.insert(field, properties.value(QStringLiteral("record")).toString());
    }
    // The order of values in a QMultiHash carries no meaning, so both sides are sorted before they
    // are compared.
    const auto sorted = [](QList<QString> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(sorted(linked.values(many->documentID())),
              sorted({identifierOf("C1"), identifierOf("C2"), identifierOf("C3")}));
    EXPECT_EQ(sorted(linked.values(cross->documentID())),
              sorted({identifierOf("C1"), identifierOf("C2")}));
    // Three for KIDS, from the children's own rows, and two for PALS. The table's KIDS row and the
    // second PALS row to C1 repeat existing links, and the last three rows lead to nothing.
    EXPECT_EQ(links.size(), 5);

    // The children reached through the link first kept their reserved identifiers and were
    // filled when Beta's turn came; the deleted record got none and no empty document.
    for (const char* child : {"C1", "C2", "C3"}) {
        const auto document = db->existingDocument(identifierOf(QString::fromLatin1(child)));
        ASSERT_TRUE(document) << child;
        EXPECT_EQ(document->userProperties().value(QStringLiteral("oldPK")), QString::fromLatin1(child));
        EXPECT_TRUE(document->userProperties().contains(QStringLiteral("form")));
    }
    EXPECT_FALSE(migration.recordKeyMapper().contains(QStringLiteral("DEAD")));
    // Counted are the link to DEAD and the one through GONE. The link marked as deleted is not
    // read at all, and so not reported either.
    EXPECT_EQ(migration.report().count(MigrationReport::Kind::UnresolvedReference), 2);
}

// A save that fails fails the step and says why, even though nothing after it failed.
TEST_F(MigrationRecordsTest, AFailedSaveFailsTheStep)
{
    addField(QStringLiteral("NAME"), QStringLiteral("text"));
    addRecord(QStringLiteral("R"));
    // Makes every insert into the revision table fail with a recognisable message. A TEMP trigger
    // belongs to this connection alone and leaves the schema in the file untouched.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER refuse_records BEFORE INSERT ON main.revs "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));

    qvtest::ExpectWarning logged(QStringLiteral("Error saving QVFormEntry"));
    EXPECT_FALSE(migration.migrateRecords());
    EXPECT_TRUE(migration.stepError().isSet());
    // The text raised by the trigger must reach the step's error, so that the reason given is the
    // database's own and not a general failure.
    EXPECT_TRUE(migration.stepError().description().contains(QStringLiteral("disk full")))
        << migration.stepError().description().toStdString();
}

} // namespace

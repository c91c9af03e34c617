/*
 * Imports small CSV files into a form held in a temporary document store and checks what ends up
 * in the form, its records, the attachments and the import report. Each test adds fields and saves
 * them, writes a source file, runs the importer, then reads values through the live records or
 * straight from the stored documents. Two settings objects steer the import: the form's document
 * defaults, such as the date pattern, and the pinned locale and time zone. Completion and progress
 * arrive as notifications, so a test that observes them drains the main event queue before looking
 * at what was reported.
 */
#include "formats/QVFormImport.h"
#include "formats/QVFormatsNotifications.h"
#include "foundation/NotificationCenter.h"
#include "model/QVLinkRecord.h"
#include "utilities/QVUserDefaults.h"

#include "../model/ModelFixture.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

namespace {

// Creates the parent folders first, so a test can write to "files/doc.txt" without making "files"
// itself. ASSERT_TRUE compiles only in a function returning void, and a failure leaves just this
// helper: the test is marked failed but its caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes reach the disk at the latest when the QFile is destroyed on return, so the
    // importer can open the path straight after this call.
    file.write(bytes);
}

// Lists the ids of documents of every type, forms and fields included. Callers that want records
// filter on the "rec-" prefix.
QStringList documentIDs(const std::shared_ptr<docstore::Database>& db)
{
    QStringList ids;
    for (const auto& row : db->allDocuments())
        ids << row.documentID;
    return ids;
}

void drainMainQueue()
{
    // Handling one event may queue another, so a single pass might leave work behind. Five passes
    // are a fixed bound that keeps the loop from running on without end.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Gives each test an empty form named "People" with its own settings, plus helpers to run an
// import and find the resulting records. Tests add the fields they need and must save them before
// importing.
class FormImportTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        drainMainQueue(); // completions queued by earlier tests
        // The settings live in a file under the test's temp folder, so what one test switches on,
        // such as add_missing_fields, stays out of the user's own settings.
        defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("DocumentProperties.plist"))));
        // Date cells in these tests are written to fit this pattern, for example 2024-03-09. A
        // test that needs another pattern overwrites the same key.
        defaults->setObject(QStringLiteral("yyyy-MM-dd"), QStringLiteral("import_date_format"));
        form = newModel<QVForm>();
        form->setName(QStringLiteral("People"));
        form->setDocumentDefaults(defaults);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    }

    // Writes the CSV to disk and imports it into the current form, with "photos" and "files" under
    // temp as the folders that photo and file cells are looked up in. Repeated calls with the
    // default name overwrite the same file. Passing another name changes the extension, as the
    // broken.xlsx case does.
    bool import(const QByteArray& csv, QVError* error = nullptr,
                const QString& name = QStringLiteral("in.csv"))
    {
        const QString path = temp.filePath(name);
        writeFile(path, csv);
        return QVFormImport::importFileWithPath(
            form, path, QUrl::fromLocalFile(temp.filePath(QStringLiteral("photos"))),
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("files"))), nullptr, nullptr, error);
    }

    // The form's stored records, oldest id order.
    QList<std::shared_ptr<QVFormEntry>> records()
    {
        // Built anew from the store on each call, so a record that has been made but not yet saved
        // is not in the list.
        QList<std::shared_ptr<QVFormEntry>> out;
        for (const QString& id : documentIDs(db)) {
            if (!id.startsWith(QStringLiteral("rec-")))
                continue;
            auto record = QVFormEntry::recordForDocumentID(*factory, id);
            // Forms are compared by document id and not by pointer. Records without a form, or
            // belonging to another form in the same store, are left out.
            if (record && record->form() && record->form()->documentID() == form->documentID())
                out.append(record);
        }
        return out;
    }

    // Compares the value as text and stops at the first match, so the text should be unique within
    // the form. Returns null when no record has it, which some tests use to show that a row was
    // not imported.
    std::shared_ptr<QVFormEntry> onlyRecordWith(const std::shared_ptr<QVField>& field,
                                                const QString& text)
    {
        for (const auto& record : records())
            if (record->valueForField(field).toString() == text)
                return record;
        return nullptr;
    }

    // Set when the fixture object is built, before SetUp runs. The expected values depend on it:
    // en_US reads "1,234.5" as 1234.5, and in UTC the start of a day is stored as 00:00:00.000Z.
    qvtest::PinnedLocale locale{QStringLiteral("en_US"), QStringLiteral("UTC")};
    std::shared_ptr<QVUserDefaults> defaults;
    // The tests and helpers work on whichever form this points to. The header test replaces it for
    // each case, and records() then looks only at the new one.
    std::shared_ptr<QVForm> form;
};

// Runs each header against a new form that already has a field "name". The column "Name" must find
// that field despite the different case, and the other columns become fields only when
// add_missing_fields is on.
TEST_F(FormImportTest, HeaderMatchesCreatesAndNamesColumns)
{
    struct Case
    {
        const char* header;
        bool addMissing;
        QStringList fieldsAfter; // name:type by sort order
        QStringList headerRow;
    };
    // In the first case "Price<number>" yields a field "Price" of type number, while the header
    // row keeps the full text. With adding off, the header row is the same but no field appears.
    // In the third, the two blank columns become "Untitled 1" and "Untitled 2", and the
    // location_latitude and form_record_id columns create no field.
    const Case cases[] = {
        {"Name,Price<number>,Notes\n", true, {"name:text", "Price:number", "Notes:text"},
         {"Name", "Price<number>", "Notes"}},
        {"Name,Price<number>,Notes\n", false, {"name:text"}, {"Name", "Price<number>", "Notes"}},
        {"Name, ,Where<location_latitude>,\t,form_record_id\n", true,
         {"name:text", "Untitled 1:text", "Untitled 2:text"},
         {"Name", "Untitled 1", "Where<location_latitude>", "Untitled 2", "form_record_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // A new form per case keeps fields created by an earlier case from matching this header.
        // It also keeps the record count at one, although the store still holds the earlier cases'
        // records.
        form = newModel<QVForm>();
        form->setDocumentDefaults(defaults);
        auto name = addField(form, QStringLiteral("text"), QStringLiteral("name"));
        name->setSortOrder(0);
        defaults->setBool(c.addMissing, QStringLiteral("add_missing_fields"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

        // The row has five cells whatever the header, so in the first two cases it is longer than
        // the three named columns. The surplus cells must neither fail the import nor add a
        // record.
        QVError error;
        ASSERT_TRUE(import(QByteArray(c.header) + "ann,1,x,y,z\n", &error))
            << error.description().toStdString();
        EXPECT_EQ(form->importHeaderRow(), c.headerRow);
        QStringList fields;
        for (const auto& field : form->fields())
            fields << field->name() + ":" + field->fieldType();
        EXPECT_EQ(fields, c.fieldsAfter);
        if (c.addMissing && c.fieldsAfter.size() > 1) {
            // A created field counts its position among the named columns.
            EXPECT_EQ(form->fields().at(1)->sortOrder(), 1);
            // In the third case "Untitled 2" is the fourth column, yet its order is 2: "Name" is
            // 0, "Untitled 1" is 1, and the Where<location_latitude> column takes no number.
            EXPECT_EQ(form->fields().at(2)->sortOrder(), 2);
            ASSERT_TRUE(form->sortField1());
            // The form had no sort field before, and the import gives it the first field it
            // created. section() cuts the name out of "name:type", so "Price:number" gives
            // "Price".
            EXPECT_EQ(form->sortField1()->name(), c.fieldsAfter.at(1).section(':', 0, 0));
        }
        const auto imported = records();
        ASSERT_EQ(imported.size(), 1);
        EXPECT_EQ(imported.first()->valueForField(name).toString(), "ann");
    }
}

// One file covers the text forms each field type accepts, along with empty cells, unreadable cells
// and rows that end early. Rows r1 to r3 exercise the richer types, r4 to r7 only the check mark.
TEST_F(FormImportTest, CellsByFieldType)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto paid = addField(form, QStringLiteral("check_mark"), QStringLiteral("Paid"));
    auto where = addField(form, QStringLiteral("location"), QStringLiteral("Where"));
    auto count = addField(form, QStringLiteral("number"), QStringLiteral("Count"));
    auto serial = addField(form, QStringLiteral("number"), QStringLiteral("Serial"));
    // With a default of 10 and a step of 1, the first empty cell in this column gets 11. The
    // default value acts as the last number given out.
    serial->setValueForKey(QStringLiteral("autoIncrement"), true);
    serial->setValueForKey(QStringLiteral("incrementAmount"), 1);
    serial->setDefaultValue(QStringLiteral("10"));
    auto due = addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    auto pics = addField(form, QStringLiteral("photo"), QStringLiteral("Pics"));
    auto docs = addField(form, QStringLiteral("file"), QStringLiteral("Docs"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QDir().mkpath(temp.filePath(QStringLiteral("photos")));
    // The two images differ in size so that the dimensions checked below can only come from b.png:
    // 4 wide and 3 high gives "{4, 3}".
    QImage(4, 3, QImage::Format_RGB32).save(temp.filePath(QStringLiteral("photos/b.png")));
    QImage(2, 2, QImage::Format_RGB32).save(temp.filePath(QStringLiteral("photos/a.png")));
    writeFile(temp.filePath(QStringLiteral("files/doc.txt")), "hello");
    // Lies directly in temp, one level above both source folders, so "../secret.txt" names a file
    // that does exist. If it were absent, the r3 checks would pass merely because nothing was
    // found.
    writeFile(temp.filePath(QStringLiteral("secret.txt")), "do not take");

    // Cells holding a comma, such as "Home [52.1,4.3]" and "1,234.5", are quoted to stay one cell.
    // Lists of files inside a cell are split at the semicolon instead.
    ASSERT_TRUE(import("Name,Paid,Where,Count,Serial,Due,Pics,Docs\n"
                       "r1,Yes,\"Home [52.1,4.3]\",\"1,234.5\",,2024-03-09,a.png; b.png,doc.txt\n"
                       "r2,TRUE,Only title,abc,,nonsense,missing.png; b.png,\n"
                       "r3,t,[1;2],,,,../secret.txt,../secret.txt\n"
                       "r4,1\n"
                       "r5,no\n"
                       "r6,0\n"
                       "r7,\n"));
    struct Expect
    {
        const char* name;
        bool paid;
    };
    // "Yes", "TRUE", "t" and "1" tick the box; "no", "0" and an empty cell leave it clear.
    for (const Expect& e : {Expect{"r1", true}, Expect{"r2", true}, Expect{"r3", true},
                            Expect{"r4", true}, Expect{"r5", false}, Expect{"r6", false},
                            Expect{"r7", false}}) {
        auto record = onlyRecordWith(name, QString::fromLatin1(e.name));
        ASSERT_TRUE(record) << e.name;
        EXPECT_EQ(record->valueForField(paid).toBool(), e.paid) << e.name;
    }
    auto r1 = onlyRecordWith(name, "r1");
    auto r2 = onlyRecordWith(name, "r2");
    auto r3 = onlyRecordWith(name, "r3");
    // The bracketed pair at the end is split off as latitude and longitude, kept as text, and the
    // rest becomes the title. Text without brackets is all title, and "[1;2]", which has no comma,
    // gives neither title nor coordinates.
    EXPECT_EQ(r1->valueForField(where).toMap(),
              QVariantMap({{"title", "Home"}, {"lat", "52.1"}, {"lon", "4.3"}}));
    EXPECT_EQ(r2->valueForField(where).toMap(), QVariantMap({{"title", "Only title"}}));
    EXPECT_EQ(r3->valueForField(where).toMap(), QVariantMap());
    EXPECT_TRUE(sameValue(r1->valueForField(count), 1234.5));
    // Text that is no number leaves the field without a value, not with 0, so it can still be told
    // apart from a real zero.
    EXPECT_FALSE(r2->valueForField(count).isValid());
    // The auto-increment sequence continues from the default value, one per empty cell.
    EXPECT_EQ(r1->valueForField(serial).toDouble(), 11);
    EXPECT_EQ(r2->valueForField(serial).toDouble(), 12);
    EXPECT_EQ(r3->valueForField(serial).toDouble(), 13);
    // The last number used is written back as the default, so a later import would go on from 13.
    // Rows r4 to r7 end before the Serial column and use up no number.
    EXPECT_EQ(serial->defaultValue(), "13");
    EXPECT_EQ(r1->valueForField(due).toMap().value("date").toString(), "2024-03-09T00:00:00.000Z");
    EXPECT_FALSE(r2->valueForField(due).isValid());

    const QVariantList photos = r1->valueForField(pics).toList();
    ASSERT_EQ(photos.size(), 2);
    EXPECT_EQ(photos[0].toMap().value("filename"), "a.png");
    EXPECT_EQ(photos[1].toMap().value("filename"), "b.png");
    EXPECT_EQ(photos[1].toMap().value("dimensions"), "{4, 3}");
    // The digest in the field's entry must equal that of the attachment itself, since the entry
    // describes content that is stored separately.
    EXPECT_EQ(photos[1].toMap().value("digest"), r1->attachmentDigest("b.png"));
    EXPECT_TRUE(photos[1].toMap().value("digest").toString().startsWith("sha1-"));
    const QVariantList onlyB = r2->valueForField(pics).toList();
    // A name that is not found is skipped on its own: missing.png is dropped and b.png from the
    // same cell is still attached.
    ASSERT_EQ(onlyB.size(), 1);
    EXPECT_EQ(onlyB[0].toMap().value("filename"), "b.png");
    const QVariantList files = r1->valueForField(docs).toList();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toMap().value("filesize").toLongLong(), 5);
    EXPECT_EQ(r1->attachmentContent("doc.txt"), "hello");

    // Names that climb out of their folder copy nothing.
    EXPECT_FALSE(r3->valueForField(pics).isValid());
    EXPECT_EQ(r3->valueForField(docs).toList(), QVariantList());
    EXPECT_TRUE(r3->attachmentNames().isEmpty());
}

// Checks the saved documents and not the live objects, so a value set in memory but never written
// would show up here as a failure.
TEST_F(FormImportTest, StoredRowsCarryEveryCellAndDropCachedTotals)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto amount = addField(form, QStringLiteral("number"), QStringLiteral("Amount"));
    amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    auto due = addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Totals worked out before the import no longer hold once its rows are in.
    form->setCachedCalcResultsByField({{amount->documentID(), QStringLiteral("1")}});

    ASSERT_TRUE(import("Name,Amount,Due\n"
                       "a,1,2024-03-01\n"
                       "b,2.5,\n"
                       "c,,2024-03-03\n"
                       "d,4,2024-03-04\n"));
    // The cached total of "1" was set just before the import. Keeping it would show an outdated
    // sum, since the imported amounts add up to 7.5.
    EXPECT_TRUE(form->cachedCalcResultsByField().isEmpty());

    // Read back from the store itself, not from the live records the import made.
    QMap<QString, QVariantMap> byName;
    double total = 0;
    for (const QString& id : documentIDs(db)) {
        if (!id.startsWith(QStringLiteral("rec-")))
            continue;
        const QVariantMap values = stored(id).value(QStringLiteral("values")).toMap();
        byName.insert(values.value(name->documentID()).toString(), values);
        total += values.value(amount->documentID()).toDouble();
    }
    // QMap keeps its keys sorted, so this comparison does not depend on the order in which the
    // store returns the records.
    ASSERT_EQ(byName.keys(), QStringList({"a", "b", "c", "d"}));
    // 1 + 2.5 + 4 = 7.5. Row c has no amount, and its missing key reads as 0 in the sum.
    EXPECT_EQ(total, 7.5);
    EXPECT_EQ(byName["a"].value(due->documentID()).toMap().value("date"),
              "2024-03-01T00:00:00.000Z");
    // An empty cell leaves no key at all in the stored values, not a null or an empty map. Row d,
    // with all cells filled, therefore has exactly three keys.
    EXPECT_FALSE(byName["b"].contains(due->documentID()));
    EXPECT_FALSE(byName["c"].contains(amount->documentID()));
    EXPECT_EQ(byName["d"].size(), 3);
}

// Imports the same day written in four ways and expects one stored moment: local midnight,
// expressed in UTC.
TEST_F(FormImportTest, DatesAreStoredAtTheStartOfTheirDayWhateverThePattern)
{
    // Replaces the fixture's UTC, where local and UTC midnight are the same and a mix-up would go
    // unnoticed. Sao Paulo is three hours behind UTC on this date, so midnight becomes 03:00Z.
    qvtest::PinnedLocale zone{QStringLiteral("en_US"), QStringLiteral("America/Sao_Paulo")};
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto due = addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The third pattern carries a time, and 15:30 must be dropped to reach the same midnight.
    // "Medium" is the name of a date style and not a pattern, read here in its en_US form.
    const struct
    {
        const char* pattern;
        const char* cell;
        const char* stored; // midnight in Sao Paulo, in UTC
    } cases[] = {
        {"yyyy-MM-dd", "2024-03-09", "2024-03-09T03:00:00.000Z"},
        {"dd.MM.yyyy", "09.03.2024", "2024-03-09T03:00:00.000Z"},
        {"yyyy-MM-dd'T'HH:mm:ss", "2024-03-09T15:30:00", "2024-03-09T03:00:00.000Z"},
        {"Medium", "Mar 9, 2024", "2024-03-09T03:00:00.000Z"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        defaults->setObject(QString::fromLatin1(c.pattern), QStringLiteral("import_date_format"));
        // All four imports add to the same form, so each row gets its own name, p1 to p4, by which
        // its record is found again.
        const QByteArray tag = "p" + QByteArray::number(++number);
        // The date cell is quoted because "Mar 9, 2024" contains a comma and would otherwise split
        // into two cells.
        ASSERT_TRUE(import("Name,Due\n" + tag + ",\"" + c.cell + "\"\n"));
        const auto record = onlyRecordWith(name, QString::fromLatin1(tag));
        ASSERT_TRUE(record);
        EXPECT_EQ(stored(record->documentID()).value("values").toMap().value(due->documentID()),
                  QVariantMap({{"date", c.stored}}));
    }
}

// A row whose form_record_id names a record of this form changes that record. An empty id, or one
// belonging to another form, makes a new record.
TEST_F(FormImportTest, RecordIdsUpdateInsteadOfAdding)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto existing = newRecord(form);
    existing->setValue(QStringLiteral("old"), name);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QDateTime created = existing->dateCreated();
    const QString id = existing->documentID();
    // Drops the four characters "rec-", leaving the id as a user might copy it without its prefix.
    const QString bare = id.mid(4);

    // The same record named four ways; a record of another form is not taken over.
    auto other = newModel<QVForm>();
    auto foreign = newRecord(other);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QString hyphenated = bare;
    hyphenated.insert(4, '-');
    // The first four rows all address the existing record: full id, bare id, prefixed id with a
    // hyphen and surrounding blanks, and hyphenated bare id. They apply in order, so its name goes
    // a, b, c and ends as d.
    const QByteArray csv = "form_record_id,Name\n" + id.toUtf8() + ",a\n" + bare.toUtf8() +
                           ",b\n rec-" + hyphenated.toUtf8() + "\t,c\n" + hyphenated.toUtf8() +
                           ",d\n" + foreign->documentID().toUtf8() + ",e\n,f\n";
    ASSERT_TRUE(import(csv));
    const auto all = records();
    EXPECT_EQ(all.size(), 3); // the updated one, "e" and "f"
    EXPECT_EQ(existing->valueForField(name).toString(), "d");
    // An update must keep the creation date, which a record deleted and made again would lose.
    EXPECT_EQ(existing->dateCreated(), created);
    EXPECT_TRUE(onlyRecordWith(name, "e"));
    // The row is still imported, but under a new id, so the other form's record keeps its own
    // identity and stays with its form.
    EXPECT_NE(onlyRecordWith(name, "e")->documentID(), foreign->documentID());
    EXPECT_FALSE(foreign->form() && foreign->form()->documentID() == form->documentID());
}

// Rows can name a parent record and the link field through which they hang from it. The link is
// made only when these fit together; otherwise the row is imported without a parent.
TEST_F(FormImportTest, LinkedFileJoinsParentsOnceAndRefusesStrangers)
{
    // The parent form with a link field to this form, one parent record.
    auto parentForm = newModel<QVForm>();
    auto link = addField(parentForm, QStringLiteral("form"), QStringLiteral("Children"));
    link->setToOne(QStringLiteral("linkToForm"), form);
    auto parent = newRecord(parentForm);
    auto otherForm = newModel<QVForm>();
    auto strangerField = addField(otherForm, QStringLiteral("form"), QStringLiteral("Elsewhere"));
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Taken before any import, to show at the end that linking children leaves the parent's own
    // stored values unchanged.
    const QVariantMap parentBefore = stored(parent->documentID());

    // Builds the same four rows each time, with only the first row's record id varying. An empty
    // childID makes a new "kid"; the id of the existing one turns that row into an update.
    auto csv = [&](const QString& childID) {
        QByteArray out = "form_record_id,parent_form_id,parent_field_id,parent_record_id,Name\n";
        out += (childID + "," + parentForm->documentID() + "," + link->documentID() + "," +
                parent->documentID() + ",kid\n")
                   .toUtf8();
        // A form named as parent record, a field of another form, a missing record.
        out += (QStringLiteral(",,%1,%2,byForm\n").arg(link->documentID(), parentForm->documentID()))
                   .toUtf8();
        out += (QStringLiteral(",,%1,%2,byStranger\n")
                    .arg(strangerField->documentID(), parent->documentID()))
                   .toUtf8();
        out += (QStringLiteral(",,%1,rec-missing,byMissing\n").arg(link->documentID())).toUtf8();
        return out;
    };
    ASSERT_TRUE(import(csv({})));
    auto kid = onlyRecordWith(name, "kid");
    ASSERT_TRUE(kid);
    ASSERT_TRUE(kid->linkFromFormEntry());
    EXPECT_EQ(kid->linkFromFormEntry()->documentID(), parent->documentID());
    EXPECT_EQ(kid->linkFromField()->documentID(), link->documentID());
    for (const char* refused : {"byForm", "byStranger", "byMissing"}) {
        auto record = onlyRecordWith(name, refused);
        // Refusing the parent does not refuse the row: the record must exist, only without a link.
        ASSERT_TRUE(record) << refused;
        EXPECT_FALSE(record->linkFromFormEntry()) << refused;
    }
    // Goes through every document in the store, so a stray link made from any of the four rows
    // would raise the count. The type is compared as well, so a model of another type is not
    // counted.
    auto countLinks = [&] {
        int n = 0;
        for (const QString& id : documentIDs(db))
            if (auto model = factory->modelForDocumentID<QVLinkRecord>(id);
                model && model->type() == u"QVLinkRecord")
                ++n;
        return n;
    };
    EXPECT_EQ(countLinks(), 1);
    EXPECT_EQ(parent->linkedRecordsCountForField(link), 1);

    // Importing the file again, now naming the child, updates it and adds no second link.
    ASSERT_TRUE(import(csv(kid->documentID())));
    EXPECT_EQ(countLinks(), 1);
    EXPECT_EQ(stored(parent->documentID()).value("values"), parentBefore.value("values"));
}

// Feeds rows straight to didParseRow to watch when records reach the store, then sets the cancel
// flag and runs a whole import on the same form.
TEST_F(FormImportTest, SavesInBatchesAndStopsWhenCancelled)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariantMap file{{"filePath", "x.csv"}};
    // Row 1 is taken as the header and makes no record, which is why each count below is one less
    // than the row number.
    ASSERT_TRUE(QVFormImport::didParseRow(form, nullptr, 1, {"Name"}, file));
    auto storedRecords = [&] {
        int n = 0;
        for (const QString& id : documentIDs(db))
            n += id.startsWith("rec-");
        return n;
    };
    for (qint64 row = 2; row <= 2500; ++row) {
        ASSERT_TRUE(QVFormImport::didParseRow(form, nullptr, row, {QString::number(row)}, file));
        if (row == 999) {
            EXPECT_EQ(storedRecords(), 0);
        } else if (row == 1000) {
            // Saving happens when the row number reaches a multiple of 1000. Rows 2 to 1000 are
            // 999 records, and rows 2 to 2000 are 1999.
            EXPECT_EQ(storedRecords(), 999);
        } else if (row == 2000) {
            EXPECT_EQ(storedRecords(), 1999);
        }
    }
    // Rows 2001 to 2500 exist only in memory at this point. They are written when the import
    // further down finishes.
    EXPECT_EQ(storedRecords(), 1999);

    // A cancelled import reads no row after the Cancel, and still completes.
    QByteArray csv = "Name\n";
    for (int i = 0; i < 50; ++i)
        csv += "c" + QByteArray::number(i) + "\n";
    int completions = 0;
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, QVImportCompleteNotification, static_cast<const QObject*>(form.get()),
        [&](const qv::Notification& n) {
            ++completions;
            EXPECT_EQ(n.userInfo.value("newFormID").toString(), form->documentID());
            EXPECT_FALSE(n.userInfo.contains("error"));
        });
    // Set before the import starts, and the import must not clear it before reading its rows. A
    // cancelled import still returns true and reports completion without an error.
    form->setCancelImport(true);
    EXPECT_FALSE(QVFormImport::didParseRow(form, nullptr, 2, {"x"}, file));
    ASSERT_TRUE(import(csv));
    drainMainQueue();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(onlyRecordWith(name, "c0")); // stopped after the header
    EXPECT_EQ(storedRecords(), 2499); // rows 2 to 2500 above, not the row "x" after the Cancel
    qv::NotificationCenter::defaultCenter().removeObserver(token);
}

// An observer that shows progress should see the final row before it is told that the import is
// done. The test fixes only the last progress value, not how many updates are sent.
TEST_F(FormImportTest, ProgressEndsAtTheLastRowBeforeTheCompletion)
{
    addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QByteArray csv = "Name\n";
    for (int i = 0; i < 40; ++i)
        csv += "n" + QByteArray::number(i) + "\n";
    QList<qint64> rows;
    bool completedAfterLastRow = false;
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto progress = center.addObserver(
        nullptr, QVPostImportUpdateNotification, static_cast<const QObject*>(form.get()),
        [&](const qv::Notification& n) { rows << n.userInfo.value("rowNumber").toLongLong(); });
    // Looks at the rows gathered so far at the moment completion arrives. Checking afterwards
    // could not tell which of the two notifications came first.
    const auto done = center.addObserver(
        nullptr, QVImportCompleteNotification, static_cast<const QObject*>(form.get()),
        [&](const qv::Notification&) { completedAfterLastRow = !rows.isEmpty() && rows.last() == 41; });
    ASSERT_TRUE(import(csv));
    drainMainQueue();
    // Both callbacks hold references to local variables of this test, so they must not stay
    // registered once it returns.
    center.removeObserver(progress);
    center.removeObserver(done);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last(), 41); // the header is row 1
    EXPECT_TRUE(completedAfterLastRow);
}

// A value longer than a record can hold is refused, never stored cut: the report names its row
// and field, the field keeps what it held, and the rest of the row is imported. Characters
// that could not be decoded are counted and put into words too. The limit is lowered here so
// a small file shows it.
TEST_F(FormImportTest, RefusesValuesTooLongToKeepAndReportsUndecodedOnes)
{
    const qsizetype limit = QVFormImport::maxValueLength();
    QVFormImport::setMaxValueLength(600000);
    // The limit is shared by all imports in the process. The guard puts it back even when a failed
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([limit] { QVFormImport::setMaxValueLength(limit); });
    // The encoding is fixed because the byte 0xFF never occurs in UTF-8. Under a single-byte
    // encoding it could be an ordinary character, and nothing would be replaced.
    defaults->setObject(QStringLiteral("Unicode (UTF-8)"), QStringLiteral("import_file_encoding"));
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    QVariantMap reported;
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, QVImportCompleteNotification, static_cast<const QObject*>(form.get()),
        [&](const qv::Notification& n) { reported = n.userInfo; });
    const QString path = temp.filePath(QStringLiteral("lossy.csv"));
    // Bo's note is one character over the limit and Cy's is exactly at it, so the test fixes the
    // boundary: 600000 is kept, 600001 refused. The form has no fields yet, so both columns are
    // created by the import.
    writeFile(path, "Name,Note\nAn\xFFna,ok\nBo,\"" + QByteArray(600001, 'x') + "\"\nCy," +
                        QByteArray(600000, 'y') + "\n");
    QVImportResult result;
    ASSERT_TRUE(QVFormImport::importFileWithPath(form, path, {}, {}, nullptr, nullptr, nullptr,
                                                 &result));
    drainMainQueue();
    // Rows are counted with the header: one header and three records make 4. Bo is therefore row 3
    // in the report.
    EXPECT_EQ(result.rowCount, 4);
    // The one value that is too long counts under both truncatedValueCount and refusedValueCount.
    EXPECT_EQ(result.truncatedValueCount, 1);
    EXPECT_EQ(result.refusedValueCount, 1);
    EXPECT_EQ(result.refusedValues, QStringList{QStringLiteral("Row 3, field \u201CNote\u201D")});
    EXPECT_EQ(result.replacedCharacterCount, 1);
    EXPECT_TRUE(result.warning.contains(QStringLiteral("Row 3, field \u201CNote\u201D")))
        << result.warning.toStdString();
    EXPECT_TRUE(result.warning.contains(QStringLiteral("replaced"))) << result.warning.toStdString();
    QMap<QString, QString> notes;
    for (const auto& record : records())
        notes.insert(record->valueForField(form->fieldWithName(QStringLiteral("Name"))).toString(),
                     record->valueForField(form->fieldWithName(QStringLiteral("Note"))).toString());
    EXPECT_EQ(notes.value(QStringLiteral("Bo")), QString()) << "no cut value is stored";
    EXPECT_EQ(notes.value(QStringLiteral("Cy")).size(), 600000) << "a value at the limit is whole";
    EXPECT_EQ(reported.value("truncatedValueCount").toLongLong(), 1);
    EXPECT_EQ(reported.value("replacedCharacterCount").toLongLong(), 1);
    EXPECT_EQ(reported.value("warning").toString(), result.warning);
    qv::NotificationCenter::defaultCenter().removeObserver(token);

    // A clean file says nothing.
    QVImportResult clean;
    writeFile(path, "Name\nCy\n");
    ASSERT_TRUE(QVFormImport::importFileWithPath(form, path, {}, {}, nullptr, nullptr, nullptr,
                                                 &clean));
    EXPECT_TRUE(clean.warning.isEmpty());
    EXPECT_EQ(clean.rowCount, 2);
    drainMainQueue();
}

// Dates and numbers whose text cannot be read leave their field empty, and the report says
// which: row, field and text, the first twenty listed and the rest counted. Blank cells and
// values that read are not mentioned.
TEST_F(FormImportTest, DatesAndNumbersThatCannotBeReadAreListedInTheReport)
{
    addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    addField(form, QStringLiteral("number"), QStringLiteral("Count"));
    addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QVariantMap reported;
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, QVImportCompleteNotification, static_cast<const QObject*>(form.get()),
        [&](const qv::Notification& n) { reported = n.userInfo; });
    // Row 2 is readable, row 3 has a bad number and a bad date, and row 4 has blanks. The loop
    // adds rows 5 to 24 with "0x" to "19x" as numbers, so 2 + 20 = 22 values cannot be read.
    QByteArray csv = "Name,Count,Due\nr1,12.5,2024-03-09\nr2,abc,31.02.2024\nr3,,\n";
    for (int i = 0; i < 20; ++i)
        csv += "more," + QByteArray::number(i) + "x,\n";
    const QString path = temp.filePath(QStringLiteral("unread.csv"));
    writeFile(path, csv);
    QVImportResult result;
    ASSERT_TRUE(QVFormImport::importFileWithPath(form, path, {}, {}, nullptr, nullptr, nullptr,
                                                 &result));
    drainMainQueue();
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(result.recordCount, 23);
    EXPECT_EQ(result.unreadValueCount, 22);
    // The list stops at twenty while the count goes on, which leaves the "and 2 more." in the
    // warning. Entries follow the file row by row, and within a row the columns from left to
    // right.
    ASSERT_EQ(result.unreadValues.size(), 20);
    EXPECT_EQ(result.unreadValues.at(0), QStringLiteral("Row 3, field \u201CCount\u201D: \u201Cabc\u201D"));
    EXPECT_EQ(result.unreadValues.at(1),
              QStringLiteral("Row 3, field \u201CDue\u201D: \u201C31.02.2024\u201D"));
    EXPECT_EQ(result.unreadValues.at(2), QStringLiteral("Row 5, field \u201CCount\u201D: \u201C0x\u201D"));
    for (const QString& line : result.unreadValues.mid(0, 2))
        EXPECT_TRUE(result.warning.contains(line)) << result.warning.toStdString();
    EXPECT_TRUE(result.warning.contains(QStringLiteral("22 dates and numbers could not be read")))
        << result.warning.toStdString();
    EXPECT_TRUE(result.warning.contains(QStringLiteral("and 2 more."))) << result.warning.toStdString();
    // The comma matters: "Row 2," does not match "Row 20,", which may well appear in the list.
    EXPECT_FALSE(result.warning.contains(QStringLiteral("Row 2,"))) << result.warning.toStdString();
    EXPECT_FALSE(result.warning.contains(QStringLiteral("Row 4,"))) << result.warning.toStdString();
    EXPECT_EQ(reported.value("unreadValueCount").toLongLong(), 22);
    EXPECT_EQ(reported.value("warning").toString(), result.warning);
    const auto r2 = onlyRecordWith(form->fieldWithName(QStringLiteral("Name")), QStringLiteral("r2"));
    ASSERT_TRUE(r2);
    EXPECT_FALSE(r2->valueForField(form->fieldWithName(QStringLiteral("Count"))).isValid());
    EXPECT_FALSE(r2->valueForField(form->fieldWithName(QStringLiteral("Due"))).isValid());
}

// A failed import returns false and fills in the error. For a file that exists but cannot be read,
// observers also get a completion notification carrying the error text, so they are not left
// waiting.
TEST_F(FormImportTest, MissingAndUnreadableFilesReportFailure)
{
    QVError error;
    EXPECT_FALSE(QVFormImport::importFileWithPath(form, temp.filePath("nowhere.csv"), {}, {},
                                                  nullptr, nullptr, &error));
    EXPECT_FALSE(error.message().isEmpty());

    QString reported;
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, QVImportCompleteNotification, static_cast<const QObject*>(form.get()),
        [&](const qv::Notification& n) { reported = n.userInfo.value("error").toString(); });
    QVError unreadable;
    // An xlsx file is a zip archive, so plain text under that extension fails when it is opened,
    // before there are any rows.
    EXPECT_FALSE(import("not a zip file", &unreadable, QStringLiteral("broken.xlsx")));
    EXPECT_FALSE(unreadable.message().isEmpty());
    drainMainQueue();
    EXPECT_FALSE(reported.isEmpty());
    qv::NotificationCenter::defaultCenter().removeObserver(token);
}

// A file larger than the store can keep (SQLite holds no value of a billion bytes) is refused
// before it is read and listed in the report: the record holds no entry pointing at nothing,
// and the store no attachment without content. The sparse file costs no disk.
TEST_F(FormImportTest, AFileTooLargeToStoreIsListedInTheReportAndLeftOut)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto docs = addField(form, QStringLiteral("file"), QStringLiteral("File"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    writeFile(temp.filePath(QStringLiteral("files/small.txt")), "small");
    {
        // The inner block closes the file before the import opens it. resize() only sets the
        // length, and where the file system cannot do that the test is skipped, not failed.
        QFile over(temp.filePath(QStringLiteral("files/over.bin")));
        ASSERT_TRUE(over.open(QIODevice::WriteOnly));
        if (!over.resize(1'000'000'001))
            GTEST_SKIP() << "the file system holds no sparse file of a gigabyte";
    }
    QVImportResult result;
    const QString path = temp.filePath(QStringLiteral("over.csv"));
    // Row r1 names the oversized file and a small one in the same cell, to show that refusing one
    // leaves the other attached. Row r2 shows that later rows are still imported.
    writeFile(path, "Name,File\nr1,over.bin; small.txt\nr2,small.txt\n");
    ASSERT_TRUE(QVFormImport::importFileWithPath(
        form, path, {}, QUrl::fromLocalFile(temp.filePath(QStringLiteral("files"))), nullptr,
        nullptr, nullptr, &result));
    EXPECT_EQ(result.recordCount, 2);
    EXPECT_EQ(result.refusedFileCount, 1);
    EXPECT_EQ(result.refusedFiles, QStringList{QStringLiteral("Row 2, field \u201CFile\u201D: over.bin")});
    EXPECT_TRUE(result.warning.contains(QStringLiteral("1 file was larger than 999,000,000 bytes")))
        << result.warning.toStdString();
    EXPECT_TRUE(result.warning.contains(result.refusedFiles.first())) << result.warning.toStdString();

    const auto r1 = onlyRecordWith(name, QStringLiteral("r1"));
    ASSERT_TRUE(r1);
    const QVariantList files = r1->valueForField(docs).toList();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().toMap().value(QStringLiteral("filename")), QStringLiteral("small.txt"));
    EXPECT_EQ(r1->attachmentNames(), QStringList{QStringLiteral("small.txt")});
    // Asks the attachments table directly, because a row left there without an entry in the record
    // would not show in the record's field value.
    docstore::Statement stored = db->sql().prepare("SELECT count(*) FROM attachments WHERE name = 'over.bin'");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.int64(0), 0);
}

} // namespace


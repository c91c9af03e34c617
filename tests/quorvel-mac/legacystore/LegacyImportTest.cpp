/*
 * Imports small CSV files and workbooks into a form and checks the fields, records, values and
 * links that end up in the database. The fixture seeds form F with the text field N, called Name,
 * and one record E, so record totals include E. An import has written its rows when it returns,
 * but its completion notification is queued and arrives only once the event loop runs. Tests that
 * look at the completion therefore wait for it first. The form object is loaded once and reused
 * for later imports in the same test.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "TestSupport.h"

#include "formats/QVFormatsNotifications.h"
#include "formats/SpreadsheetWriter.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Holds the store, a temporary folder for input files and what the import notifications reported.
// The value of `observer` is never used; its address identifies this fixture to the notification
// center.
class LegacyImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("N", "F", "Name", "text", 0));
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('E', 'F')"));
        ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                               "text_value) VALUES ('V', 'F', 'E', 'N', 'old')"));
        // Completions queued by earlier tests arrive before this test's observers exist.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        auto& center = qv::NotificationCenter::defaultCenter();
        center.addObserver(&observer, QVImportCompleteNotification, {},
                           [this](const qv::Notification& note) { completions.append(note.userInfo); });
        center.addObserver(&observer, QVPostImportUpdateNotification, {},
                           [this](const qv::Notification& note) {
                               // Keeps the number of the row announced last, which the commit test
                               // reads from inside SQLite's commit hook.
                               lastRow = note.userInfo.value("rowNumber").toLongLong();
                           });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture, so they must be gone before it is destroyed. One
        // call is enough because they share the same observer address.
        qv::NotificationCenter::defaultCenter().removeObserver(&observer);
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        // These settings outlive a single test. Clearing them keeps, for instance, a date format
        // set by one test from changing how the next one reads its cells.
        for (const char* key : {"import_number_format", "import_date_format", "import_time_format",
                                "icloud-enabled", "cloud-service"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
    }

    // The bytes are written unchanged, without line-end conversion. The file is closed when the
    // function returns, so the import finds the full content on disk.
    QString writeText(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Loads the form and its fields on first use and keeps that object. Tests add their fields
    // through SQL before the first call, so that the form reads them here.
    std::shared_ptr<legacy::Form> form()
    {
        if (!loaded) {
            store.inDatabase([&](qv::SQLiteDatabase& db) {
                legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
                loaded = legacy::FormsController::sharedFormsController().formWithId("F");
                loaded->fieldsInDatabase(db);
            });
        }
        return loaded;
    }

    // The result is false for a missing or unreadable file and also when a single row fails. True
    // does not promise that every row arrived: a cancelled text import returns true as well. An
    // empty key means that locked fields cannot be encrypted.
    bool import(const QString& path, const QString& key = {})
    {
        return form()->importFileWithPath(path, key, nullptr, nullptr);
    }

    // The completion is queued to the main thread.
    void waitForCompletion()
    {
        // The time limit turns a missing completion into a failed check in the caller instead of a
        // hang. The loop ends at the first completion, so a test that waits twice must clear the
        // list in between.
        QDeadlineTimer guard(30000);
        while (completions.isEmpty() && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Reads one raw column of a record's value, finding the field by its name in form F. Numbers
    // come back as text, e.g. "1234.5".
    QString text(const QString& record, const QString& fieldName, const char* column = "text_value")
    {
        const auto rows = legacy::DBUtils::rawRowsForSQL(
            QStringLiteral("SELECT fv.%1 AS v FROM field_value fv JOIN field f ON f.id = "
                           "fv.field_id WHERE fv.form_entry_id = ? AND f.name = ? AND f.form_id "
                           "= 'F'")
                .arg(QString::fromLatin1(column)),
            {record, fieldName}, *legacy::FormsController::sharedFormsController()
                                      .formWithId("F")
                                      ->database());
        return rows && !rows->isEmpty() ? rows->first().value("v").toString() : QStringLiteral("<none>");
    }

    legacytest::LegacyModelStore store{false};
    qvtest::TempDir dir;
    std::shared_ptr<legacy::Form> loaded;
    int observer = 0;
    QList<QVariantMap> completions;
    qint64 lastRow = 0;
};

TEST_F(LegacyImportTest, HeaderMatchesNamesAndMakesFieldsOfTheirTypes)
{
    // Supplies the type for a heading that names none itself: Size becomes a rating field, not a
    // text field.
    form()->setFieldNameTypeMap({{"Size", "rating"}});
    // The headings cover one rule each: a different case, a type in angle brackets, an empty name,
    // an unknown type, a blank name, a mapped type, the record key and a part of a location.
    const QString path = writeText(
        "header.csv", "name,Price <number>,,Colour<nonsense>, ,Size,form_record_id,"
                      "Where<location_latitude>\n"
                      "Lamp,12.5,a,red,b,4,,1.5\n");
    ASSERT_TRUE(import(path));
    const auto& fields = form()->importHeaderFields();
    // There is one entry per column, including those that make no field. Position i thus belongs
    // to column i, and the last two entries are null.
    ASSERT_EQ(fields.size(), 8);
    struct Expected
    {
        const char* name;
        const char* type;
        int sortOrder;
    };
    // New fields continue the sort order after Name at 0. The unknown type falls back to text, and
    // empty and blank headings are numbered in one sequence, Untitled 1 and Untitled 2.
    const Expected expected[] = {{"Name", "text", 0},      {"Price", "number", 1},
                                 {"Untitled 1", "text", 2}, {"Colour", "text", 3},
                                 {"Untitled 2", "text", 4}, {"Size", "rating", 5}};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(fields.at(i)) << i;
        EXPECT_EQ(fields.at(i)->name(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(fields.at(i)->type(), QString::fromLatin1(expected[i].type));
        EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE form_id = 'F' AND name = ? AND "
                              "type = ? AND sort_order = ?",
                              {expected[i].name, expected[i].type, expected[i].sortOrder}),
                  1)
            << expected[i].name;
    }
    EXPECT_EQ(fields.at(0)->primaryKey(), u"N"); // matched ignoring case, not made again
    EXPECT_FALSE(fields.at(6)); // the record key
    EXPECT_FALSE(fields.at(7)); // a part of a location
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE form_id = 'F'"), 6);
    // E plus the Lamp row, whose empty key cell makes a new record. The count kept in the form's
    // own row must agree.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 2);
    EXPECT_EQ(store.count("SELECT record_count FROM form WHERE id = 'F'"), 2);
    waitForCompletion();
    ASSERT_EQ(completions.size(), 1);
    // The header is counted as a row, so one line of data gives 2.
    EXPECT_EQ(completions.first().value("rowCount").toLongLong(), 2);
    EXPECT_EQ(completions.first().value("failedRowCount").toLongLong(), 0);
}

TEST_F(LegacyImportTest, RecordKeysUpdateOrCreateRecords)
{
    // A key with a quote is bound, never spliced into a statement.
    const QString path = writeText("keys.csv", "form_record_id,Name\n"
                                               "E,new\n"
                                               " it's-1 ,made\n"
                                               ",plain\n");
    ASSERT_TRUE(import(path));
    EXPECT_EQ(text("E", "Name"), u"new");
    // The existing value row of E is overwritten; a second row for the same field would make this
    // 2.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'E'"), 1);
    // The blanks around the key in the file are trimmed before it becomes the record's id.
    EXPECT_EQ(text("it's-1", "Name"), u"made");
    // E, the record with the quoted key, and one for the row whose key cell was empty.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 3);

    // The same file again: every keyed row now updates.
    const QString again = writeText("again.csv", "form_record_id,Name\nit's-1,changed\n");
    ASSERT_TRUE(import(again));
    EXPECT_EQ(text("it's-1", "Name"), u"changed");
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 3);
}

TEST_F(LegacyImportTest, CellsAreConvertedByFieldType)
{
    // Keeps the reading of "$1,234.50" independent of the locale of the machine that runs the
    // test.
    qvtest::PinnedLocale locale;
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("yyyy-MM-dd"), "import_date_format");
    ASSERT_TRUE(store.addField("CM", "F", "Done", "check_mark", 1));
    ASSERT_TRUE(store.addField("PR", "F", "Cost", "number", 2));
    ASSERT_TRUE(store.exec("UPDATE field SET number_formatter = 'currency' WHERE id = 'PR'"));
    ASSERT_TRUE(store.addField("QT", "F", "Count", "number", 3));
    ASSERT_TRUE(store.addField("D", "F", "Due", "date", 4));
    ASSERT_TRUE(store.addField("L", "F", "Place", "location", 5));
    ASSERT_TRUE(store.addField("P", "F", "Face", "photo", 6));
    ASSERT_TRUE(store.addField("FI", "F", "Doc", "file", 7));
    // Cells that contain a comma are quoted so that they stay one cell. R1 holds readable values,
    // while R2 and R3 mix in text that a date or number field cannot read and cells left empty.
    const QString path = writeText(
        "cells.csv", "form_record_id,Done,Cost,Count,Due,Place,Face,Doc\n"
                     "R1,Yes,\"$1,234.50\",\"$7.00\",2024-02-29,\"Home [1.5,2.5]\", me.jpg ,a/b.pdf\n"
                     "R2,YES,$3.00,5,not a date,Nowhere,,\n"
                     "R3,no,cheap,,,,,\n");
    ASSERT_TRUE(import(path));

    struct Case
    {
        const char* record;
        const char* field;
        const char* column;
        const char* stored;
    };
    // An empty expected string means that the value row exists but the column holds nothing. A
    // place such as "Home [1.5,2.5]" is split into its text, trailing blank kept, and its
    // coordinates. Photo names are trimmed, and file paths get /Share/ put in front.
    const Case cases[] = {
        {"R1", "Done", "boolean_value", "1"},
        {"R2", "Done", "boolean_value", "1"},
        {"R3", "Done", "boolean_value", "0"},
        {"R1", "Cost", "number_value", "1234.5"},
        {"R3", "Cost", "number_value", ""}, // unread: the value row stays empty
        // The currency style carries over to a later number field without a style.
        {"R1", "Count", "number_value", "7"},
        {"R1", "Place", "text_value", "Home "},
        {"R1", "Place", "location_value", "1.5,2.5"},
        {"R2", "Place", "text_value", "Nowhere"},
        {"R1", "Face", "text_value", "me.jpg"},
        {"R1", "Doc", "text_value", "/Share/a/b.pdf"},
        {"R2", "Doc", "text_value", ""},
        {"R2", "Due", "date_value", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.record, c.field, c.column), QString::fromLatin1(c.stored))
            << c.record << " " << c.field;
    EXPECT_NE(text("R1", "Due", "date_value"), u"");
}

TEST_F(LegacyImportTest, CommitsFallAfterEveryFiftiethRow)
{
    QByteArray csv = "Name\n";
    for (int i = 1; i <= 120; ++i)
        csv += "row " + QByteArray::number(i) + "\n";
    const QString path = writeText("many.csv", csv);
    QList<qint64> commits;
    // SQLite takes a plain function pointer as its hook, so the lambda cannot capture anything and
    // reaches the test's variables through this struct.
    struct Hook
    {
        QList<qint64>* commits;
        qint64* lastRow;
    } hook{&commits, &lastRow};
    // A commit hook belongs to one connection, so it is set on the connection that the store hands
    // out.
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        sqlite3_commit_hook(
            db.sqliteHandle(),
            [](void* context) {
                auto* h = static_cast<Hook*>(context);
                h->commits->append(*h->lastRow);
                // Zero lets the commit go ahead; any other value would make SQLite roll it back.
                return 0;
            },
            &hook);
    });
    ASSERT_TRUE(import(path));
    // The hook points at a local variable, so it has to be removed before this function returns.
    store.inDatabase([](qv::SQLiteDatabase& db) { sqlite3_commit_hook(db.sqliteHandle(), nullptr, nullptr); });
    // Further commits may follow the last row, so only the first three are compared.
    ASSERT_GE(commits.size(), 3);
    // Row numbers count the header: the commits follow rows 50, 100 and the last (121).
    EXPECT_EQ(commits.mid(0, 3), (QList<qint64>{50, 100, 121}));
    // The 120 imported rows and the seeded record E.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 121);
    // SQLite creates this table when ANALYZE runs, so finding it shows that the import refreshed
    // the query statistics.
    EXPECT_EQ(store.count("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), 1);
}

TEST_F(LegacyImportTest, UnreadableFilesAndFailedRowsGiveFalse)
{
    // A missing file is nothing to import: false, and nothing is posted.
    EXPECT_FALSE(import(dir.filePath("missing.csv")));

    {
        qvtest::ExpectWarning warning("could not read");
        // A folder with a .csv name exists on disk but cannot be read as a file, unlike the
        // missing path above.
        QDir().mkpath(dir.filePath("folder.csv"));
        EXPECT_FALSE(import(dir.filePath("folder.csv")));
        EXPECT_FALSE(import(writeText("broken.xlsx", "not a workbook")));
    }
    waitForCompletion();
    ASSERT_FALSE(completions.isEmpty());
    // An unreadable file still posts a completion, and that carries an error entry.
    EXPECT_TRUE(completions.first().contains("error"));

    // Makes the database refuse one particular value. ABORT undoes only the failing statement and
    // keeps the transaction open, so the rows around it can still be stored.
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE INSERT ON field_value WHEN "
                           "NEW.text_value = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Without this the wait below would return at once because of the earlier completions.
    completions.clear();
    qvtest::ExpectWarning warning("refused");
    // One refused row out of three is enough for false, although the other two are stored.
    EXPECT_FALSE(import(writeText("rows.csv", "Name\ngood\nbad\nfine\n")));
    waitForCompletion();
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions.first().value("failedRowCount").toLongLong(), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE text_value IN ('good', 'fine')"), 2);
}

// Imports a relative path that climbs out of the documents folder, then deletes the record and
// checks that the file it points to survives.
TEST_F(LegacyImportTest, AFileCellNeverLeadsOutsideTheDocumentsFolder)
{
    ASSERT_TRUE(store.addField("FI", "F", "Doc", "file", 1));
    const QString documents = QVConstants::documentsFolderPath();
    // The stored path runs through Share, so on a POSIX file system it would not resolve if that
    // folder did not exist, and the file would survive for the wrong reason.
    QDir().mkpath(documents + "/Share");
    // The cell "../../outside.txt" is taken relative to Share: the first step up reaches the
    // documents folder, the second its parent, which is where this file lies.
    const QString outside = QDir::cleanPath(documents + "/../outside.txt");
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    ASSERT_TRUE(import(writeText("escape.csv", "form_record_id,Doc\nX,../../outside.txt\n")));
    std::shared_ptr<legacy::FormEntry> record;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        record = std::dynamic_pointer_cast<legacy::FormEntry>(
            legacy::DBUtils::objectWithPrimaryKey("X", "FormEntry", db));
        ASSERT_TRUE(record);
        const auto value = record->fieldValueFor(form()->fieldWithName("Doc"), db);
        ASSERT_TRUE(value);
        EXPECT_TRUE(value->fileAttachment().escapesRoot);
        qvtest::ExpectWarning warning("outside its folder");
        // Deleting the record still succeeds; only the file is left alone, with a warning.
        EXPECT_TRUE(record->deleteFromDatabase(db));
    });
    // Files are deleted in the background. Checking before that work is done could pass merely
    // because a deletion had not run yet.
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_TRUE(QFile::exists(outside));
    QFile::remove(outside);
}

// The parent record O lives in form G, while the rows are imported into F. Which way the link is
// stored depends on the type of the parent field: many-to-many for MM, to-many for TM.
TEST_F(LegacyImportTest, ParentColumnsLinkRecords)
{
    ASSERT_TRUE(store.addForm("G", "Owners"));
    ASSERT_TRUE(store.addField("MM", "G", "Things", "form", 0));
    ASSERT_TRUE(store.exec("UPDATE field SET link_to_form_type = 'manyToMany', link_to_form_id "
                           "= 'F' WHERE id = 'MM'"));
    ASSERT_TRUE(store.addField("TM", "G", "Parts", "form", 1));
    ASSERT_TRUE(store.exec("UPDATE field SET link_to_form_type = 'toMany', link_to_form_id = "
                           "'F' WHERE id = 'TM'"));
    ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('O', 'G')"));
    ASSERT_TRUE(import(writeText("links.csv", "form_record_id,parent_record_id,parent_field_id,Name\n"
                                              "A1,O,MM,linked\n"
                                              "A2,O,TM,child\n"
                                              "A3,,,alone\n")));
    // For a many-to-many field the link is a row of its own, naming the parent record O and the
    // child A1. The link_from_form_id column holds F, the form being imported into.
    EXPECT_EQ(store.count("SELECT count(*) FROM x_field_form_entry WHERE link_from_field_id = "
                          "'MM' AND link_from_form_entry_id = 'O' AND link_from_form_id = 'F' "
                          "AND form_entry_id = 'A1'"),
              1);
    // A to-many child carries its parent in its own columns and gets no link row.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE id = 'A2' AND "
                          "link_from_form_entry_id = 'O' AND link_from_field_id = 'TM'"),
              1);
    // Empty parent cells link to nothing.
    EXPECT_EQ(store.count("SELECT count(*) FROM x_field_form_entry"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE id = 'A3' AND "
                          "link_from_form_entry_id IS NULL"),
              1);
}

TEST_F(LegacyImportTest, CancellingStopsTextButNotSpreadsheets)
{
    // The flag is set before the import begins and the test leaves it alone between the two
    // imports, so both start from the same request to cancel.
    form()->setCancelImport(true);
    ASSERT_TRUE(import(writeText("cancel.csv", "Name\none\ntwo\nthree\n")));
    // The reader stops after the row it was delivering: the header.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 1);

    const QString book = dir.filePath("book.xlsx");
    // Holds the same rows as the CSV file, so the format is the only difference between the two
    // imports.
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(
        QUrl::fromLocalFile(book), {{"Name"}, {"one"}, {"two"}, {"three"}}, true));
    ASSERT_TRUE(import(book));
    // All three data rows arrive despite the flag, which with E makes 4.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 4);
    form()->setCancelImport(false);
}

TEST_F(LegacyImportTest, LockedFieldsAreStoredEncryptedOrNotAtAll)
{
    ASSERT_TRUE(store.addField("S", "F", "Secret", "text", 1));
    ASSERT_TRUE(store.exec("UPDATE field SET is_locked = 1 WHERE id = 'S'"));
    ASSERT_TRUE(import(writeText("locked.csv", "form_record_id,Secret\nK1,hidden\n"), "key"));
    // This is the raw column, so it shows the encrypted text and not the value a user would see.
    const QString stored = text("K1", "Secret");
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, u"hidden");
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'K1' AND "
                          "is_encrypted = 1"),
              1);

    // Without a key the import still succeeds, but it warns and keeps the cell's text out of the
    // database instead of storing it readable.
    qvtest::ExpectWarning warning("no key");
    ASSERT_TRUE(import(writeText("clear.csv", "form_record_id,Secret\nK2,hidden\n")));
    EXPECT_EQ(text("K2", "Secret"), u"");
}

} // namespace

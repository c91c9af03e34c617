/*
 * Exercises two behaviours of the legacy model against a small store: refilling a form's sort and
 * group columns from its field values, and removing attachment folders along with a record or a
 * field. The first fixture writes a form with three fields and two records; the second builds on
 * it with a folder helper and a reset of the cloud settings. Rows go in through the store, and the
 * models are then reached through the shared forms controller. Notices arrive through the event
 * loop and folders go through an asynchronous deleter, so the tests wait for both before checking
 * the results.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "TestSupport.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/NotificationCenter.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

class LegacySortColumnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("T", "F", "Name", "text", 0));
        ASSERT_TRUE(store.addField("N", "F", "Amount", "number", 1));
        ASSERT_TRUE(store.addField("C", "F", "Done", "check_mark", 2));
        // R2 starts with a 99 in its number column although it gets no value row for field N
        // below, while R1 starts with NULL. A refill that wrote just the values it finds would
        // leave the 99 standing.
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, sort_number_2) VALUES "
                               "('R1', 'F', NULL), ('R2', 'F', 99)"));
        ASSERT_TRUE(store.exec(
            "INSERT INTO field_value (id, form_id, form_entry_id, field_id, text_value, "
            "number_value, boolean_value) VALUES ('V1', 'F', 'R1', 'T', 'b', NULL, 0), "
            "('V2', 'F', 'R2', 'T', 'a', NULL, 0), ('V3', 'F', 'R1', 'N', NULL, '12.5', 0), "
            "('V4', 'F', 'R1', 'C', NULL, NULL, 1), ('V5', 'F', 'R2', 'C', NULL, NULL, 0)"));
        ASSERT_TRUE(store.exec("UPDATE form SET sort_field1_id = 'T', sort_field2_id = 'N', "
                               "group_field_id = 'C' WHERE id = 'F'"));
    }

    legacytest::LegacyModelStore store{false};
};

TEST_F(LegacySortColumnsTest, RefillCopiesEachRecordsValues)
{
    // Notices queued by earlier tests arrive before the observer exists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    int completions = 0;
    int owner = 0;
    // The address of `owner` serves as the token under which the observer is removed at the end;
    // its value is not used.
    qv::NotificationCenter::defaultCenter().addObserver(
        &owner, "FormOptimizeCompleteNotification", {}, [&](const qv::Notification&) { ++completions; });
    bool ok = false;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // Called for its effect on the shared controller, which is asked for the form right
        // afterwards; the returned list is dropped.
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        const auto form = legacy::FormsController::sharedFormsController().formWithId("F");
        form->fieldsInDatabase(db);
        ok = form->updateFormEntrySortsInDatabase(db);
    });
    EXPECT_TRUE(ok);
    struct Case
    {
        const char* record;
        const char* column;
        const char* stored;
    };
    // The values come from the rows V1 to V5: R1 has text 'b', number '12.5' and a set check mark,
    // R2 has 'a', no number and a cleared one. The check mark is the group field, so it lands in
    // group_text as "1" or "0".
    const Case cases[] = {
        {"R1", "sort_text_1", "b"},     {"R2", "sort_text_1", "a"},
        {"R1", "sort_number_2", "12.5"}, {"R2", "sort_number_2", "<null>"}, // stale 99 cleared
        {"R1", "group_text", "1"},      {"R2", "group_text", "0"},
    };
    for (const Case& c : cases) {
        // A column name cannot be bound as an SQL parameter, so it is spliced into the text, while
        // the record key is bound.
        const auto rows = legacy::DBUtils::rawRowsForSQL(
            QStringLiteral("SELECT %1 AS v FROM form_entry WHERE id = ?").arg(c.column), {c.record},
            *legacy::FormsController::sharedFormsController().formWithId("F")->database());
        ASSERT_TRUE(rows);
        const QVariant v = rows->first().value("v");
        // NULL gets a text of its own, because toString() would give an empty string for it and
        // hide the difference from an empty column.
        EXPECT_EQ(v.isNull() ? QStringLiteral("<null>") : v.toString(), QString::fromLatin1(c.stored))
            << c.record << " " << c.column;
    }
    // The group refill, then each sort refill (each refilling the group again) tell the list.
    QDeadlineTimer guard(10000);
    // Notices are delivered while events are processed, so the loop has to pump them itself. One
    // group refill plus two sort refills make 3. The ten-second guard ends the wait when a notice
    // stays away, and the check after the loop then fails instead of the test hanging.
    while (completions < 3 && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(completions, 3);
    qv::NotificationCenter::defaultCenter().removeObserver(&owner);

    // A key of "0" clears without filling.
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto form = legacy::FormsController::sharedFormsController().formWithId("F");
        // The column to clear is named by the third argument, so it is emptied even though no
        // field is looked up; 'b' and 'a' from the first refill are both gone afterwards.
        EXPECT_TRUE(form->updateFormEntrySortsForField("0", "text", "sort_text_1", db));
    });
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE sort_text_1 IS NOT NULL"), 0);
}

// Files of a multi-file field live in one folder per field and per record; they go with the
// field or the record, unless cloud copies keep media files.
class LegacyAttachmentFoldersTest : public LegacySortColumnsTest
{
protected:
    // The defaults are shared by the whole process, so the settings of the last row would
    // otherwise reach tests that run later.
    void TearDown() override
    {
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        defaults.removeObjectForKey("icloud-enabled");
        defaults.removeObjectForKey("cloud-service");
    }
    static QString makeFolder(const QString& path)
    {
        QDir().mkpath(path);
        QFile file(path + "/a.txt");
        // EXPECT is used because googletest's ASSERT macros return without a value and cannot
        // stand in a function that returns a QString. The file makes the folder non-empty, so its
        // removal has to be recursive.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }
};

TEST_F(LegacyAttachmentFoldersTest, FieldAndRecordFoldersGoUnlessCloudCopiesKeepThem)
{
    struct Row
    {
        bool cloud;
        const char* service;
        bool removed;
    };
    const Row rows[] = {{false, "", true}, {true, "dropbox", false}, {true, "icloud", true}};
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(round);
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        defaults.setBool(row.cloud, "icloud-enabled");
        defaults.setObject(QString::fromLatin1(row.service), "cloud-service");
        const QString fieldKey = QStringLiteral("M%1").arg(round);
        const QString recordKey = QStringLiteral("AR%1").arg(round);
        ++round;
        // `round` has already been raised here, so the fields get the orders 11, 12 and 13, clear
        // of the fixture's 0 to 2, while the keys run M0, M1, M2.
        ASSERT_TRUE(store.addField(fieldKey, "F", "Files " + fieldKey, "file", 10 + round));
        ASSERT_TRUE(store.exec("UPDATE field SET multi_enabled = 1 WHERE id = ?", {fieldKey}));
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES (?, 'F')", {recordKey}));
        const QString fieldFolder = makeFolder(QVConstants::attachmentsFolderPath() + "/" + fieldKey);
        const QString recordFolder = makeFolder(QVConstants::applicationSupportFolderPath() +
                                                "/Share/Attachments/" + fieldKey + "/" + recordKey);
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            auto& controller = legacy::FormsController::sharedFormsController();
            controller.allFormsInDatabase(db);
            const auto form = controller.formWithId("F");
            // This round's field was written straight to the store, so the form reads its fields
            // again before fieldWithName() searches them.
            form->refreshFieldsInDatabase(db);
            const auto record = std::dynamic_pointer_cast<legacy::FormEntry>(
                legacy::DBUtils::objectWithPrimaryKey(recordKey, "FormEntry", db));
            ASSERT_TRUE(record);
            record->setForm(form);
            EXPECT_EQ(form->fieldWithName("Files " + fieldKey)->fileAttachmentsFolderPathForFormEntry(record),
                      recordFolder);
            EXPECT_TRUE(record->deleteFromDatabase(db));
            // Waiting before the field is deleted ties the result to the record's own deletion;
            // later the field's deletion could account for a missing folder too.
            legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
            EXPECT_EQ(QFileInfo::exists(recordFolder), !row.removed);
            EXPECT_TRUE(form->fieldWithName("Files " + fieldKey)->deleteFromDatabase(db));
        });
        legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
        EXPECT_EQ(QFileInfo::exists(fieldFolder), !row.removed);
    }
}

TEST_F(LegacyAttachmentFoldersTest, KeysNeverReachBeyondTheirFolder)
{
    // A record keyed ".." would name the field's whole folder; a field keyed ".." the
    // attachments folder itself.
    ASSERT_TRUE(store.addField("..", "F", "Odd", "file", 9));
    ASSERT_TRUE(store.exec("UPDATE field SET multi_enabled = 1 WHERE id = '..'"));
    ASSERT_TRUE(store.addField("M", "F", "Files", "file", 10));
    ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('..', 'F')"));
    const QString sibling = makeFolder(QVConstants::applicationSupportFolderPath() +
                                       "/Share/Attachments/M/other");
    const QString attachments = makeFolder(QVConstants::attachmentsFolderPath() + "/kept");
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        auto& controller = legacy::FormsController::sharedFormsController();
        controller.allFormsInDatabase(db);
        const auto form = controller.formWithId("F");
        form->refreshFieldsInDatabase(db);
        const auto record = std::dynamic_pointer_cast<legacy::FormEntry>(
            legacy::DBUtils::objectWithPrimaryKey("..", "FormEntry", db));
        ASSERT_TRUE(record);
        record->setForm(form);
        EXPECT_TRUE(record->deleteFromDatabase(db));
        // Declared after the record's deletion, so the warning is expected from the field's
        // deletion alone. Both calls must still report success.
        qvtest::ExpectWarning warning("outside its attachments");
        EXPECT_TRUE(form->fieldWithName("Odd")->deleteFromDatabase(db));
    });
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_TRUE(QFileInfo::exists(sibling + "/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(attachments + "/a.txt"));
}

} // namespace

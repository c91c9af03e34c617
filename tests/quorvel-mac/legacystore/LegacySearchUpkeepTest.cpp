// Saving a previous-version value keeps its full-text row and its record's sort and group
// columns current; styled text is saved later on the store queue; records reach their linked
// records and their form's list values; a file field lists a record's folder.
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <functional>

namespace {

using legacy::FieldValue;

// Gives each test an open store with a row for one record, REC, and an in-memory form, FRM, that
// starts without fields. Tests add fields and values through the helpers, save them, and read the
// resulting columns back with plain SQL, so a check sees what was stored and not what the objects
// remember.
class LegacySearchUpkeepTest : public testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests can count on the
    // store and the record being there.
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        form = std::make_shared<legacy::Form>();
        form->setPrimaryKey(QStringLiteral("FRM"));
        // The form is presented as an already saved one.
        form->setIsNewObject(false);
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('REC', 'FRM')"));
    }

    // The key also serves as the name. The return type matters for calculated fields; other kinds
    // keep the default 0. The whole list is handed to the form again each time, so fields added
    // earlier stay on it.
    std::shared_ptr<legacy::Field> addField(const QString& key, const QString& type, int returnType = 0)
    {
        auto field = std::make_shared<legacy::Field>();
        field->setPrimaryKey(key);
        field->setType(type);
        field->setName(key);
        field->setValue(QStringLiteral("formulaReturnType"), returnType);
        fields.append(field);
        form->setFields(fields);
        return field;
    }
    // Links the value to its field and form both by key and by object, and to the record by key
    // alone. The inserted flag marks it as having no row yet; a successful save clears it.
    std::shared_ptr<FieldValue> newValue(const std::shared_ptr<legacy::Field>& field, const QString& key)
    {
        auto value = std::make_shared<FieldValue>();
        value->setPrimaryKey(key);
        value->setFormId(QStringLiteral("FRM"));
        value->setFormEntryId(QStringLiteral("REC"));
        value->setFieldId(field->primaryKey());
        value->setField(field);
        value->setForm(form);
        value->setWasInserted(true);
        return value;
    }
    // Saves inside the store's database callback and hands the result out through a captured
    // variable, which stays false if the save does not report success. With withSorts, the
    // record's sort and group columns are brought up to date too.
    bool save(FieldValue& value, bool withSorts = false)
    {
        bool ok = false;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            ok = withSorts ? value.saveChangesAndUpdateSortsInDatabase(db) : value.saveChangesInDatabase(db);
        });
        return ok;
    }
    // The value's full-text rows as "text|number|check|link record|link field".
    QStringList searchRows(const QString& key)
    {
        // A list, so that a value with two rows does not compare equal to the single row expected.
        // An empty list means that the value has no row.
        QStringList rows;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            db.executeQuery(QStringLiteral("SELECT text_value, number_value, boolean_value, link_from_form_entry_id, "
                                           "link_from_field_id FROM field_value_fts3 WHERE id = ?"),
                            {key}, [&](const qv::SQLiteRow& row) {
                                QStringList columns;
                                // Null is shown as a dash, which keeps it distinct from an empty
                                // text and from 0.
                                for (int c = 0; c < 5; ++c)
                                    columns.append(row.columnIsNull(c) ? QStringLiteral("-") : row.stringForColumn(c));
                                rows.append(columns.join(u'|'));
                                return true;
                            });
        });
        return rows;
    }
    // A column name cannot be bound as a parameter, so it is put into the statement text; pass
    // fixed names only. The result is a dash for null and an empty string if the record has no
    // row.
    QString recordColumn(const QString& column)
    {
        QString text;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            db.executeQuery(QStringLiteral("SELECT %1 FROM form_entry WHERE id = 'REC'").arg(column), {},
                            [&](const qv::SQLiteRow& row) {
                                text = row.columnIsNull(0) ? QStringLiteral("-") : row.stringForColumn(0);
                                return false;
                            });
        });
        return text;
    }

    // Declared first, so it is destroyed last, after the form and the fields.
    legacytest::LegacyModelStore store{false};
    std::shared_ptr<legacy::Form> form;
    QList<std::shared_ptr<legacy::Field>> fields;
};

// Saves each value once, or twice with a change in between, and compares its full-text row after
// each step.
TEST_F(LegacySearchUpkeepTest, SearchRowsFollowEachSaveByKind)
{
    // A row the store had before stays findable (the store got the check-mark and link
    // columns when it was opened).
    ASSERT_TRUE(store.exec("INSERT INTO field_value_fts3 (id, form_id, form_entry_id, field_id, text_value) "
                           "VALUES ('OLD', 'FRM', 'REC', 'X', 'kept words')"));

    // An empty second function means that there is no second save; afterSecond must then describe
    // the same state as afterFirst.
    struct Case
    {
        const char* type;
        std::function<void(FieldValue&)> first;
        std::function<void(FieldValue&)> second;
        QStringList afterFirst;
        QStringList afterSecond;
    };
    // Photos and dates get no full-text row. Clearing a text or number empties its column but
    // keeps the row: "-|12.5|0|-|-" becomes "-|-|0|-|-". The check column is 0, not null, for
    // kinds that have no check mark.
    const Case cases[] = {
        {"photo", [](FieldValue& v) { v.setTextValue("face.jpg"); }, {}, {}, {}},
        {"date", [](FieldValue& v) { v.setDateValue(QDateTime::fromSecsSinceEpoch(1000000000)); }, {}, {}, {}},
        {"text", [](FieldValue& v) { v.setTextValue("first words"); },
         [](FieldValue& v) { v.setTextValue("second words"); }, {"first words|-|0|-|-"},
         {"second words|-|0|-|-"}},
        {"text", [](FieldValue& v) { v.setTextValue("gone soon"); }, [](FieldValue& v) { v.setTextValue({}); },
         {"gone soon|-|0|-|-"}, {"-|-|0|-|-"}},
        {"check_mark", [](FieldValue& v) { v.setBooleanValue(true); },
         [](FieldValue& v) { v.setBooleanValue(false); }, {"-|-|1|-|-"}, {"-|-|0|-|-"}},
        {"check_mark", [](FieldValue& v) { v.setBooleanValue(false); },
         [](FieldValue& v) { v.setBooleanValue(true); }, {"-|-|0|-|-"}, {"-|-|1|-|-"}},
        {"number", [](FieldValue& v) { v.setNumberValue("12.5"); }, [](FieldValue& v) { v.setNumberValue({}); },
         {"-|12.5|0|-|-"}, {"-|-|0|-|-"}},
        // A contact is found by its name, not its identifier.
        {"contact", [](FieldValue& v) { v.setTextValue("Ada"); v.setNumberValue("77"); }, {}, {"Ada|77|0|-|-"},
         {"Ada|77|0|-|-"}},
        // Importing inserts without looking first and clears the flag: the next save updates.
        {"text", [](FieldValue& v) { v.setTextValue("imported"); v.setIsImporting(true); },
         [](FieldValue& v) { v.setTextValue("edited"); }, {"imported|-|0|-|-"}, {"edited|-|0|-|-"}},
        // A value below another record is written with both link keys and found by all three.
        {"text", [](FieldValue& v) {
             // Both link keys are set before the first save only. The second step changes just the
             // text, so the update has to leave the keys in place.
             v.setTextValue("child");
             v.setValue("linkFromFormEntryId", "PARENT-1");
             v.setValue("linkFromFieldId", "LINK-1");
         },
         [](FieldValue& v) { v.setTextValue("child two"); }, {"child|-|0|PARENT-1|LINK-1"},
         {"child two|-|0|PARENT-1|LINK-1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Gives V-1, V-2 and so on, with field F-V-1 for the first, so no case can find the row of
        // another.
        const QString key = QStringLiteral("V-%1").arg(++n);
        SCOPED_TRACE(key.toStdString() + " " + c.type);
        auto value = newValue(addField("F-" + key, c.type), key);
        c.first(*value);
        ASSERT_TRUE(save(*value));
        // Both flags must be cleared by the save. If one stayed set, the next save would insert
        // again and leave a second row for the same key.
        EXPECT_FALSE(value->wasInserted());
        EXPECT_FALSE(value->isImporting());
        EXPECT_EQ(searchRows(key), c.afterFirst);
        if (c.second) {
            c.second(*value);
            ASSERT_TRUE(save(*value));
        }
        // Outside the condition on purpose of the table: cases without a second step are checked
        // here as well. For the contact that is still "Ada|77|0|-|-".
        EXPECT_EQ(searchRows(key), c.afterSecond);
    }
    // The older row was inserted without a check value, so that column is null here, unlike the 0
    // in rows written by a save. None of the saves above may have changed it.
    EXPECT_EQ(searchRows("OLD"), QStringList{"kept words|-|-|-|-"});
    // MATCH asks the full-text index instead of comparing the column. No other case uses the word,
    // so the count is exactly 1.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value_fts3 WHERE text_value MATCH 'kept'"), 1);
}

// Follows one record's sort and group columns while values are saved and the form's sort and group
// fields change. The steps build on each other, since later checks rely on what earlier saves left
// in the record.
TEST_F(LegacySearchUpkeepTest, SortAndGroupColumnsFollowTheirFields)
{
    const auto phone = addField("PHONE", "phone");
    const auto rating = addField("RATING", "rating");
    // Return type 1 makes the calculation a text, so its value belongs in the text column and not
    // in the number column.
    const auto calc = addField("CALC", "calc", 1);
    const auto name = addField("NAME", "text");
    const auto paid = addField("PAID", "check_mark");
    // The slot decides the column's number and the field's kind decides its prefix: rating fills
    // sort_number_1, phone sort_text_2 and the calculation sort_text_3.
    form->setSortField1(rating);
    form->setSortField2(phone);
    form->setSortField3(calc);

    auto phoneValue = newValue(phone, "V-PHONE");
    phoneValue->setTextValue("555 0100");
    ASSERT_TRUE(save(*phoneValue, true));
    EXPECT_EQ(recordColumn("sort_text_2"), "555 0100");

    auto ratingValue = newValue(rating, "V-RATING");
    ratingValue->setNumberValue("4");
    ASSERT_TRUE(save(*ratingValue, true));
    // Compared as a number, so "4" and "4.0" are both accepted.
    EXPECT_EQ(recordColumn("sort_number_1").toDouble(), 4.0) << "read from the saved row";

    auto calcValue = newValue(calc, "V-CALC");
    calcValue->setTextValue("abc");
    ASSERT_TRUE(save(*calcValue, true));
    EXPECT_EQ(recordColumn("sort_text_3"), "abc");
    // The number column of the same slot stays null, so a text result leaves no stray number to
    // sort by.
    EXPECT_EQ(recordColumn("sort_number_3"), "-");

    // Sort field 1 and group field at once: the sort column, then the group text.
    form->setSortField1(name);
    // Name has taken slot 1 from rating, so one save now has to fill both sort_text_1 and
    // group_text.
    form->setGroupField(name);
    auto nameValue = newValue(name, "V-NAME");
    nameValue->setTextValue("Zed");
    ASSERT_TRUE(save(*nameValue, true));
    EXPECT_EQ(recordColumn("sort_text_1"), "Zed");
    EXPECT_EQ(recordColumn("group_text"), "Zed");
    // Three spaces count as blank for the group but are stored as they are in sort_text_1, which
    // the last check of this test depends on.
    nameValue->setTextValue("   ");
    ASSERT_TRUE(save(*nameValue, true));
    EXPECT_EQ(recordColumn("group_text"), "-") << "a blank text groups as none";

    // Grouping moves to a check mark, whose ticked state is stored as the text "1".
    form->setGroupField(paid);
    auto paidValue = newValue(paid, "V-PAID");
    paidValue->setBooleanValue(true);
    ASSERT_TRUE(save(*paidValue, true));
    EXPECT_EQ(recordColumn("group_text"), "1");

    // A value of no sort or group field changes neither.
    const QString before = recordColumn("sort_text_2");
    // This field is on the form but in no sort slot and is not the group field.
    auto other = newValue(addField("OTHER", "text"), "V-OTHER");
    other->setTextValue("elsewhere");
    ASSERT_TRUE(save(*other, true));
    EXPECT_EQ(recordColumn("sort_text_2"), before);

    // A row that cannot be saved touches nothing else and stays new.
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE INSERT ON field_value BEGIN SELECT RAISE(ABORT, 'no'); END"));
    // A second value of the field in sort slot 1. Had the refusal gone unnoticed, its text would
    // show up in sort_text_1. The trigger blocks inserts, and this value has no row yet, so its
    // save is certain to hit it.
    auto refused = newValue(name, "V-REFUSED");
    refused->setTextValue("never");
    EXPECT_FALSE(save(*refused, true));
    // Still marked as new, so a later attempt would insert the row and not try to update one that
    // does not exist.
    EXPECT_TRUE(refused->wasInserted());
    EXPECT_TRUE(searchRows("V-REFUSED").isEmpty());
    // Still the three spaces from the last save of the name value, not "never".
    EXPECT_EQ(recordColumn("sort_text_1"), "   ");
}

// Setting styled text changes the object at once, while the row is written later without an
// explicit save.
TEST_F(LegacySearchUpkeepTest, StyledTextIsSavedLaterOnTheStoreQueue)
{
    const auto note = addField("NOTE", "note");
    auto value = newValue(note, "V-NOTE");
    // The row is created first, so the later write has something to update.
    ASSERT_TRUE(save(*value));
    QStringList announced;
    value->onChange = [&](const QString& key) { announced.append(key); };
    qv::LegacyAttributedString styled;
    styled.text = QStringLiteral("Meeting notes");
    value->setAttributedText(styled);
    // The change is announced and the plain text is readable before any waiting, so a view need
    // not wait for the database.
    EXPECT_TRUE(announced.contains("attributedText"));
    EXPECT_EQ(value->textValue(), "Meeting notes");
    // Without this wait the queries below could run before the queued write and find the old row.
    FieldValue::waitForPendingAttributedTextSaves();
    // Plain and styled text must arrive in the same row; one without the other gives a count of 0.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE id = 'V-NOTE' AND text_value = 'Meeting notes' "
                          "AND attributed_text_value IS NOT NULL"),
              1);
    EXPECT_EQ(searchRows("V-NOTE"), QStringList{"Meeting notes|-|0|-|-"});
}

// Sets up a parent record with linked records in a second form, then checks their order, which of
// them are listed, and how a value reaches both the record and the form.
TEST_F(LegacySearchUpkeepTest, RecordsReachTheirLinkedRecordsAndTheFormsListValues)
{
    const auto name = addField("NAME", "text");
    form->setSortField1(name);
    auto children = std::make_shared<legacy::Form>();
    children->setPrimaryKey(QStringLiteral("KIDS"));
    children->setIsNewObject(false);
    auto kidName = std::make_shared<legacy::Field>();
    kidName->setPrimaryKey(QStringLiteral("KID-NAME"));
    kidName->setType(QStringLiteral("text"));
    children->setFields({kidName});
    // The linked form's first sort field is a text, so its records are ordered by sort_text_1.
    children->setSortField1(kidName);
    const auto link = addField("LINK", "form");
    link->setValue(QStringLiteral("linkToFormType"), QStringLiteral("toMany"));
    link->setLinkToForm(children);
    // Inserted out of alphabetical order, so a listing in insertion order would be noticed.
    for (const char* kid : {"Cleo", "Abe", "Bea"})
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, sort_text_1, link_from_field_id, "
                               "link_from_form_entry_id) VALUES (?, 'KIDS', ?, 'LINK', 'REC')",
                               {QString("K-") + kid, kid}));
    // Uses the same link field but hangs below another record, so a query that filters by field
    // alone would wrongly include it.
    ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, sort_text_1, link_from_field_id, "
                           "link_from_form_entry_id) VALUES ('K-Other', 'KIDS', 'Other', 'LINK', 'ELSEWHERE')"));

    store.inDatabase([&](qv::SQLiteDatabase& db) {
        auto record = std::dynamic_pointer_cast<legacy::FormEntry>(
            legacy::DBUtils::objectWithPrimaryKey(QStringLiteral("REC"), QStringLiteral("FormEntry"), db));
        // The lookup returns a general object, and the cast gives null if it is not a record. A
        // failed assertion leaves only this callback, not the whole test function.
        ASSERT_TRUE(record);
        // The record was read from its row alone, so it is given the in-memory form with the
        // fields that were added above.
        record->setForm(form);
        const auto listed = record->formEntriesForField(link, false, false, db);
        ASSERT_TRUE(listed);
        QStringList keys;
        for (const QVariant& entry : listed->value("sortedFormEntries").toList())
            keys.append(entry.toMap().value("primaryKey").toString());
        EXPECT_EQ(keys, (QStringList{"K-Abe", "K-Bea", "K-Cleo"}));
        // No field gives no listing, not an empty one.
        EXPECT_FALSE(record->formEntriesForField(nullptr, false, false, db));

        // A value filed by field goes into the form's list values too, once the form has them.
        auto value = newValue(name, "V-NAME");
        record->updateFieldValuesKeyedByFieldId(value, name, db);
        // Filing a value must not start the form's list values by itself; a form holding just this
        // one value could pass for fully loaded.
        EXPECT_FALSE(form->cachedFieldValuesByRecordId().isSet());
        // Listing the records is what fills the form's list values, so this call has to come
        // before the second filing.
        ASSERT_TRUE(form->sortedFormEntriesInDatabase(db));
        auto renamed = newValue(name, "V-NAME-2");
        record->updateFieldValuesKeyedByFieldId(renamed, name, db);
        // Compares pointers: the record must return the very object just filed, not an equal copy
        // or the earlier V-NAME.
        EXPECT_EQ(record->fieldValueFor(name, db), renamed);
        EXPECT_EQ(form->cachedFieldValuesByRecordId().value("REC", "NAME", db), renamed);
    });
}

// Works on real files below the application support folder and needs no store.
class LegacyAttachmentListingTest : public testing::Test
{
protected:
    // Runs even when an assertion ends the test early. The file outside the attachment folder
    // needs its own removal, because deleting the folder removes the link to it and not its
    // target.
    void TearDown() override
    {
        QDir(QVConstants::applicationSupportFolderPath() + "/Share/Attachments/LISTED").removeRecursively();
        QFile::remove(QVConstants::applicationSupportFolderPath() + "/outside-secret.txt");
    }
    static std::shared_ptr<legacy::FormEntry> recordKeyed(const QString& key)
    {
        auto record = std::make_shared<legacy::FormEntry>();
        record->setPrimaryKey(key);
        return record;
    }
};

// Checks the folder path, its limits and its creation first, then fills the folder and checks
// which entries are listed and what each one holds.
TEST_F(LegacyAttachmentListingTest, ARecordsFolderListsItsOwnFilesNewestFirst)
{
    legacy::Field field;
    field.setPrimaryKey(QStringLiteral("LISTED"));
    field.setType(QStringLiteral("file"));
    const auto record = recordKeyed(QStringLiteral("REC-1-2"));
    // Cleaned, so that the paths can be compared as plain strings.
    const QString support = QDir::cleanPath(QVConstants::applicationSupportFolderPath());
    const QString folder = support + "/Share/Attachments/LISTED/REC-1-2";

    // Paths, keys and their confinement.
    EXPECT_EQ(field.fileAttachmentsFolderPathForFormEntry(record), folder);
    // The closing slash marks the URL as that of a folder.
    EXPECT_EQ(field.fileAttachmentsFolderURLForFormEntry(record), QUrl::fromLocalFile(folder + "/"));
    // The path key follows another pattern than the real folder: it adds the prefixes fld- and
    // rec- and drops the dashes from the record key, so REC-1-2 becomes REC12.
    EXPECT_EQ(field.fileAttachmentsFolderPathKeyForFormEntry(record),
              QDir::cleanPath(QVConstants::attachmentsFolderPath()) + "/fld-LISTED/rec-REC12");
    // Three steps up from Share/Attachments/LISTED end in the support folder itself, outside the
    // attachments. Such a key must give an empty path, create nothing and list nothing.
    const auto escaping = recordKeyed(QStringLiteral("../../../x"));
    EXPECT_TRUE(field.fileAttachmentsFolderPathForFormEntry(escaping).isEmpty());
    EXPECT_FALSE(field.createFileAttachmentsFolderForFormEntry(escaping));
    EXPECT_TRUE(field.attachmentFilesForFormEntry(escaping).isEmpty());
    EXPECT_TRUE(field.attachmentFilesForFormEntry(record).isEmpty()) << "no folder yet";

    ASSERT_TRUE(field.createFileAttachmentsFolderForFormEntry(record));
    ASSERT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(field.createFileAttachmentsFolderForFormEntry(record)) << "an existing folder is fine";

    // A failed assertion in here leaves just the lambda. The file closes when the lambda returns,
    // so its bytes are written before the folder is listed.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(folder + "/a-notes.txt", "first");
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder + "/b-picture.png"));
    write(folder + "/.hidden", "x");
    // The subfolder is expected as one entry; its content is not, since the listing does not go
    // deeper.
    ASSERT_TRUE(QDir().mkpath(folder + "/c-sub"));
    write(folder + "/c-sub/inside.txt", "not listed");
    write(support + "/outside-secret.txt", "secret");
    // The link lies in the folder but its target does not, so listing it would reach outside the
    // record's own files.
    ASSERT_TRUE(QFile::link(support + "/outside-secret.txt", folder + "/d-link"));

    const auto files = field.attachmentFilesForFormEntry(record);
    QStringList names;
    for (const auto& entry : files)
        names.append(entry->value("filename").toString());
    // Sorted here because the listing goes by creation time, and files made in quick succession
    // may share one. The order itself is checked separately below.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a-notes.txt", "b-picture.png", "c-sub"}));
    // Compares neighbours and allows equal times for the same reason.
    for (qsizetype i = 1; i < files.size(); ++i)
        EXPECT_GE(files.at(i - 1)->value("creationDate").toDateTime(), files.at(i)->value("creationDate").toDateTime());
    for (const auto& entry : files) {
        if (entry->value("filename").toString() != u"a-notes.txt")
            continue;
        EXPECT_EQ(entry->value("fileURL").toUrl(), QUrl::fromLocalFile(folder + "/a-notes.txt"));
        EXPECT_FALSE(entry->value("kind").toString().isEmpty());
        EXPECT_FALSE(entry->value("filesize").toString().isEmpty());
    }

    // The picture's icon becomes its thumbnail, no larger than 48 x 48.
    legacy::Field::waitForPendingAttachmentThumbnails();
    // After the wait, this handles events queued for the current thread, so an icon handed over
    // through the event loop is in place before it is read.
    QCoreApplication::processEvents();
    // These are the entries listed earlier, not a new listing: the thumbnail has to appear in the
    // objects a view may already be showing.
    for (const auto& entry : files) {
        if (entry->value("filename").toString() != u"b-picture.png")
            continue;
        const QIcon icon = entry->value("icon").value<QIcon>();
        ASSERT_FALSE(icon.isNull());
        // value(0) yields an invalid size when the icon has none, so the check fails instead of
        // reading past the end.
        const QSize size = icon.availableSizes().value(0);
        // The picture is 96 x 64; fitting its longer side into 48 halves both sides, which gives
        // 48 x 32 and keeps the proportions.
        EXPECT_EQ(size, QSize(48, 32));
    }
}

} // namespace

/*
 * Checks how a field value turns its stored text into numbers, times, coordinates, stars and file
 * paths, and how a record settles several field_value rows for one field. The first two tests work
 * on values in memory, typed by the field attached to them. The record tests insert rows by SQL,
 * load the forms and then the record, and ask for its values by field, which leaves one row per
 * field and deletes the others. Media files are deleted in the background, so the tests wait for
 * the deleter before they look at the disk.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace {

using legacy::FieldValue;

// A value takes its type, decimals and number style from its field, so the field is set up before
// it is attached. The value returned has no key and no content yet.
std::shared_ptr<FieldValue> legacyValueOfType(const QString& type, int decimals = 0,
                                              const QString& style = {})
{
    auto field = std::make_shared<legacy::Field>();
    field->setType(type);
    field->setValue(QStringLiteral("decimalPlaces"), decimals);
    field->setValue(QStringLiteral("numberFormatter"), style);
    auto value = std::make_shared<FieldValue>();
    value->setField(field);
    // A value holds its field weakly (the form owns it); these fields live for the program.
    static QList<std::shared_ptr<legacy::Field>> heldFields;
    heldFields.append(field);
    return value;
}

TEST(LegacyFieldValueTest, ValuesAsTextByType)
{
    // The time text below depends on the locale ("2:30:00" and "PM"), so the locale is fixed for
    // the whole test.
    qvtest::PinnedLocale locale;
    auto check = legacyValueOfType(QStringLiteral("check_mark"));
    check->setBooleanValue(true);
    EXPECT_EQ(check->valueForType().toString(), u"1");
    check->setBooleanValue(false);
    EXPECT_EQ(check->valueForType().toString(), u"0");

    auto date = legacyValueOfType(QStringLiteral("date"));
    EXPECT_EQ(date->valueForType().toString(), u"");
    auto time = legacyValueOfType(QStringLiteral("time"));
    time->setDateValue(QDateTime(QDate(2024, 5, 6), QTime(14, 30), QTimeZone("America/New_York")));
    // Start and end are checked separately, which leaves open what stands between the seconds and
    // PM.
    EXPECT_TRUE(time->valueForType().toString().startsWith(u"2:30:00"));
    EXPECT_TRUE(time->valueForType().toString().endsWith(u"PM"));
    time->setDateValue(QStringLiteral("not a date"));
    // Text that cannot be read as a date still leaves the value with a valid date, so callers do
    // not get an invalid one.
    EXPECT_TRUE(time->dateValue().isValid());

    // Columns are decimal places, style, input and stored text. Without a style the places are
    // padded, 1234.5 becoming "1234.50"; percent keeps ten decimals whatever the places say;
    // "12.34" at one place is cut to "12.3". Text that is not a number is stored as empty, not as
    // zero.
    const QList<std::tuple<int, QString, QVariant, QString>> numbers = {
        {2, QString(), 1234.5, "1234.50"},
        {2, "percent", 1234.5, "1234.5000000000"},
        {0, QString(), QStringLiteral("12"), "12"},
        {1, "decimal", QStringLiteral("12.34"), "12.3"},
        {0, QString(), QStringLiteral("abc"), ""},
    };
    for (const auto& [places, style, input, stored] : numbers) {
        auto number = legacyValueOfType(QStringLiteral("number"), places, style);
        number->setValueForType(input);
        EXPECT_EQ(number->numberValue(), stored) << input.toString().toStdString();
    }

    auto location = legacyValueOfType(QStringLiteral("location"));
    // A location needs exactly two parts around one comma. One part or three give 0,0 and not a
    // partial coordinate.
    const QList<std::pair<QString, std::pair<double, double>>> places = {
        {"48.85,2.35", {48.85, 2.35}}, {"48.85", {0, 0}}, {"1,2,3", {0, 0}}, {"", {0, 0}}};
    for (const auto& [text, expected] : places) {
        location->setLocationValue(text);
        EXPECT_EQ(location->coordinate(), expected) << text.toStdString();
    }
    location->setCoordinate(1.5, -2);
    // Coordinates are written with six decimals, so the text differs from what a user may have
    // typed. The title is a single space, and the coordinates go in the subtitle.
    EXPECT_EQ(location->locationValue(), u"1.500000,-2.000000");
    EXPECT_EQ(location->title(), u" ");
    EXPECT_EQ(location->subtitle(), u"1.500000,-2.000000");

    // Stars up to the field's maximum (5 when it names none), whatever a damaged row holds.
    auto rating = legacyValueOfType(QStringLiteral("rating"));
    // The space belongs to the star, so a rating that is not empty also ends in a space.
    const auto stars = [](int n) { return QString(QStringLiteral("\u2605 ")).repeated(n); };
    struct RatingCase
    {
        QVariant maximum;
        QString text;
        int stars;
    };
    // Fractions are dropped, so "2.9" gives 2, and anything below zero gives none. A huge but
    // finite "1e300" is cut to the maximum, while infinity and NaN give no stars. A maximum of 0
    // counts as not set, so "3" still gives 3, and a maximum of 1e12 is itself held to 100, which
    // bounds the length of the text.
    const QList<RatingCase> ratings = {
        {{}, "3", 3},        {{}, "2.9", 2},         {{}, "0", 0},           {{}, "-1", 0},
        {{}, QString(), 0},  {{}, "7", 5},           {{}, "2000000000", 5},  {{}, "1e300", 5},
        {{}, "inf", 0},      {{}, "nan", 0},         {10, "12", 10},         {10, "7", 7},
        {0, "3", 3},         {1e12, "1e12", 100},
    };
    for (const RatingCase& c : ratings) {
        SCOPED_TRACE(c.maximum.toString().toStdString() + " " + c.text.toStdString());
        rating->field()->setValue(QStringLiteral("maximumValue"), c.maximum);
        rating->setNumberValue(c.text);
        EXPECT_EQ(rating->ratingStars(), stars(c.stars));
    }
    rating->setFloatNumberValue(2.5f);
    // The float setter writes six decimals whatever the field's decimal places are.
    EXPECT_EQ(rating->numberValue(), u"2.500000");

    auto web = legacyValueOfType(QStringLiteral("web_site"));
    web->setTextValue(QStringLiteral("example.org"));
    EXPECT_EQ(web->urlStringWithStandardProtocol(QString()), u"http://example.org");
    web->setTextValue(QStringLiteral("https://example.org"));
    EXPECT_EQ(web->urlStringWithStandardProtocol(QString()), u"https://example.org");
}

TEST(LegacyFieldValueTest, MediaPathsStayInsideTheirFolders)
{
    auto photo = legacyValueOfType(QStringLiteral("photo"));
    photo->setPrimaryKey(QStringLiteral("K"));
    // The folder is cleaned first so that the comparisons below do not depend on a trailing or
    // doubled slash.
    const QString photos = QDir::cleanPath(QVConstants::photosFolderPath());
    photo->setTextValue(QStringLiteral("beach.jpg"));
    EXPECT_EQ(photo->photoFilePath(), photos + "/beach.jpg");
    EXPECT_TRUE(photo->previewPhotoFilePath().endsWith(u"beach.jpg-preview.jpg"));
    photo->setTextValue(QString());
    // With no stored name the file is named after the primary key, here K. The JPG variant has an
    // upper-case ending, which is a different file on a case-sensitive disk.
    EXPECT_EQ(photo->photoFilePath(), photos + "/K.jpg");
    EXPECT_TRUE(photo->photoFilePathJPG().endsWith(u"/K.JPG"));
    EXPECT_EQ(photo->photoMimeType(), u"image/jpeg");

    photo->setTextValue(QStringLiteral("../../escaped.jpg"));
    // A name that climbs out of the photos folder is flagged, and the URL and media path come back
    // empty, so a caller that ignores the flag still has no path to open.
    EXPECT_TRUE(photo->photoFile().escapesRoot);
    EXPECT_TRUE(photo->mediaPathEscaped());
    EXPECT_FALSE(photo->photoFileURL().isValid());
    EXPECT_TRUE(photo->mediaFilePath().isEmpty());

    auto file = legacyValueOfType(QStringLiteral("file"));
    file->setTextValue(QStringLiteral("/Share/abc/file.pdf"));
    // The "/Share" prefix is part of the stored text. Removing it works when it is there; a path
    // without it gives an empty result and not the path itself.
    EXPECT_EQ(file->fileAttachmentPathWithoutShare(), u"/abc/file.pdf");
    EXPECT_EQ(file->fileAttachmentPath(),
              QDir::cleanPath(QVConstants::documentsFolderPath() + "/Share/abc/file.pdf"));
    EXPECT_EQ(file->fileAttachmentMimeType(), u"application/pdf");
    file->setTextValue(QStringLiteral("/abc/file.pdf"));
    EXPECT_EQ(file->fileAttachmentPathWithoutShare(), u"");
    // The leading slash does not make the path absolute: it is joined to the documents folder, and
    // the ".." then leads out of it.
    file->setTextValue(QStringLiteral("/../outside.pdf"));
    EXPECT_TRUE(file->fileAttachment().escapesRoot);
    EXPECT_FALSE(file->fileAttachmentURL().isValid());
    // An attachment has no fallback name. Without text there is no path and no MIME type, where a
    // photo would use its key.
    file->setTextValue(QString());
    EXPECT_TRUE(file->fileAttachmentPath().isEmpty());
    EXPECT_TRUE(file->fileAttachmentMimeType().isNull());
}

// Gives the record tests a store with FORM-1 and ENTRY-1 and adds a photo and a location field to
// that form. The helpers write rows by SQL, behind the model's back, so a record has to be loaded
// after its rows are in place.
class LegacyRecordTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        photos = QVConstants::photosFolderPath();
        QDir().mkpath(photos);
        store.addField(QStringLiteral("PHOTO"), QStringLiteral("FORM-1"), QStringLiteral("Face"),
                       QStringLiteral("photo"), 2);
        store.addField(QStringLiteral("PLACE"), QStringLiteral("FORM-1"), QStringLiteral("Place"),
                       QStringLiteral("location"), 3);
    }

    void TearDown() override { QDir(photos).removeRecursively(); }

    // SQL cannot bind a column name, so it is put into the text and must be a literal from the
    // test; the values are bound. Form and entry are fixed, which makes two calls with the same
    // field a pair of duplicates.
    void addValue(const QString& key, const QString& field, const QString& column,
                  const QVariant& value, double modified)
    {
        ASSERT_TRUE(store.exec(
            QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, field_id, %1, "
                           "date_modified) VALUES (?, 'FORM-1', 'ENTRY-1', ?, ?, ?)")
                .arg(column),
            {key, field, value, modified}));
    }

    // The forms are loaded before the record, within the same database block, so that the record
    // can find its form and fields. The result is null if the row is missing or is not a form
    // entry, so callers check it.
    std::shared_ptr<legacy::FormEntry> loadRecord()
    {
        std::shared_ptr<legacy::FormEntry> record;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
            record = std::dynamic_pointer_cast<legacy::FormEntry>(legacy::DBUtils::objectWithPrimaryKey(
                QStringLiteral("ENTRY-1"), QStringLiteral("FormEntry"), db));
        });
        return record;
    }

    // Looking up the values by field goes through the choice between duplicates, and that choice
    // deletes rows. Call this before counting what is left.
    QString keptKey(legacy::FormEntry& record, const QString& field)
    {
        QString key;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            const auto value = record.fieldValuesKeyedByFieldIdInDatabase(db).value(field);
            key = value ? value->primaryKey() : QString();
        });
        return key;
    }

    qint64 rows(const QString& key)
    {
        return store.count(QStringLiteral("SELECT count(*) FROM field_value WHERE id = ?"), {key});
    }

    legacytest::LegacyModelStore store;
    QString photos;
};

// Content decides before date. BLANK is the newest at 9e9 but holds two spaces, which count as
// blank, so it loses. OLDER is filled but dated 1, so VALUE-1 beats it on date.
TEST_F(LegacyRecordTest, DuplicateValueRowsResolveToOne)
{
    // Name (text): VALUE-1 "Ada" from the sample, a blank later one and an older filled one.
    addValue(QStringLiteral("BLANK"), QStringLiteral("FIELD-1"), QStringLiteral("text_value"),
             QStringLiteral("  "), 9e9);
    addValue(QStringLiteral("OLDER"), QStringLiteral("FIELD-1"), QStringLiteral("text_value"),
             QStringLiteral("Ada L."), 1);
    // Place: the one with a location wins over a newer one without.
    addValue(QStringLiteral("NOWHERE"), QStringLiteral("PLACE"), QStringLiteral("text_value"),
             QStringLiteral("x"), 1);
    // What counts as filled depends on the type: the text "x" does nothing for a location, so the
    // row dated 0.5 wins over the one dated 1.
    addValue(QStringLiteral("SOMEWHERE"), QStringLiteral("PLACE"), QStringLiteral("location_value"),
             QStringLiteral("1,2"), 0.5);
    // Photo: both blank, the later modified wins; an undated one loses to a dated one.
    addValue(QStringLiteral("P-OLD"), QStringLiteral("PHOTO"), QStringLiteral("text_value"),
             QString(), 5);
    addValue(QStringLiteral("P-NEW"), QStringLiteral("PHOTO"), QStringLiteral("text_value"),
             QString(), 6);
    addValue(QStringLiteral("P-UNDATED"), QStringLiteral("PHOTO"), QStringLiteral("text_value"),
             QString(), 0);
    // The helper always binds a date, so the missing one is made by an update. This has to happen
    // before the record is loaded.
    store.exec(QStringLiteral("UPDATE field_value SET date_modified = NULL WHERE id = 'P-UNDATED'"));

    const auto record = loadRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(keptKey(*record, QStringLiteral("FIELD-1")), u"VALUE-1");
    EXPECT_EQ(keptKey(*record, QStringLiteral("PLACE")), u"SOMEWHERE");
    EXPECT_EQ(keptKey(*record, QStringLiteral("PHOTO")), u"P-NEW");
    // The losing rows are gone from the table itself, not just left out of the result.
    for (const char* gone : {"BLANK", "OLDER", "NOWHERE", "P-OLD", "P-UNDATED"})
        EXPECT_EQ(rows(QString::fromLatin1(gone)), 0) << gone;
    EXPECT_EQ(rows(QStringLiteral("VALUE-1")), 1);

    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // Seven duplicates and the sample row come down to three values: name, place and photo.
        EXPECT_EQ(record->fieldValuesInDatabase(db).size(), 3);
        EXPECT_EQ(record->sortFieldValueInDatabase(db).toString(), u"Ada");
        // A field of another form has no value here.
        auto stranger = std::make_shared<legacy::Field>();
        stranger->setPrimaryKey(QStringLiteral("ELSEWHERE"));
        EXPECT_FALSE(record->fieldValueFor(stranger, db));
        const auto photosOfRecord = record->fieldValuesForType(QStringLiteral("photo"), db);
        ASSERT_TRUE(photosOfRecord);
        EXPECT_EQ(photosOfRecord->first().value("primaryKey").toString(), u"P-NEW");
    });
}

TEST_F(LegacyRecordTest, LosersTakeTheirOwnFilesButNeverOneAKeptValueNames)
{
    // KEEPER and LOSER-1 both name shared.jpg. LOSER-2 has no text, so its file is LOSER-2.jpg,
    // after its key. Deleting a losing row may therefore take the second file but not the first.
    QFile shared(photos + "/shared.jpg");
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write("jpeg");
    shared.close();
    QFile own(photos + "/LOSER-2.jpg");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("jpeg");
    own.close();
    addValue(QStringLiteral("KEEPER"), QStringLiteral("PHOTO"), QStringLiteral("text_value"),
             QStringLiteral("shared.jpg"), 9);
    addValue(QStringLiteral("LOSER-1"), QStringLiteral("PHOTO"), QStringLiteral("text_value"),
             QStringLiteral("shared.jpg"), 1);
    addValue(QStringLiteral("LOSER-2"), QStringLiteral("PHOTO"), QStringLiteral("text_value"),
             QString(), 2);
    const auto record = loadRecord();
    EXPECT_EQ(keptKey(*record, QStringLiteral("PHOTO")), u"KEEPER");
    // Without this wait the check on LOSER-2.jpg could run too early and fail, and the one on
    // shared.jpg could pass before a wrong deletion had happened.
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_TRUE(QFileInfo::exists(photos + "/shared.jpg"));
    EXPECT_FALSE(QFileInfo::exists(photos + "/LOSER-2.jpg"));
    EXPECT_EQ(rows(QStringLiteral("LOSER-1")), 0);
}

TEST_F(LegacyRecordTest, NamesLeadingOutOfTheBackupReadAsMissingAndDeleteNothing)
{
    qvtest::TempDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.jpg"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // The link lies inside the photos folder, so "link/victim.jpg" looks harmless as text and
    // leads out only once the link is followed. The parent walk leads out by its dots alone.
    ASSERT_TRUE(QFile::link(outside.path(), photos + "/link"));
    const QString parentWalk = QDir(photos).relativeFilePath(victim);
    for (const QString& name : {parentWalk, QStringLiteral("link/victim.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        // Clears what the previous name left, so that each round starts with two fresh rows.
        store.exec(QStringLiteral("DELETE FROM field_value WHERE field_id = 'PHOTO'"));
        addValue(QStringLiteral("EVIL"), QStringLiteral("PHOTO"), QStringLiteral("text_value"), name, 1);
        // A second row with the same name sends one through the removal of duplicates and leaves
        // the other for the explicit delete below. Neither way may reach the outside file.
        addValue(QStringLiteral("EVIL-2"), QStringLiteral("PHOTO"), QStringLiteral("text_value"), name, 2);
        const auto record = loadRecord();
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            const auto value = record->fieldValuesKeyedByFieldIdInDatabase(db).value("PHOTO");
            ASSERT_TRUE(value);
            EXPECT_TRUE(value->mediaPathEscaped());
            EXPECT_TRUE(value->mediaFilePath().isEmpty());
            // The file exists and could be read, so a null here shows that its content is not
            // taken into the dictionary.
            EXPECT_TRUE(value->serializedEntity().value("photoData").isNull());
            // The row can still be deleted: a refused file does not make the deletion fail.
            EXPECT_TRUE(value->deleteFromDatabase(db));
        });
        legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
        EXPECT_TRUE(QFileInfo::exists(victim));
        // Drops the forms held by the shared controller, so the next round loads them again from
        // the database.
        legacy::FormsController::sharedFormsController().setAllForms(std::nullopt);
    }
}

TEST_F(LegacyRecordTest, DictionariesAndSaving)
{
    auto record = std::make_shared<legacy::FormEntry>();
    record->setPrimaryKey(QStringLiteral("NEW"));
    // A record without a form leaves the "Form" entry out altogether, while "FieldValues" is
    // present even with nothing in it.
    EXPECT_FALSE(record->serializedEntity().contains(QStringLiteral("Form")));
    EXPECT_TRUE(record->serializedEntity().value("FormEntry").toMap().contains("FieldValues"));

    record->setFormId(QStringLiteral("FORM-1"));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        ASSERT_TRUE(record->saveChangesInDatabase(db));
    });
    // Saving also updates the form's stored count: ENTRY-1 from the sample and the new record make
    // 2.
    EXPECT_EQ(store.count(QStringLiteral("SELECT record_count FROM form WHERE id = 'FORM-1'")), 2);
    EXPECT_TRUE(record->dateCreatedString().startsWith(u"Date Created: "));

    // Favourites are records of their own class.
    store.exec(QStringLiteral("UPDATE form_entry SET is_favourite = 1 WHERE id = 'ENTRY-1'"));
    // The flag was set by SQL, so the list is asked for afterwards. The cast shows that a
    // favourite can still be used as a form entry.
    const auto& favourites = legacy::FormsController::sharedFormsController().favouriteFormEntries();
    ASSERT_TRUE(favourites && favourites->size() == 1);
    const auto favourite = std::dynamic_pointer_cast<legacy::FormEntry>(favourites->first());
    ASSERT_TRUE(favourite);
    // Compares pointers: the favourite must share the controller's own form object and not hold a
    // copy.
    EXPECT_EQ(favourite->form(),
              legacy::FormsController::sharedFormsController().formWithId(QStringLiteral("FORM-1")));
}

} // namespace

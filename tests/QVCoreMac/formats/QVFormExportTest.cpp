/*
 * Exercises the CSV export from stored records to finished files. Most tests add fields to a form,
 * fill records, save all models and then export by document ID, with options read from the shared
 * defaults object. The returned path is read back through the project's own parser, as raw bytes,
 * through Python's csv module or through the importer, so quoting and encoding are checked from
 * several sides. Further tests cover the files written beside the main one for media, links and
 * tables, the notifications sent during an export, and two helpers that format number cells and
 * confine media names.
 */
#include "formats/CSVParser.h"
#include "formats/QVFormExport.h"
#include "formats/QVFormImport.h"
#include "formats/QVFormatsNotifications.h"
#include "model/QVLinkRecord.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"
#include "../model/ModelFixture.h"
#include "CSVTestSupport.h"
#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>

namespace {

// Parses a whole comma-separated file and returns what the delegate collected, header row
// included, so data starts at index 1. The encoding is an iconv name, not the label kept in the
// settings. Callers check the row count before indexing, because this function reports no error of
// its own.
QList<QStringList> readRows(const QString& path, const QString& encoding = QStringLiteral("UTF-8"))
{
    CSVParser parser(path, encoding, QStringLiteral(","));
    auto delegate = std::make_shared<csvtest::CollectingDelegate>();
    parser.setDelegate(delegate);
    parser.parseFileWithObject(nullptr);
    return delegate->rows;
}

// Turns an iconv name into the label that the export_file_encoding setting expects, ignoring case.
// An unknown name gives an empty string, which the callers assert against before using it.
QString encodingLabel(const QString& iconvName)
{
    for (const auto& option : QVConstants::allAvailableEncodings())
        if (option.iconvName.compare(iconvName, Qt::CaseInsensitive) == 0)
            return option.label;
    return {};
}

class FormExportTest : public FormDefaultsFixture
{
protected:
    // The form name matters beyond the fixture: tests that don't rename the form look for media in
    // folders derived from it, such as People-Photos and People-Files.
    FormExportTest()
        : FormDefaultsFixture(QStringLiteral("People"))
    {
    }

    // German writes a decimal comma, so any number formatted by locale where a plain one is
    // expected shows up as "2,5" instead of "2.5".
    qvtest::PinnedLocale locale{QStringLiteral("de_DE"), QStringLiteral("UTC")};
};

TEST_F(FormExportTest, CellsByFieldTypeRoundTripThroughTheReader)
{
    auto text = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto number = addField(form, QStringLiteral("number"), QStringLiteral("Price"));
    auto check = addField(form, QStringLiteral("check_mark"), QStringLiteral("Paid"));
    auto date = addField(form, QStringLiteral("date"), QStringLiteral("Due"));
    auto where = addField(form, QStringLiteral("location"), QStringLiteral("Where"));
    auto photo = addField(form, QStringLiteral("photo"), QStringLiteral("Pics"));
    auto audio = addField(form, QStringLiteral("audio"), QStringLiteral("Voice"));
    addField(form, QStringLiteral("section"), QStringLiteral("Sec"));
    addField(form, QStringLiteral("table"), QStringLiteral("Items"));
    // A text column placed after the section and table fields. If either of those wrote too many
    // or too few cells, "end" would land in the wrong column.
    auto last = addField(form, QStringLiteral("text"), QStringLiteral("Last"));
    // Adds the form_record_id column at the front of each row.
    defaults->setBool(true, QStringLiteral("export_row_id"));

    auto first = newRecord(form);
    first->setValue(QStringLiteral("Ann \"A\", <b>\nsecond line"), text);
    first->setValue(2.5, number);
    first->setValue(true, check);
    // Noon in UTC together with the pinned UTC zone keeps the calendar day at 2024-03-09 whatever
    // zone the machine is in.
    first->setValue(QDateTime(QDate(2024, 3, 9), QTime(12, 0), Qt::UTC), date);
    first->setValue(QVariantMap{{"title", "Mill"}, {"lat", 45.5}, {"lon", -73.25}}, where);
    first->setValue(QVariantList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, photo);
    // Only b.jpg gets data. The photo cell is still expected to list both names, whereas the audio
    // value below, whose file has no attachment either, is expected to give an empty cell.
    first->setAttachment(QStringLiteral("b.jpg"), QStringLiteral("image/jpeg"), "B");
    first->setValue(QVariantMap{{"filename", "gone.m4a"}}, audio);
    first->setValue(QStringLiteral("end"), last);
    auto second = newRecord(form);
    second->setValue(QVariantMap{{"title", "Only title"}}, where);
    second->setValue(QStringLiteral("end"), last);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QVError error;
    // The unknown ID between the two real ones must be passed over without failing the export,
    // which is why three rows are expected: the header and two records.
    const QString path = QVFormExport::exportRecordIDs(
        form, {first->documentID(), QStringLiteral("rec-missing"), second->documentID()},
        temp.filePath(QStringLiteral("out.csv")), {}, form->exportableFields(), defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();

    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 3);
    // Ten fields give fourteen columns: the record ID adds one, and the location field spreads
    // over four, namely address, latitude, longitude and the combined form.
    EXPECT_EQ(rows[0], QStringList({"form_record_id", "Name", "Price", "Paid", "Due",
                                    "Where (address)", "Where (latitude)", "Where (longitude)",
                                    "Where", "Pics", "Voice", "Sec", "Items", "Last"}));
    // Line breaks inside a cell stay as they are.
    EXPECT_EQ(rows[1], QStringList({first->documentID(), "Ann \"A\", <b>\nsecond line", "2.5",
                                    "Yes", "2024-03-09", "Mill", "45.5", "-73.25",
                                    "Mill [45.5,-73.25]", "a.jpg; ; b.jpg", "", "", "", "end"}));
    // An unset check mark is written as "No", not as an empty cell. A location with just a title
    // fills the address column and leaves the combined column empty, since there are no
    // coordinates to put in it.
    EXPECT_EQ(rows[2], QStringList({second->documentID(), "", "", "No", "", "Only title", "", "",
                                    "", "", "", "", "", "end"}));
}

TEST_F(FormExportTest, ExistingCsvIsAppendedWithoutASecondHeader)
{
    auto text = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto record = newRecord(form);
    record->setValue(QStringLiteral("x"), text);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QString path = temp.filePath(QStringLiteral("append.csv"));
    // Both rounds use the same path. The first creates the file and the second finds it there, so
    // the record is expected twice under a single header.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(QVFormExport::exportRecordIDs(form, {record->documentID()}, path, {},
                                                form->exportableFields(), defaults),
                  path);
    EXPECT_EQ(readRows(path), QList<QStringList>({{"Name"}, {"x"}, {"x"}}));

    // A path without ".csv" and nothing beside it is made unique rather than overwritten.
    const QString plain = temp.filePath(QStringLiteral("plain.txt"));
    // Creates an empty file, as its existence is all that counts here. The temporary QFile closes
    // it again at the end of the statement.
    QFile(plain).open(QIODevice::WriteOnly);
    const QString other = QVFormExport::exportRecordIDs(form, {record->documentID()}, plain, {},
                                                        form->exportableFields(), defaults);
    EXPECT_NE(other, plain);
    EXPECT_EQ(readRows(other), QList<QStringList>({{"Name"}, {"x"}}));

    // A file the user chose to replace is replaced whole, with or without ".csv".
    QVExportParent replace;
    // The flag travels in the last argument of the export call, after the error pointer, and
    // overrides both the appending and the renaming seen above.
    replace.replaceExisting = true;
    for (const QString& target : {path, plain}) {
        EXPECT_EQ(QVFormExport::exportRecordIDs(form, {record->documentID()}, target, {},
                                                form->exportableFields(), defaults, nullptr,
                                                replace),
                  target);
        // The CSV held three rows before this call, so finding two shows that the old content is
        // gone. The returned path equals the target, so no new name was chosen either.
        EXPECT_EQ(readRows(target), QList<QStringList>({{"Name"}, {"x"}}));
    }
}

TEST_F(FormExportTest, Utf16FileHasOneMarkAndSingleByteRefusesAnEmoji)
{
    auto text = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto plain = newRecord(form);
    plain->setValue(QStringLiteral("Zoë"), text);
    auto emoji = newRecord(form);
    emoji->setValue(QStringLiteral("smile \U0001F600"), text);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QString utf16 = encodingLabel(QStringLiteral("UTF-16LE"));
    ASSERT_FALSE(utf16.isEmpty());
    defaults->setObject(utf16, QStringLiteral("export_file_encoding"));
    const QString path16 = temp.filePath(QStringLiteral("u16.csv"));
    // The second round appends to the file of the first. It must add neither a header nor another
    // byte order mark, which in the middle of the file would be read as part of a cell.
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(QVFormExport::exportRecordIDs(form, {plain->documentID(), emoji->documentID()},
                                                   path16, {}, form->exportableFields(), defaults)
                         .isEmpty());
    QFile file(path16);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Counting over the whole file works because none of the exported characters yields this byte
    // pair; the emoji, for example, is stored as 3D D8 00 DE.
    EXPECT_EQ(bytes.count(QByteArray("\xFF\xFE")), 1);
    EXPECT_EQ(readRows(path16, QStringLiteral("UTF-16LE")),
              QList<QStringList>({{"Name"}, {"Zoë"}, {"smile \U0001F600"},
                                  {"Zoë"}, {"smile \U0001F600"}}));

    // A single-byte encoding cannot hold the emoji: the export fails, naming the record.
    const QString latin = encodingLabel(QStringLiteral("CP1252"));
    ASSERT_FALSE(latin.isEmpty());
    defaults->setObject(latin, QStringLiteral("export_file_encoding"));
    // Declared before the export so that it is already in place when the expected failure is
    // logged.
    qvtest::ExpectWarning warning(QStringLiteral("Error writing file"));
    QVError error;
    const QString failed = QVFormExport::exportRecordIDs(
        form, {emoji->documentID()}, temp.filePath(QStringLiteral("latin.csv")), {},
        form->exportableFields(), defaults, &error);
    // Failure is signalled by an empty path, with the reason in the error object.
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(error.message().isEmpty());
}

TEST_F(FormExportTest, MediaGoIntoAUniqueFolderConfinedAndWithoutOverwriting)
{
    // A slash cannot be part of a file name, so the file and media folder are expected under
    // "A-B".
    form->setName(QStringLiteral("A/B"));
    auto photo = addField(form, QStringLiteral("photo"), QStringLiteral("Pic"));
    auto file = addField(form, QStringLiteral("file"), QStringLiteral("Doc"));
    // With media switched on, the target names a folder instead of a file, and the CSV is written
    // inside it beside the media folders.
    defaults->setBool(true, QStringLiteral("export_media"));

    auto first = newRecord(form);
    first->setValue(QVariantList{QStringLiteral("contact.jpg")}, photo);
    first->setAttachment(QStringLiteral("contact.jpg"), QStringLiteral("image/jpeg"), "first");
    first->setValue(QVariantList{QVariantMap{{"filename", "../../escape.txt"}}}, file);
    first->setAttachment(QStringLiteral("../../escape.txt"), QStringLiteral("text/plain"), "x");
    auto second = newRecord(form);
    // Same file name as in the first record but other bytes, so a plain copy would overwrite the
    // first picture.
    second->setValue(QVariantList{QStringLiteral("contact.jpg")}, photo);
    second->setAttachment(QStringLiteral("contact.jpg"), QStringLiteral("image/jpeg"), "second");
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QString target = temp.filePath(QStringLiteral("Export"));
    ASSERT_TRUE(QDir().mkpath(target)); // taken: the export folder gets a new name
    QVError error;
    const QString path = QVFormExport::exportRecordIDs(
        form, {first->documentID(), second->documentID()}, target, {}, form->exportableFields(),
        defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
    const QDir folder = QFileInfo(path).dir();
    EXPECT_NE(folder.absolutePath(), QDir(target).absolutePath());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("A-B.csv"));

    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 3);
    const QDir photos(folder.filePath(QStringLiteral("A-B-Photos")));
    // Returns a marker instead of empty data when the file can't be opened, so a missing picture
    // differs from an empty one and is easy to spot in a failure message.
    auto content = [&](const QString& name) {
        QFile f(photos.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // The name is taken from the cell and not assumed, because a renamed picture is only useful if
    // its row carries the new name.
    EXPECT_EQ(content(rows[1][0]), "first");
    // The two cells must differ, otherwise both rows would point to one file.
    EXPECT_NE(rows[2][0], rows[1][0]);
    EXPECT_EQ(content(rows[2][0]), "second");
    // The hostile name keeps its cell but nothing is written outside the media folder.
    EXPECT_EQ(rows[1][1], QStringLiteral("../../escape.txt"));
    // The relative name leads to different places depending on the folder it starts from: the
    // export folder itself, or a media folder one level deeper. The two checks look in both
    // directions.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("../../escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("escape.txt"))));
}

TEST_F(FormExportTest, OlderPlainTextFileValuesExportTheirNamesAndAttachments)
{
    auto file = addField(form, QStringLiteral("file"), QStringLiteral("Doc"));
    defaults->setBool(true, QStringLiteral("export_media"));
    auto bare = newRecord(form); // a single name as text
    // The value is a bare string here and a list of strings below, in contrast to the maps with a
    // "filename" key used by the other file tests.
    bare->setValue(QStringLiteral("notes.txt"), file);
    bare->setAttachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "bare");
    auto listed = newRecord(form); // a list of names, one of them missing
    listed->setValue(QVariantList{QStringLiteral("a.txt"), QStringLiteral("gone.txt")}, file);
    listed->setAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "listed");
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QVError error;
    // No columns given: the form's exportable fields.
    const QString path = QVFormExport::exportRecordIDs(
        form, {bare->documentID(), listed->documentID()}, temp.filePath(QStringLiteral("Out")),
        {}, {}, defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringList{QStringLiteral("Doc")});
    EXPECT_EQ(rows[1][0], QStringLiteral("notes.txt"));
    // Names in a file cell are separated by a semicolon and a carriage return, unlike the photo
    // cell's semicolons and spaces. The name without an attachment is kept in the cell. The reader
    // has to preserve the carriage return for this to match.
    EXPECT_EQ(rows[2][0], QStringLiteral("a.txt;\rgone.txt"));
    const QDir files(QFileInfo(path).dir().filePath(QStringLiteral("People-Files")));
    // Only the two names that have attachments are looked up on disk.
    for (const auto& [name, content] : {std::pair{"notes.txt", "bare"}, {"a.txt", "listed"}}) {
        QFile copy(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copy.readAll(), QByteArray(content));
    }
}

TEST_F(FormExportTest, NotificationsNameTheDatabaseAndCountEveryRecord)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    QStringList ids;
    for (int i = 0; i < 300; ++i) { // more than one batch handed to the main queue
        auto record = newRecord(form);
        record->setValue(QStringLiteral("r%1").arg(i), name);
        ids << record->documentID();
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // Posts the earlier tests queued could name a database at this one's address.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    auto& center = qv::NotificationCenter::defaultCenter();
    // Its address serves as the observer's identity, so one call can later remove all three
    // registrations.
    int owner = 0;
    QList<int> counts;
    QString completedPath;
    int elsewhere = 0;
    // Registered for this test's database as the sender, so exports of another database don't
    // reach it.
    center.addObserver(&owner, QVRecordExported, db.get(), [&](const qv::Notification& n) {
        counts << n.userInfo.value(QStringLiteral("count")).toInt();
    });
    center.addObserver(&owner, QVExportCompleteNotification, db.get(),
                       [&](const qv::Notification& n) {
                           completedPath = n.userInfo.value(QStringLiteral("exportFilePath")).toString();
                       });
    // Any distinct address will do as a foreign sender. The counter behind it must stay at zero,
    // which shows that notifications are filtered by sender.
    int other = 0; // another document's database
    center.addObserver(&owner, QVRecordExported, &other,
                       [&](const qv::Notification&) { ++elsewhere; });

    QVError error;
    const QString path = QVFormExport::exportRecordIDs(
        form, ids, temp.filePath(QStringLiteral("Out.csv")), {}, {name}, defaults, &error);
    // Notifications are handed over through the event loop, so the list is complete only after the
    // queue has been worked off. Several rounds leave room for events that post further ones.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Must come before the assertions, which leave the function when they fail. The callbacks hold
    // references to local variables, and a registration that outlived them would write to dead
    // memory.
    center.removeObserver(&owner);

    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
    EXPECT_EQ(completedPath, path);
    // Stops the test on a wrong size, since first() and last() below require a list that isn't
    // empty.
    ASSERT_EQ(counts.size(), 300);
    EXPECT_EQ(counts.first(), 1);
    EXPECT_EQ(counts.last(), 300);
    // Each notification carries a running count, so the values must arrive in order, from 1 up to
    // 300.
    EXPECT_TRUE(std::is_sorted(counts.cbegin(), counts.cend()));
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(FormExportTest, NumberCellsFollowTheFieldOrTheSetting)
{
    auto number = addField(form, QStringLiteral("number"), QStringLiteral("N"));
    auto duration = addField(form, QStringLiteral("number"), QStringLiteral("D"));
    duration->setNumberFormatter(QStringLiteral("hh:mm"));
    auto rating = addField(form, QStringLiteral("rating"), QStringLiteral("R"));
    // One row of the table below: the field, the export_number_format setting, the stored value
    // and the cell text expected from them.
    struct Case
    {
        std::shared_ptr<QVField> field;
        const char* setting;
        QVariant value;
        QString cell;
    };
    // Besides the plain cases, this covers a field with its own format: 5400 read as seconds is
    // one hour and thirty minutes, hence "01:30". The German pattern writes 1234.5 as "1.234,5"
    // but adds no decimals to 7. Text in a number field passes through as it is.
    const Case cases[] = {
        {number, "", 2.5, "2.5"},               // plain by default, whatever the locale
        {number, "decimal", 1234.5, "1.234,5"}, // the setting's style keeps the digits
        {number, "decimal", 7, "7"},
        {duration, "", 5400, "01:30"},
        {number, "", QStringLiteral("n/a"), "n/a"},
        {rating, "field-format", 3, "3"},
    };
    for (const auto& c : cases) {
        // Set anew for each case, because the defaults object is shared and would otherwise keep
        // the style of the case before.
        defaults->setObject(QString::fromLatin1(c.setting), QStringLiteral("export_number_format"));
        EXPECT_EQ(QVFormEntryExport::numberCell(c.field, c.value, defaults), c.cell)
            << c.field->name().toStdString() << " " << c.setting;
    }
}

TEST_F(FormExportTest, PlainTextExportsInSingleByteEncodings)
{
    auto text = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto record = newRecord(form);
    record->setValue(QStringLiteral("Zoe, 12:30 PM"), text);
    auto accented = newRecord(form);
    accented->setValue(QStringLiteral("Zoë"), text);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // ASCII gets just the record without an accent. CP1252 has a code for ë, so it takes both.
    for (const auto& [iconv, ids] :
         {std::pair{QStringLiteral("ASCII"), QStringList{record->documentID()}},
          std::pair{QStringLiteral("CP1252"),
                    QStringList{record->documentID(), accented->documentID()}}}) {
        const QString label = encodingLabel(iconv);
        ASSERT_FALSE(label.isEmpty()) << iconv.toStdString();
        defaults->setObject(label, QStringLiteral("export_file_encoding"));
        QVError error;
        // Each encoding gets its own file name. With a shared one the second export would append
        // to the first, mixing two encodings in one file.
        const QString path = QVFormExport::exportRecordIDs(
            form, ids, temp.filePath(iconv + ".csv"), {}, form->exportableFields(), defaults, &error);
        ASSERT_FALSE(path.isEmpty()) << iconv.toStdString() << error.description().toStdString();
        EXPECT_EQ(readRows(path, iconv).size(), ids.size() + 1);
    }
    // Lines end in a line feed, not in a line separator (U+2028) no spreadsheet breaks at.
    QFile ascii(temp.filePath("ASCII.csv"));
    ASSERT_TRUE(ascii.open(QIODevice::ReadOnly));
    // Comparing the raw bytes also shows that there is no byte order mark, that the last line is
    // terminated, and that quotes appear only around the cell containing a comma.
    EXPECT_EQ(ascii.readAll(), QByteArray("Name\n\"Zoe, 12:30 PM\"\n"));
}

TEST_F(FormExportTest, LinkAndTableFilesBesideTheMainFileEndCycles)
{
    form->setName(QStringLiteral("A/B"));
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto other = newModel<QVForm>();
    other->setName(QStringLiteral("Parts"));
    auto partName = addField(other, QStringLiteral("text"), QStringLiteral("Part"));
    auto toParts = addField(form, QStringLiteral("form"), QStringLiteral("Uses"));
    toParts->setToOne(QStringLiteral("linkToForm"), other);
    // This closes the loop: the first form links to Parts through "Uses", and Parts links back
    // through "Used by". An export that simply followed links would not come to an end.
    auto back = addField(other, QStringLiteral("form"), QStringLiteral("Used by"));
    back->setToOne(QStringLiteral("linkToForm"), form);
    auto items = addField(form, QStringLiteral("table"), QStringLiteral("Items"));
    auto item = newModel<QVField>();
    item->setFieldType(QStringLiteral("text"));
    item->setName(QStringLiteral("Item"));
    // The column must know its table and the table must list the column, so the relation is set
    // from both sides.
    item->setToOne(QStringLiteral("tableField"), items);
    items->insertObjectInTableFieldsAtIndex(item, 0);
    defaults->setBool(true, QStringLiteral("export_row_id"));
    // Asks for the records behind link fields to be written to files of their own beside the main
    // CSV.
    defaults->setBool(true, QStringLiteral("export_linked_records"));

    auto a1 = newRecord(form);
    a1->setValue(QStringLiteral("a1"), name);
    auto p1 = newRecord(other);
    p1->setValue(QStringLiteral("p1"), partName);
    auto p2 = newRecord(other);
    p2->setValue(QStringLiteral("p2"), partName);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The arguments run from the owning form and its link field to the parent record and then the
    // linked record. a1 gets two links here, and p1 gets one leading back to a1.
    ASSERT_TRUE(QVLinkRecord::create(*factory, form, toParts, a1, p1));
    ASSERT_TRUE(QVLinkRecord::create(*factory, form, toParts, a1, p2));
    ASSERT_TRUE(QVLinkRecord::create(*factory, other, back, p1, a1)); // the way back
    auto row = newModel<QVFormEntry>();
    row->setForm(form);
    // The type, the table field and the parent record together mark this entry as a row of Items
    // under a1 instead of a record in its own right.
    row->setType(items->documentID());
    row->setTableField(items);
    row->setParentRecord(a1);
    row->setValue(QStringLiteral("screw"), item);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // A mark left behind by an earlier export must not hide the link file.
    QVForm::visitedFormIds().insert(other->documentID(), QStringLiteral("visited"));
    QVError error;
    const QString path = QVFormExport::exportRecordIDs(form, {a1->documentID()},
                                                       temp.filePath(QStringLiteral("Out")), {},
                                                       form->exportableFields(), defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
    // The set of visited forms is shared between exports. If marks stayed behind, they could
    // affect whichever export runs next in this process.
    EXPECT_TRUE(QVForm::visitedFormIds().isEmpty());
    const QDir folder = QFileInfo(path).dir();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("A-B.csv"));

    const auto links = readRows(folder.filePath(QStringLiteral("LinkTo-Parts.csv")));
    ASSERT_EQ(links.size(), 3);
    // Four leading columns tie each linked record to its origin: its own ID, then the form, field
    // and record it was reached from. The linked form's fields follow.
    EXPECT_EQ(links[0], QStringList({"form_record_id", "parent_form_id", "parent_field_id",
                                     "parent_record_id", "Part", "Used by"}));
    // Column 4 is Part, the first after the four ID columns. The values are sorted before
    // comparing, so the test doesn't depend on the order in which links are found.
    QStringList parts{links[1][4], links[2][4]};
    parts.sort();
    EXPECT_EQ(parts, QStringList({"p1", "p2"}));
    EXPECT_EQ(links[1].mid(1, 3), QStringList({form->documentID(), toParts->documentID(),
                                               a1->documentID()}));
    // Parts links back to A/B, which is being written: no file for it.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("LinkTo-A-B.csv"))));

    const auto table = readRows(folder.filePath(QStringLiteral("Table-Items.csv")));
    ASSERT_EQ(table.size(), 2);
    // Table rows use the same leading columns as linked records, with the table field's ID in the
    // place of the link field's.
    EXPECT_EQ(table[1], QStringList({row->documentID(), form->documentID(), items->documentID(),
                                     a1->documentID(), "screw"}));

    // The main file keeps one cell per column.
    const auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].size(), rows[0].size());
}

TEST_F(FormExportTest, JoinFieldsWriteTheJoinedRecordsToTheirLinkFile)
{
    auto code = addField(form, QStringLiteral("text"), QStringLiteral("Code"));
    auto customers = newModel<QVForm>();
    customers->setName(QStringLiteral("Customers"));
    auto customerCode = addField(customers, QStringLiteral("text"), QStringLiteral("Key"));
    auto customerName = addField(customers, QStringLiteral("text"), QStringLiteral("Name"));
    auto join = addField(form, QStringLiteral("form"), QStringLiteral("Customer"));
    join->setToOne(QStringLiteral("linkToForm"), customers);
    // With the type "join" no link records are created. The matches come from comparing Code in
    // this form with Key in Customers.
    join->setLinkToFormType(QStringLiteral("join"));
    join->setToOne(QStringLiteral("joinFromField"), code);
    join->setToOne(QStringLiteral("joinToField"), customerCode);
    defaults->setBool(true, QStringLiteral("export_row_id"));
    defaults->setBool(true, QStringLiteral("export_linked_records"));

    // Creates a customer record from a key and a name and returns it, so its ID can be compared
    // later.
    const auto person = [&](const char* key, const char* name) {
        auto r = newRecord(customers);
        r->setValue(QString::fromLatin1(key), customerCode);
        r->setValue(QString::fromLatin1(name), customerName);
        return r;
    };
    auto ann = person("K-1", "Ann");
    auto bob = person("k-1", "Bob"); // keys match without regard to case
    // The returned record isn't needed; it exists so that a customer with another key could turn
    // up wrongly in the link file.
    person("K-2", "Cy");
    auto matched = newRecord(form);
    matched->setValue(QStringLiteral("K-1"), code);
    auto unmatched = newRecord(form); // no join value: no records
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QVError error;
    const QString path = QVFormExport::exportRecordIDs(
        form, {matched->documentID(), unmatched->documentID()}, temp.filePath(QStringLiteral("Out")),
        {}, form->exportableFields(), defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
    const auto links = readRows(QFileInfo(path).dir().filePath(QStringLiteral("LinkTo-Customers.csv")));
    // The header, Ann and Bob. Neither Cy nor the record without a code adds a row.
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0], QStringList({"form_record_id", "parent_form_id", "parent_field_id",
                                     "parent_record_id", "Key", "Name"}));
    QStringList ids{links[1][0], links[2][0]};
    ids.sort();
    QStringList expected{ann->documentID(), bob->documentID()};
    expected.sort();
    EXPECT_EQ(ids, expected);
    // Skips the header. Both matches must name the one record that has a code as their parent.
    for (const QStringList& row : links.mid(1))
        EXPECT_EQ(row.mid(1, 3), QStringList({form->documentID(), join->documentID(),
                                              matched->documentID()}));
}

TEST_F(FormExportTest, RoundTripThroughTheImportKeepsValuesAndAttachments)
{
    auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto price = addField(form, QStringLiteral("number"), QStringLiteral("Price"));
    auto paid = addField(form, QStringLiteral("check_mark"), QStringLiteral("Paid"));
    auto where = addField(form, QStringLiteral("location"), QStringLiteral("Where"));
    auto pic = addField(form, QStringLiteral("photo"), QStringLiteral("Pic"));
    defaults->setBool(true, QStringLiteral("export_row_id"));
    defaults->setBool(true, QStringLiteral("export_tags"));
    defaults->setBool(true, QStringLiteral("export_media"));
    QList<std::shared_ptr<QVFormEntry>> originals;
    for (int i = 0; i < 2; ++i) {
        auto record = newRecord(form);
        // The comma and quotes force the name through CSV quoting both ways. Including the index
        // keeps the names distinct, which the matching further down relies on.
        record->setValue(QStringLiteral("n%1, \"q\"").arg(i), name);
        record->setValue(2.5 + i, price);
        record->setValue(i == 0, paid);
        // The coordinates are strings here, because the comparison at the end goes through JSON,
        // where "45.5" and 45.5 differ.
        record->setValue(QVariantMap{{"title", "T"}, {"lat", "45.5"}, {"lon", "-73.25"}}, where);
        // Both records use one file name with different contents, so the import has to attach the
        // right picture to each record.
        record->setAttachment(QStringLiteral("same.jpg"), QStringLiteral("image/jpeg"),
                              QByteArray("content ") + QByteArray::number(i));
        record->setValue(QVariantList{QStringLiteral("same.jpg")}, pic);
        originals << record;
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QVError error;
    const QString path = QVFormExport::exportRecordIDs(
        form, {originals[0]->documentID(), originals[1]->documentID()},
        temp.filePath(QStringLiteral("Trip")), {}, form->exportableFields(), defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();

    auto copy = newModel<QVForm>();
    copy->setName(QStringLiteral("Copy"));
    copy->setDocumentDefaults(defaults);
    // The copy starts without fields, so the import has to create them from the header row.
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The importer is told separately where the pictures are, as the CSV holds only their names.
    const QUrl photos = QUrl::fromLocalFile(QFileInfo(path).dir().filePath("People-Photos"));
    ASSERT_TRUE(QVFormImport::importFileWithPath(copy, path, photos, {}, nullptr, nullptr, &error))
        << error.description().toStdString();

    // Indexes the newly created fields by name, since they are other objects than the originals
    // and carry other IDs.
    QHash<QString, std::shared_ptr<QVField>> fields;
    for (const auto& field : copy->fields())
        fields.insert(field->name(), field);
    ASSERT_TRUE(fields.value("Pic"));
    EXPECT_EQ(fields.value("Pic")->fieldType(), "photo");
    int matched = 0;
    // Goes through all documents in the database, as the importer doesn't return the records it
    // made. Documents that aren't records and records of other forms, the originals among them,
    // are skipped.
    for (const auto& doc : db->allDocuments()) {
        auto record = QVFormEntry::recordForDocumentID(*factory, doc.documentID);
        if (!record || !record->form() || record->form()->documentID() != copy->documentID())
            continue;
        const QString text = record->valueForField(fields.value("Name")).toString();
        // Finds the original by its name text, for instance n0, "q", because the import creates
        // new records for the copy.
        for (const auto& original : originals) {
            if (original->valueForField(name).toString() != text)
                continue;
            ++matched;
            EXPECT_EQ(record->valueForField(fields.value("Price")), original->valueForField(price));
            EXPECT_EQ(record->valueForField(fields.value("Paid")).toBool(),
                      original->valueForField(paid).toBool());
            EXPECT_EQ(QJsonDocument::fromVariant(record->valueForField(fields.value("Where")))
                          .toJson(QJsonDocument::Compact)
                          .toStdString(),
                      QJsonDocument::fromVariant(original->valueForField(where))
                          .toJson(QJsonDocument::Compact)
                          .toStdString());
            // The originals stored a bare file name, while an imported photo is read as a map with
            // a "filename" entry.
            const QVariantList photosOut = record->valueForField(fields.value("Pic")).toList();
            ASSERT_EQ(photosOut.size(), 1);
            const QString stored = photosOut[0].toMap().value("filename").toString();
            // The stored name may differ from same.jpg after export and import, so the digest is
            // compared instead. It shows that the contents are equal and belong to this record.
            EXPECT_EQ(record->attachmentDigest(stored), original->attachmentDigest("same.jpg"));
        }
    }
    // Without this count the test would pass even if the loops above had found no record to
    // compare.
    EXPECT_EQ(matched, 2);
}

TEST_F(FormExportTest, PythonsCsvReaderReadsOurLinesCellForCell)
{
    auto text = addField(form, QStringLiteral("text"), QStringLiteral("Name, \"quoted\""));
    auto number = addField(form, QStringLiteral("number"), QStringLiteral("N"));
    auto first = newRecord(form);
    // One cell mixes a line feed, a CR LF pair and a lone carriage return with a comma and quotes,
    // so any conversion of line breaks on the way out changes the result.
    first->setValue(QStringLiteral("a,b \"c\"\nnext\r\nthird\rlast"), text);
    first->setValue(-1.25, number);
    auto second = newRecord(form);
    second->setValue(QStringLiteral("caf\u00e9"), text);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The setting governs how rows end. Breaks inside cells must come out the same under both
    // values.
    for (const char* ending : {"LF", "CRLF"}) {
        SCOPED_TRACE(ending);
        defaults->setObject(QString::fromLatin1(ending), QStringLiteral("export_line_ending"));
        // A separate file per ending keeps the second round from appending to the first.
        const QString path = temp.filePath(QStringLiteral("py-%1.csv").arg(ending));
        ASSERT_FALSE(QVFormExport::exportRecordIDs(form, {first->documentID(), second->documentID()},
                                                   path, {}, form->exportableFields(), defaults)
                         .isEmpty());
        QString out;
        // Opening with newline='' stops Python from translating line endings before the csv module
        // sees them. Printing JSON carries line breaks and accented letters through standard
        // output as escapes, so the cells come back exactly as Python read them.
        ASSERT_EQ(qvtest::runProgram(sheettest::python(),
                                     {QStringLiteral("-c"),
                                      QStringLiteral("import csv, json, sys\n"
                                                     "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                                     "    print(json.dumps(list(csv.reader(f))))\n"),
                                      path},
                                     &out),
                  0)
            << out.toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(out.toUtf8()).array();
        ASSERT_EQ(rows.size(), 3) << out.toStdString();
        EXPECT_EQ(rows[0].toVariant().toStringList(), QStringList({"Name, \"quoted\"", "N"}));
        // Line breaks inside a cell read back as written, never doubled.
        EXPECT_EQ(rows[1].toVariant().toStringList(),
                  QStringList({"a,b \"c\"\nnext\r\nthird\rlast", "-1.25"}));
        // The second record has no number, which must give an empty cell and not a missing one.
        EXPECT_EQ(rows[2].toVariant().toStringList(), QStringList({"caf\u00e9", ""}));
    }
}

TEST(ConfinedMediaPath, AcceptsOnlyPlainNamesInsideTheFolder)
{
    qvtest::TempDir temp;
    // Rejected names give an empty path. The list covers empty and dot names, steps upwards,
    // subfolders and an absolute path, and includes a backslash so that both kinds of separator
    // are refused.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "..\\x", "/etc/passwd"})
        EXPECT_TRUE(QVFormEntryExport::confinedMediaPath(temp.path(), QString::fromUtf8(bad)).isEmpty())
            << bad;
    // The accepted path is built on the folder's canonical form. The expected value resolves it
    // the same way, as temporary folders are often reached through a symbolic link on macOS.
    EXPECT_EQ(QVFormEntryExport::confinedMediaPath(temp.path(), QStringLiteral("p.jpg")),
              QDir(QDir(temp.path()).canonicalPath()).filePath(QStringLiteral("p.jpg")));
}

} // namespace

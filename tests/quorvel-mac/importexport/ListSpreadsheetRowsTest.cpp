// The rows of a spreadsheet export of the listed records, and a workbook made of them as
// another program reads it.
#include "ExportImportFixture.h"

#include "formats/SpreadsheetWriter.h"
#include "FullFolder.h"
#include "recordlist/ListSpreadsheetRows.h"

#include <QtCore/QJsonArray>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>

// Adds nothing to the base fixture and only gives these tests a suite of their own. The form, its
// fields, the store and the temporary folder that the tests use are inherited.
class ListSpreadsheet : public ExportImportFixture
{
};

// One filled record and one without values go through rows(), and the result is then written as a
// workbook and read by openpyxl. Without the record ID column the columns are Name 0, Price 1,
// Added 2, Done 3, the location 4 to 7, Pictures 8 and Stars 9, and the cell indexes below rely on
// that.
TEST_F(ListSpreadsheet, CellsFollowTheFieldTypes)
{
    qvtest::PinnedLocale pinned;
    auto location = addField(form, QStringLiteral("location"), QStringLiteral("Where"));
    auto photos = addField(form, QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto rating = addField(form, QStringLiteral("rating"), QStringLiteral("Stars"));
    auto record = newRecord(form);
    record->setValue(QStringLiteral("Pen"), name);
    record->setValue(2.5, price);
    const QDateTime when(QDate(2026, 5, 6), QTime(0, 0));
    record->setValue(when, added);
    record->setValue(true, done);
    // A location spreads over four columns: the title, the latitude, the longitude, and the three
    // joined, here "Home [1.5,2]".
    record->setValue(QVariantMap{{"title", "Home"}, {"lat", "1.5"}, {"lon", "2"}}, location);
    // An entry may be a map with a filename or a bare string. Both have to come out as a file
    // name, joined by "; ".
    record->setValue(QVariantList{QVariantMap{{"filename", "a.jpg"}}, QStringLiteral("b.jpg")},
                     photos);
    record->setValue(4, rating);
    auto empty = newRecord(form);
    // rows() is handed document IDs and not models, so both records are saved before it is asked
    // for them.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const auto fields = form->exportableFields();
    // The third argument puts form_record_id in front, which moves each field one column to the
    // right. The second would add the field type to the title, as in "Price<number>" below.
    EXPECT_EQ(ListSpreadsheetRows::header(fields, false, true),
              (QStringList{"form_record_id", "Name", "Price", "Added", "Done", "Where (address)",
                           "Where (latitude)", "Where (longitude)", "Where", "Pictures", "Stars"}));
    EXPECT_EQ(ListSpreadsheetRows::header({price}, true, false), QStringList{"Price<number>"});

    // The unknown ID stands between the two known ones and must not leave a blank row, so the
    // empty record is row 2 and not row 3.
    const auto rows = ListSpreadsheetRows::rows(
        form, {record->documentID(), QStringLiteral("rec-gone"), empty->documentID()}, false,
        false);
    ASSERT_EQ(rows.size(), 3) << "header, the record, the empty record; the unknown one skipped";
    const QVariantList& cells = rows.at(1);
    EXPECT_EQ(cells.at(0).toString(), QStringLiteral("Pen"));
    EXPECT_EQ(cells.at(1).toString(), QStringLiteral("2.5"));
    // toDate() converts a date-and-time as well, so the next check would also pass for a QDateTime
    // cell. The type has to be checked on its own.
    EXPECT_EQ(cells.at(2).typeId(), QMetaType::QDate) << "a date field is a calendar date";
    EXPECT_EQ(cells.at(2).toDate(), when.date());
    EXPECT_EQ(cells.at(3).toString(), QStringLiteral("1"));
    // Takes columns 4 to 7 in one comparison, so a missing or extra location column shows up here.
    EXPECT_EQ(cells.mid(4, 4), (QVariantList{"Home", "1.5", "2", "Home [1.5,2]"}));
    EXPECT_EQ(cells.at(8).toString(), QStringLiteral("a.jpg; b.jpg"));
    EXPECT_EQ(cells.at(9).toInt(), 4);
    const QVariantList& blank = rows.at(2);
    // The empty record's row must be as wide as the filled one, or its later cells would stand
    // under the wrong titles. An unset location therefore still fills its four cells, with empty
    // texts, and an unset Done reads "0".
    EXPECT_EQ(blank.size(), cells.size());
    EXPECT_EQ(blank.at(2).toString(), QString());
    EXPECT_EQ(blank.at(3).toString(), QStringLiteral("0"));
    EXPECT_EQ(blank.mid(4, 4), (QVariantList{"", "", "", ""}));

    // An empty list gives the header alone.
    EXPECT_EQ(ListSpreadsheetRows::rows(form, {}, false, false).size(), 1);
    // Cancelled before the first record: nothing to write.
    EXPECT_TRUE(ListSpreadsheetRows::rows(form, {record->documentID()}, false, false, [] {
                    return true;
                }).isEmpty());

    // Only the workbook half needs Python. The checks above have already run, and a failure among
    // them still counts when the test skips here.
    if (!QFileInfo::exists(qvtest::python()))
        GTEST_SKIP() << "no python";
    const QString path = temp.filePath(QStringLiteral("Items.xlsx"));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, true));
    // Prints the first sheet as a JSON array of rows. JSON has no date type, so a cell that
    // openpyxl reads as a date gets the prefix "date:", which tells it from a text that only looks
    // like one. Without openpyxl the script still exits with 0, so the exit code check passes and
    // the test can skip afterwards.
    const QString script = QStringLiteral(R"(
import json, sys, datetime
try:
    import openpyxl
except ImportError:
    print("no-openpyxl"); sys.exit(0)
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([[c.value if not isinstance(c.value, datetime.datetime) else "date:" + c.value.isoformat()
                   for c in row] for row in ws.iter_rows()]))
)");
    QString out;
    // With -c the script's first argument is sys.argv[1], here the workbook's path. -W ignore
    // silences Python's own warnings, which are no part of the JSON.
    ASSERT_EQ(qvtest::runProgram(qvtest::python(),
                                 {QStringLiteral("-W"), QStringLiteral("ignore"),
                                  QStringLiteral("-c"), script, path},
                                 &out),
              0)
        << out.toStdString();
    if (out.trimmed() == u"no-openpyxl")
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QJsonArray read = QJsonDocument::fromJson(out.toUtf8()).array();
    // Output that is not JSON parses to an empty array, so this also stops the test before the
    // cells are indexed, and shows what Python printed.
    ASSERT_EQ(read.size(), 3) << out.toStdString();
    EXPECT_EQ(read[0][0].toString(), QStringLiteral("Name"));
    EXPECT_EQ(read[1][0].toString(), QStringLiteral("Pen"));
    EXPECT_DOUBLE_EQ(read[1][1].toDouble(), 2.5);
    EXPECT_EQ(read[1][2].toString(), QStringLiteral("date:2026-05-06T00:00:00"));
    EXPECT_EQ(read[1][3].toInt(), 1);
    EXPECT_EQ(read[1][9].toInt(), 4);
}

// The streamed workbook holds exactly what the one built from all rows holds; a cancelled one
// leaves nothing behind.
TEST_F(ListSpreadsheet, StreamedWorkbookMatchesTheRowsAndCancelLeavesNothing)
{
    qvtest::PinnedLocale pinned;
    QStringList ids;
    // The values vary from record to record: 100 of the 300 have no price (i = 0, 3, 6 and so on),
    // the dates run day by day from 1 January to 27 October 2026, and Done alternates.
    for (int i = 0; i < 300; ++i) {
        auto record = newRecord(form);
        record->setValue(QStringLiteral("item %1").arg(i), name);
        if (i % 3)
            record->setValue(i * 0.25, price);
        record->setValue(QDateTime(QDate(2026, 1, 1).addDays(i), QTime(0, 0)), added);
        record->setValue(i % 2 == 0, done);
        ids << record->documentID();
    }
    // With the unknown ID the list has 301 entries for 300 records.
    ids.insert(7, QStringLiteral("rec-gone"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QString whole = temp.filePath(QStringLiteral("Whole.xlsx"));
    // The reference file: all rows are built in memory first and then written in one go, with
    // typed titles and the record ID column switched on as in the streamed call.
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(
        QUrl::fromLocalFile(whole), ListSpreadsheetRows::rows(form, ids, true, true), true));
    const QString streamed = temp.filePath(QStringLiteral("Streamed.xlsx"));
    qint64 lastDone = 0;
    QVError error;
    ASSERT_TRUE(ListSpreadsheetRows::writeWorkbook(
        form, ids, true, true, QUrl::fromLocalFile(streamed), [] { return false; },
        [&](qint64 done) {
            // Progress may repeat a value but must not go back.
            EXPECT_GE(done, lastDone);
            lastDone = done;
        },
        &error))
        << error.description().toStdString();
    // Progress counts the IDs worked through, the unknown one included, so it ends at 301. The 301
    // rows expected below are a different sum: the header and 300 records.
    EXPECT_EQ(lastDone, ids.size());
    const auto expected = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(whole));
    ASSERT_EQ(expected.size(), 301);
    // The files are compared by the cells read from them, so a difference in how the two are
    // packed does not matter.
    EXPECT_EQ(SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(streamed)), expected);

    // Cancelled part-way over the earlier file: the earlier file stays as it was, alone.
    const QByteArray before = [&] {
        // The file is closed when the lambda returns, before the next write aims at the same path.
        QFile file(streamed);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The first 100 questions are answered with no and the 101st with yes, so the cancel falls
    // well inside the run and not before its first record.
    int asked = 0;
    EXPECT_FALSE(ListSpreadsheetRows::writeWorkbook(
        form, ids, true, true, QUrl::fromLocalFile(streamed), [&] { return ++asked > 100; }, {},
        &error));
    // The code tells a cancel from a write that failed.
    EXPECT_EQ(error.code(), SpreadsheetWriter::kWriteCancelled);
    QFile after(streamed);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // Any part file whose name begins with "Streamed" would be listed too, so the single name
    // shows that none was left beside the finished workbook.
    EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("Streamed*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Streamed.xlsx")});
}

// ODS and XML 2004 cells of a date and a date-and-time field hold the record's local calendar
// date (and time), typed as dates, whatever the zone: an instant in UTC would read as the day
// before in Berlin and the day after in Los Angeles. Read back by Python's XML parser.
TEST_F(ListSpreadsheet, ODSAndXML2004DatesAreTheLocalCalendarDateInEveryZone)
{
    if (!QFileInfo::exists(qvtest::python()))
        GTEST_SKIP() << "no python";
    const auto when = addField(form, QStringLiteral("date_time"), QStringLiteral("When"));
    // Reads the second row of each file, the one after the header. An ODS file is a zip with the
    // cells in content.xml, where a date stands in an attribute; XML 2004 is one plain file with
    // the date as the text of a Data element.
    const QString script = QStringLiteral(R"(
import json, sys, zipfile, xml.etree.ElementTree as E
O = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TB = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
S = "{urn:schemas-microsoft-com:office:spreadsheet}"
with zipfile.ZipFile(sys.argv[1]) as z:
    root = E.fromstring(z.read("content.xml"))
row = list(root.iter(TB + "table-row"))[1]
ods = [[c.get(O + "value-type"), c.get(O + "date-value")] for c in row.iter(TB + "table-cell")]
row = list(E.parse(sys.argv[2]).iter(S + "Row"))[1]
xml = [[d.get(S + "Type"), d.text] for d in row.iter(S + "Data")]
print(json.dumps([ods, xml]))
)");
    // In March 1990 midnight in Berlin is 23:00 UTC on the day before, while 23:30 in Los Angeles
    // is 07:30 UTC on the day after. Between them the zones catch a shift in either direction.
    for (const char* zone : {"Europe/Berlin", "America/Los_Angeles", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(zone);
        // Set inside the loop and before the dates are built, because a QDateTime made from a date
        // and a time is taken in the local zone of that moment.
        qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QString::fromLatin1(zone));
        auto record = newRecord(form);
        // A date field keeps the day as its local midnight; the date-and-time late at night,
        // when UTC is already on another day in two of the zones.
        record->setValue(QDateTime(QDate(1990, 3, 15), QTime(0, 0)), added);
        record->setValue(QDateTime(QDate(1990, 3, 15), QTime(23, 30)), when);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        // Records of the earlier zones are still in the store, so only this pass's record is
        // listed and it is row 1.
        const auto rows = ListSpreadsheetRows::rows(form, {record->documentID()}, false, false);
        ASSERT_EQ(rows.size(), 2);
        // The slash in a zone name would read as a folder, so "Europe/Berlin" gives
        // "Europe-Berlin.ods".
        const QString ods = temp.filePath(QStringLiteral("%1.ods").arg(zone).replace(u'/', u'-'));
        const QString xml = temp.filePath(QStringLiteral("%1.xml").arg(zone).replace(u'/', u'-'));
        ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(ods), rows, true));
        ASSERT_TRUE(SpreadsheetWriter::WriteWorksheetXML2004(QUrl::fromLocalFile(xml), rows));
        QString out;
        ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), script, ods, xml},
                                     &out),
                  0)
            << out.toStdString();
        const QJsonArray both = QJsonDocument::fromJson(out.toUtf8()).array();
        // The field's place in the form serves as its column, which holds because the record ID
        // column is off and no field before it takes more than one column. The XML list counts
        // Data elements and not cells, so an empty cell in front has to have one as well.
        const int dateColumn = int(form->exportableFields().indexOf(added));
        const int whenColumn = int(form->exportableFields().indexOf(when));
        const QJsonArray odsCells = both[0].toArray();
        const QJsonArray xmlCells = both[1].toArray();
        // In ODS the date field has no time part at all. The XML 2004 type carries a time in both
        // cases, so there the same day ends in midnight.
        EXPECT_EQ(odsCells[dateColumn].toArray(), (QJsonArray{"date", "1990-03-15"}));
        EXPECT_EQ(odsCells[whenColumn].toArray(), (QJsonArray{"date", "1990-03-15T23:30:00"}));
        EXPECT_EQ(xmlCells[dateColumn].toArray(),
                  (QJsonArray{"DateTime", "1990-03-15T00:00:00.000"}));
        EXPECT_EQ(xmlCells[whenColumn].toArray(),
                  (QJsonArray{"DateTime", "1990-03-15T23:30:00.000"}));
        // Our own readers take the same dates back.
        EXPECT_EQ(SpreadsheetWriter::ReadODS(QUrl::fromLocalFile(ods)).value(1).value(dateColumn),
                  QStringLiteral("1990-03-15"));
    }
}

// Spreadsheet programs sum and sort only typed numbers: an ODS export types a number field's
// cells as floats, and a currency field's as that currency; texts that only look like numbers
// ("007") stay texts. A date field's XLSX cells show the day alone, with no "00:00". Both
// files are read back by Python (the ODS XML by hand, the workbook by openpyxl).
TEST_F(ListSpreadsheet, NumbersAreTypedAndDateCellsShowTheDayAlone)
{
    if (!QFileInfo::exists(qvtest::python()))
        GTEST_SKIP() << "no python";
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"));
    auto cost = addField(form, QStringLiteral("number"), QStringLiteral("Cost"));
    cost->setNumberFormatter(QStringLiteral("currency"));
    cost->setCurrencyCode(QStringLiteral("EUR"));
    cost->setDecimalPlaces(2);
    QStringList ids;
    // Chosen for the edges of typing: a name made of digits, a fraction, a whole number, a
    // negative amount, a zero amount and a price that is not set.
    const struct
    {
        const char* name;
        QVariant price;
        QVariant cost;
    } records[] = {{"007", 2.5, 12.25}, {"Pen", qlonglong(40), -3}, {"Ink", QVariant(), 0}};
    for (const auto& r : records) {
        auto record = newRecord(form);
        record->setValue(QString::fromLatin1(r.name), name);
        if (r.price.isValid())
            record->setValue(r.price, price);
        record->setValue(r.cost, cost);
        record->setValue(QDateTime(QDate(2026, 5, 6), QTime(0, 0)), added);
        ids << record->documentID();
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const auto fields = form->exportableFields();
    // The flag asks for an entry for the record ID column too. It has to match the last argument
    // of rows() below, or each currency would sit one column off.
    const QStringList currencies = ListSpreadsheetRows::columnCurrencies(fields, true);
    // The 1 added here and below stands for the record ID column in front of the fields.
    const int priceColumn = int(fields.indexOf(price)) + 1;
    const int costColumn = int(fields.indexOf(cost)) + 1;
    const int dateColumn = int(fields.indexOf(added)) + 1;
    EXPECT_EQ(currencies.value(costColumn), QStringLiteral("EUR"));
    EXPECT_EQ(currencies.value(priceColumn), QString());
    const auto rows = ListSpreadsheetRows::rows(form, ids, false, true);
    ASSERT_EQ(currencies.size(), rows.at(1).size()) << "one entry per written column";

    const QString ods = temp.filePath(QStringLiteral("Typed.ods"));
    const QString xlsx = temp.filePath(QStringLiteral("Typed.xlsx"));
    // WriteODS sees only bare rows and has to be told the currencies; writeWorkbook is given the
    // form itself. Its two empty callbacks mean no cancelling and no progress.
    ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(ods), rows, true, nullptr, nullptr,
                                            currencies));
    ASSERT_TRUE(ListSpreadsheetRows::writeWorkbook(form, ids, false, true,
                                                   QUrl::fromLocalFile(xlsx), {}, {}));
    // Takes the type, value and currency of each ODS cell, header included, and the number formats
    // of the workbook's first data row. Without openpyxl the formats become null, so the ODS
    // checks can still run.
    const QString script = QStringLiteral(R"(
import json, sys, zipfile, xml.etree.ElementTree as E
O = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TB = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
with zipfile.ZipFile(sys.argv[1]) as z:
    root = E.fromstring(z.read("content.xml"))
ods = [[[c.get(O + "value-type"), c.get(O + "value"), c.get(O + "currency")]
        for c in row.iter(TB + "table-cell")] for row in root.iter(TB + "table-row")]
try:
    import openpyxl
    ws = openpyxl.load_workbook(sys.argv[2]).worksheets[0]
    formats = [c.number_format for c in list(ws.iter_rows())[1]]
except ImportError:
    formats = None
print(json.dumps([ods, formats]))
)");
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(),
                                 {QStringLiteral("-W"), QStringLiteral("ignore"),
                                  QStringLiteral("-c"), script, ods, xlsx},
                                 &out),
              0)
        << out.toStdString();
    const QJsonArray both = QJsonDocument::fromJson(out.toUtf8()).array();
    const QJsonArray odsRows = both[0].toArray();
    ASSERT_EQ(odsRows.size(), 4) << out.toStdString();
    const auto cell = [&](int row, int column) { return odsRows[row].toArray()[column].toArray(); };
    // A default QJsonValue is null, which is what Python's None turns into for an attribute that
    // is not there.
    const QJsonValue none;
    // The record name "007" is a text; the numbers are floats, the amounts euros.
    EXPECT_EQ(cell(1, 1), (QJsonArray{"string", none, none}));
    EXPECT_EQ(cell(1, priceColumn), (QJsonArray{"float", "2.5", none}));
    EXPECT_EQ(cell(2, priceColumn), (QJsonArray{"float", "40", none}));
    // The values are kept as entered, so the two decimal places set on the field do not turn -3
    // into "-3.00". A zero amount is still a typed amount and not an empty cell.
    EXPECT_EQ(cell(1, costColumn), (QJsonArray{"currency", "12.25", "EUR"}));
    EXPECT_EQ(cell(2, costColumn), (QJsonArray{"currency", "-3", "EUR"}));
    EXPECT_EQ(cell(3, costColumn), (QJsonArray{"currency", "0", "EUR"}));
    // A date cell keeps its content in an attribute of its own, so both the value and the currency
    // are null.
    EXPECT_EQ(cell(1, dateColumn), (QJsonArray{"date", none, none}));
    // The header stays text, and our own reader reads the typed cells as the same texts.
    EXPECT_EQ(cell(0, priceColumn), (QJsonArray{"string", none, none}));
    const auto readBack = SpreadsheetWriter::ReadODS(QUrl::fromLocalFile(ods));
    ASSERT_EQ(readBack.size(), 4);
    EXPECT_EQ(readBack.at(1).at(costColumn), QStringLiteral("12.25"));

    if (both[1].isNull())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QString dateFormat = both[1].toArray()[dateColumn].toString();
    // A day must be in the format and an hour must not.
    EXPECT_TRUE(dateFormat.contains(u'd') && !dateFormat.contains(u'h'))
        << dateFormat.toStdString();
}

// Each spreadsheet kind written to a disk without room: refused with the disk's own reason, and
// nothing left at the destination.
TEST(SpreadsheetToAFullDisk, EachKindSaysTheDiskIsFullAndLeavesNothing)
{
    qvtest::FullFolder full;
    if (!full.isFull())
        GTEST_SKIP() << "no file system can be mounted here";
    SpreadsheetWriter::Rows rows;
    for (int i = 0; i < 2000; ++i)
        rows << QVariantList{QStringLiteral("Title %1").arg(i), i, QString(40, QLatin1Char('x'))};
    // The three writers take different arguments, XML 2004 having no flag, so each is wrapped to
    // the same shape. The lambdas hold the rows by reference.
    const struct
    {
        const char* name;
        std::function<bool(const QUrl&, QVError*)> write;
    } cases[] = {
        {"Rows.xlsx", [&](const QUrl& url, QVError* e) { return SpreadsheetWriter::WriteWorkbook(url, rows, true, e); }},
        {"Rows.ods", [&](const QUrl& url, QVError* e) { return SpreadsheetWriter::WriteODS(url, rows, true, e); }},
        {"Rows.xml", [&](const QUrl& url, QVError* e) { return SpreadsheetWriter::WriteWorksheetXML2004(url, rows, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(full.path()).filePath(QString::fromLatin1(c.name));
        QVError error;
        EXPECT_FALSE(c.write(QUrl::fromLocalFile(path), &error));
        // Either the system's wording or our own is accepted, as long as the reason is the missing
        // room.
        EXPECT_TRUE(error.description().contains(QStringLiteral("No space left on device")) ||
                    error.description().contains(QStringLiteral("The disk is full")))
            << error.description().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// The rows of a spreadsheet export of the listed records, and a workbook made of them as
// another program reads it.
#include "ExportImportFixture.h"

#include "formats/SpreadsheetWriter.h"
#include "importexport/ListSpreadsheetRows.h"

#include <QtCore/QJsonArray>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>

class ListSpreadsheet : public ExportImportFixture
{
};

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
    record->setValue(QVariantMap{{"title", "Home"}, {"lat", "1.5"}, {"lon", "2"}}, location);
    record->setValue(QVariantList{QVariantMap{{"filename", "a.jpg"}}, QStringLiteral("b.jpg")},
                     photos);
    record->setValue(4, rating);
    auto empty = newRecord(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const auto fields = form->exportableFields();
    EXPECT_EQ(ListSpreadsheetRows::header(fields, false, true),
              (QStringList{"form_record_id", "Name", "Price", "Added", "Done", "Where (address)",
                           "Where (latitude)", "Where (longitude)", "Where", "Pictures", "Stars"}));
    EXPECT_EQ(ListSpreadsheetRows::header({price}, true, false), QStringList{"Price<number>"});

    const auto rows = ListSpreadsheetRows::rows(
        form, {record->documentID(), QStringLiteral("rec-gone"), empty->documentID()}, false,
        false);
    ASSERT_EQ(rows.size(), 3) << "header, the record, the empty record; the unknown one skipped";
    const QVariantList& cells = rows.at(1);
    EXPECT_EQ(cells.at(0).toString(), QStringLiteral("Pen"));
    EXPECT_EQ(cells.at(1).toString(), QStringLiteral("2.5"));
    EXPECT_EQ(cells.at(2).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(cells.at(2).toDateTime(), when);
    EXPECT_EQ(cells.at(3).toString(), QStringLiteral("1"));
    EXPECT_EQ(cells.mid(4, 4), (QVariantList{"Home", "1.5", "2", "Home [1.5,2]"}));
    EXPECT_EQ(cells.at(8).toString(), QStringLiteral("a.jpg; b.jpg"));
    EXPECT_EQ(cells.at(9).toInt(), 4);
    const QVariantList& blank = rows.at(2);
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

    if (!QFileInfo::exists(qvtest::python()))
        GTEST_SKIP() << "no python";
    const QString path = temp.filePath(QStringLiteral("Items.xlsx"));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, true));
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
    ASSERT_EQ(qvtest::runProgram(qvtest::python(),
                                 {QStringLiteral("-W"), QStringLiteral("ignore"),
                                  QStringLiteral("-c"), script, path},
                                 &out),
              0)
        << out.toStdString();
    if (out.trimmed() == u"no-openpyxl")
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QJsonArray read = QJsonDocument::fromJson(out.toUtf8()).array();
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
    for (int i = 0; i < 300; ++i) {
        auto record = newRecord(form);
        record->setValue(QStringLiteral("item %1").arg(i), name);
        if (i % 3)
            record->setValue(i * 0.25, price);
        record->setValue(QDateTime(QDate(2026, 1, 1).addDays(i), QTime(0, 0)), added);
        record->setValue(i % 2 == 0, done);
        ids << record->documentID();
    }
    ids.insert(7, QStringLiteral("rec-gone"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QString whole = temp.filePath(QStringLiteral("Whole.xlsx"));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(
        QUrl::fromLocalFile(whole), ListSpreadsheetRows::rows(form, ids, true, true), true));
    const QString streamed = temp.filePath(QStringLiteral("Streamed.xlsx"));
    qint64 lastDone = 0;
    QVError error;
    ASSERT_TRUE(ListSpreadsheetRows::writeWorkbook(
        form, ids, true, true, QUrl::fromLocalFile(streamed), [] { return false; },
        [&](qint64 done) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
        },
        &error))
        << error.description().toStdString();
    EXPECT_EQ(lastDone, ids.size());
    const auto expected = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(whole));
    ASSERT_EQ(expected.size(), 301);
    EXPECT_EQ(SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(streamed)), expected);

    // Cancelled part-way over the earlier file: the earlier file stays as it was, alone.
    const QByteArray before = [&] {
        QFile file(streamed);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    int asked = 0;
    EXPECT_FALSE(ListSpreadsheetRows::writeWorkbook(
        form, ids, true, true, QUrl::fromLocalFile(streamed), [&] { return ++asked > 100; }, {},
        &error));
    EXPECT_EQ(error.code(), SpreadsheetWriter::kWriteCancelled);
    QFile after(streamed);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("Streamed*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Streamed.xlsx")});
}

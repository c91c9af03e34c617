// Records out as a workbook from the record list and back in through the import: every field
// type the list writes, with values that careless writers and readers change, arrive as they
// were stored, and no text becomes a formula in a spreadsheet program.
#include "ExportImportFixture.h"

#include "formats/QVFormImport.h"
#include "formats/SpreadsheetWriter.h"
#include "formats/ZipPackage.h"
#include "recordlist/ListSpreadsheetRows.h"
#include "utilities/DateUtilities.h"

#include "../../QVCoreMac/model/RecordRoundTrip.h"

namespace {

using roundtrip::local;

// Values are made in a time zone with summer time and, before 1883, a local mean time off the
// whole hour.
class SpreadsheetRoundTrip : public ExportImportFixture
{
protected:
    qvtest::PinnedLocale locale{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
};

// Each field type takes its values in turn, one per record. Dates travel as serial days, a
// date before 1900 as ISO text, and the import reads both with the serial date pattern.
TEST_F(SpreadsheetRoundTrip, EveryFieldTypeComesBackAsStored)
{
    const QVariantList texts = {
        "plain", "quote \" inside", "a,b;c\td", "crlf\r\nline", "cr\ronly", "  lead and trail  ",
        " ", "=1+2", "+1", "-1", "@SUM(A1)", "emoji \U0001F600 e\u0301", "\u05E9\u05DC\u05D5\u05DD",
        "007", "1.50", "42", "-0", "<b>&amp;</b>", "_x0041_", QString(40000, QLatin1Char('x')),
    };
    const QVariantList dates = roundtrip::awkwardDates();
    const QVariantList times = roundtrip::awkwardTimes();
    QVariantList instants;
    // Serials hold wall-clock time: the hour repeated when summer time ends is left out.
    for (const QDateTime& date :
         {local(QDate(2024, 3, 10), QTime(3, 30)), local(QDate(1850, 6, 1), QTime(0, 3, 58)),
          local(QDate(1900, 1, 1), QTime(12, 0)), local(QDate(1900, 2, 15), QTime(0, 30)),
          local(QDate(2000, 1, 1), QTime(23, 59, 59))})
        instants << date;
    const roundtrip::Columns columns = {
        {"text", texts},
        {"note", texts.mid(7) + texts.mid(0, 7)},
        {"number", {0.0, -1.5, 1e300, 1e-300, 0.1 + 0.2, 1.0 / 3.0, -123456.789, 1.234, 42.0}},
        {"rating", {0.0, 1.0, 5.0}},
        {"check_mark", {true, false}},
        {"date", dates},
        {"time", times},
        {"date_time", instants},
        {"location", {QVariantMap{{"title", "Hall [B]"}, {"lat", "52.1"}, {"lon", "4.3"}},
                      QVariantMap{{"title", "=HYPERLINK(\"x\")"}, {"lat", "-45.5"}, {"lon", "0"}}}},
    };
    QList<std::shared_ptr<QVField>> fields;
    for (const auto& [type, values] : columns)
        fields << addField(form, type, QStringLiteral("F ") + type);
    const QStringList ids = roundtrip::makeRecords([&] { return newRecord(form); }, name, fields,
                                                   columns, texts.size());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QString path = temp.filePath(QStringLiteral("Items.xlsx"));
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    defaults->setObject(QStringLiteral("Excel"), QStringLiteral("import_date_format"));
    defaults->setObject(QStringLiteral("HH:mm:ss"), QStringLiteral("import_time_format"));
    // A workbook's numbers are plain whatever the locale: in one that groups digits with dots
    // too, "1.234" is still the number written.
    for (const QString localeName : {"en_US", "de_DE"}) {
        SCOPED_TRACE(localeName.toStdString());
        qvtest::PinnedLocale pinned(localeName, QStringLiteral("America/New_York"));
        QVError error;
        ASSERT_TRUE(ListSpreadsheetRows::writeWorkbook(form, ids, true, false,
                                                       QUrl::fromLocalFile(path), {}, {}, &error))
            << error.description().toStdString();
        auto copy = newModel<QVForm>();
        copy->setName(QStringLiteral("Copy"));
        copy->setDocumentDefaults(defaults);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        ASSERT_TRUE(QVFormImport::importFileWithPath(copy, path, {}, {}, nullptr, nullptr, &error))
            << error.description().toStdString();

        roundtrip::expectImportedAsStored(*db, *factory, copy, name, fields, ids);
    }

    // No cell is a formula: texts that look like one are shared strings, which spreadsheet
    // programs show as they are ("-1" is the number it reads back as).
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray package = file.readAll();
    const auto sheet = ZipPackage::readEntry(package, QStringLiteral("xl/worksheets/sheet1.xml"));
    const auto strings = ZipPackage::readEntry(package, QStringLiteral("xl/sharedStrings.xml"));
    ASSERT_TRUE(sheet && strings);
    EXPECT_FALSE(sheet->contains("<f>") || sheet->contains("<f "));
    const QStringList table = SpreadsheetWriter::ReadSharedStrings(*strings);
    for (const char* text : {"=1+2", "+1", "@SUM(A1)", "=HYPERLINK(\"x\")"})
        EXPECT_TRUE(table.contains(QString::fromUtf8(text))) << text;
}

} // namespace

// Records out as delimited text and back in through the import: every field type the export
// writes, with values that careless writers and readers change, arrive as they were stored.
#include "formats/QVFormExport.h"
#include "formats/QVFormImport.h"
#include "utilities/DateUtilities.h"
#include "utilities/QVUserDefaults.h"

#include "../model/ModelFixture.h"
#include "../model/RecordRoundTrip.h"
#include "TestSupport.h"

namespace {

using roundtrip::local;

class DelimitedRoundTrip : public FormDefaultsFixture
{
protected:
    DelimitedRoundTrip()
        : FormDefaultsFixture(QStringLiteral("Things"))
    {
    }

    // A time zone with summer time and, before 1883, a local mean time off the whole hour.
    qvtest::PinnedLocale locale{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
};

// Each field type takes its values in turn, one per record; every record is exported, imported
// into a new form made from the typed header, and compared value for value, with a date
// pattern that carries the zone and with spreadsheet serial days, in two locales.
TEST_F(DelimitedRoundTrip, EveryFieldTypeComesBackAsStored)
{
    const QVariantList texts = {
        "plain", "quote \" inside", "\"starts quoted\"", "a,b;c\td", "tilde ~ and ~~",
        "lf\nline", "crlf\r\nline", "cr\ronly", "trailing\n", "  lead and trail  ", "\ttabbed\t",
        " ", "\n", "=1+2", "+1", "-1", "@SUM(A1)", "emoji \U0001F600 e\u0301",
        "\u05E9\u05DC\u05D5\u05DD rtl", "007", "1.50", "back\\slash \\\"", "<b>&amp;</b>",
        "_x0041_", "Yes", QString(40000, QLatin1Char('x')),
    };
    const QVariantList dates = roundtrip::awkwardDates();
    const QVariantList times = roundtrip::awkwardTimes();
    QVariantList instants;
    // A spreadsheet serial holds wall-clock time: the hour repeated when summer time ends is
    // left out, as no pattern without a zone tells its two instants apart.
    for (const QDateTime& date :
         {local(QDate(2024, 3, 10), QTime(3, 30)), local(QDate(1850, 6, 1), QTime(0, 3, 58)),
          local(QDate(1899, 12, 28), QTime(18, 0)), local(QDate(1900, 1, 1), QTime(12, 0)),
          local(QDate(2000, 1, 1), QTime(23, 59, 59))})
        instants << date;
    const QVariantList locations = {
        QVariantMap{{"title", "Hall [B]"}, {"lat", "52.1"}, {"lon", "4.3"}},
        QVariantMap{{"title", "Mill, \"old\""}, {"lat", "-45.5"}, {"lon", "-73.25"}},
        QVariantMap{{"title", "[x,y]"}, {"lat", "0"}, {"lon", "180"}},
    };
    const roundtrip::Columns columns = {
        {"text", texts},
        {"note", texts.mid(5) + texts.mid(0, 5)},
        {"email", texts.mid(9) + texts.mid(0, 9)},
        {"phone", texts.mid(13) + texts.mid(0, 13)},
        {"web_site", texts.mid(17) + texts.mid(0, 17)},
        {"number", {0.0, -1.5, 1e300, 1e-300, 1.2345678901234568e+17, 0.1 + 0.2, 1.0 / 3.0,
                    -123456.789, 1234.567, 2.5e-7, 42.0}},
        {"rating", {0.0, 1.0, 5.0}},
        {"check_mark", {true, false}},
        {"date", dates},
        {"time", times},
        {"date_time", instants},
        {"location", locations},
    };

    auto key = addField(form, QStringLiteral("text"), QStringLiteral("Key"));
    QList<std::shared_ptr<QVField>> fields;
    for (const auto& [type, values] : columns)
        fields << addField(form, type, QStringLiteral("F ") + type);
    const QStringList ids = roundtrip::makeRecords([&] { return newRecord(form); }, key, fields,
                                                   columns, texts.size());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    defaults->setBool(true, QStringLiteral("export_tags"));
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    defaults->setObject(QStringLiteral("HH:mm:ss"), QStringLiteral("export_time_format"));
    defaults->setObject(QStringLiteral("HH:mm:ss"), QStringLiteral("import_time_format"));

    // In a locale that groups digits with dots as well: a plain number's dot is its decimal
    // point there too.
    for (const auto& [localeName, pattern] :
         QList<std::pair<QString, QString>>{{"en_US", "yyyy-MM-dd'T'HH:mm:ssZ"},
                                            {"en_US", "Excel"},
                                            {"de_DE", "yyyy-MM-dd'T'HH:mm:ssZ"},
                                            {"de_DE", "Excel"}}) {
        SCOPED_TRACE((localeName + u' ' + pattern).toStdString());
        qvtest::PinnedLocale pinned(localeName, QStringLiteral("America/New_York"));
        defaults->setObject(pattern, QStringLiteral("export_date_format"));
        defaults->setObject(pattern, QStringLiteral("import_date_format"));
        QVError error;
        const QString path = QVFormExport::exportRecordIDs(
            form, ids, temp.filePath(QStringLiteral("Things.csv")), {},
            form->exportableFields(), defaults, &error);
        ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
        auto copy = newModel<QVForm>();
        copy->setName(QStringLiteral("Copy"));
        copy->setDocumentDefaults(defaults);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        ASSERT_TRUE(QVFormImport::importFileWithPath(copy, path, {}, {}, nullptr, nullptr, &error))
            << error.description().toStdString();
        ASSERT_TRUE(QFile::remove(path));

        roundtrip::expectImportedAsStored(*db, *factory, copy, key, fields, ids);
    }
}

// Serial dates are the day numbers spreadsheet programs give the same days, counting their
// 29 February 1900 that never was; a day before 1900, which has none, is its ISO text. What a
// spreadsheet program writes reads as the day it shows.
TEST_F(DelimitedRoundTrip, SerialDatesAreTheSpreadsheetsDayNumbers)
{
    auto key = addField(form, QStringLiteral("text"), QStringLiteral("Key"));
    auto day = addField(form, QStringLiteral("date"), QStringLiteral("Day"));
    auto when = addField(form, QStringLiteral("date_time"), QStringLiteral("When"));
    const struct
    {
        QDate day;
        QTime time;
        const char* dayCell;
        const char* whenCell;
    } cases[] = {
        {QDate(1899, 12, 30), QTime(0, 0), "1899-12-30T00:00:00", "1899-12-30T00:00:00"},
        {QDate(1899, 12, 31), QTime(18, 0), "1899-12-31T00:00:00", "1899-12-31T18:00:00"},
        {QDate(1900, 1, 1), QTime(0, 0), "1.000000", "1.000000 00:00:00"},
        {QDate(1900, 2, 28), QTime(12, 0), "59.000000", "59.500000 12:00:00"},
        {QDate(1900, 3, 1), QTime(0, 0), "61.000000", "61.000000 00:00:00"},
        {QDate(2020, 1, 1), QTime(18, 0), "43831.000000", "43831.750000 18:00:00"},
    };
    QStringList ids;
    for (const auto& c : cases) {
        auto record = newRecord(form);
        record->setValue(QString::number(ids.size()), key);
        record->setValue(local(c.day), day);
        record->setValue(local(c.day, c.time), when);
        ids << record->documentID();
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    for (const char* setting : {"export_date_format", "import_date_format"})
        defaults->setObject(QStringLiteral("Excel"), QString::fromLatin1(setting));
    for (const char* setting : {"export_time_format", "import_time_format"})
        defaults->setObject(QStringLiteral("HH:mm:ss"), QString::fromLatin1(setting));
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    defaults->setBool(true, QStringLiteral("export_tags"));
    // A file this small could pass for one split at its times' colons.
    defaults->setObject(QStringLiteral(","), QStringLiteral("import_delimiter"));

    QVError error;
    const QString path = QVFormExport::exportRecordIDs(form, ids, temp.filePath(QStringLiteral("Days.csv")), {},
                                                       {key, day, when}, defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases)) + 1);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        EXPECT_EQ(lines.at(i + 1), QStringLiteral("%1,%2,%3")
                                       .arg(i)
                                       .arg(QString::fromLatin1(cases[i].dayCell), QString::fromLatin1(cases[i].whenCell)));

    // A spreadsheet program saves the same days as its plain numbers.
    QStringList saved{lines.first()};
    const auto plainNumber = [](const char* cell) {
        const QString text = QString::fromLatin1(cell);
        return text.contains(QLatin1Char('T')) ? text : QString::number(text.section(QLatin1Char(' '), 0, 0).toDouble(), 'g', 15);
    };
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        saved << QStringLiteral("%1,%2,%3").arg(i).arg(plainNumber(cases[i].dayCell), plainNumber(cases[i].whenCell));
    const QString savedPath = temp.filePath(QStringLiteral("Saved.csv"));
    QFile savedFile(savedPath);
    ASSERT_TRUE(savedFile.open(QIODevice::WriteOnly));
    savedFile.write(saved.join(QLatin1Char('\n')).toUtf8() + '\n');
    savedFile.close();

    for (const QString& csv : {path, savedPath}) {
        SCOPED_TRACE(csv.toStdString());
        auto copy = newModel<QVForm>();
        copy->setName(QStringLiteral("Copy"));
        copy->setDocumentDefaults(defaults);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        ASSERT_TRUE(QVFormImport::importFileWithPath(copy, csv, {}, {}, nullptr, nullptr, &error))
            << error.description().toStdString();
        roundtrip::expectImportedAsStored(*db, *factory, copy, key, {day, when}, ids);
    }
}

} // namespace

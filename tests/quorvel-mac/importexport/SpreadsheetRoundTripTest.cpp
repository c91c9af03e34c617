// Records out as a workbook from the record list and back in through the import: every field
// type the list writes, with values that careless writers and readers change, arrive as they
// were stored, and no text becomes a formula in a spreadsheet program.
#include "ExportImportFixture.h"

#include "formats/QVFormImport.h"
#include "formats/SpreadsheetWriter.h"
#include "formats/ZipPackage.h"
#include "importexport/ListSpreadsheetRows.h"
#include "utilities/DateUtilities.h"

#include <QtCore/QJsonDocument>

namespace {

QString jsonOf(const QVariant& value)
{
    return QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact));
}

QDateTime local(const QDate& date, const QTime& time = QTime(0, 0))
{
    return QDateTime(date, time);
}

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
    QVariantList dates, times, instants;
    for (const QDate& day : {QDate(2024, 2, 29), QDate(1850, 6, 1), QDate(1899, 12, 31),
                             QDate(1900, 1, 1), QDate(1900, 2, 28), QDate(1900, 3, 1)})
        dates << local(day);
    for (const QTime& time : {QTime(0, 0), QTime(23, 59, 59), QTime(12, 30), QTime(2, 30)})
        times << DateUtilities::exactTimeOnlyFromDate(local(QDate(2024, 3, 10), time));
    // Serials hold wall-clock time: the hour repeated when summer time ends is left out.
    for (const QDateTime& date :
         {local(QDate(2024, 3, 10), QTime(3, 30)), local(QDate(1850, 6, 1), QTime(0, 3, 58)),
          local(QDate(1900, 1, 1), QTime(12, 0)), local(QDate(1900, 2, 15), QTime(0, 30)),
          local(QDate(2000, 1, 1), QTime(23, 59, 59))})
        instants << date;
    const QList<std::pair<QString, QVariantList>> columns = {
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
    QStringList ids;
    for (int r = 0; r < texts.size(); ++r) {
        auto record = newRecord(form);
        record->setValue(QString::number(r), name);
        for (qsizetype c = 0; c < columns.size(); ++c)
            record->setValue(columns[c].second.at(r % columns[c].second.size()), fields[c]);
        ids << record->documentID();
    }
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

        QHash<QString, std::shared_ptr<QVField>> copied;
        for (const auto& field : copy->fields())
            copied.insert(field->name(), field);
        QHash<QString, std::shared_ptr<QVFormEntry>> byKey;
        for (const auto& row : db->allDocuments()) {
            auto record = QVFormEntry::recordForDocumentID(*factory, row.documentID);
            if (record && record->form() && record->form()->documentID() == copy->documentID())
                byKey.insert(record->valueForField(copied.value("Name")).toString(), record);
        }
        ASSERT_EQ(byKey.size(), ids.size());
        for (const QString& id : ids) {
            const auto original = QVFormEntry::recordForDocumentID(*factory, id);
            const auto imported = byKey.value(original->valueForField(name).toString());
            ASSERT_TRUE(imported);
            for (const auto& field : fields) {
                ASSERT_TRUE(copied.value(field->name())) << field->name().toStdString();
                const QString back = jsonOf(imported->valueForField(copied.value(field->name())));
                const QString stored = jsonOf(original->valueForField(field));
                EXPECT_TRUE(back == stored) << field->name().toStdString() << ": "
                                            << back.left(120).toStdString() << " instead of "
                                            << stored.left(120).toStdString();
            }
        }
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

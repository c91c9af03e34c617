// Files in and out around calculation fields and awkward characters: a CSV file python wrote,
// imported into a form with a calculation, gives records that hold their calculated values in
// the store and in a workbook openpyxl reads; a text that starts with U+FEFF leaves in every
// export as it is stored, and only a file's own byte-order mark is not data.
#include "ExportImportFixture.h"

#include "formats/QVFormExport.h"
#include "formats/QVFormImport.h"
#include "recordlist/ListSpreadsheetRows.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace {

class ImportedCalculations : public ExportImportFixture
{
protected:
    void SetUp() override
    {
        ExportImportFixture::SetUp();
        if (HasFatalFailure())
            return;
        total = addField(form, QStringLiteral("calc"), QStringLiteral("Total"));
        total->setValueForKey(QStringLiteral("formula"),
                              u'[' + price->documentID() + QStringLiteral("]*2"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    }

    // Runs python with `script` and the arguments; false (with the reason) when python or one
    // of its modules is missing.
    bool runPython(const QString& script, const QStringList& arguments, QString* out)
    {
        if (!QFileInfo::exists(qvtest::python()))
            return false;
        const int status = qvtest::runProgram(
            qvtest::python(),
            QStringList{QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"), script} +
                arguments,
            out);
        return status == 0 && !out->trimmed().startsWith(u"missing");
    }

    // The stored values of the form's records, by name.
    QMap<QString, QVariantMap> storedByName()
    {
        QMap<QString, QVariantMap> byName;
        for (const auto& row : db->allDocuments()) {
            const auto stored = db->existingDocument(row.documentID);
            const QVariantMap body = stored ? stored->properties() : QVariantMap();
            if (body.value(QStringLiteral("type")).toString() != form->documentID())
                continue;
            const QVariantMap values = body.value(QStringLiteral("values")).toMap();
            byName.insert(values.value(name->documentID()).toString(), values);
        }
        return byName;
    }

    QStringList recordIDs()
    {
        QStringList ids;
        for (const auto& row : db->allDocuments())
            if (const auto stored = db->existingDocument(row.documentID);
                stored && stored->properties().value(QStringLiteral("type")).toString() ==
                              form->documentID())
                ids << row.documentID;
        return ids;
    }

    // The first worksheet of the workbook at `path` as openpyxl reads it: one list per row.
    QJsonArray workbookRows(const QString& path)
    {
        const QString script = QStringLiteral(R"(
import json, sys
try:
    import openpyxl
except ImportError:
    print("missing openpyxl"); sys.exit(0)
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([[c.value if isinstance(c.value, (int, float, str)) or c.value is None else str(c.value)
                   for c in row] for row in ws.iter_rows()]))
)");
        QString out;
        if (!runPython(script, {path}, &out))
            return {};
        return QJsonDocument::fromJson(out.toUtf8()).array();
    }

    std::shared_ptr<QVField> total;
};

} // namespace

TEST_F(ImportedCalculations, AnImportedCSVHoldsItsCalculatedValuesInTheStoreAndTheWorkbook)
{
    const QString csv = temp.filePath(QStringLiteral("in.csv"));
    QString out;
    const QString writer = QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "Price"])
    w.writerow(["Pen", "2.5"])
    w.writerow(["Card", "4111111111111111"])
    w.writerow(["Tenth", "0.1"])
    w.writerow(["None", ""])
)");
    if (!runPython(writer, {csv}, &out))
        GTEST_SKIP() << "python3 is not installed";
    QVError error;
    ASSERT_TRUE(QVFormImport::importFileWithPath(form, csv, {}, {}, nullptr, nullptr, &error))
        << error.description().toStdString();

    const struct
    {
        const char* name;
        QVariant total; // invalid: none
    } expected[] = {{"Pen", 5.0},
                    {"Card", 8222222222222222.0},
                    {"Tenth", 0.2},
                    // As on a new record before a price is typed.
                    {"None", 0.0}};
    const auto stored = storedByName();
    ASSERT_EQ(stored.size(), 4);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const QVariant value = stored.value(QString::fromLatin1(e.name)).value(total->documentID());
        EXPECT_EQ(value.isValid(), e.total.isValid()) << value.toString().toStdString();
        if (e.total.isValid()) {
            EXPECT_EQ(value.toDouble(), e.total.toDouble());
        }
    }

    const QString path = temp.filePath(QStringLiteral("Items.xlsx"));
    ASSERT_TRUE(ListSpreadsheetRows::writeWorkbook(form, recordIDs(), false, false,
                                                   QUrl::fromLocalFile(path), {}, {}, &error))
        << error.description().toStdString();
    const QJsonArray rows = workbookRows(path);
    if (rows.isEmpty())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QJsonArray header = rows.at(0).toArray();
    qsizetype nameColumn = -1, totalColumn = -1;
    for (qsizetype c = 0; c < header.size(); ++c) {
        if (header.at(c).toString() == u"Name")
            nameColumn = c;
        if (header.at(c).toString() == u"Total")
            totalColumn = c;
    }
    ASSERT_GE(nameColumn, 0);
    ASSERT_GE(totalColumn, 0);
    QMap<QString, QJsonValue> workbookTotal;
    for (qsizetype r = 1; r < rows.size(); ++r)
        workbookTotal.insert(rows.at(r).toArray().at(nameColumn).toString(),
                             rows.at(r).toArray().at(totalColumn));
    ASSERT_EQ(workbookTotal.size(), 4);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const QJsonValue cell = workbookTotal.value(QString::fromLatin1(e.name));
        if (!e.total.isValid()) {
            EXPECT_TRUE(cell.isNull() || cell.toString().isEmpty());
            continue;
        }
        // Written as a number or as its text, the value is the one computed.
        const double read = cell.isDouble() ? cell.toDouble() : cell.toString().toDouble();
        EXPECT_EQ(read, e.total.toDouble()) << cell.toVariant().toString().toStdString();
    }
}

TEST_F(ImportedCalculations, ALeadingByteOrderMarkInATextIsKeptByEveryExport)
{
    const QString marked = QStringLiteral("\uFEFFmarked");
    auto record = newRecord(form);
    record->setValue(marked, name);
    record->setValue(1, price);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // CSV: the mark stays in front of the text.
    QVError error;
    const QString csvPath = QVFormExport::exportRecordIDs(
        form, {record->documentID()}, temp.filePath(QStringLiteral("out.csv")), {}, {name, price},
        defaults, &error);
    ASSERT_FALSE(csvPath.isEmpty()) << error.description().toStdString();
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_TRUE(bytes.contains("\xEF\xBB\xBFmarked")) << bytes.toStdString();

    // XLSX, as another program reads it.
    const QString xlsx = temp.filePath(QStringLiteral("out.xlsx"));
    ASSERT_TRUE(ListSpreadsheetRows::writeWorkbook(form, {record->documentID()}, false, false,
                                                   QUrl::fromLocalFile(xlsx), {}, {}, &error))
        << error.description().toStdString();
    const QJsonArray rows = workbookRows(xlsx);
    if (rows.isEmpty())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).toArray().at(0).toString(), marked);

    // Back in: the file's own mark is not data, a cell's mark is.
    auto copy = newModel<QVForm>();
    copy->setName(QStringLiteral("Copy"));
    copy->setDocumentDefaults(defaults);
    auto copyName = addField(copy, QStringLiteral("text"), QStringLiteral("Name"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QString in = writeFile(QStringLiteral("in.csv"),
                                 QByteArray("\xEF\xBB\xBFName\n\xEF\xBB\xBFmarked\n"));
    ASSERT_TRUE(QVFormImport::importFileWithPath(copy, in, {}, {}, nullptr, nullptr, &error))
        << error.description().toStdString();
    QStringList read;
    for (const auto& row : db->allDocuments())
        if (const auto stored = db->existingDocument(row.documentID);
            stored && stored->properties().value(QStringLiteral("type")).toString() == copy->documentID())
            read << stored->properties().value("values").toMap().value(copyName->documentID()).toString();
    EXPECT_EQ(read, QStringList{marked}) << "the header matched Name, the cell kept its mark";
}

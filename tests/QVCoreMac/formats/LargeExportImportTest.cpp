// Exports and imports of many records: a stopped or failed export leaves nothing at its
// destination, a stopped import says what it kept, and 100,000 records survive a round trip
// value for value.
#include "formats/CSVParser.h"
#include "formats/QVFormExport.h"
#include "formats/QVFormImport.h"
#include "formats/SpreadsheetWriter.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"

#include "../model/ModelFixture.h"
#include "CSVTestSupport.h"
#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The number in hexadecimal, padded with zeros to 32 digits, so that IDs sort as text in the order
// of their numbers. 255 gives "rec-", thirty zeros and "ff".
QString largeRecordID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
}

// The comma and the quotes force the CSV writer to quote the field and to double the inner quotes,
// so a slip in either the writer or the parser changes the name.
QString largeName(int i)
{
    return QStringLiteral("name %1, \"q\"").arg(i);
}

// Hidden entries are listed as well, since a temporary file whose name starts with a dot would
// otherwise go unnoticed. Sorting by name lets two listings be compared directly.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// The export_file_encoding setting is given as the label of an option, so the tests look the label
// up by its iconv name, ignoring case. If no option matches, the result is empty.
QString encodingLabelOf(const QString& iconvName)
{
    for (const auto& option : QVConstants::allAvailableEncodings())
        if (option.iconvName.compare(iconvName, Qt::CaseInsensitive) == 0)
            return option.label;
    return {};
}

// A form with a text, a number and a date field, and a way to fill it with many records. Tests
// call addRecords first and then export `ids`, whose order is the order of the record numbers.
class LargeExportImportTest : public FormDefaultsFixture
{
protected:
    LargeExportImportTest()
        : FormDefaultsFixture(QStringLiteral("People"))
    {
    }

    void SetUp() override
    {
        FormDefaultsFixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it has to be asked for
        // here before the form and the database are used.
        if (HasFatalFailure())
            return;
        name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
        amount = addField(form, QStringLiteral("number"), QStringLiteral("Amount"));
        due = addField(form, QStringLiteral("date"), QStringLiteral("Due"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        // Exports get a folder of their own, so that listing it shows the export's files and
        // nothing the fixture keeps in the temporary directory.
        QDir().mkpath(out());
    }

    // `count` records written straight to the store, as a document of that size holds them.
    void addRecords(int count)
    {
        // One transaction holds up to 5,000 records, and std::min shortens the last one: 600
        // records take a single transaction, 100,000 take twenty.
        for (int base = 0; base < count; base += 5000)
            ASSERT_TRUE(db->inTransaction([&] {
                for (int r = base; r < std::min(count, base + 5000); ++r) {
                    // Values are keyed by the field's document ID, not by its name. Multiples of
                    // 1.5 are exact as doubles, which lets the round trip compare them with ==.
                    // The day is 1 + r % 28, so it runs from 01 to 28 and starts over: record 27
                    // has the 28th, record 28 the 1st.
                    const QVariantMap values{
                        {name->documentID(), largeName(r)},
                        {amount->documentID(), r * 1.5},
                        {due->documentID(),
                         QVariantMap{{QStringLiteral("date"),
                                      QStringLiteral("2024-03-%1T00:00:00.000Z")
                                          .arg(1 + r % 28, 2, 10, QLatin1Char('0'))}}}};
                    if (!db->document(largeRecordID(r))
                             ->putProperties({{QStringLiteral("type"), form->documentID()},
                                              {QStringLiteral("form"), form->documentID()},
                                              {QStringLiteral("dateCreated"),
                                               QStringLiteral("2024-03-01T00:00:00.000Z")},
                                              {QStringLiteral("values"), values}}))
                        return false;
                    // Appended in step with r, so ids.at(r) is the record made from the number r.
                    ids.append(largeRecordID(r));
                }
                return true;
            }));
    }

    QString out() const { return temp.filePath(QStringLiteral("out")); }

    std::shared_ptr<QVField> name, amount, due;
    QStringList ids;
};

// Every way an export can stop short: what was at the destination before is what is there
// after, and no temporary is left beside it.
TEST_F(LargeExportImportTest, StoppedOrFailedExportsLeaveNothingHalfWritten)
{
    addRecords(600);
    auto emoji = newRecord(form);
    emoji->setValue(QStringLiteral("smile \U0001F600"), name);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The record that CP1252 cannot encode goes to position 400 of 601. By then 400 good records
    // have come before it, so the failure strikes an export that is well under way rather than its
    // first row.
    QStringList failingIDs = ids;
    failingIDs.insert(400, emoji->documentID());

    const QString csv = QDir(out()).filePath(QStringLiteral("People.csv"));
    const QString xlsx = QDir(out()).filePath(QStringLiteral("People.xlsx"));
    struct Case
    {
        const char* what;
        bool singleByte; // CP1252, which cannot hold one record's emoji
        QString destination;
        QByteArray before; // empty: nothing there
        std::function<bool(const std::function<bool()>&)> run; // true when it succeeded
    };
    int asked = 0;
    // Answers false 200 times and true from the 201st question on. The count lives outside so that
    // it can be set back between cases.
    const auto afterTwoHundred = [&asked] { return ++asked > 200; };
    // Success is judged by the returned path, which is empty when the export failed. An empty
    // `cancel` function means that nothing stops the export, so the encoding cases can fail for no
    // other reason.
    const auto exportCSV = [&](const QStringList& records, const QString& path,
                               const std::function<bool()>& cancel, bool replace = false) {
        QVExportParent parent;
        parent.isCancelled = cancel;
        parent.replaceExisting = replace;
        return !QVFormExport::exportRecordIDs(form, records, path, {}, form->exportableFields(),
                                              defaults, nullptr, parent)
                    .isEmpty();
    };
    // Writes one column with a row for each record ID. The row callback hands out the IDs one at a
    // time and returns false once they run out.
    const auto exportXLSX = [&](const std::function<bool()>& cancel) {
        qsizetype next = 0;
        QVError error;
        const bool ok = SpreadsheetWriter::WriteWorkbook(
            QUrl::fromLocalFile(xlsx), 1, ids.size(),
            [&](QVariantList& row) {
                if (next >= ids.size())
                    return false;
                row = {ids.at(next++)};
                return true;
            },
            cancel, &error);
        // Asking again raises the count as well, but past 200 the answer stays true. The error
        // code is therefore checked when the cancellation was what ended the write.
        if (!ok && cancel && cancel()) {
            EXPECT_EQ(error.code(), SpreadsheetWriter::kWriteCancelled);
        }
        return ok;
    };
    // With replaceExisting off, an export onto an existing CSV file appends to it. The appending
    // case therefore protects the old rows from partial new ones, and the replacing cases protect
    // the old file from being lost before the new one is complete.
    const QList<Case> cases = {
        {"a cancelled CSV export", false, csv, {},
         [&](const auto& cancel) { return exportCSV(ids, csv, cancel); }},
        {"a CSV export failing on a record its encoding cannot hold", true, csv, {},
         [&](const auto&) { return exportCSV(failingIDs, csv, {}); }},
        {"a failing CSV export appending to an existing file", true, csv, "Name,Amount,Due\nold,1,\n",
         [&](const auto&) { return exportCSV(failingIDs, csv, {}); }},
        {"a failing CSV export replacing an existing file", true, csv, "Name,Amount,Due\nold,1,\n",
         [&](const auto&) { return exportCSV(failingIDs, csv, {}, true); }},
        {"a cancelled CSV export replacing an existing file", false, csv, "Name,Amount,Due\nold,1,\n",
         [&](const auto& cancel) { return exportCSV(ids, csv, cancel, true); }},
        {"a cancelled XLSX export", false, xlsx, {}, [&](const auto& cancel) { return exportXLSX(cancel); }},
        {"a cancelled XLSX export over an older workbook", false, xlsx, "older workbook",
         [&](const auto& cancel) { return exportXLSX(cancel); }},
    };
    qvtest::ExpectWarning warning(QStringLiteral("Error writing file"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so a file left behind by one case cannot pass for
        // part of the listing taken before the next.
        QDir(out()).removeRecursively();
        QDir().mkpath(out());
        if (!c.before.isEmpty()) {
            QFile file(c.destination);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before);
        }
        const QStringList filesBefore = filesIn(out());
        // Without this the count from the previous case would carry over and cancel the next
        // export at its first question.
        asked = 0;
        defaults->setObject(c.singleByte ? encodingLabelOf(QStringLiteral("CP1252"))
                                : QString(),
                            QStringLiteral("export_file_encoding"));
        EXPECT_FALSE(c.run(afterTwoHundred));
        // The listing is needed beside the content check: where nothing was there before, an empty
        // file left at the destination has the same content as no file at all.
        EXPECT_EQ(filesIn(out()), filesBefore);
        EXPECT_EQ(sheettest::readFile(c.destination), c.before);
    }
    defaults->setObject(QString(), QStringLiteral("export_file_encoding"));

    // An export into a folder of its own (attachments beside the file) takes the folder away.
    defaults->setBool(true, QStringLiteral("export_media"));
    // The field is added after the records were written, so none of them holds a picture. The
    // export still has to clear away the folder it made.
    addField(form, QStringLiteral("photo"), QStringLiteral("Pic"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QDir(out()).removeRecursively();
    QDir().mkpath(out());
    asked = 0;
    EXPECT_FALSE(exportCSV(ids, QDir(out()).filePath(QStringLiteral("Export")), afterTwoHundred));
    EXPECT_EQ(filesIn(out()), QStringList());
}

// A disk that fills up during an export (a file size limit in a child process): the export
// fails and says so, and the file it was to replace is still there as it was.
TEST_F(LargeExportImportTest, AFullDiskFailsTheExportAndKeepsTheOldFile)
{
    addRecords(600);
    const QString csv = QDir(out()).filePath(QStringLiteral("People.csv"));
    const QString xlsx = QDir(out()).filePath(QStringLiteral("People.xlsx"));
    struct Case
    {
        const char* what;
        QString destination;
        // The export runs in a child process, which can hand back little more than an exit code,
        // so the message is reduced there to empty or not empty.
        std::function<QString()> run; // the error message; empty when the export succeeded
    };
    const QList<Case> cases = {
        {"a CSV export", csv,
         [&] {
             QVExportParent parent;
             parent.replaceExisting = true;
             QVError error;
             QVFormExport::exportRecordIDs(form, ids, csv, {}, form->exportableFields(), defaults,
                                           &error, parent);
             return error.message();
         }},
        {"an XLSX export", xlsx,
         [&] {
             qsizetype next = 0;
             QVError error;
             SpreadsheetWriter::WriteWorkbook(
                 QUrl::fromLocalFile(xlsx), 1, ids.size(),
                 [&](QVariantList& row) {
                     if (next >= ids.size())
                         return false;
                     // The number makes the texts differ from row to row, so the workbook cannot
                     // shrink to a few shared strings and stay under the size limit.
                     row = {largeName(int(next++)) + QStringLiteral(" unique")};
                     return true;
                 },
                 {}, &error);
             return error.message();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(out()).removeRecursively();
        QDir().mkpath(out());
        {
            QFile old(c.destination);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the old file");
        }
        // Output still waiting in stdio buffers would be copied into the child by fork and could
        // be printed twice.
        std::fflush(nullptr);
        // The size limit is set in the child alone, because a process cannot raise its hard limit
        // again without special rights and the tests that follow need to write larger files.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Writing past the limit fails with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit are both 8 KiB for any one file. The old file is far smaller, so
            // what fails is the writing of the new one.
            const rlimit limit{8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The child leaves through _exit, which runs no destructors or exit handlers, so it
            // does not tear down the database and the temporary directory that the parent goes on
            // using. Exit code 0 means that the export reported an error, 1 that it claimed
            // success.
            const QString message = c.run();
            ::_exit(message.isEmpty() ? 1 : 0);
        }
        int status = 0;
        // Waiting comes first, as the folder can be judged only when the child has finished with
        // it.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child ended by a signal fails here too, since WIFEXITED is false for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the export reported success";
        EXPECT_EQ(filesIn(out()), QStringList{QFileInfo(c.destination).fileName()});
        EXPECT_EQ(sheettest::readFile(c.destination), QByteArray("the old file"));
    }
}

// A cancelled import keeps what it read, saved, and says how many records that is; one that
// runs to the end counts every row.
TEST_F(LargeExportImportTest, ImportCountsTheRecordsItKeeps)
{
    // The rows read "row 0,0" to "row 2999,2999": arg() fills in both places marked %1.
    const QString path = temp.filePath(QStringLiteral("rows.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Name,Amount\n");
        for (int i = 0; i < 3000; ++i)
            file.write(QStringLiteral("row %1,%1\n").arg(i).toUtf8());
    }
    auto target = newModel<QVForm>();
    target->setName(QStringLiteral("Target"));
    target->setDocumentDefaults(defaults);
    // The target form has no fields yet, so the import has to create Name and Amount from the
    // header line.
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Counts in the database itself the documents whose type is the target form, so the number
    // reported by the import is compared with what was really saved.
    const auto storedRecords = [&] {
        qint64 count = 0;
        for (const auto& row : db->allDocuments())
            if (stored(row.documentID).value(QStringLiteral("type")).toString() ==
                target->documentID())
                ++count;
        return count;
    };

    // Both runs import into the same form, which is why the counts are taken as a difference from
    // `before`.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to the end");
        // The flag is up before the import starts, so the cancelled run keeps 0 records. The
        // second run has to lower it again to reach all 3,000.
        target->setCancelImport(cancel);
        QVImportResult result;
        QVError error;
        const qint64 before = storedRecords();
        // A cancelled import still returns true; that it was cut short shows only in
        // result.cancelled.
        ASSERT_TRUE(QVFormImport::importFileWithPath(target, path, {}, {}, nullptr, nullptr,
                                                     &error, &result))
            << error.description().toStdString();
        EXPECT_EQ(result.cancelled, cancel);
        EXPECT_EQ(storedRecords() - before, result.recordCount);
        EXPECT_EQ(result.recordCount, cancel ? 0 : 3000);
    }
}

// 100,000 records out as CSV and back in: every value arrives, in order, unchanged.
TEST_F(LargeExportImportTest, HundredThousandRecordsRoundTripThroughCSV)
{
    constexpr int kCount = 100000;
    // Typed columns, so the import makes fields of the same types.
    defaults->setBool(true, QStringLiteral("export_tags"));
    addRecords(kCount);
    QVError error;
    // The import below reads from the path the export returns, not from the one that was asked
    // for.
    const QString path = QVFormExport::exportRecordIDs(
        form, ids, QDir(out()).filePath(QStringLiteral("all.csv")), {}, form->exportableFields(),
        defaults, &error);
    ASSERT_FALSE(path.isEmpty()) << error.description().toStdString();

    auto copy = newModel<QVForm>();
    copy->setName(QStringLiteral("Copy"));
    copy->setDocumentDefaults(defaults);
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    defaults->setObject(QStringLiteral("yyyy-MM-dd"), QStringLiteral("import_date_format"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QVImportResult result;
    ASSERT_TRUE(QVFormImport::importFileWithPath(copy, path, {}, {}, nullptr, nullptr, &error,
                                                 &result))
        << error.description().toStdString();
    EXPECT_EQ(result.recordCount, kCount);

    // The copy's fields have document IDs of their own, so values are found by way of the field
    // names. Exactly three names also shows that no column was split, lost or imported twice under
    // another name.
    QHash<QString, QString> fieldIDs;
    for (const auto& field : copy->fields())
        fieldIDs.insert(field->name(), field->documentID());
    ASSERT_EQ(fieldIDs.size(), 3);
    QList<QVariantMap> imported;
    docstore::SQLiteConnection::ReadPass readPass(db->sql());
    for (const auto& row : db->allDocuments()) {
        const QVariantMap properties = stored(row.documentID);
        if (properties.value(QStringLiteral("type")).toString() == copy->documentID())
            imported.append(properties.value(QStringLiteral("values")).toMap());
    }
    // Checked before the loop, because together with the test for duplicates it shows that no
    // record is missing.
    ASSERT_EQ(imported.size(), kCount);
    QSet<int> seen;
    for (const QVariantMap& values : imported) {
        // The number tells which record the row came from.
        const double number = values.value(fieldIDs.value("Amount")).toDouble();
        // Undoes r * 1.5: 4.5 / 1.5 gives 3, and the next line confirms that 3 * 1.5 is 4.5 again.
        // An amount that was rounded or belongs to no record fails there.
        const int r = int(number / 1.5);
        ASSERT_EQ(r * 1.5, number);
        // As many records as were exported and no number twice means that a repeated record cannot
        // make up for a lost one.
        ASSERT_FALSE(seen.contains(r));
        seen.insert(r);
        ASSERT_EQ(values.value(fieldIDs.value("Name")).toString(), largeName(r));
        // Only the day is compared, not the time after it. Record 30 has 30 % 28 = 2, so its date
        // must start with 2024-03-03.
        ASSERT_TRUE(values.value(fieldIDs.value("Due"))
                        .toMap()
                        .value(QStringLiteral("date"))
                        .toString()
                        .startsWith(QStringLiteral("2024-03-%1")
                                        .arg(1 + r % 28, 2, 10, QLatin1Char('0'))))
            << values.value(fieldIDs.value("Due")).toMap().value("date").toString().toStdString();
    }
}

// More distinct texts than the shared table takes: the rest go into their cells, and both
// readers find every one.
TEST(LargeWorkbook, TextsBeyondTheSharedTableReadBackInBothReaders)
{
    // 70,000 different texts in the first column, plus "odd" and "even" in the second, make 70,002
    // distinct texts.
    constexpr int kRows = 70000;
    qvtest::TempDir temp;
    const QString path = temp.filePath(QStringLiteral("texts.xlsx"));
    int next = 0;
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(
        QUrl::fromLocalFile(path), 2, kRows,
        [&](QVariantList& row) {
            if (next >= kRows)
                return false;
            // The leading space shows whether a text keeps its white space in both ways of storing
            // it; a reader that trims would fail the comparison.
            row = {QStringLiteral(" text %1").arg(next), next % 2 ? QStringLiteral("odd")
                                                                 : QStringLiteral("even")};
            ++next;
            return true;
        },
        {}));
    const auto rows = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path));
    ASSERT_EQ(rows.size(), kRows);
    // The first and last rows and the two on either side of 65,536, instead of all 70,000.
    for (int i : {0, 65535, 65536, kRows - 1})
        EXPECT_EQ(rows.at(i), (QStringList{QStringLiteral(" text %1").arg(i),
                                           i % 2 ? QStringLiteral("odd") : QStringLiteral("even")}));

    // Our own reader has been checked by now, so skipping gives up only the second opinion.
    if (!sheettest::pythonHasModule(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(),
                                 {QStringLiteral("-W"), QStringLiteral("ignore"),
                                  QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
rows = [tuple(c.value for c in row) for row in ws.iter_rows()]
print(len(rows), repr(rows[65535]), repr(rows[65536]), repr(rows[-1]))
)"), path},
                                 &out),
              0)
        << out.toStdString();
    // Only the last line counts, so anything Python prints before it does not matter. The Python
    // tuples show both columns, and the last row, 69,999, is an odd one.
    EXPECT_EQ(out.trimmed().split(u'\n').last(), QStringLiteral("70000 (' text 65535', 'odd') (' text 65536', 'even') "
                                            "(' text 69999', 'odd')"));
}

} // namespace

// The import window's decisions: the preview of a file, the navigator, type matching, the
// field-type map of a new form and the document's import presets.
#include "ExportImportFixture.h"

#include "formats/SpreadsheetWriter.h"
#include "importexport/ImportFileLogic.h"
#include "utilities/Utilities.h"

class ImportPreview : public ExportImportFixture
{
protected:
    // Built without a store because the member is initialised before SetUp has created one. SetUp
    // replaces it, and tests use that second object.
    ImportFileLogic logic{nullptr};
    void SetUp() override
    {
        ExportImportFixture::SetUp();
        logic = ImportFileLogic(defaults);
    }
    // Row i holds "Row i" and i * 10, so row 12 reads "Row 12,120". A test can tell from the
    // values which record the preview is showing.
    QString csvWithRows(const QString& name, int rows)
    {
        QByteArray text = "Name,Price<number>\n";
        for (int i = 1; i <= rows; ++i)
            text += "Row " + QByteArray::number(i) + "," + QByteArray::number(i * 10) + "\n";
        return writeFile(name, text);
    }
};

TEST_F(ImportPreview, HeaderCellsGiveNamesAndTypes)
{
    // A type in angle brackets is split off the name. One that is not accepted here, memo, turns
    // into text, as does a missing one, and an empty name becomes a single space.
    logic.parseHeaderRow({QStringLiteral("Price<number>"), QStringLiteral("Notes<memo>"),
                          QStringLiteral("<number>"), QString(), QStringLiteral("Plain")});
    const QList<QVNameValue> expected = {
        {QStringLiteral("Price"), QVariant(), QStringLiteral("number")},
        {QStringLiteral("Notes"), QVariant(), QStringLiteral("text")},
        {QStringLiteral(" "), QVariant(), QStringLiteral("number")},
        {QStringLiteral(" "), QVariant(), QStringLiteral("text")},
        {QStringLiteral("Plain"), QVariant(), QStringLiteral("text")}};
    EXPECT_EQ(logic.tableDataRows(), expected);
    // Extra cells are ignored; rows beyond the last cell keep their value.
    logic.parseDataRow({"1", "2", "3", "4", "5", "6"});
    // A shorter row after a full one: row 0 changes to 9 while row 4 keeps the 5 from the row
    // before. The sixth cell of that earlier row had no header and was dropped.
    logic.parseDataRow({"9"});
    EXPECT_EQ(logic.tableDataRows().at(0).value.toString(), QStringLiteral("9"));
    EXPECT_EQ(logic.tableDataRows().at(4).value.toString(), QStringLiteral("5"));
}

TEST_F(ImportPreview, TypesFollowExactlyOneSameNamedField)
{
    // Both headers differ from the field names in case alone, so the types found show that
    // matching ignores case.
    logic.parseHeaderRow({QStringLiteral("PRICE"), QStringLiteral("done")});
    logic.matchTypesToForm(form);
    EXPECT_EQ(logic.tableDataRows().at(0).type, QStringLiteral("number"));
    EXPECT_EQ(logic.tableDataRows().at(1).type, QStringLiteral("check_mark"));
    addField(form, QStringLiteral("date"), QStringLiteral("price"));
    // Parsing the header again sets the type back to text. Without it, the number found by the
    // first match would still be there, and an unchanged type would prove nothing.
    logic.parseHeaderRow({QStringLiteral("Price")});
    logic.matchTypesToForm(form);
    EXPECT_EQ(logic.tableDataRows().at(0).type, QStringLiteral("text"))
        << "two fields match: unchanged";
}

TEST_F(ImportPreview, NavigatorStaysWithinTheFileAndFollowsAShorterOne)
{
    const QString big = csvWithRows(QStringLiteral("Clients.tsv"), 120);
    // The file is named .tsv but holds commas, so the price of 10 below appears as a value of its
    // own only if the rows are split at commas.
    defaults->setObject(QStringLiteral(","), QStringLiteral("import_delimiter"));
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(big)));
    EXPECT_EQ(logic.navigatorLabel(), QStringLiteral("1 of 120"));
    EXPECT_EQ(logic.tableDataRows().at(1).value.toString(), QStringLiteral("10"));
    logic.navigate(0);
    EXPECT_EQ(logic.currentRecordNumber(), 1);
    // From record 1 it takes 119 steps to reach record 120; the remaining 11 must stay there.
    for (int i = 0; i < 130; ++i)
        logic.navigate(2);
    EXPECT_EQ(logic.navigatorLabel(), QStringLiteral("120 of 120"));
    EXPECT_EQ(logic.tableDataRows().at(0).value.toString(), QStringLiteral("Row 120"));

    const QString small = csvWithRows(QStringLiteral("small.csv"), 20);
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(small)));
    // The position is carried over from the file before: 120 is past the end of this one, so it is
    // pulled back to its last record, 20, rather than reset to 1.
    EXPECT_EQ(logic.navigatorLabel(), QStringLiteral("20 of 20"));
    EXPECT_EQ(logic.tableDataRows().at(0).value.toString(), QStringLiteral("Row 20"));

    // A file that has gone leaves the preview as it was and says so.
    QVError error;
    EXPECT_FALSE(
        logic.readFile(QUrl::fromLocalFile(temp.filePath(QStringLiteral("gone.csv"))), &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(logic.tableDataRows().at(0).value.toString(), QStringLiteral("Row 20"));
}

TEST_F(ImportPreview, AWorkbookWithOnlyAHeaderLeavesThePreview)
{
    // A marker row: if the header-only workbook replaced the preview, this name would be gone.
    logic.parseHeaderRow({QStringLiteral("Before")});
    const QString path = temp.filePath(QStringLiteral("header.xlsx"));
    ASSERT_TRUE(
        SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), {{"Name", "Price"}}, true));
    // Reading succeeds and the file counts as a spreadsheet, even though the rows on show stay as
    // they were.
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(path)));
    EXPECT_TRUE(logic.isSpreadsheetFile());
    EXPECT_EQ(logic.tableDataRows().size(), 1);
    EXPECT_EQ(logic.tableDataRows().first().name, QStringLiteral("Before"));
    // The same path with one data row added now replaces the marker, and its header cells are
    // split into name and type as in a text file.
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path),
                                                 {{"Name", "Price<number>"}, {"Pen", "2"}}, true));
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(path)));
    EXPECT_EQ(logic.tableDataRows(),
              (QList<QVNameValue>{{"Name", "Pen", "text"}, {"Price", "2", "number"}}));
}

TEST_F(ImportPreview, TheFieldTypeMapTrimsNamesAndTheLaterRowWins)
{
    logic.parseHeaderRow(
        {QStringLiteral(" Name"), QStringLiteral("Name "), QStringLiteral("<number>")});
    // Sets the second row apart from the first, both of which trim to Name, so the map shows which
    // one won. The type is taken as set here, with no fallback to text, and the nameless third row
    // goes under "< Unspecified >".
    logic.mutableTableDataRows()[1].type = QStringLiteral("memo");
    EXPECT_EQ(logic.fieldTypeMap(), (QVariantMap{{"Name", "memo"}, {"< Unspecified >", "number"}}));
}

TEST_F(ImportPreview, Presets)
{
    const QString file = writeFile(QStringLiteral("a.csv"), "x\n1\n");
    defaults->setObject(QStringLiteral(";"), QStringLiteral("import_delimiter"));
    defaults->setObject(QStringLiteral("Windows Latin 1"), QStringLiteral("import_file_encoding"));
    defaults->setBool(true, QStringLiteral("add_missing_fields"));
    defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(file)),
                      QStringLiteral("import_csv_file_path"));
    EXPECT_TRUE(logic.presetNames().isEmpty());
    for (const char* n : {"beta", "Alpha", "gamma"})
        ASSERT_TRUE(logic.saveConfiguration(QString::fromLatin1(n)));
    EXPECT_EQ(logic.presetNames(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(logic.selectedPresetName(), QStringLiteral("gamma"));

    ASSERT_TRUE(logic.renameConfiguration(QStringLiteral("gamma"), QStringLiteral("Delta")));
    // Delta comes after beta because case is ignored; plain character order would put the capital
    // D first.
    EXPECT_EQ(logic.presetNames(), (QStringList{"Alpha", "beta", "Delta"}));

    // "< Unspecified >" clears every import setting, so the reader detects them again.
    EXPECT_TRUE(logic.applyConfiguration(ImportFileLogic::unspecifiedTitle()).isEmpty());
    // Checks that the keys are gone altogether, not just set to empty values.
    for (const char* key :
         {"import_delimiter", "import_file_encoding", "add_missing_fields", "import_csv_file_path"})
        EXPECT_FALSE(defaults->objectForKey(QString::fromLatin1(key)).isValid()) << key;
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("add_missing_fields")));

    // This preset was saved as gamma, so its content has to survive the rename. Applying it writes
    // the delimiter back to the store, and the returned map carries the file bookmark.
    const QVariantMap preset = logic.applyConfiguration(QStringLiteral("Delta"));
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("import_delimiter")).toString(),
              QStringLiteral(";"));
    EXPECT_EQ(Utilities::securityScopedUrlFromBookmark(
                  preset.value(QStringLiteral("import_csv_file_path")).toByteArray()),
              QUrl::fromLocalFile(file));

    for (const char* n : {"Alpha", "beta", "Delta"})
        logic.deleteConfiguration(QString::fromLatin1(n));
    EXPECT_TRUE(logic.presetNames().isEmpty());
    // Deleting the last preset removes the key itself, as the export side does with its property.
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("import-configs")).isValid());
}

// Files whose first line is no list of field names are refused with the reason before the
// preview holds anything of them, and the preview stays on the file chosen before: a first
// line of megabytes (a sparse file of zeros), more columns than a spreadsheet has, a field
// name of pages. Wide but real headers, in text and in a workbook, still read.
TEST_F(ImportPreview, HeadersNoFormCouldHaveAreRefusedWithTheirReason)
{
    // The baseline: after each refusal below, the rows and the file name must still be those of
    // this file.
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(csvWithRows(QStringLiteral("Good.csv"), 2))));
    const auto goodRows = logic.tableDataRows();

    const QString zeros = temp.filePath(QStringLiteral("Zeros.csv"));
    {
        // The inner scope closes the file before it is read. Resizing an empty file fills it with
        // zeros and no line break, so the first line is three times the limit.
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(ImportFileLogic::kMaxHeaderLineBytes * 3));
    }
    // A short first line, then 2 GB (sparse: no disk) that is one row: after a lone carriage
    // return, or inside a quoted value the first line opens.
    const auto endlessRow = [&](const QString& name, const QByteArray& head) {
        const QString path = writeFile(name, head);
        // ReadWrite keeps the head that was just written; WriteOnly alone would truncate it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // The cast comes before the shift because 2 << 30 is 2,147,483,648, one more than a 32-bit
        // int can hold.
        EXPECT_TRUE(file.resize(qint64(2) << 30));
        return path;
    };
    // One character over the limit, the shortest name that must be refused.
    const QByteArray longName(ImportFileLogic::kMaxFieldNameLength + 1, 'n');
    // The reason is a fragment the error message has to contain, so each file must be refused on
    // its own ground. The 30,000 commas, for example, make 30,001 columns, well over the 16,384
    // allowed.
    const struct
    {
        const char* name;
        QString path;
        const char* reason;
    } refused[] = {
        {"a first line of zeros", zeros, "longer than"},
        {"30,000 commas", writeFile(QStringLiteral("Commas.csv"), QByteArray(30000, ',') + "\n1\n"),
         "columns"},
        {"a name of pages", writeFile(QStringLiteral("Long.csv"), "A," + longName + "\n1,2\n"),
         "field name"},
        {"a lone CR, then 2 GB", endlessRow(QStringLiteral("CR.csv"), "Name,Notes\r"), "longer than"},
        {"a quoted line break, then 2 GB", endlessRow(QStringLiteral("Quoted.csv"), "Name,\"Notes\n"),
         "longer than"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A new error for each file, so a message from the one before cannot satisfy the check.
        QVError error;
        EXPECT_FALSE(logic.readFile(QUrl::fromLocalFile(c.path), &error));
        EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << error.message().toStdString();
        EXPECT_LT(error.message().size(), 300) << "the message quotes a name, not the file";
        EXPECT_EQ(logic.tableDataRows(), goodRows);
        EXPECT_EQ(logic.importFileURL().fileName(), QStringLiteral("Good.csv"));
    }

    // 16,384 columns, the most a spreadsheet has, read in text and in a workbook.
    QStringList names;
    for (int i = 0; i < int(ImportFileLogic::kMaxImportColumns); ++i)
        names << QStringLiteral("C%1").arg(i);
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(
        writeFile(QStringLiteral("Wide.csv"), names.join(u',').toUtf8() + "\nx\n"))));
    EXPECT_EQ(logic.tableDataRows().size(), ImportFileLogic::kMaxImportColumns);
    const QString workbook = temp.filePath(QStringLiteral("Wide.xlsx"));
    QVariantList header;
    // Takes the first 300 names, enough to reach column KN and so to need two-letter cell
    // references.
    for (const QString& n : names.mid(0, 300))
        header << n;
    // The data row is needed: a workbook with nothing but a header leaves the preview alone, and
    // the count would still be that of the wide text file.
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(workbook),
                                                 {header, QVariantList{"x"}}, true));
    ASSERT_TRUE(logic.readFile(QUrl::fromLocalFile(workbook)));
    EXPECT_EQ(logic.tableDataRows().size(), 300);
}

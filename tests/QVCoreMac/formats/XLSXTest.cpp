/*
 * Checks the spreadsheet writer and reader down to single parts and cells of the package. The
 * reading tests put hand-written XML parts into a small package, read it back and compare the rows
 * of texts; the writing tests let the writer make a file and then look into its parts with
 * pugixml, or hand it to the reader. Tests that touch files work in a temporary folder of their
 * own. The one state that outlives a test is the resource locator through which the writer finds
 * its templates: the test that replaces it has to reset it before another one writes.
 */
#include "formats/SpreadsheetWriter.h"
#include "formats/ZipPackage.h"

#include "foundation/Bundle.h"

#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QTimeZone>

#include <thread>

using namespace sheettest;

namespace {

// The reader takes this part when the package has no xl/workbook.xml to name another, so most
// packages here hold just this sheet and a string table.
const QString kSheetPartXLSX = QStringLiteral("xl/worksheets/sheet1.xml");

// The row markup goes in as it stands, without escaping, so callers write &lt; and &amp;
// themselves.
QString sheetXml(const QString& sheetData)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<sheetData>%1</sheetData></worksheet>")
        .arg(sheetData);
}

// A string's place in the list is the number a cell of type "s" refers to, counted from 0. The
// texts are not escaped, and the count attributes are left out, so the reader has to manage
// without them.
QString sharedStringsXml(const QStringList& strings)
{
    QString items;
    for (const QString& s : strings)
        items += QStringLiteral("<si><t>%1</t></si>").arg(s);
    return QStringLiteral("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">%1</sst>")
        .arg(items);
}

// A workbook package holding just the given parts.
QString writePackage(const qvtest::TempDir& dir, const QList<std::pair<QString, QString>>& parts)
{
    QList<ZipPackage::Entry> entries;
    for (const auto& [name, text] : parts)
        entries.append({name, text.toUtf8(), false});
    const auto bytes = ZipPackage::build(entries);
    EXPECT_TRUE(bytes.has_value());
    // The name is the same for every call, so a second package in the same folder replaces the
    // first; read one before writing the next.
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are sure to be on disk only once the QFile closes, which its destructor does on
    // return, before a caller can open the path.
    file.write(*bytes);
    return path;
}

QList<QStringList> readBook(const QString& path, QVError* error = nullptr)
{
    return SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path), error);
}

} // namespace

// Column names count in base 26 without a zero digit: Z is 26, AA is 1*26 + 1 = 27, ZZ is 26*26 +
// 26 = 702, and XFD is 24*676 + 6*26 + 4 = 16384.
TEST(SpreadsheetWriter, NamesColumns)
{
    const QList<std::pair<qint64, QString>> names = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"},
        {16384, "XFD"}};
    for (const auto& [index, name] : names) {
        EXPECT_EQ(SpreadsheetWriter::ColumnIndexToName(index), name);
        // The appended 12 makes a whole cell reference of the name; the row digits must not change
        // the column.
        EXPECT_EQ(SpreadsheetWriter::columnNameToIndex(name + QStringLiteral("12")), index);
    }
    EXPECT_EQ(SpreadsheetWriter::columnNameToIndex(QStringLiteral("AB12")), 28);
    EXPECT_EQ(SpreadsheetWriter::columnNameToIndex(QStringLiteral("ab12")), 28);
    // Columns count from 1, so 0 has no name.
    EXPECT_EQ(SpreadsheetWriter::ColumnIndexToName(0), QString());
    // Three letters end at ZZZ, 18278, so the range also crosses into names of four letters.
    // ASSERT stops at the first mismatch rather than reporting thousands.
    for (qint64 i = 1; i < 20000; ++i)
        ASSERT_EQ(SpreadsheetWriter::columnNameToIndex(SpreadsheetWriter::ColumnIndexToName(i)), i);
    // A hostile reference saturates instead of overflowing.
    EXPECT_GT(SpreadsheetWriter::columnNameToIndex(QString(40, u'Z')), 16384);
}

// A text may become a number only if no character of it is lost on the way back: 007 would return
// as 7 and 1.50 as 1.5. Size matters too: 9007199254740993 is 2^53 + 1, which a double rounds to
// 9007199254740992, so it stays text, while 1234567890123456 lies below 2^53 and fits.
// 0.30000000000000004 is the shortest form of its double; 0.3000000000000000444 names the same
// double with digits that would not come back.
TEST(SpreadsheetWriter, WritesNumbersOnlyForPlainDecimals)
{
    const QList<std::pair<QString, bool>> cases = {
        {"42", true},     {"-3.5", true},   {"0", true},       {"0.25", true},
        {"007", false},   {"1,234", false}, {"12abc", false},  {"1.50", false},
        {"1e5", false},   {"", false},      {" 4", false},     {"-0", false},
        {"+4", false},    {"4.", false},    {".5", false},     {"1234567890123456", true},
        {"NaN", false},   {"1 000", false}, {"100000", true},  {"0.0001", true},
        {"-0.00000015", true}, {"1e+05", false}, {"9007199254740993", false},
        {"12345678901234567890", false}, {"0.30000000000000004", true},
        {"0.3000000000000000444", false},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(SpreadsheetWriter::isPlainNumber(text), number) << text.toStdString();
}

TEST(SpreadsheetWriter, WritesTheWorksheetAndSharedStrings)
{
    // Pins the zone, so that the expected day numbers do not depend on the machine the test runs
    // on.
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    const QTimeZone zone("America/New_York");
    // Mixes what the writer has to tell apart: dates, one in winter time and one in summer time, a
    // text that is a plain number (42), and texts that only resemble numbers (007, 1,234 and
    // 12abc).
    const SpreadsheetWriter::Rows rows = {
        {"Name", "Date"},
        {"Anna", QDateTime(QDate(2000, 1, 1), QTime(0, 0), zone)},
        {"42", QDateTime(QDate(2021, 7, 1), QTime(0, 0), zone)},
        {"007", "1,234"},
        {"12abc", "  padded "},
    };
    QVError error;
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, true, &error))
        << error.description().toStdString();

    pugi::xml_document sheet;
    ASSERT_TRUE(loadPart(sheet, path, kSheetPartXLSX));
    // Five rows of two columns give A1:B5; the selection checked next sits on the last cell of
    // that range.
    EXPECT_EQ(xpathAttribute(sheet, "/worksheet/dimension/@ref"), "A1:B5");
    EXPECT_EQ(xpathAttribute(sheet, "/worksheet/sheetViews/sheetView/selection/@activeCell"), "B5");
    // pugixml does not resolve namespaces: a prefix is simply part of the name, and elements in
    // the default namespace are found by their bare names, as in the paths below.
    EXPECT_EQ(xpathAttribute(sheet, "/worksheet/@mc:Ignorable"), "x14ac");
    EXPECT_EQ(xpathAttribute(sheet, "/worksheet/sheetData/row[2]/@spans"), "1:2");
    // A string cell holds its index in the shared table, not its text. Strings are numbered from 0
    // in the order they are met, row by row: Name 0, Date 1, Anna 2.
    EXPECT_EQ(xpathText(sheet, "//c[@r='A1']/v"), "0");
    EXPECT_EQ(xpathText(sheet, "//c[@r='B1']/v"), "1");
    EXPECT_EQ(xpathText(sheet, "//c[@r='A2']/v"), "2");
    EXPECT_EQ(xpathAttribute(sheet, "//c[@r='A2']/@t"), "s");
    // The s attribute picks a cell format by its position in xl/styles.xml. That part comes from
    // the template, so reordering the formats there changes this number.
    EXPECT_EQ(xpathAttribute(sheet, "//c[@r='B2']/@s"), "6");
    // 1 January 1900 is day 1 and 1 January 2000 comes 36524 days later, which makes 36525; the 29
    // February 1900 that spreadsheets count adds one more. Midnight leaves no fraction.
    EXPECT_EQ(xpathText(sheet, "//c[@r='B2']/v"), "36526");
    // Summer time: the offset of that date, not of today, so midnight stays midnight.
    EXPECT_EQ(xpathText(sheet, "//c[@r='B3']/v"), "44378");
    EXPECT_EQ(xpathText(sheet, "//c[@r='A3']/v"), "42");
    // A cell without a type is a number. With t="s" the 42 would be taken for an index into the
    // string table.
    EXPECT_TRUE(sheet.select_node("//c[@r='A3']/@t").attribute().empty());
    for (const char* stringCell : {"//c[@r='A4']/@t", "//c[@r='B4']/@t", "//c[@r='A5']/@t"})
        EXPECT_EQ(xpathAttribute(sheet, stringCell), "s") << stringCell;
    // The extension list stands after the sheet data, so finding it shows that filling in the rows
    // did not cut off the end of the worksheet.
    EXPECT_EQ(xpathAttribute(sheet, "/worksheet/extLst/ext/@uri"),
              "{64002731-A6B0-56B0-2670-7721B7C09600}");

    pugi::xml_document strings;
    ASSERT_TRUE(loadPart(strings, path, QStringLiteral("xl/sharedStrings.xml")));
    // count is the number of cells that refer to the table and uniqueCount the number of different
    // texts. Ten cells less two dates and the number 42 leave seven, and none repeats.
    EXPECT_EQ(xpathAttribute(strings, "/sst/@count"), "7");
    EXPECT_EQ(xpathAttribute(strings, "/sst/@uniqueCount"), "7");
    // XPath positions start at 1 and cell indexes at 0, so Anna, index 2 in cell A2, is si[3].
    EXPECT_EQ(xpathText(strings, "/sst/si[1]/t"), "Name");
    EXPECT_EQ(xpathText(strings, "/sst/si[3]/t"), "Anna");
    EXPECT_EQ(xpathText(strings, "/sst/si[7]/t"), "  padded ");

    // The template's other parts come along unchanged; the reader gets the texts back.
    const auto names = ZipPackage::entryNames(readFile(path));
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->contains(QStringLiteral("xl/styles.xml")));
    EXPECT_TRUE(names->contains(QStringLiteral("[Content_Types].xml")));
    // The reader returns stored values as text: a date comes back as its day number, not as a
    // date.
    EXPECT_EQ(readBook(path), QList<QStringList>({{"Name", "Date"},
                                                  {"Anna", "36526"},
                                                  {"42", "44378"},
                                                  {"007", "1,234"},
                                                  {"12abc", "  padded "}}));
}

TEST(SpreadsheetWriter, ReadsWorksheetsOfOtherWriters)
{
    qvtest::TempDir dir;
    // Five strings, so 4 is the last valid index; one case below asks for 7.
    const QString strings = sharedStringsXml({"s0", "s1", "s2", "s3", "s4"});
    // The name labels a failure, sheetData is the markup placed inside the sheetData element, and
    // rows is what the reader must return.
    struct ReaderCase
    {
        const char* name;
        QString sheetData;
        QList<QStringList> rows;
    };
    // The rows expected show the reader's rules. A gap before a cell is filled with empty texts,
    // so A2 and D2 give four entries, but nothing is added after a row's last cell and rows may
    // differ in length. A row number that is skipped gives no row, whereas a row element without
    // cells gives an empty one. A cell without a reference goes one column after the cell before
    // it: the one following C2 lands in D. A formula cell gives its stored value, and the text
    // runs of an inline string are joined.
    const QList<ReaderCase> cases = {
        {"a row wider than the first keeps its own cells",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"D2\"><v>5</v></c></row>",
         {{"1", "2", "3"}, {"4", "", "", "5"}}},
        {"a title row (merged over A1:C1) drops no column of the table below",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Report</t></is></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>2</v></c><c r=\"C2\"><v>3</v></c></row>",
         {{"Report"}, {"1", "2", "3"}}},
        {"missing rows are not made up",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
         "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>",
         {{"1"}, {"2"}, {"5"}}},
        {"shared string index beyond the table",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c><c r=\"B1\" t=\"s\"><v>4</v></c>"
         "<c r=\"C1\" t=\"s\"><v>x</v></c></row>",
         {{"", "s4", ""}}},
        {"formula, inline string, boolean and error cells",
         "<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\" t=\"str\"><f>A1&amp;\"x\"</f><v>2x</v></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t> in</t><r><t>line</t></r></is></c>"
         "<c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c></row>",
         {{"2", "2x", " inline", "1", "#DIV/0!"}}},
        {"rows and cells without references take the next place",
         "<row><c><v>a</v></c><c><v>b</v></c><c r=\"D1\"><v>d</v></c></row>"
         "<row><c t=\"s\"><v>0</v></c><c r=\"C2\"><v>c</v></c><c><v>d2</v></c></row>",
         {{"a", "b", "", "d"}, {"s0", "", "c", "d2"}}},
        {"a first row without cells is an empty row",
         "<row r=\"1\"/><row r=\"2\"><c r=\"B2\"><v>x</v></c></row><row r=\"3\"><c r=\"C3\"><v>y</v></c></row>",
         {{}, {"", "x"}, {"", "", "y"}}},
        {"entities are not expanded",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lt;a&gt; &amp; &#x1F600;</t></is></c></row>",
         {{QString::fromUtf16(u"<a> & \U0001F600")}}},
        {"a cell far beyond any real sheet is dropped",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"ZZZZZZZZZZ1\"><v>2</v></c></row>",
         {{"1"}}},
        {"no rows", "", {}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writePackage(dir, {{QStringLiteral("xl/sharedStrings.xml"), strings},
                                                {kSheetPartXLSX, sheetXml(c.sheetData)}});
        QVError error;
        EXPECT_EQ(readBook(path, &error), c.rows);
        // Bad string indexes and cells that are dropped are tolerated: they must not set an error,
        // or an import would refuse the whole file.
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
    }
}

// A workbook whose parts are damaged is refused: no rows with their texts silently empty.
TEST(SpreadsheetWriter, RefusesWorkbooksWithDamagedParts)
{
    qvtest::TempDir dir;
    // A1 needs the string table and B1 does not. The 2 could be read even with a damaged table,
    // yet the whole read has to come back empty.
    const QString sheet =
        sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c></row>");
    const QString strings = sharedStringsXml({"Name"});
    // An empty domain marks the case that must succeed; the other cases expect this domain and
    // code together with no rows.
    struct DamageCase
    {
        const char* name;
        QString strings;
        QString domain;
        int code;
    };
    // Taking eight characters off the end removes the closing sst tag and the last two characters
    // of the closing si tag, so the XML breaks off inside a tag.
    const QList<DamageCase> cases = {
        {"shared strings cut short", strings.left(strings.size() - 8), "QVSpreadsheet", 5},
        {"shared strings not XML", QStringLiteral("\x01garbage"), "QVSpreadsheet", 5},
        // The control: the same sheet with its table whole.
        {"whole", strings, QString(), 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writePackage(
            dir, {{QStringLiteral("xl/sharedStrings.xml"), c.strings}, {kSheetPartXLSX, sheet}});
        QVError error;
        const auto rows = readBook(path, &error);
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(rows, c.domain.isEmpty() ? QList<QStringList>({{"Name", "2"}}) : QList<QStringList>());
    }
}

TEST(SpreadsheetWriter, FollowsTheWorkbookToItsFirstSheet)
{
    qvtest::TempDir dir;
    // The first sheet is the first one listed, whatever its numbers: Data has the higher sheetId
    // and the later relationship, and sheet1.xml belongs to Other. The relationship prefix is rel
    // instead of the customary r, so the reader cannot rely on the literal name r:id.
    const QString workbook = QStringLiteral(
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Data\" sheetId=\"3\" rel:id=\"rId7\"/>"
        "<sheet name=\"Other\" sheetId=\"1\" rel:id=\"rId1\"/></sheets></workbook>");
    const QString rels = QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId7\" Type=\"worksheet\" Target=\"%1\"/></Relationships>");
    // The two sheets differ in their only cell, so the text read tells which part was opened.
    const QString first = sheetXml("<row r=\"1\"><c r=\"A1\"><v>first</v></c></row>");
    const QString other = sheetXml("<row r=\"1\"><c r=\"A1\"><v>sheet1</v></c></row>");
    // Three spellings of one part: relative to the xl folder, absolute from the package root, and
    // with dot segments that have to be resolved first.
    for (const QString& target :
         {QStringLiteral("worksheets/data.xml"), QStringLiteral("/xl/worksheets/data.xml"),
          QStringLiteral("./worksheets/../worksheets/data.xml")}) {
        SCOPED_TRACE(target.toStdString());
        const QString path = writePackage(
            dir, {{QStringLiteral("xl/workbook.xml"), workbook},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels.arg(target)},
                  {QStringLiteral("xl/worksheets/data.xml"), first},
                  {kSheetPartXLSX, other}});
        EXPECT_EQ(readBook(path), QList<QStringList>({{"first"}}));
    }
    // A target leaving the package, or none at all, falls back to sheet1.xml.
    for (const QString& target : {QStringLiteral("../../etc/passwd"), QStringLiteral("missing.xml")}) {
        SCOPED_TRACE(target.toStdString());
        const QString path = writePackage(
            dir, {{QStringLiteral("xl/workbook.xml"), workbook},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels.arg(target)},
                  {kSheetPartXLSX, other}});
        QVError error;
        const auto rows = readBook(path, &error);
        // The two targets end differently. The one climbing out of the package is passed over and
        // sheet1.xml is read; missing.xml stays inside the package but names no part, and that has
        // to be reported as an error.
        if (target == QLatin1String("missing.xml"))
            EXPECT_TRUE(error.isSet());
        else
            EXPECT_EQ(rows, QList<QStringList>({{"sheet1"}}));
    }
}

TEST(SpreadsheetWriter, RefusesHostilePackages)
{
    qvtest::TempDir dir;
    const QString evil = dir.filePath(QStringLiteral("evil.xlsx"));
    const QString outside = QDir(dir.path()).absoluteFilePath(QStringLiteral("escaped.txt"));
    // An entry named to escape any folder, and an entry that inflates past the limit.
    const QString script = QStringLiteral(R"(
import sys, zipfile
sheet = '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>ok</t></is></c></row></sheetData></worksheet>'
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("../../escaped.txt", "owned")
    z.writestr("/tmp/escaped.txt", "owned")
    z.writestr("xl/worksheets/sheet1.xml", sheet)
if sys.argv[3] == "bomb":
    with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/worksheets/sheet1.xml", b" " * (129 * 1024 * 1024))
)");
    // The file on disk stays small because a run of spaces compresses well; only inflating the
    // sheet shows its 129 MiB.
    const QString bomb = dir.filePath(QStringLiteral("bomb.xlsx"));
    QString out;
    // With -c, Python sets argv[0] to "-c", so the two paths are argv[1] and argv[2] and the last
    // word is argv[3].
    ASSERT_EQ(qvtest::runProgram(python(), {QStringLiteral("-c"), script, evil, bomb,
                                            QStringLiteral("bomb")},
                                 &out),
              0)
        << out.toStdString();
    // Entries with escaping names do not spoil the package: its sheet is still read, and no file
    // appears outside it.
    EXPECT_EQ(readBook(evil), QList<QStringList>({{"ok"}}));
    EXPECT_FALSE(QFileInfo::exists(outside));

    QVError error;
    EXPECT_TRUE(readBook(bomb, &error).isEmpty());
    // The refusal comes from the zip layer, so its domain differs from the QVSpreadsheet errors
    // given for damaged XML.
    EXPECT_EQ(error.domain(), QStringLiteral("QVZipPackage"));
    EXPECT_EQ(error.code(), 3);

    // Not a zip, and no file at all.
    const QString text = dir.filePath(QStringLiteral("plain.xlsx"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just text");
    file.close();
    for (const QString& path : {text, dir.filePath(QStringLiteral("missing.xlsx"))}) {
        QVError failure;
        EXPECT_TRUE(readBook(path, &failure).isEmpty());
        EXPECT_TRUE(failure.isSet());
    }
}

TEST(SpreadsheetWriter, ReportsWritesThatFailAndLeavesNoHalfFile)
{
    qvtest::TempDir dir;
    const SpreadsheetWriter::Rows rows = {{"a"}};
    // Neither folder in this path exists, and the writer is expected to fail rather than create
    // them.
    const QUrl noFolder = QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/out.xlsx")));
    QVError error;
    EXPECT_FALSE(SpreadsheetWriter::WriteWorkbook(noFolder, rows, false, &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_FALSE(QFileInfo::exists(noFolder.toLocalFile()));

    const QUrl empty = QUrl::fromLocalFile(dir.filePath(QStringLiteral("empty.xlsx")));
    // A workbook without any rows is refused as well.
    EXPECT_FALSE(SpreadsheetWriter::WriteWorkbook(empty, {}, false, &error));

    // Without its template the writer says so and writes nothing.
    qv::Bundle::setResourceLocator([](const QString&, const QString&) { return QString(); });
    // Both writers get the same destination, so the single check at the end covers them both.
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("t.xlsx")));
    QVError missing;
    EXPECT_FALSE(SpreadsheetWriter::WriteWorkbook(destination, rows, false, &missing));
    QVError missingOds;
    EXPECT_FALSE(SpreadsheetWriter::WriteODS(destination, rows, false, &missingOds));
    // The locator has to be reset before the test ends, or later tests would find no templates.
    // The checks before this line are EXPECTs for that reason: a failing ASSERT would return early
    // and skip it.
    qv::Bundle::setResourceLocator({});
    EXPECT_TRUE(missing.message().contains(QStringLiteral("Template.xlsx")));
    EXPECT_TRUE(missingOds.message().contains(QStringLiteral("Template.ods")));
    EXPECT_FALSE(QFileInfo::exists(destination.toLocalFile()));
}

TEST(SpreadsheetWriter, WritesFromSeveralThreadsAtOnce)
{
    qvtest::TempDir dir;
    // Each thread uses file names and a result flag of its own, so the only things shared are the
    // folder and whatever state the writer and reader keep between calls. A failure ends that
    // thread's loop.
    auto work = [&](int thread, bool* ok) {
        *ok = true;
        for (int i = 0; i < 15 && *ok; ++i) {
            const QString name = QStringLiteral("t%1-%2").arg(thread).arg(i);
            const SpreadsheetWriter::Rows rows = {{"thread", "round"}, {name, QString::number(i)}};
            const QUrl url = QUrl::fromLocalFile(dir.filePath(name + QStringLiteral(".xlsx")));
            *ok = SpreadsheetWriter::WriteWorkbook(url, rows, false) &&
                  SpreadsheetWriter::ReadWorkbook(url) ==
                      QList<QStringList>({{"thread", "round"}, {name, QString::number(i)}});
        }
    };
    bool ok1 = false, ok2 = false, ok3 = false;
    std::thread a(work, 1, &ok1), b(work, 2, &ok2), c(work, 3, &ok3);
    // A std::thread destroyed while still joinable ends the program, and the flags may be read
    // only after the joins, so these come before the check.
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(ok1 && ok2 && ok3);
}

// The part is written on its own, outside a package, so the test supplies the relationships it
// refers to.
TEST(SpreadsheetWriter, WritesAWorkbookPart)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("workbook.xml"));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbookXML(QUrl::fromLocalFile(path), QStringLiteral("Notes & more")));
    // Put in a package beside a sheet, it leads the reader to that sheet.
    const QString rels = QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/notes.xml\"/></Relationships>");
    // The package has no sheet1.xml to fall back on. Reading 7 therefore proves that the written
    // part names its sheet through rId1, the only relationship given.
    const QString package = writePackage(
        dir, {{QStringLiteral("xl/workbook.xml"), QString::fromUtf8(readFile(path))},
              {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
              {QStringLiteral("xl/worksheets/notes.xml"),
               sheetXml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>")}});
    EXPECT_EQ(readBook(package), QList<QStringList>({{"7"}}));
    // A bare & is not well-formed XML, so getting the name back whole from the parsed file shows
    // that the writer escaped it.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path.toUtf8().constData()));
    EXPECT_EQ(xpathAttribute(document, "/workbook/sheets/sheet/@name"), "Notes & more");
}

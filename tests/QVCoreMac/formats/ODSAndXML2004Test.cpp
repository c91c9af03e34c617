/*
 * Writes tables full of awkward values as ODS, XML Spreadsheet 2004 and XLSX, and checks the files
 * from more than one side. Our own readers should give back the rows as text, while pugixml
 * queries and Python scripts look at the markup without going through those readers; the scripts
 * that return data print JSON, which is compared with the same rows. Other tests hand the ODS
 * reader content made by hand, with huge repeat counts or deep nesting. The tests that need
 * openpyxl or LibreOffice skip themselves when it is not installed; the other scripts get by with
 * Python's standard library.
 */
#include "formats/SpreadsheetWriter.h"
#include "formats/ZipPackage.h"

#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace sheettest;

namespace {

// Values a careless writer mangles: markup characters, runs of spaces, tabs, line breaks,
// emoji, empty cells, numbers with leading zeros and grouping.
const SpreadsheetWriter::Rows kAwkwardRows = {
    {"Name", "Note", "Code"},
    {"Anna & <Bob>", QString::fromUtf16(u"two  spaces\tand a tab"), "42"},
    {QString::fromUtf16(u" lead \U0001F600"), "line one\nline two", "007"},
    {"", "1,5", "1,234"},
};

// The readers return every cell as text, so the rows that were written have to be turned into text
// before they can be compared. Dates are left out of this: the tests that add a date row check it
// on its own.
QList<QStringList> asText(const SpreadsheetWriter::Rows& rows)
{
    QList<QStringList> out;
    for (const QVariantList& row : rows) {
        QStringList texts;
        for (const QVariant& v : row)
            texts.append(v.toString());
        out.append(texts);
    }
    return out;
}

} // namespace

TEST(SpreadsheetWriter, WritesODSWithTheMimetypeFirstAndStored)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("out.ods"));
    QVError error;
    ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(path), kAwkwardRows, true, &error))
        << error.description().toStdString();

    pugi::xml_document content;
    ASSERT_TRUE(loadPart(content, path, QStringLiteral("content.xml")));
    EXPECT_EQ(xpathAttribute(content, "/office:document-content/@office:version"), "1.2");
    EXPECT_EQ(xpathAttribute(content, "//table:table/@table:name"), "Sheet1");
    // One column element stands for all three columns of kAwkwardRows, so the repeat count is the
    // table's width.
    EXPECT_EQ(xpathAttribute(content, "//table:table-column/@table:number-columns-repeated"), "3");
    EXPECT_EQ(xpathAttribute(content, "//table:table-column/@table:default-cell-style-name"),
              "Default");
    EXPECT_EQ(xpathAttribute(content, "//style:style[@style:name='ta1']/@style:master-page-name"),
              "Default");
    EXPECT_EQ(content.select_nodes("//office:font-face-decls/style:font-face").size(), 3u);
    EXPECT_EQ(content.select_nodes("//table:table-row").size(), 4u);
    EXPECT_EQ(xpathText(content, "//table:table-row[1]/table:table-cell[1]/text:p"), "Name");
    // A number is a float cell holding its value; a text that only looks like one stays text.
    EXPECT_EQ(xpathAttribute(content, "//table:table-row[2]/table:table-cell[3]/@office:value-type"),
              "float");
    EXPECT_EQ(xpathAttribute(content, "//table:table-row[2]/table:table-cell[3]/@office:value"), "42");
    EXPECT_EQ(xpathAttribute(content, "//table:table-row[3]/table:table-cell[3]/@office:value-type"),
              "string");

    // Read by Python's zipfile: the first entry is "mimetype", stored, with the type.
    const QString script = QStringLiteral(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    first = z.infolist()[0]
    print(json.dumps({"bad": z.testzip(), "first": first.filename,
                      "stored": first.compress_type == zipfile.ZIP_STORED,
                      "extra": len(first.extra), "type": z.read(first).decode()}))
)");
    // A package of this kind can be recognised without unpacking it, because the type stands
    // uncompressed at a fixed place near the start. That holds only if the mimetype entry is the
    // first one, is stored, and has no extra field to push its data back.
    QString out;
    ASSERT_EQ(qvtest::runProgram(python(), {QStringLiteral("-c"), script, path}, &out), 0)
        << out.toStdString();
    const QJsonObject info = QJsonDocument::fromJson(out.toUtf8()).object();
    // testzip() gives None when all checksums match, and None becomes null in JSON; otherwise it
    // would be the name of the first bad entry.
    EXPECT_TRUE(info.value(QStringLiteral("bad")).isNull());
    EXPECT_EQ(info.value(QStringLiteral("first")).toString(), QStringLiteral("mimetype"));
    EXPECT_TRUE(info.value(QStringLiteral("stored")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("extra")).toInt(), 0);
    EXPECT_EQ(info.value(QStringLiteral("type")).toString(),
              QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"));

    // After the look from outside, the round trip: "42" was stored as a number and must still come
    // back as the text "42".
    EXPECT_EQ(SpreadsheetWriter::ReadODS(QUrl::fromLocalFile(path)), asText(kAwkwardRows));
}

TEST(SpreadsheetWriter, ReadsRepeatedODSCellsWithoutBelievingHugeCounts)
{
    qvtest::TempDir dir;
    // The first row ends in 99,999,999 repeated empty cells, and the sheet in 1,048,000 repeated
    // rows of 1,024 empty cells. Both are padding that carries no value. The float cell shows
    // "3,50" but has the value 3.5, so it also tells which of the two is read.
    const QString content = QStringLiteral(R"(<office:document-content
 xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>
<table:table table:name="A">
 <table:table-row><table:table-cell table:number-columns-repeated="2"><text:p>x</text:p></table:table-cell>
  <table:table-cell office:value-type="float" office:value="3.5"><text:p>3,50</text:p></table:table-cell>
  <table:table-cell table:number-columns-repeated="99999999"/></table:table-row>
 <table:table-row table:number-rows-repeated="2"><table:table-cell><text:p>r</text:p></table:table-cell></table:table-row>
 <table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
</table:table><table:table table:name="B"><table:table-row><table:table-cell><text:p>other</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document-content>)");
    const auto bytes = ZipPackage::build({{QStringLiteral("content.xml"), content.toUtf8(), false}});
    ASSERT_TRUE(bytes.has_value());
    const QString path = dir.filePath(QStringLiteral("in.ods"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*bytes);
    // Closing flushes the file; the reader opens the path for itself and would otherwise find it
    // incomplete.
    file.close();
    // The first row keeps its doubled x and the 3.5 and drops the empty cells after them. The row
    // repeated twice gives two rows, the empty rows at the end give none, and the second table, B,
    // is not read at all.
    EXPECT_EQ(SpreadsheetWriter::ReadODS(QUrl::fromLocalFile(path)),
              QList<QStringList>({{"x", "x", "3.5"}, {"r"}, {"r"}}));
}

// Small files whose spans or row groups nest past any stack, or whose compressed spaces
// expand to gigabytes, are refused with an error; nesting within reason still reads.
TEST(SpreadsheetWriter, RefusesODSNestedOrExpandedPastWhatCanBeRead)
{
    qvtest::TempDir dir;
    const auto table = [](const QByteArray& rows) {
        return "<office:document-content"
               " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
               " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
               " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
               "<office:body><office:spreadsheet><table:table>" +
               rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    };
    // One row with one cell and one paragraph, so a case differs from the others only in what it
    // nests or repeats.
    const auto cell = [](const QByteArray& paragraph) {
        return "<table:table-row><table:table-cell><text:p>" + paragraph +
               "</text:p></table:table-cell></table:table-row>";
    };
    // Opens the tag `depth` times, puts the inner text in the middle and closes it as often: "a",
    // 2 and "x" give <a><a>x</a></a>.
    const auto nested = [](const QByteArray& tag, int depth, const QByteArray& inner) {
        return QByteArray("<" + tag + ">").repeated(depth) + inner +
               QByteArray("</" + tag + ">").repeated(depth);
    };
    // A reader that calls itself once for each level would need 200,000 stack frames.
    const int deep = 200000;
    struct OdsCase
    {
        const char* name;
        QByteArray content;
        QList<QStringList> rows; // empty: refused
    };
    // In the case with spaces, 140,000 elements of 1,024 spaces each ask for 143,360,000
    // characters, about 287 MB as UTF-16, from roughly 3.2 MB of markup. The last case nests both
    // kinds 40 deep and must still read, so a reader that refuses all nesting fails as well.
    const QList<OdsCase> cases = {
        {"spans nested past any stack", table(cell(nested("text:span", deep, "x"))), {}},
        {"row groups nested past any stack",
         table(nested("table:table-row-group", deep, cell("x"))), {}},
        {"spaces expanding to gigabytes",
         table(cell(QByteArray("<text:s text:c=\"1024\"/>").repeated(140000))), {}},
        {"nesting within reason", table(nested("table:table-row-group", 40, cell(nested("text:span", 40, "x")))),
         {{"x"}}},
    };
    const QString path = dir.filePath(QStringLiteral("in.ods"));
    for (const OdsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored, not deflated: the deep cases are large.
        const auto bytes = ZipPackage::build({{QStringLiteral("content.xml"), c.content, true}});
        ASSERT_TRUE(bytes.has_value());
        QFile file(path);
        // All cases share one path, so the file has to start empty; the short last case would
        // otherwise keep the tail of a longer one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*bytes);
        file.close();
        QVError error;
        EXPECT_EQ(SpreadsheetWriter::ReadODS(QUrl::fromLocalFile(path), &error), c.rows);
        // An empty result alone could pass for an empty sheet, so a refusal must also set the
        // error, and the case that reads must leave it unset. The error object is new for each
        // case, so nothing carries over.
        EXPECT_EQ(error.isSet(), c.rows.isEmpty()) << error.description().toStdString();
    }
}

TEST(SpreadsheetWriter, WritesXMLSpreadsheet2004)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xml"));
    QVError error;
    ASSERT_TRUE(SpreadsheetWriter::WriteWorksheetXML2004(QUrl::fromLocalFile(path), kAwkwardRows,
                                                         &error))
        << error.description().toStdString();
    pugi::xml_document document;
    // By default pugixml drops text nodes made up of white space alone. The extra flag keeps them,
    // so the document is seen with the text it really has.
    ASSERT_TRUE(document.load_file(path.toUtf8().constData(),
                                   pugi::parse_default | pugi::parse_ws_pcdata));
    EXPECT_EQ(xpathAttribute(document, "/Workbook/Worksheet/@ss:Name"), "Notes");
    // The table declares its size up front, and it has to match kAwkwardRows: 3 columns and 4
    // rows, counting the header.
    EXPECT_EQ(xpathAttribute(document, "/Workbook/Worksheet/Table/@ss:ExpandedColumnCount"), "3");
    EXPECT_EQ(xpathAttribute(document, "/Workbook/Worksheet/Table/@ss:ExpandedRowCount"), "4");
    // Row and cell numbers in XPath start at 1, so this is the "42" of the second row.
    EXPECT_EQ(xpathAttribute(document, "//Row[2]/Cell[3]/Data/@ss:Type"), "Number");
    // Locale-free: neither "1,5" nor "007" nor "1,234" is a number.
    EXPECT_EQ(xpathAttribute(document, "//Row[3]/Cell[3]/Data/@ss:Type"), "String");
    EXPECT_EQ(xpathAttribute(document, "//Row[4]/Cell[2]/Data/@ss:Type"), "String");
    EXPECT_EQ(xpathAttribute(document, "//Row[4]/Cell[3]/Data/@ss:Type"), "String");
    EXPECT_EQ(SpreadsheetWriter::ReadWorksheetXML2004(QUrl::fromLocalFile(path)),
              asText(kAwkwardRows));
    // The declaration says standalone; Python's parser reads the file.
    EXPECT_TRUE(readFile(path).startsWith(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"));
    QString out;
    // The script prints nothing of its own. A file that is not well formed raises an exception,
    // which ends Python with a nonzero exit code.
    EXPECT_EQ(qvtest::runProgram(python(),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("import sys, xml.etree.ElementTree as E; "
                                                 "E.parse(sys.argv[1])"),
                                  path},
                                 &out),
              0)
        << out.toStdString();
}

TEST(SpreadsheetWriter, XLSXIsReadByPythonsZipAndXmlModules)
{
    // The date cell below is made from local time, so the zone is fixed to keep the expected
    // number the same on every machine.
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"));
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    SpreadsheetWriter::Rows rows = kAwkwardRows;
    // On this day clocks in Berlin go forward an hour during the night. Noon is therefore only 11
    // hours after midnight, and a writer that counts elapsed time would store .458 of a day where
    // .5 is right.
    rows.append({"date", QDateTime(QDate(2024, 3, 31), QTime(12, 0)), ""});
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, false));
    // An independent reading: shared strings resolved by hand, numbers as stored.
    const QString script = QStringLiteral(R"(
import json, sys, zipfile, xml.etree.ElementTree as E
ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    names = z.namelist()
    E.fromstring(z.read("[Content_Types].xml"))
    strings = ["".join(t.text or "" for t in si.iter("{%s}t" % ns["m"]))
               for si in E.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", ns)]
    def column(ref):
        n = 0
        for ch in ref:
            if ch.isalpha():
                n = n * 26 + ord(ch) - 64
        return n - 1
    rows = []
    for row in E.fromstring(z.read("xl/worksheets/sheet1.xml")).find("m:sheetData", ns):
        cells = {}
        for c in row:
            v = c.find("m:v", ns).text or ""
            cells[column(c.get("r"))] = [strings[int(v)] if c.get("t") == "s" else v, c.get("t"), c.get("s")]
        rows.append([cells.get(i, ["", None, None]) for i in range(max(cells) + 1 if cells else 0)])
print(json.dumps(rows))
)");
    QString out;
    ASSERT_EQ(qvtest::runProgram(python(), {QStringLiteral("-c"), script, path}, &out), 0)
        << out.toStdString();
    const QJsonArray read = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(read.size(), rows.size()) << out.toStdString();
    // These are the four rows without the date, so the loop stops before the fifth, which is
    // checked by itself below.
    const QList<QStringList> expected = asText(kAwkwardRows);
    for (qsizetype r = 0; r < expected.size(); ++r) {
        // Cells missing at the end of a row read as undefined in Qt's JSON classes, and their
        // toString() is empty, so they match an empty cell in the expected rows.
        for (qsizetype c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(read[r][c][0].toString(), expected[r][c]) << r << "," << c;
    }
    EXPECT_TRUE(read[1][2][1].isNull()); // "42" numeric
    EXPECT_EQ(read[2][2][1].toString(), QStringLiteral("s")); // "007" text
    // A date is stored as a count of days: 45,382 is 31 March 2024, and the half is noon.
    EXPECT_EQ(read[4][1][0].toString(), QStringLiteral("45382.5"));
    // The third item is the style index, which is what sets a date cell apart from a plain number.
    EXPECT_EQ(read[4][1][2].toString(), QStringLiteral("6"));
}

TEST(SpreadsheetWriter, OpenpyxlReadsOurWorkbookAndWritesOnesWeRead)
{
    if (!pythonHasModule(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // New York is four hours behind UTC in July. A date that went through UTC on its way would
    // come back as 04:00 instead of midnight.
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    qvtest::TempDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
    SpreadsheetWriter::Rows rows = kAwkwardRows;
    rows.append({"when", QDateTime(QDate(2021, 7, 1), QTime(0, 0)), ""});
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(ours), rows, false));
    // One run covers both directions: it prints the rows of our workbook as JSON and then writes a
    // workbook of its own to the second path. Dates get the prefix "date:", because JSON has no
    // type for them and a date stored as plain text must not pass for one.
    const QString script = QStringLiteral(R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = [[c.value if not isinstance(c.value, datetime.datetime) else "date:" + c.value.isoformat()
        for c in row] for row in ws.iter_rows()]
print(json.dumps(out))
theirs = openpyxl.Workbook()
first = theirs.active
first.title = "People"
first.append(["name", "n"])
first.append(["Zoë", 3])
theirs.create_sheet("Second").append(["not", "this"])
theirs.move_sheet("Second", offset=1)
theirs.save(sys.argv[2])
)");
    const QString theirs = dir.filePath(QStringLiteral("theirs.xlsx"));
    QString out;
    // Warnings are switched off so that they cannot mix with the output, which is parsed as JSON
    // as a whole.
    ASSERT_EQ(qvtest::runProgram(python(), {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"), script, ours, theirs}, &out), 0)
        << out.toStdString();
    const QJsonArray read = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(read.size(), rows.size()) << out.toStdString();
    // toInt() gives 0 for a JSON string, so this also shows that 42 arrived as a number. In the
    // same way toString() gives nothing for a number, so 007 and 1,234 must have stayed text.
    EXPECT_EQ(read[1][2].toInt(), 42);
    EXPECT_EQ(read[2][2].toString(), QStringLiteral("007"));
    EXPECT_EQ(read[3][2].toString(), QStringLiteral("1,234"));
    EXPECT_EQ(read[4][1].toString(), QStringLiteral("date:2021-07-01T00:00:00"));
    // Only the first sheet is expected; the rows of "Second" must not show up. The number 3 comes
    // back as text, like every cell.
    EXPECT_EQ(SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(theirs)),
              QList<QStringList>({{"name", "n"}, {QString::fromUtf16(u"Zo\u00EB"), "3"}}));
}

TEST(SpreadsheetWriter, LibreOfficeConvertsOurFilesToTheSameRows)
{
    // The program goes by either name, depending on the installation. The test is skipped if the
    // second one is missing too.
    const QString office = qvtest::haveProgram(QStringLiteral("soffice"))
                               ? QStringLiteral("soffice")
                               : QStringLiteral("libreoffice");
    if (!qvtest::haveProgram(office))
        GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
    qvtest::TempDir dir;
    const SpreadsheetWriter::Rows rows = {{"Name", "Code"}, {"Anna & Bob", "007"}, {"x", "42"}};
    // The three files need different base names, since the converter names its output after them
    // and all three end up as .csv in one folder.
    const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
    const QString ods = dir.filePath(QStringLiteral("b.ods"));
    const QString xml = dir.filePath(QStringLiteral("c.xml"));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(xlsx), rows, false));
    ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(ods), rows, false));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorksheetXML2004(QUrl::fromLocalFile(xml), rows));
    const QString outDir = dir.filePath(QStringLiteral("csv"));
    QString out;
    // A profile inside the temporary directory keeps this run apart from the user's settings and
    // from an instance that is already open. One start converts all three files.
    const int rc = qvtest::runProgram(
        office,
        {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
         QStringLiteral("--outdir"), outDir, xlsx, ods, xml},
        &out, {}, 180000);
    ASSERT_EQ(rc, 0) << out.toStdString();
    for (const QString& name : {QStringLiteral("a.csv"), QStringLiteral("b.csv"), QStringLiteral("c.csv")}) {
        SCOPED_TRACE(name.toStdString());
        // The 007 has to keep its zeros, which it does only if the file marks it as text. The
        // replace() takes the quotes out of the expected text, as a value with a space or an
        // ampersand needs none in CSV.
        EXPECT_EQ(QString::fromUtf8(readFile(outDir + u'/' + name)).trimmed(),
                  QStringLiteral("Name,Code\n\"Anna & Bob\",007\nx,42").replace(
                      QStringLiteral("\"Anna & Bob\""), QStringLiteral("Anna & Bob")));
    }
}

// Texts whose ends and line breaks a pretty printer or an XML parser would change: trailing
// spaces and tabs, carriage returns, control characters (replaced and counted, as XML 1.0
// cannot carry them). Python's XML parser reads back what our readers read. In ODS a line
// break is a new paragraph, so CR LF reads back as one line feed; a lone CR stays a CR.
TEST(SpreadsheetWriter, ODSAndXML2004KeepLineBreaksAndTrailingSpaces)
{
    qvtest::TempDir dir;
    // Each text is a row of its own with a single cell, so a wrong one can be told by its position
    // in the list.
    const QStringList texts = {
        QStringLiteral("a  "),       QStringLiteral("tab\t"),    QStringLiteral("trail \t "),
        QStringLiteral("a\r\nb"),    QStringLiteral("cr\ronly"), QStringLiteral("  lead\n  next"),
        QStringLiteral("bell\x07x"), QStringLiteral("\r"),       QStringLiteral("x\r\r\ny\r"),
    };
    QList<QStringList> expected;
    QList<QStringList> expectedODS;
    SpreadsheetWriter::Rows rows;
    for (const QString& t : texts) {
        rows.append({t});
        // U+FFFD takes the place of the bell character, the one character here that XML 1.0 cannot
        // carry even as a reference.
        expected.append({QString(t).replace(QChar(7), QChar(0xFFFD))});
        // Only pairs of CR and LF turn into a line feed. "a\r\nb" becomes "a\nb", while in
        // "x\r\r\ny\r" the middle pair goes and the CRs around it stay, giving "x\r\ny\r".
        expectedODS.append({QString(expected.last().first())
                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))});
    }
    const QString ods = dir.filePath(QStringLiteral("keep.ods"));
    const QString xml = dir.filePath(QStringLiteral("keep.xml"));
    // Starting at -1 tells a count that was never written from a real one.
    qint64 odsReplaced = -1;
    qint64 xmlReplaced = -1;
    ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(ods), rows, false, nullptr, &odsReplaced));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorksheetXML2004(QUrl::fromLocalFile(xml), rows, nullptr,
                                                         &xmlReplaced));
    // One replacement in each format, for the bell. The carriage returns and tabs must not be
    // counted, as they survive.
    EXPECT_EQ(odsReplaced, 1);
    EXPECT_EQ(xmlReplaced, 1);
    EXPECT_EQ(SpreadsheetWriter::ReadODS(QUrl::fromLocalFile(ods)), expectedODS);
    EXPECT_EQ(SpreadsheetWriter::ReadWorksheetXML2004(QUrl::fromLocalFile(xml)), expected);

    // For ODS the script puts together what the format takes apart: a text:s element is a run of
    // spaces, one if it gives no count, text:tab is a tab, and the paragraphs of a cell are joined
    // with line feeds. In XML 2004 the text of the Data element is taken as it stands.
    const QString script = QStringLiteral(R"(
import json, sys, zipfile, xml.etree.ElementTree as E
T = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
TB = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
def para(p):
    out = p.text or ""
    for c in p:
        if c.tag == T + "s":
            out += " " * int(c.get(T + "c", "1"))
        elif c.tag == T + "tab":
            out += "\t"
        out += c.tail or ""
    return out
with zipfile.ZipFile(sys.argv[1]) as z:
    root = E.fromstring(z.read("content.xml"))
ods = [["\n".join(para(p) for p in cell.iter(T + "p")) for cell in row.iter(TB + "table-cell")]
       for row in root.iter(TB + "table-row")]
S = "{urn:schemas-microsoft-com:office:spreadsheet}"
x = [[d.text or "" for d in row.iter(S + "Data")] for row in E.parse(sys.argv[2]).iter(S + "Row")]
print(json.dumps([ods, x]))
)");
    QString out;
    ASSERT_EQ(qvtest::runProgram(python(), {QStringLiteral("-c"), script, ods, xml}, &out), 0)
        << out.toStdString();
    const QJsonArray both = QJsonDocument::fromJson(out.toUtf8()).array();
    // The script prints the ODS rows first and the XML 2004 rows second, and the two differ in
    // what they expect of CR LF.
    for (int format = 0; format < 2; ++format) {
        QList<QStringList> read;
        for (const QJsonValue& row : both.at(format).toArray())
            read.append(row.toVariant().toStringList());
        EXPECT_EQ(read, format == 0 ? expectedODS : expected) << (format == 0 ? "ODS" : "XML 2004");
    }
}

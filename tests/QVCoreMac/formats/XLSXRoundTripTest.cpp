#include "formats/SpreadsheetWriter.h"
#include "utilities/Utilities+DelimitedText.h"

#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <limits>

using namespace sheettest;

namespace {

const QString kSheetPart = QStringLiteral("xl/worksheets/sheet1.xml");

// Every cell of the first sheet as openpyxl reads it: [column, kind, value], dates as ISO text.
QJsonArray readWithOpenpyxl(const QString& path)
{
    const QString script = QStringLiteral(R"(
import json, sys, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
out = []
for row in ws.iter_rows():
    cells = []
    for c in row:
        v = c.value
        if isinstance(v, datetime.datetime):
            cells.append([c.column, "date", v.isoformat()])
        else:
            cells.append([c.column, type(v).__name__, v])
    out.append(cells)
print(json.dumps(out))
)");
    QString out;
    EXPECT_EQ(qvtest::runProgram(python(), {QStringLiteral("-W"), QStringLiteral("ignore"),
                                            QStringLiteral("-c"), script, path},
                                 &out),
              0)
        << out.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

// The cell of a row read by openpyxl at a 1-based column; null when the row has none.
QJsonArray cellAt(const QJsonArray& row, int column)
{
    for (const QJsonValue& cell : row) {
        if (cell.toArray().at(0).toInt() == column)
            return cell.toArray();
    }
    return {};
}

} // namespace

// Values keep their type and exact value through openpyxl: shortest round-trip doubles,
// integers, booleans, no cell for null or empty values, line breaks as written.
TEST(XLSXRoundTrip, OpenpyxlReadsBackTheValuesWritten)
{
    if (!pythonHasModule(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("types.xlsx"));
    const qint64 largestExact = (qint64(1) << 53) - 1;
    struct Case
    {
        QVariant value;
        const char* kind; // as openpyxl names the type it reads
        QJsonValue expected;
    };
    const QList<Case> cases = {
        {1e-300, "float", 1e-300},
        // Written in plain digits without a point, which openpyxl reads as a whole number.
        {1e300, "int", 1e300},
        {0.1 + 0.2, "float", 0.1 + 0.2},
        {1.0 / 3.0, "float", 1.0 / 3.0},
        {-2.5, "float", -2.5},
        {largestExact, "int", double(largestExact)},
        {42, "int", 42},
        {true, "bool", true},
        {false, "bool", false},
        {QVariant(), "NoneType", QJsonValue()},
        {QString(), "NoneType", QJsonValue()},
        {QStringLiteral(""), "NoneType", QJsonValue()},
        {QStringLiteral("a\r\nb"), "str", QStringLiteral("a\r\nb")},
        {QStringLiteral("cr\ronly"), "str", QStringLiteral("cr\ronly")},
        {QStringLiteral("  spaced\t"), "str", QStringLiteral("  spaced\t")},
        {QStringLiteral("007"), "str", QStringLiteral("007")},
        {std::numeric_limits<double>::quiet_NaN(), "str", QStringLiteral("nan")},
        {largestExact + 2, "str", QString::number(largestExact + 2)},
    };
    SpreadsheetWriter::Rows rows = {{"value"}};
    for (const Case& c : cases)
        rows.append({c.value});
    QVError error;
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, true, &error))
        << error.description().toStdString();
    const QJsonArray read = readWithOpenpyxl(path);
    ASSERT_EQ(read.size(), rows.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(QStringLiteral("case %1: %2").arg(i).arg(c.value.toString()).toStdString());
        const QJsonArray cell = cellAt(read.at(i + 1).toArray(), 1);
        EXPECT_EQ(cell.at(1).toString(), QString::fromLatin1(c.kind));
        EXPECT_EQ(cell.at(2), c.expected);
    }
}

// Texts XML cannot carry as they are: a carriage return stays one, control characters travel
// escaped, and a text that merely looks like an escape stays literal.
TEST(XLSXRoundTrip, EscapesWhatXMLCannotCarryAndReadsItBack)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("escapes.xlsx"));
    const QStringList texts = {
        QStringLiteral("line\r\nbreak"),
        QStringLiteral("bell\x07 and nul ") + QChar(0) + QStringLiteral("end"),
        QStringLiteral("_x0041_ stays"),
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"),
        QStringLiteral("a & <b> \"c\""),
    };
    SpreadsheetWriter::Rows rows;
    for (const QString& t : texts)
        rows.append({t});
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, false));
    const auto strings = ZipPackage::readEntry(readFile(path), QStringLiteral("xl/sharedStrings.xml"));
    ASSERT_TRUE(strings.has_value());
    EXPECT_TRUE(strings->contains("line&#13;\nbreak")) << strings->constData();
    EXPECT_TRUE(strings->contains("bell_x0007_ and nul _x0000_end"));
    EXPECT_TRUE(strings->contains("_x005F_x0041_ stays"));
    EXPECT_TRUE(strings->contains("lone _xD800_ surrogate"));
    QList<QStringList> expected;
    for (const QString& t : texts)
        expected.append({t});
    EXPECT_EQ(SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path)), expected);
}

// Date serials keep milliseconds, and only dates from 1 March 1900 count the leap day that
// 1900 never had; a date before 1900 has no serial and is written as its text.
TEST(XLSXRoundTrip, DatesReadBackToTheMillisecond)
{
    if (!pythonHasModule(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"));
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("dates.xlsx"));
    const QList<std::pair<QVariant, QString>> cases = {
        {QDateTime(QDate(2024, 3, 31), QTime(8, 30)), "2024-03-31T08:30:00"},
        {QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)), "2024-03-31T23:59:59"},
        {QDateTime(QDate(2021, 7, 1), QTime(12, 0, 0, 1)), "2021-07-01T12:00:00.001000"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)), "1999-12-31T23:59:59.999000"},
        {QDate(1900, 1, 1), "1900-01-01T00:00:00"},
        {QDate(1900, 2, 28), "1900-02-28T00:00:00"},
        {QDate(1900, 3, 1), "1900-03-01T00:00:00"},
    };
    SpreadsheetWriter::Rows rows;
    for (const auto& [value, iso] : cases)
        rows.append({value});
    rows.append({QDate(1899, 12, 31)});
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, false));
    const QJsonArray read = readWithOpenpyxl(path);
    ASSERT_EQ(read.size(), rows.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonArray cell = cellAt(read.at(i).toArray(), 1);
        EXPECT_EQ(cell.at(1).toString(), QStringLiteral("date")) << i;
        EXPECT_EQ(cell.at(2).toString(), cases.at(i).second) << i;
    }
    EXPECT_EQ(cellAt(read.last().toArray(), 1).at(2).toString(), QStringLiteral("1899-12-31"));
    // Our reader gives the serials: 1 January 1900 is day 1, 1 March 1900 day 61.
    const auto ours = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path));
    ASSERT_EQ(ours.size(), rows.size());
    EXPECT_EQ(ours.at(4), QStringList({"1"}));
    EXPECT_EQ(ours.at(6), QStringList({"61"}));
}

// A large sheet streams into the package: the writer holds the shared strings, not the sheet.
TEST(XLSXRoundTrip, WritesALargeSheetInLittleMemory)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xlsx"));
    constexpr int kRows = 20000;
    SpreadsheetWriter::Rows rows;
    rows.reserve(kRows);
    const QStringList categories = {"red", "green", "blue", "a longer category name"};
    for (int r = 0; r < kRows; ++r) {
        QVariantList row;
        row.reserve(20);
        row.append(QStringLiteral("record %1").arg(r));
        for (int c = 1; c < 20; ++c)
            row.append(c % 2 ? QVariant(categories.at((r + c) % 4)) : QVariant(r * 0.5 + c));
        rows.append(row);
    }
    // The rows themselves are counted in the baseline: they exist before the child starts.
    const int code = runWithMemoryHeadroom(64LL * 1024 * 1024, [&] {
        return SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path), rows, false) ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    const auto read = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path));
    ASSERT_EQ(read.size(), kRows);
    EXPECT_EQ(read.last().first(), QStringLiteral("record %1").arg(kRows - 1));
    EXPECT_EQ(read.last().at(2), QStringLiteral("10001.5"));
    // Each distinct text is stored once.
    pugi::xml_document strings;
    ASSERT_TRUE(loadPart(strings, path, QStringLiteral("xl/sharedStrings.xml")));
    EXPECT_EQ(xpathAttribute(strings, "/sst/@uniqueCount"), std::to_string(kRows + 4));
    EXPECT_EQ(xpathAttribute(strings, "/sst/@count"), std::to_string(kRows * 11));
}

// A workbook counting its dates from 1904 reads as the same dates as one counting from 1900;
// plain numbers and times of day are left as they are.
TEST(XLSXRoundTrip, ReadsWorkbooksThatCountFrom1904)
{
    if (!pythonHasModule(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    qvtest::TempDir dir;
    const QString script = QStringLiteral(R"(
import sys, datetime, openpyxl
from openpyxl.utils.datetime import MAC_EPOCH
for path, mac in ((sys.argv[1], False), (sys.argv[2], True)):
    wb = openpyxl.Workbook()
    if mac:
        wb.epoch = MAC_EPOCH
    ws = wb.active
    ws.append(["when", datetime.datetime(2024, 3, 31, 8, 30), datetime.date(2000, 1, 1),
               datetime.time(12, 0), 5, 1500.25])
    ws["G1"] = datetime.datetime(1999, 12, 31, 23, 59, 59)
    ws["G1"].number_format = "yyyy-mm-dd hh:mm:ss"
    wb.save(path)
)");
    const QString windows = dir.filePath(QStringLiteral("1900.xlsx"));
    const QString mac = dir.filePath(QStringLiteral("1904.xlsx"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(python(), {QStringLiteral("-W"), QStringLiteral("ignore"),
                                            QStringLiteral("-c"), script, windows, mac},
                                 &out),
              0)
        << out.toStdString();
    const auto expected = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(windows));
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(expected.first().at(2), QStringLiteral("36526"));
    EXPECT_EQ(expected.first().at(4), QStringLiteral("5"));
    EXPECT_EQ(SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(mac)), expected);
}

// Numbers of every magnitude a number field holds are typed numbers in all three spreadsheet
// formats, read back by another program equal to the double written, whether the export hands
// the writer the number or the text the delimited export makes of it; never "1e+05".
TEST(SpreadsheetNumbers, EveryMagnitudeIsATypedNumberReadBackEqual)
{
    if (!pythonHasModule(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    qvtest::TempDir dir;
    const QList<double> numbers = {100000.0, 1e6, 0.0001, -1.5e-7, 1.7976931348623157e308,
                                   5e-324, 0.1 + 0.2, -2.5, 123456789012.25, 1e21};
    SpreadsheetWriter::Rows rows = {{"number", "text"}};
    QStringList expected;
    for (double d : numbers) {
        const QString text = UtilitiesDelimitedText::cellText(d);
        EXPECT_FALSE(text.contains(u'e')) << text.toStdString();
        rows.append({d, text});
        expected.append(QString::number(d, 'g', 17));
    }
    const QString xlsx = dir.filePath(QStringLiteral("n.xlsx"));
    const QString ods = dir.filePath(QStringLiteral("n.ods"));
    const QString xml = dir.filePath(QStringLiteral("n.xml"));
    QVError error;
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(xlsx), rows, true, &error));
    ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(ods), rows, true, &error));
    ASSERT_TRUE(SpreadsheetWriter::WriteWorksheetXML2004(QUrl::fromLocalFile(xml), rows, &error));
    // Prints one line per cell that is not a number equal to the one expected.
    const QString script = QStringLiteral(R"(
import sys, zipfile, openpyxl, xml.etree.ElementTree as ET
xlsx, ods, xml = sys.argv[1:4]
want = [float(x) for x in sys.argv[4:]]
def check(fmt, cells):
    for i, (kind, value) in enumerate(cells):
        exp = want[i // 2]
        if kind != "number" or value != exp:
            print(fmt, i // 2, i % 2, kind, repr(value), "wanted", repr(exp))
ws = openpyxl.load_workbook(xlsx).worksheets[0]
cells = []
for row in list(ws.iter_rows(values_only=True))[1:]:
    for v in row:
        ok = isinstance(v, (int, float)) and not isinstance(v, bool)
        cells.append(("number" if ok else type(v).__name__, float(v) if ok else v))
check("xlsx", cells)
O = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
T = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
root = ET.fromstring(zipfile.ZipFile(ods).read("content.xml"))
cells = []
for row in list(root.iter(T + "table-row"))[1:]:
    for c in row.iter(T + "table-cell"):
        if c.get(O + "value-type") == "float":
            cells.append(("number", float(c.get(O + "value"))))
        else:
            cells.append((c.get(O + "value-type"), c.get(O + "value")))
check("ods", cells)
S = "{urn:schemas-microsoft-com:office:spreadsheet}"
root = ET.parse(xml).getroot()
cells = []
for row in list(root.iter(S + "Row"))[1:]:
    for d in row.iter(S + "Data"):
        if d.get(S + "Type") == "Number":
            cells.append(("number", float(d.text)))
        else:
            cells.append((d.get(S + "Type"), d.text))
check("xml2004", cells)
)");
    QString out;
    EXPECT_EQ(qvtest::runProgram(python(), QStringList{QStringLiteral("-W"), QStringLiteral("ignore"),
                                                       QStringLiteral("-c"), script, xlsx, ods, xml} +
                                               expected,
                                 &out),
              0);
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
}

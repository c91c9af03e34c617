/*
 * Feeds hand-built spreadsheet files to the three readers of SpreadsheetWriter and checks that the
 * memory they need follows what the file holds, not how far its cells reach. Small helpers wrap a
 * few rows in the least markup a format needs, pack them with ZipPackage where the format is a
 * package, and save them in a temporary directory. The files are written in the parent; the reads
 * then run through runWithMemoryHeadroom, whose result is compared with 0. A nonzero code from the
 * lambda tells which check failed in the child.
 */
#include "formats/SpreadsheetWriter.h"
#include "formats/ZipPackage.h"

#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace sheettest;

// Small files that name far-away cells or repeat cells: each read runs in a child whose
// address space is capped, so a reader that expands them fails here instead of swapping.
namespace {

// 384 MiB has to cover the parsed markup as well as the rows. A full grid of 5,000 rows by 16,384
// columns is 81,920,000 cells, about 625 MiB even at 8 bytes a cell, so it cannot fit.
constexpr qint64 kHeadroom = 384LL * 1024 * 1024;

// Saves the given parts as one package and returns its path. The false in each entry leaves the
// data compressed, so long runs of repeated rows stay small on disk.
QString writeZip(const qvtest::TempDir& dir, const QString& name,
                 const QList<std::pair<QString, QByteArray>>& parts)
{
    QList<ZipPackage::Entry> entries;
    for (const auto& [part, data] : parts)
        entries.append({part, data, false});
    const auto bytes = ZipPackage::build(entries);
    EXPECT_TRUE(bytes.has_value());
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*bytes);
    return path;
}

// The XLSX cases put this part alone into the package, without a workbook part or content types,
// so the reader has to manage with the sheet's path.
QByteArray sheet(const QByteArray& sheetData)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

QByteArray odsContent(const QByteArray& table)
{
    return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
           "<office:spreadsheet><table:table table:name=\"A\">" + table +
           "</table:table></office:spreadsheet></office:body></office:document-content>";
}

QByteArray xml2004(const QByteArray& rows)
{
    return "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"A\">"
           "<Table>" + rows + "</Table></Worksheet></Workbook>";
}

// Joins `count` copies of the text, with each %N replaced by the copy's number, counting from 1 as
// sheet rows do. The copy is needed because replace() changes its array in place. For example,
// "A%N" with a count of 3 gives "A1A2A3".
QByteArray repeated(const QByteArray& text, int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += QByteArray(text).replace("%N", QByteArray::number(i));
    return out;
}

enum class Format { XLSX, ODS, XML2004 };

QList<QStringList> read(Format format, const QString& path, QVError* error)
{
    const QUrl url = QUrl::fromLocalFile(path);
    switch (format) {
    case Format::XLSX: return SpreadsheetWriter::ReadWorkbook(url, error);
    case Format::ODS: return SpreadsheetWriter::ReadODS(url, error);
    case Format::XML2004: return SpreadsheetWriter::ReadWorksheetXML2004(url, error);
    }
    // The switch returns for all three formats; this line is for compilers that ask for a return
    // after it.
    return {};
}

} // namespace

TEST(HostileSpreadsheets, FarCellsAndRepeatsCostWhatTheFileHolds)
{
    qvtest::TempDir dir;
    struct Case
    {
        const char* name;
        Format format;
        QString path;
        // Checked in the child: rows read (when no error is expected), or a refusal.
        qint64 rowCount;
        // Length of the first row, the one with the far cell. XFD is column 24 * 676 + 6 * 26 + 4
        // = 16,384, which is also the index the ODS and XML 2004 cases use.
        qint64 firstRowLength;
        // When set, the two numbers above are not looked at: the read must give no rows and error
        // code 7.
        bool refused;
    };
    // Rows 2 to 200,001.
    const QByteArray emptyRows =
        repeated("<row r=\"%N\"/>", 200001).mid(QByteArray("<row r=\"1\"/>").size());
    // Building this list also writes the files, so they all exist before the first child starts.
    // One wide row among many short ones is accepted, while wide rows in bulk are refused. The
    // expected counts follow from the markup: 1 + 200,000 rows for XLSX and 1 + 100,000 for ODS.
    const QList<Case> cases = {
        {"XLSX: one cell at XFD1, then 200,000 empty rows", Format::XLSX,
         writeZip(dir, "far.xlsx",
                  {{"xl/worksheets/sheet1.xml",
                    sheet("<row r=\"1\"><c r=\"XFD1\" t=\"inlineStr\"><is><t>x</t></is></c></row>" +
                          emptyRows)}}),
         200001, 16384, false},
        {"XLSX: A and XFD in each of 5,000 rows", Format::XLSX,
         writeZip(dir, "wide.xlsx",
                  {{"xl/worksheets/sheet1.xml",
                    sheet(repeated("<row r=\"%N\"><c r=\"A%N\"><v>1</v></c><c r=\"XFD%N\"><v>2</v></c></row>",
                                   5000))}}),
         0, 0, true},
        {"ODS: a text cell 16,384 wide repeated over every row", Format::ODS,
         writeZip(dir, "rep.ods",
                  {{"content.xml",
                    odsContent("<table:table-row table:number-rows-repeated=\"1048576\">"
                               "<table:table-cell table:number-columns-repeated=\"16384\">"
                               "<text:p>x</text:p></table:table-cell></table:table-row>")}}),
         0, 0, true},
        {"ODS: one far cell, then a short row repeated 100,000 times", Format::ODS,
         writeZip(dir, "far.ods",
                  {{"content.xml",
                    odsContent("<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
                               "<table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>"
                               "<table:table-row table:number-rows-repeated=\"100000\">"
                               "<table:table-cell><text:p>y</text:p></table:table-cell></table:table-row>")}}),
         100001, 16384, false},
        {"XML 2004: a cell at column 16,384, then a row at index 1,000,000", Format::XML2004,
         [&] {
             const QString path = dir.filePath("far.xml");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             // The rows skipped between index 1 and index 1,000,000 count as rows too, so the
             // expected size is 1,000,000 although the file has two Row elements.
             f.write(xml2004("<Row><Cell ss:Index=\"16384\"><Data ss:Type=\"String\">x</Data></Cell></Row>"
                             "<Row ss:Index=\"1000000\"><Cell><Data ss:Type=\"String\">y</Data></Cell></Row>"));
             // The file object ends with the lambda, which flushes and closes it before anything
             // reads the path.
             return path;
         }(),
         1000000, 16384, false},
        {"XML 2004: every row with a cell at column 16,384", Format::XML2004,
         [&] {
             const QString path = dir.filePath("wide.xml");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(xml2004(repeated("<Row><Cell ss:Index=\"16384\"><Data ss:Type=\"String\">x</Data></Cell></Row>",
                                      5000)));
             return path;
         }(),
         0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int code = runWithMemoryHeadroom(kHeadroom, [&] {
            QVError error;
            const QList<QStringList> rows = read(c.format, c.path, &error);
            if (c.refused)
                return rows.isEmpty() && error.code() == 7 ? 0 : 1;
            // The order matters: first() needs a row to exist, and it is reached only once the
            // size equals rowCount, which is above zero for the accepted cases.
            if (error.isSet() || rows.size() != c.rowCount ||
                rows.first().size() != c.firstRowLength)
                return 2;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

// Reading a small workbook maps about its own size, not the largest file it would accept.
TEST(HostileSpreadsheets, ASmallWorkbookReadsUnderATightLimit)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("small.xlsx");
    ASSERT_TRUE(SpreadsheetWriter::WriteWorkbook(QUrl::fromLocalFile(path),
                                                 {{"Name", "Count"}, {"Anna", "3"}}, true));
    const QString ods = dir.filePath("small.ods");
    ASSERT_TRUE(SpreadsheetWriter::WriteODS(QUrl::fromLocalFile(ods), {{"a"}}, true));
    const QString xml = dir.filePath("small.xml");
    ASSERT_TRUE(SpreadsheetWriter::WriteWorksheetXML2004(QUrl::fromLocalFile(xml), {{"a"}}));
    // The files were written above, outside the limit, so only the reading has to fit into the 256
    // MiB. The codes 1, 2 and 3 name the format whose rows came back wrong.
    const int code = runWithMemoryHeadroom(256LL * 1024 * 1024, [&] {
        QVError error;
        if (read(Format::XLSX, path, &error) != QList<QStringList>({{"Name", "Count"}, {"Anna", "3"}}))
            return 1;
        if (read(Format::ODS, ods, &error) != QList<QStringList>({{"a"}}))
            return 2;
        return read(Format::XML2004, xml, &error) == QList<QStringList>({{"a"}}) ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

/*
 * Writes rows as an XML Spreadsheet 2004 workbook and reads such a file back as texts. Writing
 * builds the frame (styles, worksheet, table) as a pugixml tree, while the cells go straight into
 * a byte array that serializeWith splices in, so no tree node is made per cell. Reading loads the
 * whole file into a tree and walks its rows twice with the same code: first to measure what they
 * expand to, then to build them. Failures are reported through `error` beside an empty or false
 * result.
 */
#include "formats/SpreadsheetWriter.h"

#include "formats/SpreadsheetSupport.h"

#include <cstring>
#include <utility>

using namespace spreadsheet;

namespace {

constexpr qint64 kMaxXmlFileSize = 512LL * 1024 * 1024;
constexpr qint64 kMaxRowsXML2004 = 1048576;

// Matches on the name after any prefix, so "ss:Cell" and "Cell" are alike. The type test comes
// first because whitespace between elements is kept as text nodes.
bool isElement(const pugi::xml_node& node, const char* local)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node), local) == 0;
}

} // namespace

QByteArray SpreadsheetWriter::worksheetXML2004Data(const Rows& rows, qint64* replacedCharacters)
{
    // The first row alone sets the declared column count, so later rows are expected to be no
    // wider.
    const qint64 n = rows.isEmpty() ? 0 : rows.first().size();
    pugi::xml_document document;
    addDeclaration(document);
    pugi::xml_node workbook = document.append_child("Workbook");
    workbook.append_attribute("xmlns") = "urn:schemas-microsoft-com:office:spreadsheet";
    workbook.append_attribute("xmlns:o") = "urn:schemas-microsoft-com:office:office";
    workbook.append_attribute("xmlns:x") = "urn:schemas-microsoft-com:office:excel";
    workbook.append_attribute("xmlns:ss") = "urn:schemas-microsoft-com:office:spreadsheet";
    workbook.append_attribute("xmlns:html") = "http://www.w3.org/TR/REC-html40";
    // Date cells need a number format, or they show as day numbers.
    pugi::xml_node styles = workbook.append_child("Styles");
    for (const auto& [id, format] : {std::pair{"sDate", "Short Date"},
                                     std::pair{"sDateTime", "General Date"}}) {
        pugi::xml_node style = styles.append_child("Style");
        style.append_attribute("ss:ID") = id;
        style.append_child("NumberFormat").append_attribute("ss:Format") = format;
    }
    pugi::xml_node worksheet = workbook.append_child("Worksheet");
    worksheet.append_attribute("ss:Name") = "Notes";
    pugi::xml_node table = worksheet.append_child("Table");
    table.append_attribute("ss:ExpandedColumnCount") = std::to_string(n).c_str();
    table.append_attribute("ss:ExpandedRowCount") = std::to_string(rows.size()).c_str();
    // Marks where the cells go. It must serialize to exactly the text serializeWith searches for,
    // and be its first occurrence in the document.
    table.append_child(pugi::node_comment).set_value("content");
    QByteArray content;
    qint64 replaced = 0;
    for (const QVariantList& values : rows) {
        content += "\n      <Row>";
        for (const QVariant& value : values) {
            // Invalid dates and years outside 1 to 9999 give no value here and fall through to the
            // text branch below.
            if (const auto date = localDateOf(value)) {
                // The local calendar date (and time), typed as a date; the format wants the
                // time and its milliseconds written out.
                QString iso = date->iso;
                // A plain date 2024-03-05 becomes 2024-03-05T00:00:00.000. A time that already has
                // milliseconds contains a point and stays as it is.
                if (!date->hasTime)
                    iso += QStringLiteral("T00:00:00");
                if (!iso.contains(u'.'))
                    iso += QStringLiteral(".000");
                content += date->hasTime ? "<Cell ss:StyleID=\"sDateTime\">"
                                         : "<Cell ss:StyleID=\"sDate\">";
                content += "<Data ss:Type=\"DateTime\">" + iso.toLatin1() + "</Data></Cell>";
                continue;
            }
            const QString text = plainText(value);
            // The same locale-free rule as XLSX: "1,5" or "007" stay texts.
            content += isPlainNumber(text) ? "<Cell><Data ss:Type=\"Number\">"
                                           : "<Cell><Data ss:Type=\"String\">";
            // The cells bypass pugixml, so its escaping does not apply and the text has to be
            // escaped here.
            appendEscaped(content, text, TextEscape::Xml10, &replaced);
            content += "</Data></Cell>";
        }
        content += "</Row>";
    }
    if (replacedCharacters)
        *replacedCharacters = replaced;
    return serializeWith(document, content);
}

bool SpreadsheetWriter::WriteWorksheetXML2004(const QUrl& url, const Rows& rows, QVError* error,
                                              qint64* replacedCharacters)
{
    if (rows.isEmpty())
        return QVError::set(error, kDomain, 6, QStringLiteral("There are no rows to write"));
    return saveAtomically(url, worksheetXML2004Data(rows, replacedCharacters), error);
}

QList<QStringList> SpreadsheetWriter::ReadWorksheetXML2004(const QUrl& url, QVError* error)
{
    const auto file = readFile(url, kMaxXmlFileSize, error);
    if (!file)
        return {};
    pugi::xml_document document;
    if (!parse(document, *file, error, url.fileName()))
        return {};
    // A missing element gives a null node without children, so a file lacking any of the three
    // reads as no rows with no error set.
    const pugi::xml_node table = child(child(child(document, "Workbook"), "Worksheet"), "Table");
    // ss:Index skips to a later row or column (counted from 1): skipped rows read as empty
    // rows, skipped cells as empty texts. A first walk sums what the rows expand to, so a
    // small file of far-away indexes is refused before anything is made.
    auto cellsOf = [&](const pugi::xml_node& r, QStringList* row) {
        qint64 width = 0;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (!isElement(c, "Cell"))
                continue;
            // A missing Index reads as 0, so the cell follows the previous one. Clamping to one
            // past the limit is enough to trigger the cut-off below.
            const qint64 index = qMin(attribute(c, "Index").as_llong(0), kMaxColumns + 1);
            width = qMax(index, width + 1);
            if (width > kMaxColumns)
                return kMaxColumns;
            if (row) {
                // Pads skipped columns: after one cell, Index 4 resizes the row to 3 texts and
                // appends the fourth.
                row->resize(width - 1);
                row->append(fromUtf8(child(c, "Data").text().get()));
            }
        }
        return width;
    };
    auto walk = [&](QList<QStringList>* rows) {
        qint64 count = 0;
        qint64 cells = 0;
        for (pugi::xml_node r = table.first_child(); r && count < kMaxRowsXML2004; r = r.next_sibling()) {
            if (!isElement(r, "Row"))
                continue;
            const qint64 rowIndex = qMin(attribute(r, "Index").as_llong(0), kMaxRowsXML2004);
            // With 2 rows so far and Index 6, 3 skipped rows are counted, the list grows to 5 and
            // this row becomes the sixth. An index that points backwards is ignored.
            if (rowIndex > count + 1) {
                cells += rowIndex - count - 1;
                count = rowIndex - 1;
                if (rows)
                    rows->resize(count);
            }
            if (rows) {
                QStringList row;
                cellsOf(r, &row);
                rows->append(row);
            } else {
                // A row without cells still counts as one, so long runs of empty rows also use up
                // the limit.
                cells += qMax<qint64>(cellsOf(r, nullptr), 1);
            }
            ++count;
        }
        return cells;
    };
    // Nothing has been built yet at this point; the second walk applies the same skips and
    // cut-offs as the measured one.
    if (walk(nullptr) > kMaxCells) {
        tooManyCells(error);
        return {};
    }
    QList<QStringList> rows;
    walk(&rows);
    return rows;
}

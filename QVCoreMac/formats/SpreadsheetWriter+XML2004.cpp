#include "formats/SpreadsheetWriter.h"

#include "formats/SpreadsheetSupport.h"

#include <cstring>

using namespace spreadsheet;

namespace {

constexpr qint64 kMaxXmlFileSize = 512LL * 1024 * 1024;
constexpr qint64 kMaxRows = 1048576;

bool isElement(const pugi::xml_node& node, const char* local)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node), local) == 0;
}

} // namespace

QByteArray SpreadsheetWriter::worksheetXML2004Data(const Rows& rows)
{
    const qint64 n = rows.isEmpty() ? 0 : rows.first().size();
    pugi::xml_document document;
    addDeclaration(document);
    pugi::xml_node workbook = document.append_child("Workbook");
    workbook.append_attribute("xmlns") = "urn:schemas-microsoft-com:office:spreadsheet";
    workbook.append_attribute("xmlns:o") = "urn:schemas-microsoft-com:office:office";
    workbook.append_attribute("xmlns:x") = "urn:schemas-microsoft-com:office:excel";
    workbook.append_attribute("xmlns:ss") = "urn:schemas-microsoft-com:office:spreadsheet";
    workbook.append_attribute("xmlns:html") = "http://www.w3.org/TR/REC-html40";
    pugi::xml_node worksheet = workbook.append_child("Worksheet");
    worksheet.append_attribute("ss:Name") = "Notes";
    pugi::xml_node table = worksheet.append_child("Table");
    table.append_attribute("ss:ExpandedColumnCount") = std::to_string(n).c_str();
    table.append_attribute("ss:ExpandedRowCount") = std::to_string(rows.size()).c_str();
    for (const QVariantList& values : rows) {
        pugi::xml_node row = table.append_child("Row");
        for (const QVariant& value : values) {
            const QString text = cellText(value);
            pugi::xml_node data = row.append_child("Cell").append_child("Data");
            // The same locale-free rule as XLSX: "1,5" or "007" stay texts.
            data.append_attribute("ss:Type") = isPlainNumber(text) ? "Number" : "String";
            data.text().set(utf8(text).c_str());
        }
    }
    return serialize(document);
}

bool SpreadsheetWriter::WriteWorksheetXML2004(const QUrl& url, const Rows& rows, QVError* error)
{
    if (rows.isEmpty())
        return QVError::set(error, kDomain, 6, QStringLiteral("There are no rows to write"));
    return saveAtomically(url, worksheetXML2004Data(rows), error);
}

QList<QStringList> SpreadsheetWriter::ReadWorksheetXML2004(const QUrl& url, QVError* error)
{
    const auto file = readFile(url, kMaxXmlFileSize, error);
    if (!file)
        return {};
    pugi::xml_document document;
    if (!parse(document, *file, error, url.fileName()))
        return {};
    const pugi::xml_node table = child(child(child(document, "Workbook"), "Worksheet"), "Table");
    QList<QStringList> rows;
    qsizetype width = 0;
    for (pugi::xml_node r = table.first_child(); r; r = r.next_sibling()) {
        if (!isElement(r, "Row"))
            continue;
        // ss:Index skips to a later row or column (counted from 1).
        const qint64 rowIndex = attribute(r, "Index").as_llong(0);
        while (rowIndex > rows.size() + 1 && rowIndex <= kMaxRows)
            rows.append(QStringList());
        if (rows.size() >= kMaxRows)
            break;
        QStringList row;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (!isElement(c, "Cell"))
                continue;
            const qint64 index = attribute(c, "Index").as_llong(0);
            while (index > row.size() + 1 && index <= kMaxColumns)
                row.append(QString());
            if (row.size() >= kMaxColumns)
                break;
            row.append(fromUtf8(child(c, "Data").text().get()));
        }
        width = qMax(width, row.size());
        rows.append(row);
    }
    for (QStringList& row : rows)
        row.resize(width);
    return rows;
}

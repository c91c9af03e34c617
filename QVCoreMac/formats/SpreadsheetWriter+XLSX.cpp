#include "formats/SpreadsheetWriter.h"

#include "formats/SpreadsheetSupport.h"
#include "formats/ZipPackage.h"
#include "utilities/Utilities.h"

#include "utilities/DateUtilities.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>

#include <algorithm>
#include <cstring>

using namespace spreadsheet;

namespace {

const char* const kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QString kSheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
const QString kSharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
constexpr qint64 kMaxWorkbookFileSize = 512LL * 1024 * 1024;

bool isDate(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QDateTime || type == QMetaType::QDate;
}

void setText(pugi::xml_node t, const QString& text)
{
    // Spreadsheet programs trim a text's outer spaces unless told to keep them.
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
        t.append_attribute("xml:space") = "preserve";
    t.text().set(utf8(text).c_str());
}

// The text of a string item: its own `t` and those of its rich-text runs (phonetic runs
// left out).
QString stringItemText(const pugi::xml_node& item)
{
    QString text;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (std::strcmp(localName(c), "t") == 0)
            text += fromUtf8(c.text().get());
        else if (std::strcmp(localName(c), "r") == 0)
            text += fromUtf8(child(c, "t").text().get());
    }
    return text;
}

// "xl/" + a relationship target, resolved and kept inside the package; empty when it leaves.
QString resolvePartName(const QString& base, const QString& target)
{
    QStringList segments;
    const QString joined = target.startsWith(u'/') ? target.mid(1) : base + target;
    for (const QString& segment : joined.split(u'/')) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (segments.isEmpty())
                return {};
            segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    const QString name = segments.join(u'/');
    return Utilities::isSafeEntryName(name) ? name : QString();
}

// The part of the workbook's first sheet: the first `sheet` of "xl/workbook.xml" through the
// workbook's relationships; "xl/worksheets/sheet1.xml" when they do not resolve.
QString firstSheetPart(const QByteArray& package)
{
    const auto workbook = ZipPackage::readEntry(package, QStringLiteral("xl/workbook.xml"));
    const auto relationships =
        ZipPackage::readEntry(package, QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook || !relationships)
        return kSheetPart;
    pugi::xml_document workbookDocument;
    pugi::xml_document relationshipsDocument;
    if (!parse(workbookDocument, *workbook, nullptr, {}) ||
        !parse(relationshipsDocument, *relationships, nullptr, {}))
        return kSheetPart;
    const pugi::xml_node sheet =
        child(child(child(workbookDocument, "workbook"), "sheets"), "sheet");
    const QString id = fromUtf8(attribute(sheet, "id").value());
    if (id.isEmpty())
        return kSheetPart;
    const pugi::xml_node root = child(relationshipsDocument, "Relationships");
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (std::strcmp(localName(r), "Relationship") != 0 || fromUtf8(r.attribute("Id").value()) != id)
            continue;
        if (QLatin1String(r.attribute("TargetMode").value()) == QLatin1String("External"))
            return kSheetPart;
        const QString part = resolvePartName(QStringLiteral("xl/"),
                                             fromUtf8(r.attribute("Target").value()));
        return part.isEmpty() ? kSheetPart : part;
    }
    return kSheetPart;
}

// A reference's column, or the one after `previous` when the reference names none.
qint64 columnOf(const pugi::xml_node& cell, qint64 previous)
{
    const pugi::xml_attribute r = cell.attribute("r");
    const qint64 column = r ? SpreadsheetWriter::columnNameToIndex(fromUtf8(r.value())) : 0;
    return column > 0 ? column : previous + 1;
}

// The row's last column within the widest sheet any program writes; a reference beyond it
// is not believed (it would make every row that wide).
qint64 lastColumnOf(const pugi::xml_node& row)
{
    qint64 column = 0;
    qint64 last = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && std::strcmp(localName(c), "c") == 0) {
            column = columnOf(c, column);
            if (column <= SpreadsheetWriter::kMaxColumns)
                last = column;
        }
    }
    return last;
}

QString cellValue(const pugi::xml_node& cell, const QStringList& sharedStrings)
{
    const QLatin1String type(cell.attribute("t").value());
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qint64 index = fromUtf8(child(cell, "v").text().get()).trimmed().toLongLong(&ok);
        return ok && index >= 0 && index < sharedStrings.size() ? sharedStrings.at(index)
                                                                : QString();
    }
    if (type == QLatin1String("inlineStr"))
        return stringItemText(child(cell, "is"));
    // Numbers, booleans, errors and formula results: the stored (cached) value.
    return fromUtf8(child(cell, "v").text().get());
}

} // namespace

QByteArray SpreadsheetWriter::WriteWorksheetData(const Rows& rows, QStringList* sharedStrings)
{
    const qint64 n = rows.isEmpty() ? 0 : rows.first().size();
    const qint64 m = rows.size();
    const QString last = ColumnIndexToName(qMax<qint64>(n, 1)) + QString::number(qMax<qint64>(m, 1));
    const std::string lastText = utf8(last);

    pugi::xml_document document;
    addDeclaration(document);
    pugi::xml_node worksheet = document.append_child("worksheet");
    worksheet.append_attribute("xmlns") = kMainNamespace;
    worksheet.append_attribute("xmlns:r") =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    worksheet.append_attribute("xmlns:mc") =
        "http://schemas.openxmlformats.org/markup-compatibility/2006";
    worksheet.append_attribute("xmlns:x14ac") =
        "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac";
    worksheet.append_attribute("mc:Ignorable") = "x14ac";
    worksheet.append_child("dimension").append_attribute("ref") = ("A1:" + lastText).c_str();
    pugi::xml_node view = worksheet.append_child("sheetViews").append_child("sheetView");
    view.append_attribute("tabSelected") = "1";
    view.append_attribute("workbookViewId") = "0";
    pugi::xml_node selection = view.append_child("selection");
    selection.append_attribute("activeCell") = lastText.c_str();
    selection.append_attribute("sqref") = lastText.c_str();
    pugi::xml_node format = worksheet.append_child("sheetFormatPr");
    format.append_attribute("baseColWidth") = "10";
    format.append_attribute("defaultRowHeight") = "15";
    format.append_attribute("x14ac:dyDescent") = "0";

    pugi::xml_node data = worksheet.append_child("sheetData");
    const std::string spans = "1:" + std::to_string(n);
    for (qint64 r = 0; r < m; ++r) {
        pugi::xml_node row = data.append_child("row");
        const std::string rowNumber = std::to_string(r + 1);
        row.append_attribute("r") = rowNumber.c_str();
        row.append_attribute("spans") = spans.c_str();
        const QVariantList& values = rows.at(r);
        for (qint64 col = 0; col < values.size(); ++col) {
            const QVariant& value = values.at(col);
            pugi::xml_node c = row.append_child("c");
            c.append_attribute("r") = (utf8(ColumnIndexToName(col + 1)) + rowNumber).c_str();
            pugi::xml_node v = c.append_child("v");
            if (isDate(value)) {
                const QDateTime date = value.metaType().id() == QMetaType::QDate
                                           ? value.toDate().startOfDay()
                                           : value.toDateTime();
                // The serial number of the local wall-clock time, so the offset is the one
                // in force at that date.
                c.append_attribute("s") = "6";
                v.text().set(utf8(DateUtilities::excelSerialDateFromDate(date)).c_str());
                continue;
            }
            const QString text = cellText(value);
            if (isPlainNumber(text)) {
                v.text().set(utf8(text).c_str());
            } else {
                c.append_attribute("t") = "s";
                v.text().set(std::to_string(sharedStrings->size()).c_str());
                sharedStrings->append(text);
            }
        }
    }

    pugi::xml_node margins = worksheet.append_child("pageMargins");
    margins.append_attribute("left") = "0.75";
    margins.append_attribute("right") = "0.75";
    margins.append_attribute("top") = "1";
    margins.append_attribute("bottom") = "0.5";
    margins.append_attribute("header") = "0.5";
    margins.append_attribute("footer") = "0.5";
    pugi::xml_node ext = worksheet.append_child("extLst").append_child("ext");
    ext.append_attribute("xmlns:mx") = "http://schemas.microsoft.com/office/mac/excel/2008/main";
    ext.append_attribute("uri") = "{64002731-A6B0-56B0-2670-7721B7C09600}";
    pugi::xml_node plv = ext.append_child("mx:PLV");
    plv.append_attribute("Mode") = "0";
    plv.append_attribute("OnePage") = "0";
    plv.append_attribute("WScale") = "0";
    return serialize(document);
}

QByteArray SpreadsheetWriter::WriteSharedStringsXML(const QStringList& sharedStrings)
{
    pugi::xml_document document;
    addDeclaration(document);
    pugi::xml_node sst = document.append_child("sst");
    sst.append_attribute("xmlns") = kMainNamespace;
    if (!sharedStrings.isEmpty()) {
        const std::string count = std::to_string(sharedStrings.size());
        sst.append_attribute("count") = count.c_str();
        sst.append_attribute("uniqueCount") = count.c_str();
    }
    for (const QString& text : sharedStrings)
        setText(sst.append_child("si").append_child("t"), text);
    return serialize(document);
}

QByteArray SpreadsheetWriter::workbookXMLData(const QString& sheetName)
{
    pugi::xml_document document;
    addDeclaration(document);
    pugi::xml_node workbook = document.append_child("workbook");
    workbook.append_attribute("xmlns") = kMainNamespace;
    workbook.append_attribute("xmlns:r") =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    pugi::xml_node sheet = workbook.append_child("sheets").append_child("sheet");
    sheet.append_attribute("name") = utf8(xmlSafe(sheetName)).c_str();
    sheet.append_attribute("sheetId") = "1";
    sheet.append_attribute("r:id") = "rId1";
    return serialize(document);
}

bool SpreadsheetWriter::WriteWorkbookXML(const QUrl& url, const QString& sheetName,
                                         QVError* error)
{
    return saveAtomically(url, workbookXMLData(sheetName), error);
}

QStringList SpreadsheetWriter::ReadSharedStrings(const QByteArray& part)
{
    QStringList strings;
    pugi::xml_document document;
    if (!parse(document, part, nullptr, kSharedStringsPart))
        return strings;
    const pugi::xml_node sst = child(document, "sst");
    for (pugi::xml_node si = sst.first_child(); si; si = si.next_sibling()) {
        if (si.type() == pugi::node_element && std::strcmp(localName(si), "si") == 0)
            strings.append(stringItemText(si));
    }
    return strings;
}

std::optional<QList<QStringList>> SpreadsheetWriter::ReadData(const QByteArray& part,
                                                              const QStringList& sharedStrings,
                                                              QVError* error)
{
    pugi::xml_document document;
    if (!parse(document, part, error, QStringLiteral("worksheet")))
        return std::nullopt;
    const pugi::xml_node sheetData = child(child(document, "worksheet"), "sheetData");
    QList<pugi::xml_node> rowNodes;
    for (pugi::xml_node r = sheetData.first_child(); r; r = r.next_sibling()) {
        if (r.type() == pugi::node_element && std::strcmp(localName(r), "row") == 0)
            rowNodes.append(r);
    }
    QList<QStringList> rows;
    if (rowNodes.isEmpty())
        return rows;
    // The width is the first row's; a first row without cells takes the widest row's.
    qint64 width = lastColumnOf(rowNodes.first());
    if (width == 0) {
        for (const pugi::xml_node& r : std::as_const(rowNodes))
            width = qMax(width, lastColumnOf(r));
    }
    width = qBound<qint64>(1, width, kMaxColumns);
    rows.reserve(rowNodes.size());
    for (const pugi::xml_node& r : std::as_const(rowNodes)) {
        QStringList row(width);
        qint64 column = 0;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || std::strcmp(localName(c), "c") != 0)
                continue;
            column = columnOf(c, column);
            if (column <= width)
                row[column - 1] = cellValue(c, sharedStrings);
        }
        rows.append(row);
    }
    return rows;
}

QList<QStringList> SpreadsheetWriter::ReadWorkbook(const QUrl& url, QVError* error)
{
    const auto package = readFile(url, kMaxWorkbookFileSize, error);
    if (!package)
        return {};
    QVError partError;
    QStringList sharedStrings;
    if (const auto part = ZipPackage::readEntry(*package, kSharedStringsPart, &partError)) {
        sharedStrings = ReadSharedStrings(*part);
    } else if (partError.code() != 2) {
        // Anything but a missing table (a workbook may have no strings) is fatal.
        QVError::set(error, partError);
        return {};
    }
    const auto sheet = ZipPackage::readEntry(*package, firstSheetPart(*package), error);
    if (!sheet)
        return {};
    return ReadData(*sheet, sharedStrings, error).value_or(QList<QStringList>());
}

bool SpreadsheetWriter::WriteWorkbook(const QUrl& url, const Rows& rows, bool hasTitleRow,
                                      QVError* error)
{
    Q_UNUSED(hasTitleRow);
    if (rows.isEmpty())
        return QVError::set(error, kDomain, 6, QStringLiteral("There are no rows to write"));
    const auto templateData = templatePackage(QStringLiteral("Template"), QStringLiteral("xlsx"),
                                              error);
    if (!templateData)
        return false;
    auto entries = ZipPackage::readAll(*templateData, error);
    if (!entries)
        return false;
    QStringList sharedStrings;
    const QByteArray sheet = WriteWorksheetData(rows, &sharedStrings);
    const QList<std::pair<QString, QByteArray>> parts = {
        {kSheetPart, sheet},
        {kSharedStringsPart, WriteSharedStringsXML(sharedStrings)},
    };
    // The template's parts stay in their order; the data parts take their places.
    for (const auto& [name, data] : parts) {
        auto it = std::find_if(entries->begin(), entries->end(),
                               [&](const ZipPackage::Entry& e) { return e.name == name; });
        if (it != entries->end())
            *it = {name, data, false};
        else
            entries->append({name, data, false});
    }
    const auto package = ZipPackage::build(*entries, error);
    return package && saveAtomically(url, *package, error);
}

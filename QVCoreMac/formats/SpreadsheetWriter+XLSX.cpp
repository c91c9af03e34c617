#include "formats/SpreadsheetWriter.h"

#include "formats/SpreadsheetSupport.h"
#include "formats/ZipPackage.h"
#include "utilities/Utilities+DelimitedText.h"
#include "utilities/Utilities.h"

#include "utilities/DateUtilities.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace spreadsheet;

namespace {

const char* const kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QString kSheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
const QString kSharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
constexpr qint64 kMaxWorkbookFileSize = 512LL * 1024 * 1024;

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
    return unescapeXlsx(text);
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

// Built-in number formats that show dates or times.
bool isBuiltInDateFormat(qint64 id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Whether a format code shows a date or time: a day, month, year, hour or second letter
// outside quoted text, escapes and bracketed colours or conditions ("[h]" counts).
bool isDateFormatCode(const QString& code)
{
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i).toLower();
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is literal (or a fill or padding width)
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" ||
                inside == u"s" || inside == u"ss")
                return true;
            if (end < 0)
                return false;
            i = end;
        } else if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u's') {
            return true;
        }
    }
    return false;
}

QString cellValue(const pugi::xml_node& cell, const QStringList& sharedStrings,
                  const SpreadsheetWriter::WorkbookDates& dates)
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
    const QString value = fromUtf8(child(cell, "v").text().get());
    if (type == QLatin1String("str"))
        return unescapeXlsx(value);
    if (dates.date1904 && (type.isEmpty() || type == QLatin1String("n"))) {
        const pugi::xml_attribute style = cell.attribute("s");
        bool ok = false;
        const double serial = value.toDouble(&ok);
        // A serial below 1 is a time of day in either system and stays as it is.
        if (style && ok && (serial >= 1 || serial < 0) &&
            dates.dateStyles.contains(style.as_llong(-1)))
            return QString::number(serial + 1462, 'g', QLocale::FloatingPointShortest);
    }
    return value;
}

} // namespace

namespace {

// Integers beyond this lose digits as a spreadsheet's double: they are written as text.
constexpr qint64 kLargestExactInteger = qint64(1) << 53;
// Rows are handed to the zip entry in pieces of about this size.
constexpr qsizetype kChunkSize = 256 * 1024;

// The most distinct texts the shared-string table takes. Texts first seen after it is full
// are written in their cells instead, so a sheet of a million different notes holds no table
// of a million texts in memory while it is written.
constexpr qsizetype kMaxSharedStrings = 65536;

// The shared-string table being written: each distinct text once, in first-use order.
struct SharedStrings
{
    QStringList* table = nullptr;
    QHash<QString, qint64> index;
    qint64 references = 0;

    // The text's index in the table; -1 when the table is full and the text is not in it.
    qint64 add(const QString& text)
    {
        const auto it = index.constFind(text);
        if (it != index.constEnd()) {
            ++references;
            return it.value();
        }
        if (table->size() >= kMaxSharedStrings)
            return -1;
        ++references;
        const qint64 i = table->size();
        table->append(text);
        index.insert(text, i);
        return i;
    }
};

QByteArray shortest(double value)
{
    return UtilitiesDelimitedText::plainNumberText(value).toLatin1();
}

// The serial day number of a date as spreadsheet programs count it, or none before
// 1 January 1900, which their 1900 date system cannot hold.
std::optional<double> serialOf(const QVariant& value)
{
    const QDateTime date = value.metaType().id() == QMetaType::QDate
                               ? value.toDate().startOfDay()
                               : value.toDateTime();
    return DateUtilities::spreadsheetSerialFromDate(date);
}

// A cell reference: the column's letters and the row's number.
struct CellRef
{
    const QByteArray& column;
    const QByteArray& row;
};

void appendRef(QByteArray& out, const CellRef& ref)
{
    out += "<c r=\"";
    out += ref.column;
    out += ref.row;
    out += '"';
}

void appendStringCell(QByteArray& out, const CellRef& ref, const QString& text,
                      SharedStrings& strings)
{
    appendRef(out, ref);
    const qint64 index = strings.add(text);
    if (index >= 0) {
        out += " t=\"s\"><v>";
        out += QByteArray::number(index);
        out += "</v></c>";
        return;
    }
    // Spreadsheet programs trim a text's outer white space unless told to keep it.
    const bool preserve = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    out += preserve ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
    appendEscaped(out, text, TextEscape::Xlsx);
    out += "</t></is></c>";
}

void appendNumberCell(QByteArray& out, const CellRef& ref, const QByteArray& number,
                      const char* extra = "")
{
    appendRef(out, ref);
    out += extra;
    out += "><v>";
    out += number;
    out += "</v></c>";
}

// One cell of a value: numbers and booleans keep their type, dates become serials in the date
// style, null and empty values write no cell, and every other value is a shared string (a
// text that reads back as the same number is written as that number).
void appendCell(QByteArray& out, const CellRef& ref, const QVariant& value,
                SharedStrings& strings)
{
    if (!value.isValid() || value.isNull())
        return;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        appendNumberCell(out, ref, value.toBool() ? "1" : "0", " t=\"b\"");
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qint64 n = value.toLongLong();
        if (n >= -kLargestExactInteger && n <= kLargestExactInteger)
            appendNumberCell(out, ref, QByteArray::number(n));
        else
            appendStringCell(out, ref, QString::number(n), strings);
        return;
    }
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const QString text = value.toString();
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok && n >= -kLargestExactInteger && n <= kLargestExactInteger)
            appendNumberCell(out, ref, text.toLatin1());
        else
            appendStringCell(out, ref, text, strings);
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            appendNumberCell(out, ref, shortest(d));
        else
            appendStringCell(out, ref, value.toString(), strings);
        return;
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        if (const auto serial = serialOf(value))
            // A day (QDate) shows as a date alone: a time of 00:00 would be noise.
            appendNumberCell(out, ref, shortest(*serial),
                             value.metaType().id() == QMetaType::QDate ? " s=\"7\"" : " s=\"6\"");
        else
            appendStringCell(out, ref, cellText(value), strings);
        return;
    default:
        break;
    }
    const QString text = value.toString();
    if (text.isEmpty())
        return;
    if (SpreadsheetWriter::isPlainNumber(text))
        appendNumberCell(out, ref, text.toLatin1());
    else
        appendStringCell(out, ref, text, strings);
}

QByteArray sheetHead(qint64 columns, qint64 rowCount)
{
    const QByteArray last = SpreadsheetWriter::ColumnIndexToName(qMax<qint64>(columns, 1)).toLatin1() +
                            QByteArray::number(qMax<qint64>(rowCount, 1));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"" + QByteArray(kMainNamespace) + "\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
           " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\""
           " mc:Ignorable=\"x14ac\">\n"
           "  <dimension ref=\"A1:" + last + "\"/>\n"
           "  <sheetViews>\n"
           "    <sheetView tabSelected=\"1\" workbookViewId=\"0\">\n"
           "      <selection activeCell=\"" + last + "\" sqref=\"" + last + "\"/>\n"
           "    </sheetView>\n"
           "  </sheetViews>\n"
           "  <sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"15\" x14ac:dyDescent=\"0\"/>\n"
           "  <sheetData>\n";
}

QByteArray sheetTail()
{
    return "  </sheetData>\n"
           "  <pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"0.5\" header=\"0.5\" footer=\"0.5\"/>\n"
           "  <extLst>\n"
           "    <ext xmlns:mx=\"http://schemas.microsoft.com/office/mac/excel/2008/main\""
           " uri=\"{64002731-A6B0-56B0-2670-7721B7C09600}\">\n"
           "      <mx:PLV Mode=\"0\" OnePage=\"0\" WScale=\"0\"/>\n"
           "    </ext>\n"
           "  </extLst>\n"
           "</worksheet>\n";
}

qint64 widestRow(const SpreadsheetWriter::Rows& rows)
{
    qint64 width = 0;
    for (const QVariantList& row : rows)
        width = qMax<qint64>(width, row.size());
    return width;
}

// Writes the worksheet row by row, handing pieces of about kChunkSize to `sink`. `nextRow`
// fills in the next row and answers false after the last; `width` and `rowCount` describe the
// sheet in its head. A row wider than `width` keeps its cells. False when the sink fails or
// `isCancelled` (asked between rows) says stop.
template<typename NextRow, typename Sink>
bool writeSheetRows(qint64 width, qint64 rowCount, NextRow&& nextRow, SharedStrings& strings,
                    Sink&& sink, const std::function<bool()>& isCancelled = {})
{
    QByteArray out = sheetHead(width, rowCount);
    out.reserve(kChunkSize + kChunkSize / 4);
    const QByteArray spans = "1:" + QByteArray::number(qMax<qint64>(width, 1));
    QList<QByteArray> columnNames;
    QVariantList values;
    for (qint64 r = 0; nextRow(values); ++r) {
        if (isCancelled && isCancelled())
            return false;
        while (columnNames.size() < values.size())
            columnNames.append(SpreadsheetWriter::ColumnIndexToName(columnNames.size() + 1).toLatin1());
        const QByteArray rowNumber = QByteArray::number(r + 1);
        out += "    <row r=\"";
        out += rowNumber;
        out += "\" spans=\"";
        out += spans;
        out += "\">";
        for (qint64 col = 0; col < values.size(); ++col)
            appendCell(out, CellRef{columnNames.at(col), rowNumber}, values.at(col), strings);
        out += "</row>\n";
        if (out.size() >= kChunkSize) {
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    out += sheetTail();
    return sink(out);
}

template<typename Sink>
bool writeSheet(const SpreadsheetWriter::Rows& rows, SharedStrings& strings, Sink&& sink)
{
    qsizetype next = 0;
    return writeSheetRows(
        widestRow(rows), rows.size(),
        [&](QVariantList& row) {
            if (next >= rows.size())
                return false;
            row = rows.at(next++);
            return true;
        },
        strings, sink);
}

template<typename Sink>
bool writeSharedStrings(const QStringList& table, qint64 references, Sink&& sink)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<sst xmlns=\"" + QByteArray(kMainNamespace) + "\"";
    if (!table.isEmpty())
        out += " count=\"" + QByteArray::number(references) + "\" uniqueCount=\"" +
               QByteArray::number(table.size()) + "\"";
    out += ">\n";
    for (const QString& text : table) {
        // Spreadsheet programs trim a text's outer white space unless told to keep it.
        const bool preserve =
            !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
        out += preserve ? "  <si><t xml:space=\"preserve\">" : "  <si><t>";
        appendEscaped(out, text, TextEscape::Xlsx);
        out += "</t></si>\n";
        if (out.size() >= kChunkSize) {
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    out += "</sst>\n";
    return sink(out);
}

} // namespace

QByteArray SpreadsheetWriter::WriteWorksheetData(const Rows& rows, QStringList* sharedStrings)
{
    QStringList ownTable;
    SharedStrings strings;
    strings.table = sharedStrings ? sharedStrings : &ownTable;
    for (qsizetype i = 0; i < strings.table->size(); ++i)
        strings.index.insert(strings.table->at(i), i);
    QByteArray out;
    writeSheet(rows, strings, [&](const QByteArray& piece) {
        out += piece;
        return true;
    });
    return out;
}

QByteArray SpreadsheetWriter::WriteSharedStringsXML(const QStringList& sharedStrings)
{
    QByteArray out;
    writeSharedStrings(sharedStrings, sharedStrings.size(), [&](const QByteArray& piece) {
        out += piece;
        return true;
    });
    return out;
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

QStringList SpreadsheetWriter::ReadSharedStrings(const QByteArray& part, QVError* error)
{
    QStringList strings;
    pugi::xml_document document;
    if (!parse(document, part, error, kSharedStringsPart))
        return strings;
    const pugi::xml_node sst = child(document, "sst");
    for (pugi::xml_node si = sst.first_child(); si; si = si.next_sibling()) {
        if (si.type() == pugi::node_element && std::strcmp(localName(si), "si") == 0)
            strings.append(stringItemText(si));
    }
    return strings;
}

SpreadsheetWriter::WorkbookDates
SpreadsheetWriter::ReadWorkbookDates(const QByteArray& workbookPart, const QByteArray& stylesPart)
{
    WorkbookDates dates;
    pugi::xml_document workbook;
    if (!workbookPart.isEmpty() && parse(workbook, workbookPart, nullptr, {})) {
        const QLatin1String flag(
            attribute(child(child(workbook, "workbook"), "workbookPr"), "date1904").value());
        dates.date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
    }
    pugi::xml_document styles;
    if (!dates.date1904 || stylesPart.isEmpty() || !parse(styles, stylesPart, nullptr, {}))
        return dates;
    const pugi::xml_node styleSheet = child(styles, "styleSheet");
    QSet<qint64> customDateFormats;
    for (pugi::xml_node f = child(styleSheet, "numFmts").first_child(); f; f = f.next_sibling()) {
        if (f.type() == pugi::node_element && std::strcmp(localName(f), "numFmt") == 0 &&
            isDateFormatCode(fromUtf8(attribute(f, "formatCode").value())))
            customDateFormats.insert(attribute(f, "numFmtId").as_llong(-1));
    }
    qint64 index = 0;
    for (pugi::xml_node xf = child(styleSheet, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
        if (xf.type() != pugi::node_element || std::strcmp(localName(xf), "xf") != 0)
            continue;
        const qint64 id = attribute(xf, "numFmtId").as_llong(0);
        if (isBuiltInDateFormat(id) || customDateFormats.contains(id))
            dates.dateStyles.insert(index);
        ++index;
    }
    return dates;
}

std::optional<QList<QStringList>> SpreadsheetWriter::ReadData(const QByteArray& part,
                                                              const QStringList& sharedStrings,
                                                              QVError* error)
{
    return ReadData(part, sharedStrings, error, WorkbookDates());
}

std::optional<QList<QStringList>> SpreadsheetWriter::ReadData(const QByteArray& part,
                                                              const QStringList& sharedStrings,
                                                              QVError* error,
                                                              const WorkbookDates& dates)
{
    pugi::xml_document document;
    if (!parse(document, part, error, QStringLiteral("worksheet")))
        return std::nullopt;
    const pugi::xml_node sheetData = child(child(document, "worksheet"), "sheetData");
    // Each row is as long as its own last cell. The lengths are summed before any value is
    // made, so a small file naming far-away cells cannot expand into gigabytes.
    QList<std::pair<pugi::xml_node, qint64>> rowNodes;
    qint64 cells = 0;
    for (pugi::xml_node r = sheetData.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || std::strcmp(localName(r), "row") != 0)
            continue;
        const qint64 width = lastColumnOf(r);
        cells += qMax<qint64>(width, 1);
        if (cells > kMaxCells) {
            tooManyCells(error);
            return std::nullopt;
        }
        rowNodes.append({r, width});
    }
    QList<QStringList> rows;
    rows.reserve(rowNodes.size());
    for (const auto& [r, width] : std::as_const(rowNodes)) {
        QStringList row(width);
        qint64 column = 0;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || std::strcmp(localName(c), "c") != 0)
                continue;
            column = columnOf(c, column);
            if (column <= width)
                row[column - 1] = cellValue(c, sharedStrings, dates);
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
        // A damaged table would read every text cell as empty: the sheet is refused instead.
        sharedStrings = ReadSharedStrings(*part, &partError);
        if (partError.isSet()) {
            QVError::set(error, partError);
            return {};
        }
    } else if (partError.code() != 2) {
        // Anything but a missing table (a workbook may have no strings) is fatal.
        QVError::set(error, partError);
        return {};
    }
    const auto sheet = ZipPackage::readEntry(*package, firstSheetPart(*package), error);
    if (!sheet)
        return {};
    const WorkbookDates dates = ReadWorkbookDates(
        ZipPackage::readEntry(*package, QStringLiteral("xl/workbook.xml")).value_or(QByteArray()),
        ZipPackage::readEntry(*package, QStringLiteral("xl/styles.xml")).value_or(QByteArray()));
    return ReadData(*sheet, sharedStrings, error, dates).value_or(QList<QStringList>());
}

bool SpreadsheetWriter::WriteWorkbook(const QUrl& url, const Rows& rows, bool hasTitleRow,
                                      QVError* error)
{
    Q_UNUSED(hasTitleRow);
    if (rows.isEmpty())
        return QVError::set(error, kDomain, 6, QStringLiteral("There are no rows to write"));
    qsizetype next = 0;
    return WriteWorkbook(
        url, widestRow(rows), rows.size(),
        [&](QVariantList& row) {
            if (next >= rows.size())
                return false;
            row = rows.at(next++);
            return true;
        },
        {}, error);
}

bool SpreadsheetWriter::WriteWorkbook(const QUrl& url, qint64 columnCount, qint64 rowCount,
                                      const NextRow& nextRow,
                                      const std::function<bool()>& isCancelled, QVError* error)
{
    const auto entries =
        templatePackageEntries(QStringLiteral("Template"), QStringLiteral("xlsx"), error);
    if (!entries)
        return false;
    if (!url.isLocalFile())
        return QVError::set(error, kDomain, 3,
                            QStringLiteral("%1 is not a file").arg(url.toDisplayString()));
    // The package goes straight to the destination's temporary file, the worksheet row by
    // row: only the shared-string table grows with the sheet.
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly))
        return QVError::set(error, kDomain, 3,
                            QStringLiteral("The file %1 cannot be written: %2")
                                .arg(url.toDisplayString(), file.errorString()));
    ZipPackage::Writer zip(&file);
    for (const ZipPackage::Entry& entry : *entries) {
        if (entry.name != kSheetPart && entry.name != kSharedStringsPart)
            zip.add(entry);
    }
    QStringList table;
    SharedStrings strings;
    strings.table = &table;
    auto sink = [&](const QByteArray& piece) { return zip.write(piece); };
    // A failure sticks in the zip writer, which finish() reports.
    bool written = zip.open(kSheetPart) &&
                   writeSheetRows(columnCount, rowCount, nextRow, strings, sink, isCancelled);
    if (isCancelled && isCancelled()) {
        file.cancelWriting();
        return QVError::set(error, kDomain, kWriteCancelled, QStringLiteral("The export was cancelled"));
    }
    if (written)
        zip.open(kSharedStringsPart) && writeSharedStrings(table, strings.references, sink);
    QVError zipError;
    if (!zip.finish(&zipError) || !file.commit()) {
        const QString reason = zipError.isSet() ? zipError.message() : file.errorString();
        file.cancelWriting();
        return QVError::set(error, kDomain, 3,
                            QStringLiteral("The file %1 cannot be written: %2")
                                .arg(url.toDisplayString(), reason));
    }
    return true;
}

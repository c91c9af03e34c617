#include "formats/SpreadsheetWriter.h"

#include "formats/SpreadsheetSupport.h"
#include "formats/ZipPackage.h"
#include "utilities/Utilities+DelimitedText.h"

#include <QtCore/QLocale>

#include <cmath>
#include <cstring>

using namespace spreadsheet;

namespace {

const QString kContentPart = QStringLiteral("content.xml");
const QString kMimetype = QStringLiteral("mimetype");
constexpr qint64 kMaxOdsFileSize = 512LL * 1024 * 1024;
// More rows than any spreadsheet program shows; a repeat count beyond it is not believed.
constexpr qint64 kMaxRows = 1048576;

const char* const kNamespaces[][2] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    {"math", "http://www.w3.org/1998/Math/MathML"},
    {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
    {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    {"ooo", "http://openoffice.org/2004/office"},
    {"ooow", "http://openoffice.org/2004/writer"},
    {"oooc", "http://openoffice.org/2004/calc"},
    {"dom", "http://www.w3.org/2001/xml-events"},
    {"xforms", "http://www.w3.org/2002/xforms"},
    {"xsd", "http://www.w3.org/2001/XMLSchema"},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"rpt", "http://openoffice.org/2005/report"},
    {"of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2"},
    {"html", "http://www.w3.org/1999/xhtml"},
    {"grddl", "http://www.w3.org/2003/g/data-view#"},
    {"tableooo", "http://openoffice.org/2009/table"},
    {"field", "urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0"},
    {"formx", "urn:openoffice:names:experimental:ooxml-odf-interop:xmlns:form:1.0"},
    {"css3t", "http://www.w3.org/TR/css3-text/"},
};

void addStyle(pugi::xml_node styles, const char* name, const char* family)
{
    pugi::xml_node style = styles.append_child("style:style");
    style.append_attribute("style:name") = name;
    style.append_attribute("style:family") = family;
}

// A date style showing the ISO date ("1990-03-15"), with the time ("13:45:00") when asked.
void addDateStyle(pugi::xml_node styles, const char* name, bool withTime)
{
    pugi::xml_node style = styles.append_child("number:date-style");
    style.append_attribute("style:name") = name;
    auto part = [&](const char* element) {
        style.append_child(element).append_attribute("number:style") = "long";
    };
    auto text = [&](const char* literal) {
        style.append_child("number:text").text().set(literal);
    };
    part("number:year");
    text("-");
    part("number:month");
    text("-");
    part("number:day");
    if (withTime) {
        text(" ");
        part("number:hours");
        text(":");
        part("number:minutes");
        text(":");
        part("number:seconds");
    }
}

// One paragraph of a cell, written by hand on one line: indentation inside it would become
// part of the text. ODF collapses runs of spaces in text, so the second and later spaces of
// a run (and a leading space) are written as <text:s/>, tabs as <text:tab/>.
void appendParagraph(QByteArray& out, QStringView line, qint64* replaced)
{
    out += "<text:p>";
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            appendEscaped(out, line.mid(runStart, end - runStart), TextEscape::Xml10, replaced);
    };
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (c == u'\t') {
            flush(i);
            out += "<text:tab/>";
            runStart = ++i;
            continue;
        }
        if (c == u' ' && (i == 0 || line.at(i - 1) == u' ' || line.at(i - 1) == u'\t')) {
            flush(i);
            qsizetype count = 0;
            while (i < line.size() && line.at(i) == u' ') {
                ++count;
                ++i;
            }
            out += count > 1 ? "<text:s text:c=\"" + QByteArray::number(count) + "\"/>"
                             : QByteArray("<text:s/>");
            runStart = i;
            continue;
        }
        ++i;
    }
    flush(line.size());
    out += "</text:p>";
}

// The number a cell holds as office:value writes it: a number value (integers only while a
// double holds them exactly), or a text that reads back as the same number ("42", "-3.5").
// None for any other text ("007", "1,234"), which stays a text cell.
std::optional<QByteArray> odsNumber(const QVariant& value)
{
    constexpr qint64 kLargestExactInteger = qint64(1) << 53;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qint64 n = value.toLongLong();
        if (n < -kLargestExactInteger || n > kLargestExactInteger)
            return std::nullopt;
        return QByteArray::number(n);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return UtilitiesDelimitedText::plainNumberText(d).toLatin1();
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        if (!SpreadsheetWriter::isPlainNumber(text))
            return std::nullopt;
        return text.toLatin1();
    }
    default:
        return std::nullopt;
    }
}

// Far deeper than any spreadsheet program nests spans or row groups: the readers below
// recurse, so a part nesting deeper is refused before they walk it.
constexpr int kMaxNesting = 256;
// The most characters the compressed runs of spaces (<text:s text:c="1024"/>) of a part may
// expand to: about what the largest part could hold written out, not gigabytes.
constexpr qint64 kMaxExpandedSpaces = ZipPackage::kMaxEntrySize;

// Whether the part can be read: walked without recursion, before anything is made of it.
bool checkNestingAndSpaces(const pugi::xml_node& root, QVError* error)
{
    qint64 spaces = 0;
    int depth = 0;
    for (pugi::xml_node node = root.first_child(); node;) {
        if (node.type() == pugi::node_element && std::strcmp(localName(node), "s") == 0) {
            spaces += qBound(1, attribute(node, "c").as_int(1), 1024);
            if (spaces > kMaxExpandedSpaces)
                return QVError::set(error, kDomain, 9,
                                    QStringLiteral("The sheet's spaces expand to more than %1 "
                                                   "characters, more than can be read")
                                        .arg(kMaxExpandedSpaces));
        }
        if (const pugi::xml_node first = node.first_child()) {
            if (++depth > kMaxNesting)
                return QVError::set(error, kDomain, 9,
                                    QStringLiteral("The sheet nests deeper than %1 levels, more "
                                                   "than can be read")
                                        .arg(kMaxNesting));
            node = first;
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            --depth;
            if (!node || node == root)
                return true;
        }
        node = node.next_sibling();
    }
    return true;
}

// The text of a paragraph, spaces, tabs and line breaks expanded.
void appendParagraphText(const pugi::xml_node& node, QString& out)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += fromUtf8(c.value());
        } else if (c.type() == pugi::node_element) {
            const char* name = localName(c);
            if (std::strcmp(name, "s") == 0)
                out += QString(qBound(1, attribute(c, "c").as_int(1), 1024), u' ');
            else if (std::strcmp(name, "tab") == 0)
                out += u'\t';
            else if (std::strcmp(name, "line-break") == 0)
                out += u'\n';
            else if (std::strcmp(name, "annotation") != 0)
                appendParagraphText(c, out);
        }
    }
}

QString odsCellText(const pugi::xml_node& cell)
{
    const QLatin1String type(attribute(cell, "value-type").value());
    if (type == QLatin1String("float") || type == QLatin1String("percentage") ||
        type == QLatin1String("currency"))
        return fromUtf8(attribute(cell, "value").value());
    if (type == QLatin1String("date"))
        return fromUtf8(attribute(cell, "date-value").value());
    if (type == QLatin1String("time"))
        return fromUtf8(attribute(cell, "time-value").value());
    if (type == QLatin1String("boolean"))
        return fromUtf8(attribute(cell, "boolean-value").value());
    QStringList paragraphs;
    for (pugi::xml_node p = cell.first_child(); p; p = p.next_sibling()) {
        if (p.type() == pugi::node_element && std::strcmp(localName(p), "p") == 0) {
            QString text;
            appendParagraphText(p, text);
            paragraphs.append(text);
        }
    }
    return paragraphs.join(u'\n');
}

qint64 repeatCount(const pugi::xml_node& node, const char* local, qint64 cap)
{
    const pugi::xml_attribute a = attribute(node, local);
    return a ? qBound<qint64>(1, a.as_llong(1), cap) : 1;
}

struct Collected
{
    QList<QStringList> rows;
    qint64 pendingBlank = 0; // blank rows not yet known to lie before a row with text
    qint64 cells = 0;        // values made so far, each row counting at least one
    bool tooMany = false;
};

// Collects the rows of a table, descending into row groups and header rows. Empty cells and
// rows are held back until text follows, so trailing repeated blanks cost nothing; repeats
// that would expand past kMaxCells stop the read.
void collectRows(const pugi::xml_node& parent, Collected& out)
{
    for (pugi::xml_node node = parent.first_child(); node && !out.tooMany;
         node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        const char* name = localName(node);
        if (std::strcmp(name, "table-row") != 0) {
            if (std::strcmp(name, "table-rows") == 0 || std::strcmp(name, "table-row-group") == 0 ||
                std::strcmp(name, "table-header-rows") == 0)
                collectRows(node, out);
            continue;
        }
        QStringList row;
        qint64 pendingEmpty = 0;
        for (pugi::xml_node cell = node.first_child(); cell; cell = cell.next_sibling()) {
            if (cell.type() != pugi::node_element)
                continue;
            const char* cellName = localName(cell);
            if (std::strcmp(cellName, "table-cell") != 0 &&
                std::strcmp(cellName, "covered-table-cell") != 0)
                continue;
            const qint64 repeat =
                repeatCount(cell, "number-columns-repeated", SpreadsheetWriter::kMaxColumns);
            const QString text = odsCellText(cell);
            if (text.isEmpty()) {
                pendingEmpty += repeat;
                continue;
            }
            const qint64 width =
                qMin(row.size() + pendingEmpty + repeat, SpreadsheetWriter::kMaxColumns);
            if (out.cells + width > SpreadsheetWriter::kMaxCells) {
                out.tooMany = true;
                return;
            }
            row.resize(qMin(row.size() + pendingEmpty, SpreadsheetWriter::kMaxColumns));
            pendingEmpty = 0;
            while (row.size() < width)
                row.append(text);
        }
        const qint64 repeat = repeatCount(node, "number-rows-repeated", kMaxRows);
        if (row.isEmpty()) {
            out.pendingBlank += repeat;
            continue;
        }
        const qint64 rowCount = qMin(out.pendingBlank + repeat, kMaxRows - out.rows.size());
        const qint64 blanks = qMin(out.pendingBlank, rowCount);
        // A repeated row is one shared list; it still counts as many values as it expands to.
        if (out.cells + blanks + (rowCount - blanks) * row.size() > SpreadsheetWriter::kMaxCells) {
            out.tooMany = true;
            return;
        }
        out.cells += blanks + (rowCount - blanks) * row.size();
        for (qint64 k = 0; k < blanks; ++k)
            out.rows.append(QStringList());
        for (qint64 k = blanks; k < rowCount; ++k)
            out.rows.append(row);
        out.pendingBlank = 0;
    }
}

} // namespace

QByteArray SpreadsheetWriter::WriteODSData(const Rows& rows, qint64* replacedCharacters,
                                           const QStringList& columnCurrencies)
{
    const qint64 n = rows.isEmpty() ? 0 : rows.first().size();
    pugi::xml_document document;
    addDeclaration(document);
    pugi::xml_node root = document.append_child("office:document-content");
    for (const auto& ns : kNamespaces)
        root.append_attribute((std::string("xmlns:") + ns[0]).c_str()) = ns[1];
    root.append_attribute("office:version") = "1.2";
    root.append_child("office:scripts");

    pugi::xml_node fonts = root.append_child("office:font-face-decls");
    const char* const fontList[][2] = {
        {"Arial", "swiss"}, {"Arial Unicode MS", "system"}, {"Tahoma", "system"}};
    for (const auto& font : fontList) {
        pugi::xml_node face = fonts.append_child("style:font-face");
        face.append_attribute("style:name") = font[0];
        face.append_attribute("svg:font-family") = font[0];
        face.append_attribute("style:font-family-generic") = font[1];
        face.append_attribute("style:font-pitch") = "variable";
    }

    pugi::xml_node styles = root.append_child("office:automatic-styles");
    addStyle(styles, "co1", "table-column");
    pugi::xml_node column = styles.last_child().append_child("style:table-column-properties");
    column.append_attribute("fo:break-before") = "auto";
    column.append_attribute("style:column-width") = "2.258cm";
    addStyle(styles, "ro1", "table-row");
    pugi::xml_node rowStyle = styles.last_child().append_child("style:table-row-properties");
    rowStyle.append_attribute("style:row-height") = "0.427cm";
    rowStyle.append_attribute("fo:break-before") = "auto";
    rowStyle.append_attribute("style:use-optimal-row-height") = "true";
    // Date cells show as the ISO date, or date and time, they hold; the cell styles name them.
    addDateStyle(styles, "N1", false);
    addDateStyle(styles, "N2", true);
    addStyle(styles, "ce1", "table-cell");
    styles.last_child().append_attribute("style:parent-style-name") = "Default";
    styles.last_child().append_attribute("style:data-style-name") = "N1";
    addStyle(styles, "ce2", "table-cell");
    styles.last_child().append_attribute("style:parent-style-name") = "Default";
    styles.last_child().append_attribute("style:data-style-name") = "N2";
    addStyle(styles, "ta1", "table");
    styles.last_child().append_attribute("style:master-page-name") = "Default";
    pugi::xml_node tableStyle = styles.last_child().append_child("style:table-properties");
    tableStyle.append_attribute("table:display") = "true";
    tableStyle.append_attribute("style:writing-mode") = "lr-tb";

    pugi::xml_node table =
        root.append_child("office:body").append_child("office:spreadsheet").append_child("table:table");
    table.append_attribute("table:name") = "Sheet1";
    table.append_attribute("table:style-name") = "ta1";
    pugi::xml_node columns = table.append_child("table:table-column");
    columns.append_attribute("table:style-name") = "co1";
    columns.append_attribute("table:number-columns-repeated") = std::to_string(n).c_str();
    columns.append_attribute("table:default-cell-style-name") = "Default";
    table.append_child(pugi::node_comment).set_value("content");
    QByteArray content;
    qint64 replaced = 0;
    for (const QVariantList& values : rows) {
        content += "\n      <table:table-row table:style-name=\"ro1\">";
        for (qsizetype column = 0; column < values.size(); ++column) {
            const QVariant& value = values.at(column);
            if (const auto date = localDateOf(value)) {
                // A date is the local calendar date (and time) typed as a date: an instant
                // in UTC would show as the day before, with a time, as text.
                const QByteArray iso = date->iso.toLatin1();
                content += date->hasTime ? "<table:table-cell table:style-name=\"ce2\""
                                         : "<table:table-cell table:style-name=\"ce1\"";
                content += " office:value-type=\"date\" office:date-value=\"" + iso +
                           "\"><text:p>" + iso + "</text:p></table:table-cell>";
                continue;
            }
            if (const auto number = odsNumber(value)) {
                // Numbers are typed, so that spreadsheet programs sum and sort them as numbers;
                // a column of amounts in a currency is typed as that currency.
                const QString currency = columnCurrencies.value(column);
                if (!currency.isEmpty()) {
                    content += "<table:table-cell office:value-type=\"currency\" office:currency=\"";
                    appendEscaped(content, currency, TextEscape::Xml10);
                    content += "\"";
                } else {
                    content += "<table:table-cell office:value-type=\"float\"";
                }
                content += " office:value=\"" + *number + "\"><text:p>" + *number +
                           "</text:p></table:table-cell>";
                continue;
            }
            content += "<table:table-cell office:value-type=\"string\">";
            // A line break starts a new paragraph: inside one it would read as a space. CR LF
            // is one line break; a lone CR is kept as the character it is ("&#13;", which a
            // parser does not turn into a line feed), as the other formats keep it.
            const QString text = plainText(value);
            qsizetype start = 0;
            for (qsizetype i = 0; i <= text.size(); ++i) {
                if (i < text.size() && text.at(i) != u'\n')
                    continue;
                const qsizetype end = i > start && i < text.size() && text.at(i - 1) == u'\r' ? i - 1 : i;
                appendParagraph(content, QStringView(text).mid(start, end - start), &replaced);
                start = i + 1;
            }
            content += "</table:table-cell>";
        }
        content += "</table:table-row>";
    }
    if (replacedCharacters)
        *replacedCharacters = replaced;
    return serializeWith(document, content);
}

bool SpreadsheetWriter::WriteODS(const QUrl& url, const Rows& rows, bool hasTitleRow,
                                 QVError* error, qint64* replacedCharacters,
                                 const QStringList& columnCurrencies)
{
    Q_UNUSED(hasTitleRow);
    if (rows.isEmpty())
        return QVError::set(error, kDomain, 6, QStringLiteral("There are no rows to write"));
    const auto entries =
        templatePackageEntries(QStringLiteral("Template"), QStringLiteral("ods"), error);
    if (!entries)
        return false;
    // ODF wants "mimetype" first and stored, so the type shows at a fixed offset.
    QList<ZipPackage::Entry> package;
    QByteArray mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    for (const ZipPackage::Entry& entry : *entries) {
        if (entry.name == kMimetype)
            mimetype = entry.data;
    }
    package.append({kMimetype, mimetype, true});
    bool wroteContent = false;
    for (const ZipPackage::Entry& entry : *entries) {
        if (entry.name == kMimetype)
            continue;
        if (entry.name == kContentPart) {
            package.append({kContentPart, WriteODSData(rows, replacedCharacters, columnCurrencies), false});
            wroteContent = true;
        } else {
            package.append({entry.name, entry.data, false});
        }
    }
    if (!wroteContent)
        package.append({kContentPart, WriteODSData(rows, replacedCharacters, columnCurrencies), false});
    const auto bytes = ZipPackage::build(package, error);
    return bytes && saveAtomically(url, *bytes, error);
}

QList<QStringList> SpreadsheetWriter::ReadODS(const QUrl& url, QVError* error)
{
    const auto file = readFile(url, kMaxOdsFileSize, error);
    if (!file)
        return {};
    const auto content = ZipPackage::readEntry(*file, kContentPart, error);
    if (!content)
        return {};
    pugi::xml_document document;
    if (!parse(document, *content, error, kContentPart) || !checkNestingAndSpaces(document, error))
        return {};
    const pugi::xml_node spreadsheet =
        child(child(child(document, "document-content"), "body"), "spreadsheet");
    Collected collected;
    collectRows(child(spreadsheet, "table"), collected);
    if (collected.tooMany) {
        tooManyCells(error);
        return {};
    }
    return collected.rows;
}

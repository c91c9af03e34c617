/*
 * Holds the helpers the spreadsheet readers and writers share, plus the conversion between column
 * numbers and letters. A read goes through readFile and parse, then finds its elements with child
 * and attribute, which ignore namespace prefixes. A write turns values into text with localDateOf
 * and plainText, escapes them with appendEscaped, joins them to the XML frame in serializeWith and
 * stores the result with saveAtomically. The functions keep no state between calls, and those that
 * can fail report through `error` under one domain with a numeric code.
 */
#include "formats/SpreadsheetWriter.h"

#include "formats/SpreadsheetSupport.h"
#include "utilities/Utilities+DelimitedText.h"

#include "foundation/Bundle.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>

#include <cstring>
#include <sstream>

namespace spreadsheet {

const QString kDomain = QStringLiteral("QVSpreadsheet");

bool tooManyCells(QVError* error)
{
    return QVError::set(error, kDomain, 7,
                        QStringLiteral("The sheet expands to more than %1 cells, more than "
                                       "can be read")
                            .arg(SpreadsheetWriter::kMaxCells));
}

std::optional<QByteArray> readFile(const QUrl& url, qint64 limit, QVError* error)
{
    QFile file(url.toLocalFile());
    if (!url.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
        QVError::set(error, kDomain, 1,
                     QStringLiteral("The file %1 cannot be opened").arg(url.toDisplayString()));
        return std::nullopt;
    }
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (file.size() > limit) {
        QVError::set(error, kDomain, 2,
                     QStringLiteral("The file %1 is too large").arg(url.toDisplayString()));
        return std::nullopt;
    }
    // Exactly the size checked above: reading "up to the limit" would allocate the whole
    // limit first, whatever the file's size.
    const qint64 size = file.size();
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    // The buffer starts uninitialized, so a short read, as when the file shrinks meanwhile, has to
    // fail: its tail would hold arbitrary bytes.
    if (file.read(data.data(), size) != size || file.error() != QFile::NoError) {
        QVError::set(error, kDomain, 1,
                     QStringLiteral("The file %1 cannot be read").arg(url.toDisplayString()));
        return std::nullopt;
    }
    return data;
}

bool saveAtomically(const QUrl& url, const QByteArray& data, QVError* error)
{
    if (!url.isLocalFile())
        return QVError::set(error, kDomain, 3,
                            QStringLiteral("%1 is not a file").arg(url.toDisplayString()));
    QSaveFile file(url.toLocalFile());
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failure in
    // any of these steps leaves an existing destination as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QVError::set(error, kDomain, 3,
                            QStringLiteral("The file %1 cannot be written: %2")
                                .arg(url.toDisplayString(), reason));
    }
    return true;
}

std::optional<QList<ZipPackage::Entry>> templatePackageEntries(const QString& name,
                                                               const QString& extension,
                                                               QVError* error)
{
    const QString path = qv::Bundle::pathForResource(name, extension);
    QFile file(path);
    // Covers both a resource that is not found and one that cannot be opened. A template that is
    // found but damaged is reported by ZipPackage under its own domain instead.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        QVError::set(error, kDomain, 4,
                     QStringLiteral("The resource %1.%2 is missing").arg(name, extension));
        return std::nullopt;
    }
    return ZipPackage::readAll(file.readAll(), error);
}

void addDeclaration(pugi::xml_document& document)
{
    // The declaration has to be the first node, hence the prepend, which works even after other
    // nodes were added. With one present, pugixml does not write its own shorter default.
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
}

QByteArray serialize(const pugi::xml_document& document)
{
    std::ostringstream out;
    document.save(out, "  ", pugi::format_indent,
                  pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Replaces the first placeholder comment of the serialized frame with `content`, byte for byte, so
// the caller must have escaped it already. Without a placeholder the frame comes back alone and
// `content` is dropped.
QByteArray serializeWith(const pugi::xml_document& document, const QByteArray& content)
{
    QByteArray out = serialize(document);
    const qsizetype at = out.indexOf("<!--content-->");
    if (at >= 0)
        out.replace(at, qsizetype(std::strlen("<!--content-->")), content);
    return out;
}

QString plainText(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    // Floating-point values go through the same formatter as delimited text rather than QVariant's
    // own conversion.
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return UtilitiesDelimitedText::plainNumberText(value.toDouble());
    return value.toString();
}

std::optional<LocalDate> localDateOf(const QVariant& value)
{
    QDate day;
    QTime time;
    bool hasTime = false;
    if (value.metaType().id() == QMetaType::QDate) {
        day = value.toDate();
    } else if (value.metaType().id() == QMetaType::QDateTime) {
        // Converting to local time can move the calendar day: 23:30 UTC on 5 March is 01:30 on 6
        // March in a zone two hours ahead.
        const QDateTime local = value.toDateTime().toLocalTime();
        day = local.date();
        time = local.time();
        hasTime = true;
    } else {
        return std::nullopt;
    }
    // Keeps the year within the four digits the ISO form below has room for.
    if (!day.isValid() || day.year() < 1 || day.year() > 9999 || (hasTime && !time.isValid()))
        return std::nullopt;
    QString iso = day.toString(u"yyyy-MM-dd");
    // Milliseconds appear only when they are not zero: T09:05:00, but T09:05:00.250.
    if (hasTime)
        iso += time.toString(time.msec() ? u"'T'HH:mm:ss.zzz" : u"'T'HH:mm:ss");
    return LocalDate{iso, hasTime};
}

bool parse(pugi::xml_document& document, const QByteArray& data, QVError* error,
           const QString& partName)
{
    // Keeping whitespace-only text preserves cells that hold just spaces. It also leaves the
    // indentation between elements as text nodes, so code walking the children must skip whatever
    // is not an element.
    const pugi::xml_parse_result result =
        document.load_buffer(data.constData(), size_t(data.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!result)
        return QVError::set(error, kDomain, 5,
                            QStringLiteral("The part %1 is not readable XML: %2")
                                .arg(partName, QString::fromUtf8(result.description())));
    return true;
}

// Replaces each UTF-16 unit that XML 1.0 cannot carry with U+FFFD, one for one, so the length and
// all other positions stay the same.
QString xmlSafe(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        const bool control = c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
        bool loneSurrogate = false;
        if (QChar::isHighSurrogate(c)) {
            // For a valid pair the index moves on to the low half, which would otherwise be taken
            // for a lone surrogate on the next turn.
            if (i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
                ++i;
            else
                loneSurrogate = true;
        } else if (QChar::isLowSurrogate(c)) {
            loneSurrogate = true;
        }
        if (control || loneSurrogate || c == 0xFFFE || c == 0xFFFF)
            out[i] = QChar(0xFFFD);
    }
    return out;
}

// Tests one UTF-16 unit by the same rule as xmlSafe, but looks at both neighbours, so it can be
// asked about any position on its own. `i` must lie within the text.
bool xmlCannotCarry(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c < 0x20)
        return c != 0x09 && c != 0x0A && c != 0x0D;
    if (QChar::isHighSurrogate(c))
        return !(i + 1 < text.size() && text.at(i + 1).isLowSurrogate());
    if (QChar::isLowSurrogate(c))
        return !(i > 0 && text.at(i - 1).isHighSurrogate());
    return c == 0xFFFE || c == 0xFFFF;
}

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "_xHHHH_" at i.
bool isXlsxEscape(QStringView text, qsizetype i)
{
    // Needs seven units from i on. The "x" must be lower-case, while the hex digits may be of
    // either case.
    if (i + 7 > text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x' ||
        text.at(i + 6) != u'_')
        return false;
    for (qsizetype k = 2; k < 6; ++k) {
        if (!isHex(text.at(i + k)))
            return false;
    }
    return true;
}

} // namespace

// Appends `text` as XML element content; quotes are not escaped, so the result does not suit
// attribute values. What XML cannot carry becomes a reversible _xHHHH_ in Xlsx mode, and U+FFFD
// otherwise. Only the latter is counted, and `replaced` is added to rather than set, so one
// counter can run over many cells.
void appendEscaped(QByteArray& out, QStringView text, TextEscape mode, qint64* replaced)
{
    // Encodes to UTF-8 as it goes: no temporary text per cell.
    const char16_t* data = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i];
        if (c >= 0x80) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(data[i + 1])) {
                // Joins the two halves and steps over the low one. D83D DE00 gives U+1F600,
                // written as F0 9F 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, data[++i]);
                const char bytes[4] = {char(0xF0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3F)),
                                       char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
                out.append(bytes, 4);
            } else if (QChar::isSurrogate(c) || c >= 0xFFFE) {
                if (mode == TextEscape::Xlsx) {
                    out += "_x" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0') + '_';
                } else {
                    out += "\xEF\xBF\xBD"; // U+FFFD
                    if (replaced)
                        ++*replaced;
                }
            } else if (c < 0x800) {
                // Two bytes: U+00E9 becomes C3 A9.
                const char bytes[2] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
                out.append(bytes, 2);
            } else {
                // Three bytes: U+20AC becomes E2 82 AC.
                const char bytes[3] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                                       char(0x80 | (c & 0x3F))};
                out.append(bytes, 3);
            }
            continue;
        }
        switch (c) {
        case u'&': out += "&amp;"; continue;
        case u'<': out += "&lt;"; continue;
        case u'>': out += "&gt;"; continue;
        // An XML parser turns a raw carriage return into a line feed, so it is written as a
        // character reference to survive. Tabs and line feeds in element content need no such
        // care.
        case u'\r': out += "&#13;"; continue;
        case u'\t':
        case u'\n': out += char(c); continue;
        case u'_':
            // A text that already looks like an escape gets its underscore escaped: "_x0041_" is
            // written "_x005F_x0041_", which unescapeXlsx turns back into "_x0041_" and not into
            // "A".
            if (mode == TextEscape::Xlsx && isXlsxEscape(text, i))
                out += "_x005F_";
            else
                out += '_';
            continue;
        default: break;
        }
        if (c < 0x20) {
            if (mode == TextEscape::Xlsx) {
                // The code is padded to four digits, so 0x07 becomes _x0007_, the length
                // isXlsxEscape expects.
                out += "_x" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0') + '_';
            } else {
                out += "\xEF\xBF\xBD";
                if (replaced)
                    ++*replaced;
            }
            continue;
        }
        out += char(c);
    }
}

// Undoes the _xHHHH_ escapes in one pass from left to right. Decoded characters are not looked at
// again, so an escaped underscore cannot start a new escape.
QString unescapeXlsx(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isXlsxEscape(text, i)) {
            out += QChar(char16_t(QStringView(text).mid(i + 2, 4).toUInt(nullptr, 16)));
            // Together with the loop's own step this passes all seven units of the escape.
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// Differs from plainText in that numbers use QVariant's own text form and the result passes
// through xmlSafe. ISO date texts contain nothing xmlSafe would replace.
QString cellText(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    return xmlSafe(value.toString());
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const char* text)
{
    // Every character kept: QString::fromUtf8 drops a leading U+FEFF as a byte-order mark,
    // and in a cell it is the text's own first character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text));
}

// Returns a pointer into the node's own name, valid only while the document keeps that name.
// Prefixes are cut off, not resolved: "ss:Cell" and "x:Cell" both give "Cell".
const char* localName(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Returns the first matching child element in document order, or a null node. A null node has no
// children either, so lookups can be nested without checks in between.
pugi::xml_node child(const pugi::xml_node& node, const char* local)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && std::strcmp(localName(c), local) == 0)
            return c;
    }
    return {};
}

// Gives a null attribute when none matches, from which conversions such as as_llong return their
// default.
pugi::xml_attribute attribute(const pugi::xml_node& node, const char* local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        const char* colon = std::strrchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, local) == 0)
            return a;
    }
    return {};
}

} // namespace spreadsheet

QString SpreadsheetWriter::ColumnIndexToName(qint64 index)
{
    QString name;
    while (index > 0) {
        // Column letters have no zero digit, hence the minus one on each step: 28 gives "B" and
        // leaves 1, which gives "A" in front, so "AB".
        const qint64 digit = (index - 1) % 26;
        name.prepend(QChar(char16_t('A' + digit)));
        index = (index - 1) / 26;
    }
    return name;
}

// Reads letters from right to left with growing powers of 26: in "AB12" the digits are skipped, B
// adds 2 and A adds 26, giving 28. A reference without letters gives 0.
qint64 SpreadsheetWriter::columnNameToIndex(const QString& reference)
{
    constexpr qint64 kSaturated = qint64(1) << 40;
    qint64 index = 0;
    qint64 weight = 1;
    for (qsizetype i = reference.size() - 1; i >= 0; --i) {
        char16_t c = reference.at(i).unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            continue;
        // Checked before multiplying: with the weight below 2^40, a letter adds less than 2^45, so
        // the sum stays far from overflow however long the reference is.
        if (weight >= kSaturated)
            return kSaturated;
        index += (c - 64) * weight;
        weight *= 26;
        if (index >= kSaturated)
            return kSaturated;
    }
    return index;
}

bool SpreadsheetWriter::isPlainNumber(const QString& text)
{
    return UtilitiesDelimitedText::isPlainNumberText(text);
}

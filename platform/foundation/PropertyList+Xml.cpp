/*
 * Reads XML property lists into QVariants and writes QVariants as XML. Reading is a recursive
 * descent over a pull parser: read() handles the document level, plistElement() the single root
 * value, and value() calls itself for arrays and dictionaries, with nextChild() stepping between
 * elements. Each of these leaves the parser on the end tag of what it consumed, which the next
 * step relies on. Writing goes the other way in two steps: Writer builds a libplist tree, refusing
 * values that would not survive, and writeXml() has libplist serialise it and then adjusts the
 * carriage returns.
 */
#include "foundation/PropertyList+Internal.h"

#include <QtCore/QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qv::propertylist {

namespace {

// Parses a whole text as a double, independent of the locale. Empty text, trailing characters as
// in "1.5x", and a number out of range such as "1e999" all fail.
bool parseReal(QStringView text, double* out)
{
    // A character outside Latin-1 turns into "?", which from_chars does not accept, so it cannot
    // slip through as part of a number.
    QByteArray latin = text.trimmed().toLatin1();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus has to go first.
    if (latin.startsWith('+'))
        latin.remove(0, 1);
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    const auto [ptr, ec] = std::from_chars(begin, end, *out);
    return latin.size() > 0 && ec == std::errc() && ptr == end;
}

// Reads an XML property list with Qt's parser, which fetches no external DTD, expands no
// entity we did not allow, decodes character references ("&#13;") and skips a byte-order mark.
// libplist 2.2's own hand-written parser is not used for XML: it truncates unpadded Base64
// and refuses a byte-order mark.
class XmlReader
{
public:
    explicit XmlReader(const QByteArray& data) : m_reader(data) {}

    bool read(QVariant* out, QVError* error)
    {
        m_out = out;
        m_error = error;
        bool sawRoot = false;
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                // A document that declares no encoding has an empty name here and passes.
                if (!m_reader.documentEncoding().isEmpty() &&
                    m_reader.documentEncoding().compare(QLatin1String("utf-8"),
                                                        Qt::CaseInsensitive) != 0)
                    return fail(error, PropertyList::UnsupportedValue,
                                QStringLiteral("Only UTF-8 property lists can be read."));
                break;
            case QXmlStreamReader::DTD:
                // A plain DOCTYPE line passes; only one that declares entities is refused.
                if (!m_reader.entityDeclarations().isEmpty())
                    return damaged(error, QStringLiteral("it declares entities"));
                break;
            case QXmlStreamReader::StartElement:
                if (sawRoot || m_reader.name() != QLatin1String("plist"))
                    return damaged(error, QStringLiteral("the root is not a plist element"));
                sawRoot = true;
                // plistElement() reads up to the plist end tag, so this loop sees only what stands
                // before and after the root element.
                if (!plistElement())
                    return false;
                break;
            case QXmlStreamReader::Characters:
                if (!m_reader.isWhitespace())
                    return damaged(error, QStringLiteral("text outside the plist element"));
                break;
            case QXmlStreamReader::EntityReference:
                return damaged(error, QStringLiteral("unknown entity"));
            default:
                break;
            }
        }
        // atEnd() is also true after a parse error, so leaving the loop does not yet mean success;
        // truncated input is caught here.
        if (m_reader.hasError())
            return damaged(error, m_reader.errorString());
        if (!sawRoot)
            return damaged(error, QStringLiteral("no plist element"));
        return true;
    }

private:
    // Moves to the next element inside the current one; false at its end tag or on an error.
    bool nextChild()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_reader.isWhitespace()) {
                    // Raising an error on the reader lets callers tell this false from the false
                    // at an end tag: they ask hasError() afterwards.
                    m_reader.raiseError(QStringLiteral("unexpected text"));
                    return false;
                }
                break;
            case QXmlStreamReader::EntityReference:
                m_reader.raiseError(QStringLiteral("unknown entity"));
                return false;
            // Comments and processing instructions between elements are skipped.
            default:
                break;
            }
        }
        return false;
    }

    // Reports the parser's own message when there is one. It yields false, so callers return it
    // directly.
    bool readError()
    {
        return damaged(m_error, m_reader.hasError() ? m_reader.errorString()
                                                    : QStringLiteral("unexpected end"));
    }

    bool plistElement()
    {
        if (!nextChild())
            return m_reader.hasError() ? readError() : damaged(m_error, QStringLiteral("empty"));
        if (!value(m_out, 0))
            return false;
        // This second step must run into the plist end tag. Another element means a second
        // top-level value, and a false may still hide a parse error, hence the check that follows.
        if (nextChild())
            return damaged(m_error, QStringLiteral("more than one top-level value"));
        return m_reader.hasError() ? readError() : true;
    }

    bool leafText(QString* text)
    {
        *text = m_reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        // readElementText() has moved to the element's end tag, so the next nextChild() finds the
        // sibling. A child element inside the text counts as an error.
        return !m_reader.hasError() || readError();
    }

    // The reader sits on the start tag of a value.
    bool value(QVariant* out, int depth)
    {
        if (depth > kMaxDepth)
            return damaged(m_error, QStringLiteral("nested too deeply"));
        // The name is a view into the parser's data, so it is compared before the parser is moved
        // on.
        const QStringView name = m_reader.name();
        QString text;
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextChild()) {
                if (m_reader.name() != QLatin1String("key"))
                    return damaged(m_error, QStringLiteral("a dictionary value has no key"));
                if (!leafText(&text))
                    return false;
                // This check has to come before map[text] below, which would return the existing
                // entry and let the second value overwrite the first.
                if (map.contains(text))
                    return damaged(m_error, QStringLiteral("a dictionary repeats a key"));
                if (!nextChild())
                    return m_reader.hasError()
                               ? readError()
                               : damaged(m_error, QStringLiteral("a key has no value"));
                // The value is read directly into the map's entry. The nested call has its own
                // text variable and does not touch this map, so the reference holds.
                if (!value(&map[text], depth + 1))
                    return false;
            }
            // nextChild() also ends the loop on a parse error; without this check a cut-off
            // dictionary would be returned as a complete one.
            if (m_reader.hasError())
                return readError();
            *out = map;
            return true;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextChild()) {
                // An empty slot is added first and filled in place, which spares a copy of nested
                // values.
                list.append(QVariant());
                if (!value(&list.last(), depth + 1))
                    return false;
            }
            if (m_reader.hasError())
                return readError();
            *out = list;
            return true;
        }
        if (name == QLatin1String("data")) {
            if (!leafText(&text))
                return false;
            // Characters outside Latin-1 become "?", which is not Base64 and makes the decoding
            // fail instead of being dropped.
            QByteArray base64 = text.toLatin1();
            base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            // Padding is optional; everything the text holds is decoded, or the file refused.
            auto decoded =
                QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            // Four characters carry three bytes, so a remainder of two or three gives one or two
            // more bytes, but a single leftover character holds only six bits. "QUJD" is "ABC" and
            // "QUI" is "AB", while "QUJDR" is refused.
            if (!decoded || base64.size() % 4 == 1)
                return damaged(m_error, QStringLiteral("bad data"));
            *out = *decoded;
            return true;
        }
        if (name == QLatin1String("string")) {
            if (!leafText(&text))
                return false;
            *out = text;
            return true;
        }
        // Kept in a variable because leafText() moves the parser, after which the name may no
        // longer be valid.
        const bool isTrue = name == QLatin1String("true");
        if (isTrue || name == QLatin1String("false")) {
            if (!leafText(&text))
                return false;
            // The text is not trimmed, so even a space between the tags is refused.
            if (!text.isEmpty())
                return damaged(m_error, QStringLiteral("a boolean holds text"));
            *out = isTrue;
            return true;
        }
        if (name == QLatin1String("real")) {
            double real;
            if (!leafText(&text))
                return false;
            if (!parseReal(text, &real))
                return damaged(m_error, QStringLiteral("bad real"));
            *out = real;
            return true;
        }
        if (name == QLatin1String("integer")) {
            if (!leafText(&text))
                return false;
            const QString trimmed = text.trimmed();
            bool ok = false;
            // Signed is tried first, so a value that fits becomes a qlonglong.
            // 9223372036854775808, which is 2^63, fails here and is read as a qulonglong below.
            const qlonglong v = trimmed.toLongLong(&ok);
            if (ok) {
                *out = v;
                return true;
            }
            const qulonglong u = trimmed.toULongLong(&ok);
            if (!ok || trimmed.startsWith(QLatin1Char('+')))
                return damaged(m_error, QStringLiteral("bad integer"));
            *out = u;
            return true;
        }
        if (name == QLatin1String("date")) {
            if (!leafText(&text))
                return false;
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (!date.isValid())
                return damaged(m_error, QStringLiteral("bad date"));
            // A date with no zone is parsed as local time. Changing the spec keeps the clock
            // reading, so 12:00 becomes 12:00 UTC whatever the machine's zone, while a date with
            // the offset +02:00 keeps its instant and becomes 10:00 UTC.
            if (date.timeSpec() == Qt::LocalTime)
                date.setTimeSpec(Qt::UTC);
            *out = date.toUTC();
            return true;
        }
        return damaged(m_error, QStringLiteral("unknown element <%1>").arg(name));
    }

    QXmlStreamReader m_reader;
    QVariant* m_out = nullptr;
    QVError* m_error = nullptr;
};

// The XML form is written by libplist from its tree.
class Writer
{
public:
    explicit Writer(PropertyList::Format format) : m_format(format) {}

    // A null result means failure, with the error already set; node() passes a null from any depth
    // straight up.
    PlistPtr build(const QVariant& value, QVError* error)
    {
        m_error = error;
        return node(value, 0);
    }

private:
    // Sets the error and gives the null that stands for failure throughout this class.
    PlistPtr unsupported(const QString& detail)
    {
        unsupportedValue(m_error, detail);
        return nullptr;
    }

    PlistPtr node(const QVariant& value, int depth)
    {
        if (depth > kMaxDepth)
            return unsupported(QStringLiteral("nested too deeply"));
        switch (writtenKind(value)) {
        case WrittenKind::Bool:
            return PlistPtr(plist_new_bool(value.toBool()));
        case WrittenKind::Integer:
            // A negative number travels as its two's complement bits, so -1 is passed as 2^64-1
            // and is written as -1 again.
            return PlistPtr(plist_new_uint(uint64_t(value.toLongLong())));
        case WrittenKind::WideUnsigned: {
            const qulonglong u = value.toULongLong();
            // libplist 2.2 writes every integer as signed 64 bits; a larger value would come
            // back negative.
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                return unsupported(QStringLiteral("an unsigned integer above 2^63-1"));
            return PlistPtr(plist_new_uint(uint64_t(u)));
        }
        case WrittenKind::Real: {
            const double d = value.toDouble();
            // libplist writes -0.0 in XML as "0.0", losing the sign.
            if (m_format == PropertyList::Format::Xml && d == 0 && std::signbit(d))
                return unsupported(QStringLiteral("-0.0 in XML"));
            return PlistPtr(plist_new_real(d));
        }
        case WrittenKind::Date:
            return date(value.toDateTime());
        case WrittenKind::Data: {
            const QByteArray bytes = value.toByteArray();
            return PlistPtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case WrittenKind::Text: {
            const QString text = value.toString();
            // This must precede the conversion below: plist_new_string() takes a C string and
            // would stop at an embedded NUL.
            if (!textOk(text, m_format))
                return unsupported(QStringLiteral("text holds characters it cannot carry"));
            return PlistPtr(plist_new_string(text.toUtf8().constData()));
        }
        case WrittenKind::List: {
            PlistPtr array(plist_new_array());
            for (const QVariant& item : value.toList()) {
                PlistPtr child = node(item, depth + 1);
                if (!child)
                    return nullptr;
                // The array takes ownership of the child, so release() is called only once the
                // child exists. On an early return the PlistPtr frees the array with the children
                // it already has.
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case WrittenKind::Map: {
            PlistPtr dict(plist_new_dict());
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                // Keys are held to the same rules as string values, since they are passed as C
                // strings too.
                if (!textOk(it.key(), m_format))
                    return unsupported(QStringLiteral("a key holds characters it cannot carry"));
                PlistPtr child = node(it.value(), depth + 1);
                if (!child)
                    return nullptr;
                plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
            }
            return dict;
        }
        default:
            return unsupported(unsupportedTypeDetail(value));
        }
    }

    PlistPtr date(const QDateTime& when)
    {
        qint64 seconds = 0, micros = 0;
        QString why;
        if (!dateParts(when, m_format, &seconds, &micros, &why))
            return unsupported(why);
        // dateParts() has limited the seconds to the int32_t range, so the casts lose nothing.
        // Both numbers count from the start of 2001.
        return PlistPtr(plist_new_date(int32_t(seconds), int32_t(micros)));
    }

    PropertyList::Format m_format;
    QVError* m_error = nullptr;
};

} // namespace

bool readXml(const QByteArray& data, QVariant* out, QVError* error)
{
    return XmlReader(data).read(out, error);
}

QByteArray writeXml(const QVariant& value, QVError* error)
{
    PlistPtr tree = Writer(PropertyList::Format::Xml).build(value, error);
    if (!tree)
        return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree.get(), &bytes, &length);
    if (!bytes || length == 0) {
        std::free(bytes);
        fail(error, PropertyList::UnsupportedValue,
             QStringLiteral("The property list could not be written."));
        return {};
    }
    // The bytes are copied before libplist's buffer is freed on the next line.
    QByteArray result(bytes, qsizetype(length));
    plist_to_xml_free(bytes);
    // libplist writes a carriage return raw, and XML readers turn a raw one into a line feed.
    // The writer's own layout uses only line feeds and tabs, so every carriage return here is
    // text of a string or key: write it as a character reference.
    result.replace('\r', "&#13;");
    return result;
}

} // namespace qv::propertylist

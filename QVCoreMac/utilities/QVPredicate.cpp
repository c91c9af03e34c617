/*
 * Holds rules as a tree of values: a comparison has a field, an operator code and perhaps a
 * constant, and a group joins child rules by NOT, AND or OR. Changes are made on copies. A tree
 * has two written forms: the archive, nested dictionaries that can also be packed as property-list
 * data, and the description, a text from which only a single comparison can be read back, without
 * its field ID. Writers and readers share the keys, constant kinds and operator tokens below, so a
 * change there affects both directions and data already saved.
 */
#include "utilities/QVPredicate.h"

#include "utilities/StringExtensions.h"

#include "foundation/PropertyList.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>

namespace {

const QString kField = QStringLiteral("field");
const QString kFieldID = QStringLiteral("fieldID");
const QString kOperator = QStringLiteral("operator");
const QString kValue = QStringLiteral("value");
const QString kType = QStringLiteral("type");
const QString kSubpredicates = QStringLiteral("subpredicates");
const QString kVersion = QStringLiteral("version");
// Written into the root of an archive. fromArchive() refuses a higher number and accepts a missing
// one.
constexpr int kArchiveVersion = 1;
// Deep enough for any tree a person builds; bounds the recursion on a hostile archive.
constexpr int kMaxDepth = 64;

// Booleans are constants of their own in a rule, not numbers.
bool isNumber(const QVariant& value)
{
    return StringExtensions::isNumber(value) && value.typeId() != QMetaType::Bool;
}

// The kinds of constant an archive holds as they are. toArchive() turns other kinds into text, and
// fromArchiveNode() refuses them.
bool isArchivableConstant(const QVariant& value)
{
    const int type = value.typeId();
    return isNumber(value) || type == QMetaType::Bool || type == QMetaType::QString ||
           type == QMetaType::QDateTime;
}

// Written in UTC with three millisecond digits, so the text does not depend on the local zone:
// 14:30 at UTC+2 ends in "T12:30:00.000Z".
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString quoted(const QString& text)
{
    QString escaped = text;
    // Backslashes must be doubled first. In the other order the backslash put before a quote would
    // itself be doubled, and readQuoted() would take that quote for the end of the text.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Used in both directions: description() goes from code to token, comparisonFromDescription() from
// token to code. Tokens must therefore be unique and free of white space, since the parser reads
// one up to the next space.
const QHash<int, QString>& operatorTokens()
{
    static const QHash<int, QString> tokens = {
        {QVPredicate::LessThan, QStringLiteral("<")},
        {QVPredicate::LessThanOrEqualTo, QStringLiteral("<=")},
        {QVPredicate::GreaterThan, QStringLiteral(">")},
        {QVPredicate::GreaterThanOrEqualTo, QStringLiteral(">=")},
        {QVPredicate::EqualTo, QStringLiteral("==")},
        {QVPredicate::NotEqualTo, QStringLiteral("!=")},
        {QVPredicate::IsToday, QStringLiteral("IS_TODAY")},
        {QVPredicate::IsNotEmpty, QStringLiteral("IS_NOT_EMPTY")},
        {QVPredicate::BeginsWith, QStringLiteral("BEGINSWITH")},
        {QVPredicate::EndsWith, QStringLiteral("ENDSWITH")},
        {QVPredicate::IsEmpty, QStringLiteral("IS_EMPTY")},
        {QVPredicate::Contains, QStringLiteral("CONTAINS")},
        {QVPredicate::InPeriod, QStringLiteral("IN_PERIOD")},
    };
    return tokens;
}

QString constantDescription(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NIL");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QDateTime:
        return QStringLiteral("DATE(%1)").arg(quoted(dateText(value.toDateTime())));
    case QMetaType::Double:
    case QMetaType::Float:
        // The fewest digits that read back as the same double, so 0.1 stays "0.1". A whole value
        // such as 3.0 becomes "3" and is parsed as an integer.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        if (isNumber(value))
            return value.toString();
        return quoted(value.toString());
    }
}

// Rebuilds one node and, by recursion, its children; the key "subpredicates" alone decides whether
// it is a group. The first damaged node gives up the whole tree, and its message stands because
// the levels above return without setting another. The root has depth 0, so depth 64 still passes
// and 65 is refused.
std::optional<QVPredicate> fromArchiveNode(const QVariant& node, int depth, QVError* error)
{
    auto damaged = [error](const QString& why) -> std::optional<QVPredicate> {
        QVError::set(error, QVPredicate::errorDomain, 1,
                     QStringLiteral("The saved rules are damaged: %1.").arg(why));
        return std::nullopt;
    };
    if (depth > kMaxDepth)
        return damaged(QStringLiteral("nested too deeply"));
    if (node.typeId() != QMetaType::QVariantMap)
        return damaged(QStringLiteral("a rule is not a dictionary"));
    const QVariantMap map = node.toMap();
    if (map.contains(kSubpredicates)) {
        const QVariant type = map.value(kType);
        const qlonglong code = type.toLongLong();
        // The number test is needed because text that is no number would convert to 0. The range
        // is checked on the 64-bit value, before it is narrowed to int.
        if (!isNumber(type) || code < QVPredicate::NotPredicateType ||
            code > QVPredicate::OrPredicateType)
            return damaged(QStringLiteral("unknown group type"));
        const QVariant children = map.value(kSubpredicates);
        if (children.typeId() != QMetaType::QVariantList)
            return damaged(QStringLiteral("a group has no list of rules"));
        QList<QVPredicate> subpredicates;
        for (const QVariant& child : children.toList()) {
            auto parsed = fromArchiveNode(child, depth + 1, error);
            if (!parsed)
                return std::nullopt;
            subpredicates.append(std::move(*parsed));
        }
        return QVPredicate::compound(int(code), std::move(subpredicates));
    }
    const QVariant field = map.value(kField);
    const QVariant op = map.value(kOperator);
    if (field.typeId() != QMetaType::QString)
        return damaged(QStringLiteral("a rule names no field"));
    // Any number is taken here, also one without a token; description() then writes the number
    // itself.
    if (!isNumber(op))
        return damaged(QStringLiteral("a rule has no operator"));
    QVariant value = map.value(kValue);
    // A missing value is valid and means a rule without a constant.
    if (value.isValid() && !isArchivableConstant(value))
        return damaged(QStringLiteral("a rule has a value of an unknown kind"));
    const QVariant fieldID = map.value(kFieldID);
    if (fieldID.isValid() && fieldID.typeId() != QMetaType::QString)
        return damaged(QStringLiteral("a rule names its field by something other than text"));
    return QVPredicate::comparison(field.toString(), int(op.toLongLong()), value)
        .withFieldID(fieldID.toString());
}

} // namespace

QVPredicate QVPredicate::comparison(const QString& fieldName, int operatorType,
                                    const QVariant& value)
{
    QVPredicate predicate;
    predicate.m_isCompound = false;
    predicate.m_type = operatorType;
    predicate.m_fieldName = fieldName;
    // A null variant is stored as no value at all, so equality meets only one form of "no
    // constant".
    if (value.isValid() && !value.isNull())
        predicate.m_value = value;
    return predicate;
}

QVPredicate QVPredicate::compound(int compoundType, QList<QVPredicate> subpredicates)
{
    QVPredicate predicate;
    predicate.m_isCompound = true;
    predicate.m_type = compoundType;
    predicate.m_subpredicates = std::move(subpredicates);
    return predicate;
}

QVPredicate QVPredicate::withConstantValue(const QVariant& value) const
{
    if (m_isCompound)
        return *this;
    // comparison() takes no field ID, so it has to be put back on the new rule.
    return comparison(m_fieldName, m_type, value).withFieldID(m_fieldID);
}

QVPredicate QVPredicate::withFieldID(const QString& fieldID) const
{
    QVPredicate copy = *this;
    // A group names no field, so it comes back as an unchanged copy.
    if (!m_isCompound)
        copy.m_fieldID = fieldID;
    return copy;
}

QVPredicate QVPredicate::withFieldName(const QString& fieldName) const
{
    QVPredicate copy = *this;
    if (!m_isCompound)
        copy.m_fieldName = fieldName;
    return copy;
}

bool QVPredicate::operator==(const QVPredicate& other) const
{
    // m_type holds an operator in a comparison and a group type in a group, so equal numbers mean
    // the same only when both sides are of one kind.
    if (m_isCompound != other.m_isCompound || m_type != other.m_type)
        return false;
    if (m_isCompound)
        return m_subpredicates == other.m_subpredicates;
    // Values compare by kind as well: the text "3" is not the number 3.
    const bool sameKind = m_value.typeId() == other.m_value.typeId() ||
                          (isNumber(m_value) && isNumber(other.m_value));
    return m_fieldName == other.m_fieldName && m_fieldID == other.m_fieldID && sameKind &&
           m_value == other.m_value;
}

QVariantMap QVPredicate::toArchive() const
{
    QVariantMap archive;
    if (m_isCompound) {
        QVariantList children;
        children.reserve(m_subpredicates.size());
        for (const QVPredicate& child : m_subpredicates) {
            QVariantMap node = child.toArchive();
            // Each call adds the version, but only the root's is read, so it is taken out of the
            // children.
            node.remove(kVersion);
            children.append(node);
        }
        archive.insert(kType, m_type);
        archive.insert(kSubpredicates, children);
    } else {
        archive.insert(kField, m_fieldName);
        // Left out when empty; reading a missing ID gives an empty text again, so the rule still
        // compares equal.
        if (!m_fieldID.isEmpty())
            archive.insert(kFieldID, m_fieldID);
        archive.insert(kOperator, m_type);
        if (hasConstantValue()) {
            // Anything beyond the property-list kinds is kept as its text.
            archive.insert(kValue,
                           isArchivableConstant(m_value) ? m_value : QVariant(m_value.toString()));
        }
    }
    archive.insert(kVersion, kArchiveVersion);
    return archive;
}

std::optional<QVPredicate> QVPredicate::fromArchive(const QVariant& archive, QVError* error)
{
    const QVariant version = archive.toMap().value(kVersion);
    // Checked before the tree is read, so that a newer layout is reported as newer and not as
    // damaged. An archive that is no dictionary yields no version here and is refused by
    // fromArchiveNode().
    if (version.isValid() && version.toInt() > kArchiveVersion) {
        QVError::set(error, errorDomain, 2,
                     QStringLiteral("The saved rules were made by a newer version."));
        return std::nullopt;
    }
    return fromArchiveNode(archive, 0, error);
}

QByteArray QVPredicate::archivedData(QVError* error) const
{
    return qv::PropertyList::toData(toArchive(), qv::PropertyList::Format::Binary, error);
}

std::optional<QVPredicate> QVPredicate::fromArchivedData(const QByteArray& data, QVError* error)
{
    const QVariant archive = qv::PropertyList::fromData(data, error);
    if (!archive.isValid())
        return std::nullopt;
    return fromArchive(archive, error);
}

QString QVPredicate::description() const
{
    if (!m_isCompound) {
        const QString token = operatorTokens().value(m_type, QString::number(m_type));
        QString text = quoted(m_fieldName) + QLatin1Char(' ') + token;
        // The three operators named here need no value and show one only if it is set, as in "Due"
        // IS_TODAY. The others write NIL for a missing value, as in "Due" == NIL.
        if (hasConstantValue() || (m_type != IsToday && m_type != IsNotEmpty && m_type != IsEmpty))
            text += QLatin1Char(' ') + constantDescription(m_value);
        return text;
    }
    QStringList parts;
    for (const QVPredicate& child : m_subpredicates) {
        const QString text = child.description();
        // Nested AND and OR groups are bracketed to keep the grouping visible: "a" == 1 AND ("b"
        // == 2 OR "c" == 3). NOT brings its own brackets.
        parts.append(child.isCompound() && child.m_type != NotPredicateType
                         ? QLatin1Char('(') + text + QLatin1Char(')')
                         : text);
    }
    switch (m_type) {
    case NotPredicateType:
        // Joined by OR, so a NOT over several rules reads as "none of these holds".
        return QStringLiteral("NOT (%1)").arg(parts.join(QStringLiteral(" OR ")));
    case OrPredicateType:
        return parts.isEmpty() ? QStringLiteral("FALSEPREDICATE")
                               : parts.join(QStringLiteral(" OR "));
    // An AND without rules reads as true, whereas an empty OR reads as false. A group type outside
    // the three is also written as AND.
    default:
        return parts.isEmpty() ? QStringLiteral("TRUEPREDICATE")
                               : parts.join(QStringLiteral(" AND "));
    }
}

namespace {

// Reads a quoted text at `pos`, unescaping \" and \\; advances pos past the closing quote.
std::optional<QString> readQuoted(const QString& text, qsizetype& pos)
{
    if (pos >= text.size() || text.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString result;
    for (++pos; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        // The character after a backslash is taken as it is, which undoes quoted(). A backslash
        // that ends the text is kept as a plain character, and the missing closing quote then
        // makes the read fail.
        if (c == QLatin1Char('\\') && pos + 1 < text.size()) {
            result.append(text.at(++pos));
        } else if (c == QLatin1Char('"')) {
            ++pos;
            return result;
        } else {
            result.append(c);
        }
    }
    return std::nullopt;
}

void skipSpaces(const QString& text, qsizetype& pos)
{
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
}

} // namespace

// Reads a quoted field, a token and the rest as the value: "Price" >= 10 gives the field Price,
// the code of >= and the integer 10. Text that does not fit gives nullopt.
std::optional<QVPredicate> QVPredicate::comparisonFromDescription(const QString& text)
{
    qsizetype pos = 0;
    skipSpaces(text, pos);
    const auto field = readQuoted(text, pos);
    if (!field)
        return std::nullopt;
    skipSpaces(text, pos);
    const qsizetype tokenStart = pos;
    // Only white space ends the token, so >=10 written without a space is looked up whole and
    // refused.
    while (pos < text.size() && !text.at(pos).isSpace())
        ++pos;
    const QString token = text.mid(tokenStart, pos - tokenStart);
    const int code = operatorTokens().key(token, -1);
    if (code < 0)
        return std::nullopt;
    skipSpaces(text, pos);

    QVariant value;
    const QString rest = text.mid(pos).trimmed();
    // Both forms leave the value invalid, meaning no constant. Unquoted words are matched here, so
    // "NIL" or "TRUE" in quotes stays a text.
    if (rest.isEmpty() || rest == QLatin1String("NIL")) {
    } else if (rest == QLatin1String("TRUE") || rest == QLatin1String("FALSE")) {
        value = rest == QLatin1String("TRUE");
    } else if (rest.startsWith(QLatin1Char('"'))) {
        qsizetype valuePos = 0;
        const auto quotedValue = readQuoted(rest, valuePos);
        // The closing quote must be the last character; anything after it makes the text
        // unreadable.
        if (!quotedValue || valuePos != rest.size())
            return std::nullopt;
        value = *quotedValue;
    } else if (rest.startsWith(QLatin1String("DATE(")) && rest.endsWith(QLatin1Char(')'))) {
        // Drops the five characters of DATE( and the closing bracket: for DATE("x"), nine long,
        // mid(5, 3) leaves "x" with its quotes.
        const QString inner = rest.mid(5, rest.size() - 6);
        qsizetype valuePos = 0;
        const auto iso = readQuoted(inner, valuePos);
        const QDateTime date = iso ? QDateTime::fromString(*iso, Qt::ISODateWithMs) : QDateTime();
        if (!date.isValid())
            return std::nullopt;
        value = date.toUTC();
    } else {
        bool ok = false;
        // Integers are tried first, so large whole numbers keep digits a double would lose.
        // Fractions, exponents and values beyond 64 bits fall through to double.
        const qlonglong integer = rest.toLongLong(&ok);
        if (ok) {
            value = integer;
        } else {
            const double real = rest.toDouble(&ok);
            if (!ok)
                return std::nullopt;
            value = real;
        }
    }
    return comparison(*field, code, value);
}

/*
 * Translates between search predicates and what a rule row shows, without keeping any state beyond
 * constant tables. A field gives the kinds of row it can have, a kind gives its operators, titles
 * and value type, and the value functions convert between controls and constants. rule() then
 * joins field, operator and value into a predicate, while the last functions make starting rules
 * and a name for a search. Menus are matched by index throughout, so lists of titles and lists of
 * codes or tokens must keep the same order.
 */
#include "mainwindow/search/QVRuleRowModel.h"

#include "foundation/Localization.h"
#include "model/QVField.h"
#include "utilities/DateUtilities.h"
#include "utilities/NumberFormatter.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"

#include <QtCore/QMetaType>

#include <algorithm>

namespace {

using P = QVPredicate;

// The title is the untranslated key; it is localized when read, not when the table is built.
struct OperatorEntry
{
    int code;
    const char* title;
};

// The operator menus as the user reads them, one per kind of row, built from the runs they
// share.
const QList<OperatorEntry>& entries(QVRuleRowKind kind)
{
    // These shared runs have to be declared before the menus that add them together, since
    // function statics are initialised in the order they are reached.
    static const QList<OperatorEntry> ordering = {
        {P::LessThan, "is less than"},
        {P::LessThanOrEqualTo, "is less than or equal to"},
        {P::GreaterThan, "is greater than"},
        {P::GreaterThanOrEqualTo, "is greater than or equal to"},
    };
    static const QList<OperatorEntry> emptiness = {{P::IsEmpty, "is empty"}, {P::IsNotEmpty, "is not empty"}};
    static const QList<OperatorEntry> dateOrdering = {
        {P::EqualTo, "is exactly"},
        {P::NotEqualTo, "is not"},
        {P::LessThan, "is before"},
        {P::LessThanOrEqualTo, "is on or before"},
        {P::GreaterThan, "is after"},
        {P::GreaterThanOrEqualTo, "is on or after"},
    };
    static const QList<OperatorEntry> today = {{P::IsToday, "is today"}};

    // A code can have a different title in another kind, which is why title lookups need the kind:
    // LessThan reads "is less than" here and "is before" in a date row.
    static const QList<OperatorEntry> text =
        QList<OperatorEntry>{{P::Contains, "contains"}, {P::NotEqualTo, "does not contain"}, {P::EqualTo, "is"}}
        + ordering + emptiness;
    static const QList<OperatorEntry> date = dateOrdering + today + emptiness;
    static const QList<OperatorEntry> period = {{P::InPeriod, "is in the period"}};
    static const QList<OperatorEntry> boolean = {{P::EqualTo, "is"}};
    static const QList<OperatorEntry> number =
        QList<OperatorEntry>{{P::EqualTo, "is"}, {P::NotEqualTo, "is not"}} + ordering + emptiness;
    // The one date menu without "is empty" and "is not empty": 6 + 1 = 7 items, against 6 + 1 + 2
    // = 9 for Date.
    static const QList<OperatorEntry> createDate = dateOrdering + today;
    static const QList<OperatorEntry> time = dateOrdering + emptiness;
    switch (kind) {
    case QVRuleRowKind::Text:
        return text;
    case QVRuleRowKind::Date:
        return date;
    case QVRuleRowKind::DatePeriod:
        return period;
    case QVRuleRowKind::Boolean:
        return boolean;
    case QVRuleRowKind::Number:
        return number;
    case QVRuleRowKind::CreateDate:
        return createDate;
    case QVRuleRowKind::Time:
        return time;
    }
    // Reached only by a value outside the listed kinds. Leaving out `default` lets the compiler
    // warn when a new kind has no case.
    return text;
}

} // namespace

// DatePeriod counts as a string because its rules hold a token such as "$today", not a date.
int QVRuleRowModel::rightExpressionAttributeType(QVRuleRowKind kind)
{
    switch (kind) {
    case QVRuleRowKind::Text:
    case QVRuleRowKind::DatePeriod:
        return StringAttributeType;
    case QVRuleRowKind::Boolean:
        return BooleanAttributeType;
    case QVRuleRowKind::Number:
        return DecimalAttributeType;
    case QVRuleRowKind::Date:
    case QVRuleRowKind::CreateDate:
    case QVRuleRowKind::Time:
        return DateAttributeType;
    }
    return StringAttributeType;
}

// Returns a reference to a list that lives as long as the program, in the same order as
// operatorTitles.
const QList<int>& QVRuleRowModel::operators(QVRuleRowKind kind)
{
    static const auto codes = [](QVRuleRowKind k) {
        QList<int> list;
        for (const OperatorEntry& e : entries(k))
            list.append(e.code);
        return list;
    };
    // Indexed by the number of the kind, so the lists must stand in the order of the enumerators,
    // and a new kind needs its list in the matching place.
    static const QList<int> lists[] = {
        codes(QVRuleRowKind::Text),    codes(QVRuleRowKind::Date),
        codes(QVRuleRowKind::DatePeriod), codes(QVRuleRowKind::Boolean),
        codes(QVRuleRowKind::Number),  codes(QVRuleRowKind::CreateDate),
        codes(QVRuleRowKind::Time),
    };
    return lists[int(kind)];
}

QStringList QVRuleRowModel::operatorTitles(QVRuleRowKind kind)
{
    QStringList titles;
    for (const OperatorEntry& e : entries(kind))
        titles.append(qv::localized(e.title));
    return titles;
}

// Empty when the kind doesn't offer the operator.
QString QVRuleRowModel::operatorTitle(QVRuleRowKind kind, int op)
{
    for (const OperatorEntry& e : entries(kind))
        if (e.code == op)
            return qv::localized(e.title);
    return {};
}

// These operators say everything themselves; rule() drops any value given with them.
bool QVRuleRowModel::isValuelessOperator(int op)
{
    return op == P::IsToday || op == P::IsNotEmpty || op == P::IsEmpty;
}

// The operator must also belong to the kind: IsToday hides the control in a Date row but gives
// false for a Number row, which doesn't offer it.
bool QVRuleRowModel::hidesValueControl(QVRuleRowKind kind, int op)
{
    return operators(kind).contains(op) && isValuelessOperator(op);
}

// Position here is the index in the pop-up, shared by the three functions below. Rules store the
// token, so reordering leaves them readable, while changing a token makes periodIndexForToken miss
// it.
const QList<QVRuleRowModel::DatePeriod>& QVRuleRowModel::datePeriods()
{
    static const QList<DatePeriod> periods = {
        {"Yesterday", QStringLiteral("$yesterday")},
        {"Today", QStringLiteral("$today")},
        {"Today or after", QStringLiteral("$getoday")},
        {"After today", QStringLiteral("$gttoday")},
        {"Today or before", QStringLiteral("$letoday")},
        {"Before today", QStringLiteral("$lttoday")},
        {"Tomorrow", QStringLiteral("$tomorrow")},
        {"Last week", QStringLiteral("$lastWeek")},
        {"This week", QStringLiteral("$thisWeek")},
        {"Next week", QStringLiteral("$nextWeek")},
        {"Last month", QStringLiteral("$lastMonth")},
        {"This month", QStringLiteral("$thisMonth")},
        {"Next month", QStringLiteral("$nextMonth")},
        {"Last year", QStringLiteral("$lastYear")},
        {"This year", QStringLiteral("$thisYear")},
        {"Next year", QStringLiteral("$nextYear")},
    };
    return periods;
}

QStringList QVRuleRowModel::datePeriodTitles()
{
    QStringList titles;
    for (const DatePeriod& period : datePeriods())
        titles.append(qv::localized(period.title));
    return titles;
}

// Only a string can match, and it must match exactly: "$today" gives 1, while "$Today", a number
// or an empty variant gives -1.
int QVRuleRowModel::periodIndexForToken(const QVariant& token)
{
    if (token.typeId() != QMetaType::QString)
        return -1;
    const QString text = token.toString();
    const auto& periods = datePeriods();
    for (qsizetype i = 0; i < periods.size(); ++i)
        if (periods[i].token == text)
            return int(i);
    return -1;
}

// The reverse of periodIndexForToken; -1, a pop-up's index when nothing is selected, gives no
// token.
std::optional<QString> QVRuleRowModel::periodTokenAtIndex(int index)
{
    if (index < 0 || index >= datePeriods().size())
        return std::nullopt;
    return datePeriods()[index].token;
}

// "No" is index 0 and "Yes" index 1, as the two conversions below expect.
QStringList QVRuleRowModel::booleanTitles()
{
    return {qv::localized("No"), qv::localized("Yes")};
}

QVariant QVRuleRowModel::booleanValueForIndex(int index)
{
    return QVariant(index != 0);
}

// No value counts as "No". Text is trimmed and lowercased before the lookup, so " YES " is looked
// up as "yes". Other types go by their number: 2.5 is "Yes", and whatever doesn't convert becomes
// 0, so "No".
int QVRuleRowModel::booleanIndexForValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        return QVConstants::validCheckMarkYesValues().contains(value.toString().trimmed().toLower())
                   ? 1
                   : 0;
    default:
        return value.toDouble() != 0 ? 1 : 0;
    }
}

namespace {

// Used for reading and for writing numbers, so both directions follow the same style and keep up
// to 10 decimals.
NumberFormatter lenientDecimalFormatter()
{
    NumberFormatter formatter;
    formatter.numberStyle = QVNumberFormatterDecimalStyle;
    formatter.maximumFractionDigits = 10;
    formatter.lenient = true;
    return formatter;
}

} // namespace

// Blank text gives no number rather than 0, so an empty field can be told from a typed zero.
std::optional<double> QVRuleRowModel::numberFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return lenientDecimalFormatter().numberFromString(trimmed);
}

// The counterpart of numberFromText: no value gives an empty field, not "0".
QString QVRuleRowModel::textFromNumber(const QVariant& number)
{
    if (!number.isValid() || number.isNull())
        return {};
    return lenientDecimalFormatter().stringFromNumber(number);
}

QDateTime QVRuleRowModel::timeValue(const QDateTime& dateTime)
{
    return DateUtilities::exactTimeOnlyFromDate(dateTime);
}

// Cuts the local time to the minute, so 14:35:48 becomes 14:35:00. An invalid time stays invalid.
QDateTime QVRuleRowModel::createDateValue(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()));
}

// Takes the first moment of the local day, which isn't 00:00 where a clock change skips midnight.
QDateTime QVRuleRowModel::dateValue(const QDate& date)
{
    return date.isValid() ? date.startOfDay() : QDateTime();
}

// The value is dropped for valueless operators, so something left in a hidden control can't get
// into the rule. The identifier is added only when there is one; the editor prefers it to the name
// when matching a rule to a template.
QVPredicate QVRuleRowModel::rule(const QString& fieldName, const QString& fieldID, int op,
                                 const QVariant& value)
{
    QVPredicate rule = QVPredicate::comparison(fieldName, op, isValuelessOperator(op) ? QVariant()
                                                                                     : value);
    return fieldID.isEmpty() ? rule : rule.withFieldID(fieldID);
}

// The tests run from stored attribute to field type, and the first that fits wins. Two kinds mean
// the field can be searched by date and by named period. An empty list means it can't be searched
// by a rule.
QList<QVRuleRowKind> QVRuleRowModel::rowKindsForField(const QVField& field)
{
    const QString type = field.fieldType();
    const QString attribute = field.attributeNameForType();
    const bool computed = type == u"calc" || type == u"script";
    // For computed fields, the tests below read 0 as a number, 1 as text and 2 as a date. The -1
    // stands for a field that isn't computed.
    const qint64 result = computed ? field.formulaReturnType() : -1;
    if (attribute.isEmpty()) {
        if (type == u"date_created" || type == u"date_modified")
            return {QVRuleRowKind::CreateDate, QVRuleRowKind::DatePeriod};
        return {};
    }
    // A photo is kept out even with a text attribute; it passes the remaining tests and ends with
    // no kinds.
    if (attribute == u"textValue" && type != u"photo")
        return {QVRuleRowKind::Text};
    if (type == u"contact" || type == u"location" || (computed && result == 1))
        return {QVRuleRowKind::Text};
    if (attribute == u"numberValue" || (computed && result == 0))
        return {QVRuleRowKind::Number};
    if (attribute == u"booleanValue")
        return {QVRuleRowKind::Boolean};
    if (type == u"date" || type == u"date_time" || (computed && result == 2))
        return {QVRuleRowKind::Date, QVRuleRowKind::DatePeriod};
    if (type == u"time")
        return {QVRuleRowKind::Time};
    return {};
}

QList<std::shared_ptr<QVField>>
QVRuleRowModel::fieldsSortedForEditor(QList<std::shared_ptr<QVField>> fields)
{
    // Nulls have to go before the sort, whose comparison reads the names.
    fields.removeAll(nullptr);
    // Case matters, so "Zip" comes before "age"; fields of the same name keep their order.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
        return QString::compare(a->name(), b->name(), Qt::CaseSensitive) < 0;
    });
    return fields;
}

// Builds a one-rule group with no value yet. DatePeriod shares the string type with Text, so it is
// told apart by kind: it passes the type test and gets InPeriod, while Text keeps Contains.
QVPredicate QVRuleRowModel::defaultRules(const QString& fieldName, const QString& fieldID,
                                         QVRuleRowKind kind)
{
    const int type = rightExpressionAttributeType(kind);
    int op = P::Contains;
    if (type == DecimalAttributeType || type == BooleanAttributeType || type == DateAttributeType)
        op = P::EqualTo;
    else if (kind == QVRuleRowKind::DatePeriod)
        op = P::InPeriod;
    return QVPredicate::andPredicate({rule(fieldName, fieldID, op, {})});
}

// Brings back the field and operator of a remembered rule but not its value: "Name contains Ann"
// returns as "Name contains" with nothing filled in. Text that can't be read as a comparison gives
// nothing.
std::optional<QVPredicate> QVRuleRowModel::lastRules(const QString& description)
{
    const auto remembered = QVPredicate::comparisonFromDescription(description);
    if (!remembered || !remembered->isComparison())
        return std::nullopt;
    QVPredicate bare = QVPredicate::comparison(remembered->fieldName(),
                                               remembered->predicateOperatorType());
    if (!remembered->fieldID().isEmpty())
        bare = bare.withFieldID(remembered->fieldID());
    return QVPredicate::andPredicate({bare});
}

// Follows first children only, through at most two groups: AND(OR(a, b), c) gives a. A third level
// of groups, or an empty group on the way, gives nothing.
std::optional<QVPredicate> QVRuleRowModel::firstRule(const QVPredicate& rules)
{
    if (rules.isComparison())
        return rules;
    if (rules.subpredicates().isEmpty())
        return std::nullopt;
    const QVPredicate& first = rules.subpredicates().first();
    if (first.isComparison())
        return first;
    if (first.subpredicates().isEmpty() || !first.subpredicates().first().isComparison())
        return std::nullopt;
    return first.subpredicates().first();
}

QString QVRuleRowModel::searchNameForRule(const QVPredicate& rule)
{
    const QVariant value = rule.constantValue();
    QString valueText;
    // The text is first chosen by the type of the value; the operator may replace it below.
    if (value.typeId() == QMetaType::Bool)
        valueText = value.toBool() ? qv::localized("Yes") : qv::localized("No");
    else if (value.typeId() == QMetaType::QDateTime)
        valueText = DateUtilities::formatShortDate(value.toDateTime());
    else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int
             || value.typeId() == QMetaType::LongLong)
        valueText = textFromNumber(value);
    else if (rule.hasConstantValue())
        valueText = value.toString();
    // Valueless operators have no constant to show, so their own wording takes its place, as in
    // "Due: is empty".
    switch (rule.predicateOperatorType()) {
    case P::IsEmpty:
        valueText = qv::localized("is empty");
        break;
    case P::IsNotEmpty:
        valueText = qv::localized("is not empty");
        break;
    case P::IsToday:
        valueText = qv::localized("is today");
        break;
    case P::InPeriod:
        // A token missing from the map is shown as it is.
        valueText = QVConstants::localizedDatePeriodsMap().value(value.toString(), valueText);
        break;
    default:
        break;
    }
    // Both parts are passed in one arg() call, so a field name containing "%2" isn't taken for a
    // placeholder.
    return QStringLiteral("%1: %2").arg(rule.fieldName(), valueText);
}

/*
 * Turns a search's predicate tree into nested maps holding a field name and a localised phrase for
 * each rule. A rule is matched to its field descriptor, the field is sorted into a text, number,
 * date or check mark kind, and kind and operator together pick an English phrase that serves as
 * the key for the translation. The rule's constant is then formatted for that kind and put in
 * place of the %@ in the translated phrase. In these maps, a rule whose field or phrase can't be
 * found still appears, with its field name alone.
 */
#include "model/QVSearch.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/DateUtilities.h"
#include "utilities/QVConstants.h"

#include "foundation/Localization.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QLocale>

// The rules as text for the sidebar and the rule editor's summaries.

namespace {

enum class KindRuleItems
{
    None,
    Text,
    Number,
    Date,
    CheckMark
};

// The field type is tested before the attribute name, so a contact or location counts as text, and
// a created or modified date as a date, whatever attribute the descriptor carries.
KindRuleItems kindOfField(const QVSearchFieldDescriptor& field)
{
    if (field.fieldType == u"contact" || field.fieldType == u"location")
        return KindRuleItems::Text;
    if (field.fieldType == u"date_created" || field.fieldType == u"date_modified")
        return KindRuleItems::Date;
    if (field.attributeName == u"textValue")
        return KindRuleItems::Text;
    if (field.attributeName == u"numberValue")
        return KindRuleItems::Number;
    if (field.attributeName == u"dateValue")
        return KindRuleItems::Date;
    if (field.attributeName == u"booleanValue")
        return KindRuleItems::CheckMark;
    return KindRuleItems::None;
}

// English operator texts by kind; the localised text is looked up from them.
const char* operatorText(KindRuleItems kind, int op)
{
    using P = QVPredicate;
    switch (kind) {
    case KindRuleItems::Text:
    case KindRuleItems::Number: {
        // Text and number share their phrases except for two operators: NotEqualTo reads "does not
        // contain" for text but "is not" for a number, and Contains reads "contains" for text but
        // "is" for a number.
        const bool text = kind == KindRuleItems::Text;
        switch (op) {
        case P::LessThan:
            return "is less than %@";
        case P::LessThanOrEqualTo:
            return "is less than or equal to %@";
        case P::GreaterThan:
            return "is greater than %@";
        case P::GreaterThanOrEqualTo:
            return "is greater than or equal to %@";
        case P::EqualTo:
            return "is %@";
        case P::NotEqualTo:
            return text ? "does not contain %@" : "is not %@";
        case P::IsNotEmpty:
            return "is not empty";
        case P::IsEmpty:
            return "is empty";
        case P::Contains:
            return text ? "contains %@" : "is %@";
        default:
            return nullptr;
        }
    }
    case KindRuleItems::Date:
        switch (op) {
        case P::LessThan:
            return "is before %@";
        case P::LessThanOrEqualTo:
            return "is on or before %@";
        case P::GreaterThan:
            return "is after %@";
        case P::GreaterThanOrEqualTo:
            return "is on or after %@";
        case P::EqualTo:
            return "is exactly %@";
        case P::NotEqualTo:
            return "is not %@";
        case P::IsToday:
            return "is today";
        case P::IsNotEmpty:
            return "is not empty";
        case P::IsEmpty:
            return "is empty";
        case P::InPeriod:
            return "is in the period: %@";
        default:
            return nullptr;
        }
    case KindRuleItems::CheckMark:
        return op == P::EqualTo ? "is %@" : nullptr;
    case KindRuleItems::None:
        break;
    }
    return nullptr;
}

// The result points into the list passed in, so that list must outlive it. With duplicate names
// the first field wins.
const QVSearchFieldDescriptor* fieldNamed(const QVSearchFieldDescriptors& fields,
                                          const QString& name)
{
    for (const QVSearchFieldDescriptor& field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

QString valueText(KindRuleItems kind, const QVSearchFieldDescriptor& field, const QVPredicate& rule)
{
    const QVariant value = rule.constantValue();
    if (!rule.hasConstantValue())
        return {};
    switch (kind) {
    case KindRuleItems::Number:
        // A constant held as a double follows the default locale, so 2.5 shows as 2,5 in German;
        // one held as another type keeps its plain string form.
        if (value.typeId() == QMetaType::Double)
            return QLocale().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return value.toString();
    case KindRuleItems::Date: {
        // A period's constant is a token rather than a date, so it has to be handled before the
        // date parsing below. A token the map lacks is shown unchanged.
        if (rule.predicateOperatorType() == QVPredicate::InPeriod)
            return QVConstants::localizedDatePeriodsMap().value(value.toString(), value.toString());
        QDateTime date = value.toDateTime();
        // A date held as a string is read as ISO 8601 with milliseconds, replacing QVariant's own
        // conversion; text that doesn't parse is shown as it stands.
        if (value.typeId() == QMetaType::QString)
            date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            return value.toString();
        return field.fieldType == u"time" ? DateUtilities::formatShortTime(date)
                                          : DateUtilities::formatLongDate(date);
    }
    case KindRuleItems::CheckMark: {
        const bool truth = value.typeId() == QMetaType::QString
                               ? QVConstants::validCheckMarkYesValues().contains(
                                     value.toString().trimmed(), Qt::CaseInsensitive)
                               : value.toBool();
        return truth ? qv::localized("Yes") : qv::localized("No");
    }
    default:
        return value.toString();
    }
}

} // namespace

// The fieldName argument counts only when the rule has no field ID. The phrase is returned with
// its %@ still in place, and nullopt means that the field wasn't found or its kind has no phrase
// for the operator.
std::optional<QString> QVSearch::operatorNameForPredicate(const QVPredicate& predicate,
                                                          const QString& fieldName) const
{
    const QVSearchFieldDescriptors fields = fieldDescriptors();
    const QVSearchFieldDescriptor* field = predicate.fieldID().isEmpty()
                                               ? fieldNamed(fields, fieldName)
                                               : descriptorForRule(predicate, fields);
    if (!field)
        return std::nullopt;
    const char* text = operatorText(kindOfField(*field), predicate.predicateOperatorType());
    if (!text)
        return std::nullopt;
    return qv::localized(text);
}

// A group becomes a map with just its children under "subPredicates", built by recursion. A number
// rule "Price greater than 5" becomes fieldName "Price" and, in English, operatorValue "is greater
// than 5".
QVariantMap QVSearch::predicateToDictionary(const QVPredicate& predicate) const
{
    if (predicate.isCompound()) {
        QVariantList children;
        for (const QVPredicate& child : predicate.subpredicates())
            children.append(predicateToDictionary(child));
        return {{QStringLiteral("subPredicates"), children}};
    }
    const QVSearchFieldDescriptors fields = fieldDescriptors();
    const QVSearchFieldDescriptor* field = descriptorForRule(predicate, fields);
    if (!field)
        return {{QStringLiteral("fieldName"), predicate.fieldName()}};
    QVariantMap item{{QStringLiteral("fieldName"), field->name}};
    const KindRuleItems kind = kindOfField(*field);
    const int op = predicate.predicateOperatorType();
    const char* text = operatorText(kind, op);
    if (!text)
        return item;
    QString operatorValue = qv::localized(text);
    const bool valueless = op == QVPredicate::IsNotEmpty || op == QVPredicate::IsEmpty ||
                           (op == QVPredicate::IsToday && kind == KindRuleItems::Date);
    // The value goes in after translation, so a translated phrase must keep the %@ or the value
    // won't show.
    if (!valueless)
        operatorValue.replace(QStringLiteral("%@"), valueText(kind, *field, predicate));
    item.insert(QStringLiteral("operatorValue"), operatorValue);
    return item;
}

// The top-level group is unwrapped: its children become the items, while groups further down stay
// nested. A lone rule gives a list of one.
QVariantList QVSearch::itemsFromSearchPredicate() const
{
    const std::optional<QVPredicate> rules = searchPredicate();
    if (!rules)
        return {};
    if (rules->isComparison())
        return {predicateToDictionary(*rules)};
    QVariantList items;
    for (const QVPredicate& node : rules->subpredicates())
        items.append(predicateToDictionary(node));
    return items;
}

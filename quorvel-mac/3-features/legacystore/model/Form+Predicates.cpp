// Saved-search rules of the previous version turned into one select statement over its store,
// with the values bound to the statement's placeholders.
#include "legacystore/model/Form.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"

#include "utilities/DateUtilities.h"
#include "utilities/Field.h"
#include "utilities/IcuSupport.h"
#include "utilities/LocaleUtilities.h"
#include "utilities/Utilities.h"

#include <QtCore/QDateTime>

namespace legacy {

namespace {

// Decides which column of the store a rule tests and which branch of sqlFromPredicate writes the
// test. RecordDate differs from Date in that the value sits on form_entry itself, not in a
// field_value row. None makes the rule drop out.
enum class LegacyRuleValueClass
{
    None,
    Text,
    Number,
    CheckMark,
    Date,
    RecordDate,
};

// Maps a field to its value class through the attribute name that its type stores under. Contact
// fields are settled before that lookup, and the two record dates are accepted only when the
// lookup gives no attribute. Whatever is left becomes None, for which sqlFromPredicate returns an
// empty statement.
LegacyRuleValueClass legacyRuleValueClass(const Field& field)
{
    const QString type = field.type();
    if (type == u"contact")
        return LegacyRuleValueClass::Text;
    // The leading :: picks the application's Field, since a plain Field inside this namespace is
    // the legacy model class. The formula return type is passed along, so a formula field can be
    // classed by what it yields.
    const QString attribute = ::Field::attributeNameForType(type, int(field.formulaReturnType()));
    if (attribute == u"textValue")
        return LegacyRuleValueClass::Text;
    if (attribute == u"numberValue")
        return LegacyRuleValueClass::Number;
    if (attribute == u"booleanValue")
        return LegacyRuleValueClass::CheckMark;
    if (attribute == u"dateValue")
        return LegacyRuleValueClass::Date;
    if (attribute.isEmpty() && (type == u"date_created" || type == u"date_modified"))
        return LegacyRuleValueClass::RecordDate;
    return LegacyRuleValueClass::None;
}

// Seconds since 1970 in fixed notation with six decimals, as the store's dates are compared.
QString legacyRuleSeconds(const QDateTime& date)
{
    // Milliseconds become fractional seconds, so 1500 gives "1.500000". An invalid date gives
    // "0.000000", the same text as the default day bounds. The fixed format matters because the
    // text goes straight into the SQL as a number and must not turn into exponent notation.
    const double seconds = date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return QString::number(seconds, 'f', 6);
}

// First and last moment of a day or period, already written as SQL number text. Both ends stay at
// zero when no usable date was given, so a "between" test on them matches only a stored value of
// exactly 0.
struct LegacyRuleDayBounds
{
    QString begin = QStringLiteral("0.000000");
    QString end = QStringLiteral("0.000000");
};

// Widens a date or a date with time to the whole day around it, which lets the date rules compare
// by day and ignore the time part. Other value types, text included, and invalid dates give the
// zero bounds.
LegacyRuleDayBounds legacyRuleDayOf(const QVariant& value)
{
    LegacyRuleDayBounds bounds;
    if (value.metaType().id() != QMetaType::QDateTime && value.metaType().id() != QMetaType::QDate)
        return bounds;
    const QDateTime date = value.metaType().id() == QMetaType::QDate
                               ? value.toDate().startOfDay()
                               : value.toDateTime();
    if (!date.isValid())
        return bounds;
    bounds.begin = legacyRuleSeconds(DateUtilities::beginningOfDayForDate(date));
    bounds.end = legacyRuleSeconds(DateUtilities::endOfDayForDate(date));
    return bounds;
}

// The named periods of the date rules, in the user's calendar and time zone.
LegacyRuleDayBounds legacyRulePeriod(const QString& token)
{
    using D = DateUtilities;
    // The clock is read once here, and the period found below is computed from that single moment.
    const QDateTime now = IcuSupport::now();
    LegacyRuleDayBounds bounds;
    const auto between = [&](const QDateTime& begin, const QDateTime& end) {
        bounds.begin = legacyRuleSeconds(begin);
        bounds.end = legacyRuleSeconds(end);
    };
    // The helpers first shift the current moment by whole units and then take the bounds of the
    // unit it lands in. The position of the offset argument selects the unit: year, month, week,
    // day. On 15 March, $lastMonth moves into February and yields the start and end of February.
    const auto day = [&](int offset) {
        const QDateTime date = D::dateByAddingToDate(now, 0, 0, 0, offset, 0, 0, 0);
        between(D::beginningOfDayForDate(date), D::endOfDayForDate(date));
    };
    const auto week = [&](int offset) {
        const QDateTime date = D::dateByAddingToDate(now, 0, 0, offset, 0, 0, 0, 0);
        between(D::startOfWeekForDate(date), D::endOfWeekForDate(date));
    };
    const auto month = [&](int offset) {
        const QDateTime date = D::dateByAddingToDate(now, 0, offset, 0, 0, 0, 0, 0);
        between(D::startOfMonthForDate(date), D::endOfMonthForDate(date));
    };
    const auto year = [&](int offset) {
        const QDateTime date = D::dateByAddingToDate(now, offset, 0, 0, 0, 0, 0, 0);
        between(D::startOfYearForDate(date), D::endOfYearForDate(date));
    };
    struct Period
    {
        const char16_t* token;
        std::function<void()> apply;
    };
    const Period periods[] = {
        {u"$yesterday", [&] { day(-1); }},  {u"$today", [&] { day(0); }},
        {u"$tomorrow", [&] { day(1); }},    {u"$lastWeek", [&] { week(-1); }},
        {u"$thisWeek", [&] { week(0); }},   {u"$nextWeek", [&] { week(1); }},
        {u"$lastMonth", [&] { month(-1); }}, {u"$thisMonth", [&] { month(0); }},
        {u"$nextMonth", [&] { month(1); }}, {u"$lastYear", [&] { year(-1); }},
        {u"$thisYear", [&] { year(0); }},   {u"$nextYear", [&] { year(1); }},
    };
    // The first matching token fills the bounds and ends the search. An unknown token runs no
    // helper, so the zero bounds are returned.
    for (const Period& period : periods) {
        if (token == QStringView(period.token)) {
            period.apply();
            break;
        }
    }
    return bounds;
}

// Chooses between the two ways of testing text: comparisons on field_value directly when true, the
// full-text table for matches when false. The answer depends on the user's language, not on the
// text being searched.
bool legacyRulesUseLikeSearch()
{
    return LocaleUtilities::isJapanese() || LocaleUtilities::isSimplifiedChinese() ||
           LocaleUtilities::isTraditionalChinese() || LocaleUtilities::isKorean();
}

// A full-text match is a prefix match unless the user wrote a phrase in double quotes.
QString legacyRuleMatchText(const QVariant& value)
{
    // A value that is not text gives an empty match string. For text, art becomes art* and finds
    // words that begin with art, while a text containing a double quote is passed on unchanged.
    if (value.isNull() || value.metaType().id() != QMetaType::QString)
        return QString();
    const QString text = value.toString();
    return text.contains(u'"') ? text : text + u'*';
}

// The beginning every rule statement shares: the columns a compound's pieces agree on.
QString legacyRuleBeginning(const QString& selectColumns)
{
    // UNION and INTERSECT need the same number of columns on both sides and compare whole rows, so
    // the pieces must start alike. The text ends in "from ", and callers continue with form_entry
    // under the alias fe. The extra columns may refer to fe alone, because fv is absent from some
    // statements, and they must not be empty, as they stand between two commas.
    return QStringLiteral("select fe.form_id as form_id, fe.id as id, ") + selectColumns +
           QStringLiteral(", fe.date_created as date_created, fe.date_modified as date_modified from ");
}

// Closes the parenthesis that legacyRuleExists opens around the test, then the one around the
// subselect. The test therefore may contain "or" without loosening the form, field and deletion
// conditions that follow it.
const QString kLegacyRuleExistsEnd = QStringLiteral(
    ") and fv1.form_id = %@ and fe.id = fv1.form_entry_id and (fv1.is_deleted is null or "
    "fv1.is_deleted <> 1) and fv1.field_id = %@) and (fe.is_deleted is null or fe.is_deleted <> 1) %@ ");

// Builds "some value row of this field passes the test" or its negation. The negated form also
// selects records that have no value row for the field, since nothing exists there to pass. The
// keys are listed in the order of the %@ marks: the form key twice, the field key, then the link
// restriction.
QString legacyRuleExists(bool negated, const QString& test, const QString& formKey,
                         const QString& fieldKey, const QString& restriction)
{
    const QString start = negated ? QStringLiteral("form_entry fe where fe.form_id = %@ and NOT exists "
                                                   "(select 'X' from field_value fv1 where (")
                                  : QStringLiteral("form_entry fe where fe.form_id = %@ and exists "
                                                   "(select 'X' from field_value fv1 where (");
    return DateUtilities::fillTemplate(start + test + kLegacyRuleExistsEnd,
                          {formKey, formKey, fieldKey, restriction});
}

const QString kTextNotEmptyTest = QStringLiteral("fv1.text_value <> '' and fv1.text_value is not null");
const QString kTextEmptyTest = QStringLiteral("fv1.text_value = '' or fv1.text_value is null");
// Both a null and a stored blank text count as no number; a real number differs from '' in SQLite
// and passes.
const QString kNumberNotEmptyTest =
    QStringLiteral("fv1.number_value <> '' and fv1.number_value is not null");
const QString kDateEmptyTest = QStringLiteral("fv1.date_value is null");

} // namespace

// Walks the rule tree recursively. A comparison goes to sqlFromPredicate; a group collects the
// statements of its parts and joins them. An empty result means "no condition from here", which
// the enclosing group skips, and arguments receives values in the order of the ? marks in the
// returned text.
QString Form::convertPredicateToSQL(const std::optional<QVPredicate>& predicate,
                                    const QString& selectColumns,
                                    const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                    const std::shared_ptr<Field>& linkedFromField,
                                    QVariantList& arguments)
{
    if (!predicate)
        return QString();
    if (predicate->isComparison()) {
        if (!Utilities::comparisonHasValue(*predicate))
            return QString();
        return sqlFromPredicate(*predicate, selectColumns, linkedFromFormEntry, linkedFromField,
                                arguments);
    }

    // Rules that take part and give a statement; a rule naming no field of this form, or one
    // of a kind no statement tests, is left out rather than joined as invalid text.
    QStringList pieces;
    // SQLite does not accept a parenthesised select as a member of a compound, so a nested group
    // is wrapped as a subselect on ids. For A and (B or C), the pieces are A and a select whose
    // ids come from B UNION C. Joined flat, A INTERSECT B UNION C would mean (A and B) or C.
    for (const QVPredicate& sub : predicate->subpredicates()) {
        QVariantList subArguments;
        const QString piece =
            convertPredicateToSQL(sub, selectColumns, linkedFromFormEntry, linkedFromField, subArguments);
        if (piece.isEmpty())
            continue;
        // A nested group keeps its own meaning (compound selects join left to right) and
        // starts with the same columns as every other piece.
        pieces.append(sub.isCompound()
                          ? legacyRuleBeginning(selectColumns) +
                                QStringLiteral("form_entry fe where fe.id in (select id from (") + piece +
                                QStringLiteral(")) ")
                          : piece);
        // Placeholders are filled by position, so a part's values must be added in the same order
        // as its text. If A binds "x" and B binds 5, the list is "x", 5 and the joined statement
        // has A's mark first.
        arguments.append(subArguments);
    }
    // A group whose parts all dropped out drops out itself, instead of matching everything or
    // nothing.
    if (pieces.isEmpty())
        return QString();

    // With a single piece the join adds no operator, so "or" and "and" groups of one rule return
    // that rule's statement unchanged.
    switch (predicate->compoundPredicateType()) {
    case QVPredicate::OrPredicateType:
        return pieces.join(QStringLiteral(" UNION "));
    // With live records 1, 2 and 3, where one rule finds 1 and another finds 2, the union removes
    // both and 3 remains. The inner "select id" relies on the "id" alias given by
    // legacyRuleBeginning.
    case QVPredicate::NotPredicateType:
        // None of the rules: this form's live records (within the link) less those any rule
        // finds. The rules' values are the only ones bound.
        return legacyRuleBeginning(selectColumns) +
               DateUtilities::fillTemplate(QStringLiteral("form_entry fe where fe.form_id = %@ and (fe.is_deleted is "
                                             "null or fe.is_deleted <> 1) and fe.id not in (select id "
                                             "from (%@)) %@ "),
                              {DBUtils::sqlQuoted(primaryKey()), pieces.join(QStringLiteral(" UNION ")),
                               linkRestriction(linkedFromFormEntry, linkedFromField)});
    default:
        return pieces.join(QStringLiteral(" INTERSECT "));
    }
}

// Narrows a statement to the records linked from one entry through one field. The text begins with
// "and" and names fe, so it has to follow an existing condition in a where clause that has that
// alias. It is empty unless both the entry and the field are given.
QString Form::linkRestriction(const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                              const std::shared_ptr<Field>& linkedFromField) const
{
    if (!linkedFromField || !linkedFromFormEntry)
        return QString();
    // For a toMany link the linked record itself carries the keys of its parent entry and field,
    // so form_entry is searched. Other link types are recorded as rows of x_field_form_entry,
    // which hold the linked record's id.
    if (linkedFromField->linkToFormType() == u"toMany")
        return DateUtilities::fillTemplate(
            QStringLiteral("and fe.id in (select id from form_entry where form_id = %@ and "
                           "link_from_field_id = %@ and link_from_form_entry_id = %@ and (is_deleted "
                           "is null or is_deleted <> 1))"),
            {DBUtils::sqlQuoted(primaryKey()), DBUtils::sqlQuoted(linkedFromField->primaryKey()),
             DBUtils::sqlQuoted(linkedFromFormEntry->primaryKey())});
    return DateUtilities::fillTemplate(
        QStringLiteral("and fe.id in (select form_entry_id from x_field_form_entry where "
                       "link_from_field_id = %@ and link_from_form_entry_id = %@ and (is_deleted is "
                       "null or is_deleted <> 1))"),
        {DBUtils::sqlQuoted(linkedFromField->primaryKey()),
         DBUtils::sqlQuoted(linkedFromFormEntry->primaryKey())});
}

// Turns one comparison into a statement: find the field, class it, normalise the value, then let
// the branch for that class write the SQL. Text and number values are bound through ?, while dates
// and keys are written into the text. An operator the class does not support gives an empty
// string.
QString Form::sqlFromPredicate(const QVPredicate& comparison, const QString& selectColumns,
                               const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                               const std::shared_ptr<Field>& linkedFromField,
                               QVariantList& arguments)
{
    std::shared_ptr<Field> field;
    // Rules refer to fields by name, and the first field with that name wins if several share it.
    for (const auto& candidate : fields()) {
        if (candidate && candidate->name() == comparison.fieldName()) {
            field = candidate;
            break;
        }
    }
    if (!field)
        return QString();
    const LegacyRuleValueClass valueClass = legacyRuleValueClass(*field);
    if (valueClass == LegacyRuleValueClass::None)
        return QString();

    const QString restriction = linkRestriction(linkedFromFormEntry, linkedFromField);
    const QString formKey = DBUtils::sqlQuoted(primaryKey());
    const QString fieldKey = DBUtils::sqlQuoted(field->primaryKey());
    const int op = comparison.predicateOperatorType();

    // The right side: "$now" is the current time; a text is trimmed and bound as it stands
    // (doubling its quotes as well would make a search for O'Brien find nothing); a number
    // on a text field is compared as its text.
    QVariant value = comparison.constantValue();
    // This has to happen before the switch, because the branches look at the type of the value:
    // the text branch takes strings, the date branches take dates, and the check mark branch
    // treats a string as unset. For InPeriod the text stays text, since it is read as a period
    // token.
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        value = text == u"$now" && op != QVPredicate::InPeriod ? QVariant(IcuSupport::now())
                                                                : QVariant(text);
    } else if (value.isValid() && !value.isNull() && value.canConvert<double>() &&
               value.metaType().id() != QMetaType::QDateTime &&
               value.metaType().id() != QMetaType::QDate &&
               ::Field::attributeNameForType(field->type(), int(field->formulaReturnType())) ==
                   u"textValue") {
        // A number 42 becomes "42" here; otherwise the text branch would see a non-string value
        // and take it as empty.
        value = value.toString();
    }
    const QString beginning = legacyRuleBeginning(selectColumns);
    const auto statement = [&](const QString& rest) { return beginning + rest; };

    switch (valueClass) {
    case LegacyRuleValueClass::Text: {
        const bool like = legacyRulesUseLikeSearch();
        const QString text = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
        const auto bindIfText = [&] {
            if (!text.isEmpty())
                arguments.append(text);
        };
        // The table name is a parameter, so the same text serves field_value and the full-text
        // table. Because ids are tested with "in", a record appears once even if several of its
        // value rows match.
        const QString f1 = QStringLiteral(
            "form_entry fe where fe.form_id = %@ and fe.id in (select fv.form_entry_id from %@ fv "
            "where fv.text_value %@ and fv.field_id = %@) and (fe.is_deleted is null or "
            "fe.is_deleted <> 1) %@ ");
        // Joins field_value directly, so a record without a value row for the field is not found.
        // It has no mark for a table name, which is why its argument list is one shorter than that
        // of the statement above.
        const QString f3 = QStringLiteral(
            "form_entry fe, field_value fv where fe.form_id = %@ and fv.form_entry_id = fe.id and "
            "fv.text_value %@ and (fe.is_deleted is null or fe.is_deleted <> 1) and fv.field_id = "
            "%@ %@ ");
        // Indexed by the operator's own number, so the four ordering operators must be numbered 0
        // to 3 in this order. Reordering the enum or this table would silently swap comparisons.
        static const char16_t* const kOrderConditions[] = {u" < ?", u" <= ?", u" > ?", u" >= ?"};
        if (op >= QVPredicate::LessThan && op <= QVPredicate::GreaterThanOrEqualTo) {
            const QString condition = QString::fromUtf16(kOrderConditions[op]);
            bindIfText();
            if (like)
                return statement(DateUtilities::fillTemplate(f3, {formKey, condition, fieldKey, restriction}));
            return statement(DateUtilities::fillTemplate(
                f1, {formKey, QStringLiteral("field_value"), condition, fieldKey, restriction}));
        }
        // Equality on text is treated as a search, the same as Contains. For art, the like form
        // also finds "party", whereas the full-text form looks for words beginning with art and
        // finds "artist" but not "party".
        if (op == QVPredicate::EqualTo || op == QVPredicate::Contains) {
            if (like) {
                arguments.append(u'%' + text + u'%');
                return statement(DateUtilities::fillTemplate(f3, {formKey, QStringLiteral("like ?"), fieldKey, restriction}));
            }
            arguments.append(legacyRuleMatchText(value));
            return statement(DateUtilities::fillTemplate(f1, {formKey, QStringLiteral("field_value_fts3"),
                                                 QStringLiteral("match ?"), fieldKey, restriction}));
        }
        if (op == QVPredicate::NotEqualTo) {
            if (like) {
                bindIfText();
                return statement(DateUtilities::fillTemplate(f3, {formKey, QStringLiteral(" <> ?"), fieldKey, restriction}));
            }
            // The full-text search finds the value rows that do match, and the statement keeps
            // this field's other rows. A record still needs a value row for the field to be found,
            // because of the join.
            arguments.append(legacyRuleMatchText(value));
            return statement(DateUtilities::fillTemplate(
                QStringLiteral("form_entry fe, field_value fv where fe.form_id = %@ and "
                               "fv.form_entry_id = fe.id and fv.id not in (select fv1.id from "
                               "field_value_fts3 fv1 where fv1.text_value %@) and (fe.is_deleted is "
                               "null or fe.is_deleted <> 1) and fv.field_id = %@ %@ "),
                {formKey, QStringLiteral("match ?"), fieldKey, restriction}));
        }
        if (op == QVPredicate::IsNotEmpty)
            return statement(like ? legacyRuleExists(true, kTextEmptyTest, formKey, fieldKey, restriction)
                                  : legacyRuleExists(false, kTextNotEmptyTest, formKey, fieldKey, restriction));
        if (op == QVPredicate::IsEmpty)
            return statement(like ? legacyRuleExists(false, kTextEmptyTest, formKey, fieldKey, restriction)
                                  : legacyRuleExists(true, kTextNotEmptyTest, formKey, fieldKey, restriction));
        return QString();
    }
    case LegacyRuleValueClass::Number: {
        // Adding 0 makes SQLite compare the stored value as a number: a stored text '10' counts as
        // greater than 9, though as text it would sort before it. The table is indexed by operator
        // number like the text one, with EqualTo and NotEqualTo at 4 and 5.
        static const char16_t* const kNumberConditions[] = {u"+0 < ?",  u"+0 <= ?", u"+0 > ?",
                                                           u"+0 >= ?", u"+0 = ?",  u"+0 <> ?"};
        if (op >= QVPredicate::LessThan && op <= QVPredicate::NotEqualTo) {
            arguments.append(value);
            return statement(DateUtilities::fillTemplate(
                QStringLiteral("form_entry fe, %@ fv where fe.form_id = %@ and fv.form_entry_id = "
                               "fe.id and fv.number_value %@ and (fe.is_deleted is null or "
                               "fe.is_deleted <> 1) and fv.field_id = %@ %@ "),
                {QStringLiteral("field_value"), formKey, QString::fromUtf16(kNumberConditions[op]),
                 fieldKey, restriction}));
        }
        // Empty is expressed as "no filled value row exists", so a record that has no row for the
        // field counts as empty too.
        if (op == QVPredicate::IsNotEmpty || op == QVPredicate::IsEmpty)
            return statement(legacyRuleExists(op == QVPredicate::IsEmpty, kNumberNotEmptyTest, formKey,
                                              fieldKey, restriction));
        return QString();
    }
    // The operator is not consulted; the value alone decides between checked and unchecked. A
    // non-string value that converts to a nonzero number asks for checked records, and everything
    // else asks for unchecked ones.
    case LegacyRuleValueClass::CheckMark: {
        bool isNumber = false;
        const double number = value.metaType().id() == QMetaType::QString ? 0 : value.toDouble(&isNumber);
        if (isNumber && number != 0)
            return statement(DateUtilities::fillTemplate(
                QStringLiteral("form_entry fe, field_value fv where fe.form_id = %@ and "
                               "fv.form_entry_id = fe.id and %@ and (fe.is_deleted is null or "
                               "fe.is_deleted <> 1) and fv.field_id = %@ %@ "),
                {formKey, QStringLiteral("fv.boolean_value = 1"), fieldKey, restriction}));
        // Unchecked covers 0, null and a missing value row, hence the outer join. The field
        // condition belongs in the join: in the where clause it would discard value rows of other
        // fields along with the records that have no row for this one. The field key comes first
        // in the list because the join precedes the form condition.
        return statement(DateUtilities::fillTemplate(
            QStringLiteral("form_entry fe left outer join field_value fv on fe.id = fv.form_entry_id "
                           "and (fv.field_id = %@ or fv.field_id is null) where fe.form_id = %@ and "
                           "(fe.is_deleted is null or fe.is_deleted <> 1) and  (fv.boolean_value = 0 "
                           "or fv.boolean_value is null) %@ "),
            {fieldKey, formKey, restriction}));
    }
    case LegacyRuleValueClass::Date:
    case LegacyRuleValueClass::RecordDate: {
        const bool recordDate = valueClass == LegacyRuleValueClass::RecordDate;
        // Record dates skip this test, and for them the emptiness operators end in the default
        // case below, which leaves the rule out.
        if (!recordDate && (op == QVPredicate::IsNotEmpty || op == QVPredicate::IsEmpty))
            return statement(legacyRuleExists(op == QVPredicate::IsNotEmpty, kDateEmptyTest, formKey,
                                              fieldKey, restriction));
        const LegacyRuleDayBounds day = legacyRuleDayOf(value);
        // For a record date the type string doubles as the column name. This is limited to
        // date_created and date_modified, the two types classed as RecordDate.
        const QString column = recordDate ? QStringLiteral("fe.") + field->type()
                                          : QStringLiteral("fv.date_value");
        QString clause;
        // The choice of day end makes comparisons work on whole days. For 10 March, "before" stops
        // at the start of that day and "on or before" runs through its end; "after" begins past
        // its end and "on or after" at its start. The bounds go in as number text, so date rules
        // add nothing to arguments.
        switch (op) {
        case QVPredicate::LessThan:
            clause = column + QStringLiteral(" < ") + day.begin;
            break;
        case QVPredicate::LessThanOrEqualTo:
            clause = column + QStringLiteral(" <= ") + day.end;
            break;
        case QVPredicate::GreaterThan:
            clause = column + QStringLiteral(" > ") + day.end;
            break;
        case QVPredicate::GreaterThanOrEqualTo:
            clause = column + QStringLiteral(" >= ") + day.begin;
            break;
        case QVPredicate::EqualTo:
            clause = column + QStringLiteral(" between ") + day.begin + QStringLiteral(" and ") + day.end;
            break;
        case QVPredicate::NotEqualTo:
            clause = column + QStringLiteral(" not between ") + day.begin + QStringLiteral(" and ") +
                     day.end;
            break;
        // The rule's own value is ignored here; the bounds come from the current day when the
        // statement is built, so a statement kept past midnight would still test the earlier day.
        case QVPredicate::IsToday: {
            const LegacyRuleDayBounds today = legacyRuleDayOf(IcuSupport::now());
            clause = column + QStringLiteral(" between ") + today.begin + QStringLiteral(" and ") +
                     today.end;
            break;
        }
        case QVPredicate::InPeriod: {
            // Named periods apply to date fields alone; on a record date the rule is left out.
            if (recordDate)
                return QString();
            const LegacyRuleDayBounds period = legacyRulePeriod(value.toString());
            clause = column + QStringLiteral(" between ") + period.begin + QStringLiteral(" and ") +
                     period.end;
            break;
        }
        default:
            return QString();
        }
        // Record dates have no value row to join, so this form takes neither fv nor a field key.
        if (recordDate)
            return statement(DateUtilities::fillTemplate(
                QStringLiteral("form_entry fe where fe.form_id = %@ and %@ and (fe.is_deleted is null "
                               "or fe.is_deleted <> 1) %@ "),
                {formKey, clause, restriction}));
        return statement(DateUtilities::fillTemplate(
            QStringLiteral("form_entry fe, field_value fv where fe.form_id = %@ and fv.form_entry_id "
                           "= fe.id and %@ and (fe.is_deleted is null or fe.is_deleted <> 1) and "
                           "fv.field_id = %@ %@ "),
            {formKey, clause, fieldKey, restriction}));
    }
    // Already returned before the switch; listed so that the switch names each value class.
    case LegacyRuleValueClass::None:
        break;
    }
    return QString();
}

} // namespace legacy

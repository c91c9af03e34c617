#pragma once

#include "utilities/QVPredicate.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class QVField;

// The kinds of rule rows the rule editor offers; one row template class each.
enum class QVRuleRowKind
{
    Text,
    Date,
    DatePeriod,
    Boolean,
    Number,
    CreateDate,
    Time,
};

// Everything about rule rows that needs no widget: which rows a field gets, the operators and
// titles of each kind, which operators take no value, how values are read from what the user
// typed or picked, how a rule is built, and how a saved search is named after its first rule.
// Class operations only; main thread (titles are localised when first asked for).
class QVRuleRowModel
{
public:
    QVRuleRowModel() = delete;

    // The kind of constant on the right of a kind's rules.
    enum AttributeType
    {
        DecimalAttributeType = 400,
        StringAttributeType = 700,
        BooleanAttributeType = 800,
        DateAttributeType = 900,
    };
    static int rightExpressionAttributeType(QVRuleRowKind kind);

    // The operator codes (QVPredicate::Operator) of a kind, in menu order, and their titles.
    static const QList<int>& operators(QVRuleRowKind kind);
    static QStringList operatorTitles(QVRuleRowKind kind);
    static QString operatorTitle(QVRuleRowKind kind, int op);

    // "is today", "is not empty" and "is empty" compare with nothing.
    static bool isValuelessOperator(int op);
    // Whether the value control is hidden while `op` is chosen in a row of `kind`.
    static bool hidesValueControl(QVRuleRowKind kind, int op);

    // The relative periods of the period row, in menu order: one immutable list for the whole
    // process.
    struct DatePeriod
    {
        const char* title; // English; shown through localized()
        QString token;     // the rule's right-hand constant, e.g. "$thisWeek"
    };
    static const QList<DatePeriod>& datePeriods();
    static QStringList datePeriodTitles();
    // -1 for a token that is not in the list.
    static int periodIndexForToken(const QVariant& token);
    // None for an index outside the list.
    static std::optional<QString> periodTokenAtIndex(int index);

    // Yes/no pop-up: index 0 is No, 1 is Yes.
    static QStringList booleanTitles();
    static QVariant booleanValueForIndex(int index);
    // The pop-up index that shows a stored value; a missing value shows No.
    static int booleanIndexForValue(const QVariant& value);

    // The number typed in a number row, read leniently in the user's locale ("1.234,5" is
    // 1234.5 in German); none for empty text or text that is no number.
    static std::optional<double> numberFromText(const QString& text);
    static QString textFromNumber(const QVariant& number);
    // The value of a time row: that time of day on 1 January 1970, local.
    static QDateTime timeValue(const QDateTime& dateTime);
    // The value of a creation-date row: date and time to the minute.
    static QDateTime createDateValue(const QDateTime& dateTime);
    // The value of a date row: the start of the chosen day, local.
    static QDateTime dateValue(const QDate& date);

    // A rule of a row. An invalid `value` gives a rule without a constant; value-less
    // operators never carry one.
    static QVPredicate rule(const QString& fieldName, const QString& fieldID, int op,
                            const QVariant& value);

    // The rows of a field in editor order; none for a field that holds nothing to search
    // (photo, section, table, link, drawing, signature).
    static QList<QVRuleRowKind> rowKindsForField(const QVField& field);
    // The fields in the order the editor lists them: by name, plain string comparison (upper
    // case before lower case).
    static QList<std::shared_ptr<QVField>>
    fieldsSortedForEditor(QList<std::shared_ptr<QVField>> fields);

    // The rule offered on a form without a remembered rule: on the first field, "contains",
    // or equality for number, yes/no and date rows; no value. Wrapped in an AND group.
    static QVPredicate defaultRules(const QString& fieldName, const QString& fieldID,
                                    QVRuleRowKind kind);
    // The rule remembered under "last-search-rule-<form id>" with its value dropped, wrapped
    // in an AND group; none for text that is not a single rule.
    static std::optional<QVPredicate> lastRules(const QString& description);

    // The first rule of a rule tree: a group's first child, or that child's first child when
    // it is a group; a lone rule is its own first rule.
    static std::optional<QVPredicate> firstRule(const QVPredicate& rules);
    // "Status: Yes", "Due: is today", "Due: This Week": the name a new saved search takes from
    // its first rule.
    static QString searchNameForRule(const QVPredicate& rule);
};

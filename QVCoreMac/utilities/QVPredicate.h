#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// The rule tree of a saved search: a node is either a group (a compound type and its children
// in order) or a rule (a comparison of the field named by its left side with a constant right
// side by an operator code). A plain value type; "no rules" is an empty
// std::optional<QVPredicate>.
//
// The archive form is a property-list tree (see toArchive), stored as binary property-list
// data in a saved search's "searchPredicateData".
class QVPredicate
{
public:
    enum CompoundType
    {
        NotPredicateType = 0,
        AndPredicateType = 1,
        OrPredicateType = 2
    };

    // The comparison operator codes as the rule editor and the matcher use them. Codes 6, 7
    // and 10 are this system's value-less tests; 99 and 100 are its own.
    enum Operator
    {
        LessThan = 0,
        LessThanOrEqualTo = 1,
        GreaterThan = 2,
        GreaterThanOrEqualTo = 3,
        EqualTo = 4,
        NotEqualTo = 5, // text: does not contain
        IsToday = 6,    // the platform's "matches"
        IsNotEmpty = 7, // the platform's "like"
        BeginsWith = 8,
        EndsWith = 9,
        IsEmpty = 10,   // the platform's "in"
        Contains = 99,  // text: contains (loose)
        InPeriod = 100, // dates: the right side is a period token such as "$thisWeek"
    };

    QVPredicate() = default; // an AND group with no children

    // `value` invalid (a default QVariant) means the rule has no right-hand constant.
    static QVPredicate comparison(const QString& fieldName, int operatorType,
                                  const QVariant& value = {});
    static QVPredicate compound(int compoundType, QList<QVPredicate> subpredicates);
    static QVPredicate andPredicate(QList<QVPredicate> subpredicates)
    {
        return compound(AndPredicateType, std::move(subpredicates));
    }
    static QVPredicate orPredicate(QList<QVPredicate> subpredicates)
    {
        return compound(OrPredicateType, std::move(subpredicates));
    }
    static QVPredicate notPredicate(QList<QVPredicate> subpredicates)
    {
        return compound(NotPredicateType, std::move(subpredicates));
    }

    bool isCompound() const { return m_isCompound; }
    bool isComparison() const { return !m_isCompound; }

    // Group accessors (meaningless on a rule: type AND, no children).
    int compoundPredicateType() const { return m_isCompound ? m_type : AndPredicateType; }
    const QList<QVPredicate>& subpredicates() const { return m_subpredicates; }

    // Rule accessors (meaningless on a group: empty name, code -1, no value).
    const QString& fieldName() const { return m_fieldName; }
    // The identifier of the field the rule tests ("fld-…"); empty in rules stored before rules
    // carried it, which find their field by name. The name is then for display only, so a rule
    // survives the field's renaming.
    const QString& fieldID() const { return m_fieldID; }
    QVPredicate withFieldID(const QString& fieldID) const;
    QVPredicate withFieldName(const QString& fieldName) const;
    int predicateOperatorType() const { return m_isCompound ? -1 : m_type; }
    const QVariant& constantValue() const { return m_value; }
    bool hasConstantValue() const { return m_value.isValid() && !m_value.isNull(); }
    QVPredicate withConstantValue(const QVariant& value) const;

    bool operator==(const QVPredicate& other) const;
    bool operator!=(const QVPredicate& other) const { return !(*this == other); }

    // Property-list tree: a rule is {"field": text, "fieldID": text (absent when none),
    // "operator": integer, "value": constant (absent when none)}, a group {"type": integer,
    // "subpredicates": [nodes]}. Constants are text, integer, real, boolean or date. The top
    // node carries "version": 1.
    QVariantMap toArchive() const;
    static std::optional<QVPredicate> fromArchive(const QVariant& archive,
                                                  QVError* error = nullptr);

    // The archive as binary property-list data, and back.
    QByteArray archivedData(QVError* error = nullptr) const;
    static std::optional<QVPredicate> fromArchivedData(const QByteArray& data,
                                                       QVError* error = nullptr);

    // A one-line text form for logs and for remembering a rule in the settings:
    //   "Name" == "Smith", "Total" >= 3, "Due" IS_TODAY, ("A" == 1 AND NOT ("B" < 2))
    // Texts are quoted with \" and \\ escaped; dates are DATE("2026-12-12T03:22:18.000Z");
    // booleans TRUE and FALSE; no value is NIL.
    QString description() const;
    // Reads back the description of a single rule (not of a group).
    static std::optional<QVPredicate> comparisonFromDescription(const QString& text);

    static inline const QString errorDomain = QStringLiteral("QVPredicate");

private:
    bool m_isCompound = true;
    int m_type = AndPredicateType; // compound type or operator code
    QString m_fieldName;
    QString m_fieldID;
    QVariant m_value;
    QList<QVPredicate> m_subpredicates;
};

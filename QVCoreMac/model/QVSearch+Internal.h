#pragma once

// What the files of the search rules share: the tests of a rule's value
// (QVSearch+RuleComparisons.cpp) and the day rules' recognition (QVSearch+Rules.cpp). Only
// QVSearch+Rule*.cpp and QVSearch+Periods.cpp include it.

#include "model/QVSearch.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace searchrules {

inline const QString kDateCreatedRules = QStringLiteral("dateCreated");
inline const QString kDateModifiedRules = QStringLiteral("dateModified");

// "Is today" or "in period": a rule on the current day.
bool isDayRule(const QVPredicate& rule);

// The key path a day rule's condition reads; empty for a field that holds no stored date.
QString periodKeyPath(const QVSearchFieldDescriptor& field);

bool compareText(int op, const QVariant& stored, const QString& fieldType, const QVariant& right);

// The number a rule compares with; none when its constant is not a number.
std::optional<double> numberConstantRules(const QVariant& right);
bool isNumberOrderRules(int op);
bool compareNumbersRules(int op, double v, double r);
bool compareNumber(int op, const QVariant& value, const QVariant& right);

bool truthOf(const QVariant& value);

bool compareDate(int op, const QVSearchFieldDescriptor& field, const QVariantMap& document,
                 const QVariant& value, const QVariant& right);

} // namespace searchrules

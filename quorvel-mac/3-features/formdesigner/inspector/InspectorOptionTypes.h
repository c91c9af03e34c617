#pragma once

#include "utilities/ValueTransformer.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

// The two small vocabularies of the form and field inspectors' pop-ups. The stored value is
// always a short key; the menu shows a label. Keys and labels come from QVConstants, made
// once per run in the user's language, so both directions agree in any language.

// An aggregate of a field or form: `function` is stored ("total", "avg", …), `name` is shown.
struct CalcType
{
    QString name;
    QString function;

    // One entry per aggregate key, in the order of QVConstants::aggregateFunctions.
    static QList<CalcType> allCalcTypes();
    bool operator==(const CalcType& other) const = default;
};

// An automatic capitalisation mode: `key` is stored ("none", "words", …), `value` is shown.
struct AutoCapType
{
    QString value;
    QString key;

    // One entry per capitalisation key, in the order of QVConstants::autoCapValues.
    static QList<AutoCapType> allCapitalizationTypes();
    bool operator==(const AutoCapType& other) const = default;
};

Q_DECLARE_METATYPE(CalcType)
Q_DECLARE_METATYPE(AutoCapType)

// Aggregate key to label and back; nothing for an empty text or one outside the vocabulary.
// Registered by each inspector under "CalcTypeTransformer" when its view loads.
class CalcTypeTransformer : public ValueTransformer
{
public:
    static inline const QString name = QStringLiteral("CalcTypeTransformer");
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

// Capitalisation key to label; back from a menu entry (an AutoCapType) or from a plain label.
class AutoCapsValueTransformer : public ValueTransformer
{
public:
    static inline const QString name = QStringLiteral("AutoCapsValueTransformer");
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
};

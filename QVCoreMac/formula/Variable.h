#pragma once

#include "formula/FormulaValue.h"

#include <QtCore/QString>

// One entry of a parser's variable registry. Parse trees hold it shared, so a new value is seen
// by the next evaluation without a new parse.
class Variable
{
public:
    Variable(QString name, FormulaValue value, bool isConstant = false)
        : m_Name(std::move(name)), m_isConstant(isConstant), m_Value(std::move(value))
    {}

    const QString& name() const { return m_Name; }
    void setName(const QString& name) { m_Name = name; }
    bool isConstant() const { return m_isConstant; }
    void setIsConstant(bool constant) { m_isConstant = constant; }
    const FormulaValue& value() const { return m_Value; }
    void setValue(const FormulaValue& value) { m_Value = value; }

private:
    QString m_Name;
    bool m_isConstant = false;
    FormulaValue m_Value;
};

// Answers for names a formula reads that are not registered.
class VariableDelegate
{
public:
    virtual ~VariableDelegate() = default;
    virtual FormulaValue getVariableValue(const QString& name) = 0;
};

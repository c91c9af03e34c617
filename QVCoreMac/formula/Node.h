#pragma once

#include "formula/Function.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>

class Variable;
class VariableDelegate;

// Anything that yields a formula value.
class Parameter
{
public:
    virtual ~Parameter() = default;
    virtual FormulaValue getValue() const = 0;
};

// A node of a parse tree. A node owns its children; function objects and variables are shared
// with the parser's registries, so a variable's new value is seen without a new parse. Nodes
// keep no state between evaluations; a tree is evaluated on its parser's thread.
class Node : public Parameter
{
public:
    virtual bool isVariableUsed(const QString& name) const = 0;
    virtual bool isFunctionUsed(const QString& name) const = 0;
    // Folds constant sub-trees below this node.
    virtual void optimize() {}
    // Appends the names of the variables this sub-tree reads (registered or not), each once.
    virtual void addVariablesUsed(QSet<QString>& names) const { Q_UNUSED(names); }
    // True for a function node whose children are all constant values: it may be replaced by
    // its value.
    virtual bool isFoldable() const { return false; }
    virtual bool isBasicNode() const { return false; }

    // Folds `node` itself: its children first, then the node, when foldable, becomes a
    // BasicNode of its value. A node whose value raises an error stays as it is, so the error
    // comes at evaluation, and only when that branch is evaluated.
    static NodePtr folded(NodePtr node);
};

// A constant value: a number or empty, or the value a folded sub-tree had at parse time.
class BasicNode : public Node
{
public:
    explicit BasicNode(FormulaValue value) : m_Value(std::move(value)) {}
    FormulaValue getValue() const override { return m_Value; }
    bool isVariableUsed(const QString&) const override { return false; }
    bool isFunctionUsed(const QString&) const override { return false; }
    bool isBasicNode() const override { return true; }

private:
    FormulaValue m_Value;
};

// A text literal, escape sequences as written.
class StringNode : public Node
{
public:
    explicit StringNode(QString value) : m_Value(std::move(value)) {}
    FormulaValue getValue() const override { return FormulaValue(m_Value); }
    bool isVariableUsed(const QString&) const override { return false; }
    bool isFunctionUsed(const QString&) const override { return false; }

private:
    QString m_Value;
};

// An operator or function call. m_FuncName is the upper-case function name, null for operators.
class NParamNode : public Node
{
public:
    NParamNode(NodeList nodes, std::shared_ptr<const Function> function, QString name = {});
    FormulaValue getValue() const override { return m_Function->run(m_Nodes); }
    bool isVariableUsed(const QString& name) const override;
    bool isFunctionUsed(const QString& name) const override;
    void optimize() override;
    void addVariablesUsed(QSet<QString>& names) const override;
    bool isFoldable() const override;

    const NodeList& nodes() const { return m_Nodes; }
    const QString& funcName() const { return m_FuncName; }

private:
    std::shared_ptr<const Function> m_Function;
    QString m_FuncName;
    NodeList m_Nodes;
};

// A registered variable, read at evaluation time.
class VarNode : public Node
{
public:
    explicit VarNode(std::shared_ptr<Variable> variable) : m_Var(std::move(variable)) {}
    FormulaValue getValue() const override;
    bool isVariableUsed(const QString& name) const override;
    bool isFunctionUsed(const QString&) const override { return false; }
    void addVariablesUsed(QSet<QString>& names) const override;

private:
    std::shared_ptr<Variable> m_Var;
};

// A valid but unregistered name, asked of the variable delegate at evaluation time.
class UnknownVarNode : public Node
{
public:
    UnknownVarNode(QString name, std::shared_ptr<VariableDelegate> delegate)
        : m_VariableDelegate(std::move(delegate)), m_VarName(std::move(name))
    {}
    FormulaValue getValue() const override;
    bool isVariableUsed(const QString& name) const override { return name == m_VarName; }
    bool isFunctionUsed(const QString&) const override { return false; }
    void addVariablesUsed(QSet<QString>& names) const override;

private:
    std::shared_ptr<VariableDelegate> m_VariableDelegate;
    QString m_VarName;
};

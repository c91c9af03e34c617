/*
 * Evaluates a parse tree, answers which names it uses and folds its constant parts. NParamNode
 * passes its children unevaluated to the function object, which pulls the ones it needs through
 * argument() or numberArgument(), so a function can leave a branch unevaluated. folded() and
 * NParamNode::optimize() call each other down the tree and replace nodes from the leaves up. A
 * folded call is gone from the tree, so isFunctionUsed() no longer finds its name.
 */
#include "formula/Node.h"

#include "formula/ParserException.h"
#include "formula/Variable.h"

NodePtr Node::folded(NodePtr node)
{
    // Children go first because their folding is what makes the parent foldable: in 1+2*3 the
    // product becomes 6, and only then can the sum become 7.
    node->optimize();
    if (!node->isFoldable())
        return node;
    try {
        return std::make_unique<BasicNode>(node->getValue());
    } catch (const ParserException&) {
        return node;
    }
}

NParamNode::NParamNode(NodeList nodes, std::shared_ptr<const Function> function, QString name)
    : m_Function(std::move(function)), m_FuncName(std::move(name)), m_Nodes(std::move(nodes))
{}

bool NParamNode::isVariableUsed(const QString& name) const
{
    for (const NodePtr& node : m_Nodes) {
        if (node->isVariableUsed(name))
            return true;
    }
    return false;
}

bool NParamNode::isFunctionUsed(const QString& name) const
{
    // A null QString compares equal to an empty one, so without the null test every operator would
    // match an empty name.
    if (!m_FuncName.isNull() && m_FuncName == name)
        return true;
    for (const NodePtr& node : m_Nodes) {
        if (node->isFunctionUsed(name))
            return true;
    }
    return false;
}

void NParamNode::optimize()
{
    for (NodePtr& node : m_Nodes)
        node = folded(std::move(node));
}

void NParamNode::addVariablesUsed(QSet<QString>& names) const
{
    for (const NodePtr& node : m_Nodes)
        node->addVariablesUsed(names);
}

// One child that is not a BasicNode is enough to refuse, and a StringNode is not one, so a call
// with a text literal stays. With no children the answer is true.
bool NParamNode::isFoldable() const
{
    for (const NodePtr& node : m_Nodes) {
        if (!node->isBasicNode())
            return false;
    }
    return true;
}

FormulaValue VarNode::getValue() const
{
    return m_Var->value();
}

bool VarNode::isVariableUsed(const QString& name) const
{
    return name == m_Var->name();
}

void VarNode::addVariablesUsed(QSet<QString>& names) const
{
    names.insert(m_Var->name());
}

FormulaValue UnknownVarNode::getValue() const
{
    // Without a delegate an unknown name reads as empty instead of raising an error.
    return m_VariableDelegate ? m_VariableDelegate->getVariableValue(m_VarName) : FormulaValue();
}

void UnknownVarNode::addVariablesUsed(QSet<QString>& names) const
{
    names.insert(m_VarName);
}

FormulaValue Function::argument(const NodeList& arguments, size_t i)
{
    return arguments.at(i)->getValue();
}

double Function::numberArgument(const NodeList& arguments, size_t i)
{
    return arguments.at(i)->getValue().toNumber();
}

namespace {
// Raises a ParserException, so a function class that leaves run() out fails like any other formula
// error. Being noreturn, it lets the callers below end without a return value.
[[noreturn]] void mustOverride()
{
    throw ParserException::named(QStringLiteral("NSInternalInconsistencyException"),
                                 QStringLiteral("You must override run: in a subclass"));
}
} // namespace

FormulaValue ZeroParameterFunc::run(const NodeList&) const
{
    mustOverride();
}

FormulaValue OneParameterFunc::run(const NodeList&) const
{
    mustOverride();
}

FormulaValue TwoParameterFunc::run(const NodeList&) const
{
    mustOverride();
}

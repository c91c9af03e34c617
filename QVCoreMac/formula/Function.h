#pragma once

#include "formula/FormulaValue.h"

#include <memory>
#include <vector>

class Node;
using NodePtr = std::unique_ptr<Node>;
using NodeList = std::vector<NodePtr>;

// Every operator and named function of the formula language. run() receives the argument nodes
// unevaluated, in written order, and evaluates only those it needs, so conditional functions and
// the logical operators can skip a branch. Function objects keep no state between calls and are
// shared by every parser of the process, on any thread.
class Function
{
public:
    virtual ~Function() = default;

    virtual FormulaValue run(const NodeList& arguments) const = 0;
    // The arity the parser uses to cut a call's arguments: 0 or more, or -1 for any number.
    virtual int getNumberOfParameters() const = 0;

protected:
    // The value of argument i (no bounds check beyond what the arity guarantees).
    static FormulaValue argument(const NodeList& arguments, size_t i);
    static double numberArgument(const NodeList& arguments, size_t i);
};

// Abstract bases fixing the arity; a concrete operation overrides run(). A base's own run()
// throws "NSInternalInconsistencyException", so a forgotten override fails loudly.
class ZeroParameterFunc : public Function
{
public:
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const final { return 0; }
};

class OneParameterFunc : public Function
{
public:
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const final { return 1; }
};

class TwoParameterFunc : public Function
{
public:
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const final { return 2; }
};

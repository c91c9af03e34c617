#pragma once

#include "formula/Function.h"

#include <memory>

// The one process-wide set of operation objects, shared by every parser and every parse tree.
// Created on first use (thread-safe) and never changed afterwards.
class BuiltIns
{
public:
    static void initializeOnce() { shared(); }
    static const BuiltIns& shared();

    using Op = std::shared_ptr<const Function>;

    // Operators.
    Op greater_, less_, equals_, notequals_, gtequals_, lsequals_;
    Op and_, or_, not_;
    Op unaryadd_, add_, subtract_, multiply_, divide_, modulo_, negate_, intpower_, square_, power_;

    // Mathematical functions bound to names by MathParser's default function table.
    Op sin_, cos_, arctan_, sinh_, cosh_, cotan_, tan_, exp_, ln_, log10_, logN_, sqrt_, abs_;
    Op min_, max_, sign_, trunc_, ceil_, floor_, rnd_, if_, sum_, avg_, avgzero_;

private:
    BuiltIns();
};

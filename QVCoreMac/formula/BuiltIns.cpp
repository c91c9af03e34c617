/*
 * Fills the shared set with one object per operation, which parsers and parse trees then refer to
 * by shared pointer. The slots hold pointers to const Function, so callers reach an operation
 * through its const run(). As one object serves callers on different threads, an operation must
 * keep nothing about a single call in its members; the flags of MinMax and Average are fixed at
 * construction.
 */
#include "formula/BuiltIns.h"

#include "formula/BuiltinOperations.h"

const BuiltIns& BuiltIns::shared()
{
    // A function-local static is built by the first caller while other threads wait, so nobody
    // sees a half-filled set.
    static const BuiltIns instance;
    return instance;
}

// A slot missing from this list would stay a null pointer. The flags tell twins apart: for 0, 4
// and 8, avg_ drops the zero and gives 6, while avgzero_ keeps it and gives 4.
BuiltIns::BuiltIns()
    : greater_(std::make_shared<builtin::Greater>()), less_(std::make_shared<builtin::Less>()),
      equals_(std::make_shared<builtin::Equals>()),
      notequals_(std::make_shared<builtin::NotEquals>()),
      gtequals_(std::make_shared<builtin::GreaterOrEquals>()),
      lsequals_(std::make_shared<builtin::LessOrEquals>()), and_(std::make_shared<builtin::And>()),
      or_(std::make_shared<builtin::Or>()), not_(std::make_shared<builtin::Not>()),
      unaryadd_(std::make_shared<builtin::UnaryAdd>()), add_(std::make_shared<builtin::Add>()),
      subtract_(std::make_shared<builtin::Subtract>()),
      multiply_(std::make_shared<builtin::Multiply>()),
      divide_(std::make_shared<builtin::Divide>()), modulo_(std::make_shared<builtin::Modulo>()),
      negate_(std::make_shared<builtin::Negate>()),
      intpower_(std::make_shared<builtin::IntPower>()),
      square_(std::make_shared<builtin::Square>()), power_(std::make_shared<builtin::Power>()),
      sin_(std::make_shared<builtin::Sin>()), cos_(std::make_shared<builtin::Cos>()),
      arctan_(std::make_shared<builtin::ArcTan>()), sinh_(std::make_shared<builtin::Sinh>()),
      cosh_(std::make_shared<builtin::Cosh>()), cotan_(std::make_shared<builtin::Cotan>()),
      tan_(std::make_shared<builtin::Tan>()), exp_(std::make_shared<builtin::Exp>()),
      ln_(std::make_shared<builtin::Ln>()), log10_(std::make_shared<builtin::Log10>()),
      logN_(std::make_shared<builtin::LogN>()), sqrt_(std::make_shared<builtin::Sqrt>()),
      abs_(std::make_shared<builtin::Abs>()), min_(std::make_shared<builtin::MinMax>(false)),
      max_(std::make_shared<builtin::MinMax>(true)), sign_(std::make_shared<builtin::Sign>()),
      trunc_(std::make_shared<builtin::Trunc>()), ceil_(std::make_shared<builtin::Ceil>()),
      floor_(std::make_shared<builtin::Floor>()), rnd_(std::make_shared<builtin::Rnd>()),
      if_(std::make_shared<builtin::If>()), sum_(std::make_shared<builtin::Sum>()),
      avg_(std::make_shared<builtin::Average>(false)),
      avgzero_(std::make_shared<builtin::Average>(true))
{}

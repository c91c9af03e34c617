#include "formula/BuiltIns.h"

#include "formula/BuiltinOperations.h"

const BuiltIns& BuiltIns::shared()
{
    static const BuiltIns instance;
    return instance;
}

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
      negate_(std::make_shared<builtin::Negate>()), power_(std::make_shared<builtin::Power>()),
      sin_(std::make_shared<builtin::Sin>()), min_(std::make_shared<builtin::MinMax>(false)),
      max_(std::make_shared<builtin::MinMax>(true)), rnd_(std::make_shared<builtin::Rnd>()),
      if_(std::make_shared<builtin::If>()), sum_(std::make_shared<builtin::Sum>())
{}

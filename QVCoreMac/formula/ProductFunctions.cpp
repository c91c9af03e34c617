#include "formula/MathParser.h"

// The product's functions, registered on top of the mathematical set for sharedParser(), in
// registration order.
QList<std::pair<QString, std::shared_ptr<const Function>>> MathParser::productFunctions()
{
    return {};
}

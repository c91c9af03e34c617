/*
 * Answers two functions without arguments by asking the utility classes at each run; the argument
 * list is ignored.
 */
#include "formula/OtherFunctions.h"

#include "utilities/AppKitUtilities.h"
#include "utilities/Utilities+Identifiers.h"

namespace formula {

FormulaValue QVUniqueID::run(const NodeList&) const
{
    return FormulaValue(UtilitiesIdentifiers::uniqueString());
}

FormulaValue DeviceName::run(const NodeList&) const
{
    return FormulaValue(AppKitUtilities::computerName());
}

} // namespace formula

#pragma once

#include "formula/ProductFunctionSupport.h"

namespace formula {

// A new random UUID: 36 upper-case characters with hyphens.
QV_PRODUCT_FUNCTION(QVUniqueID, 0)
// The computer's name; "Mac" when the system gives none.
QV_PRODUCT_FUNCTION(DeviceName, 0)

} // namespace formula

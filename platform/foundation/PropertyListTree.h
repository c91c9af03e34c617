#pragma once

#include "foundation/PropertyList.h"

namespace qv::detail {

// Reads a binary property list through libplist's tree, the way lists were read before the
// checking walk built the values itself. Kept so that tests can hold the two readers to the
// same values and the same errors; the program reads through PropertyList::fromData.
QVariant binaryPropertyListThroughTree(const QByteArray& data, PropertyList::ReadOptions options,
                                       QVError* error = nullptr);

} // namespace qv::detail

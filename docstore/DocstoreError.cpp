/*
 * Fills the caller's error under the store's own domain through QVError::set().
 */
#include "docstore/DocstoreError.h"

#include "foundation/QVError.h"

namespace docstore {

bool setError(QVError* error, int code, const QString& message)
{
    return QVError::set(error, kErrorDomain, code, message);
}

} // namespace docstore

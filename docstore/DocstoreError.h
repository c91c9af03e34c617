#pragma once

#include <QtCore/QString>

class QVError;

namespace docstore {

// Errors of the store carry HTTP-style status codes, as the replication protocol does.
inline const QString kErrorDomain = QStringLiteral("docstore");

enum ErrorCode : int
{
    kBadRequest = 400,    // invalid identifier, name or property value
    kUnauthorized = 401,  // encrypted store: key missing or wrong
    kForbidden = 403,     // operation not allowed in the current state
    kNotFound = 404,      // no such document, revision or database
    kConflict = 409,      // stale or missing `_rev`
    kDamaged = 422,       // the file is there but its pages do not read as a database
    kInternalError = 500, // SQLite or I/O failure
    kBusy = 503,          // the file stayed locked longer than the busy timeout
    kDiskFull = 507,      // the disk (or the user's quota on it) has no room for the write
};

// Fills *error and returns false.
bool setError(QVError* error, int code, const QString& message);

} // namespace docstore

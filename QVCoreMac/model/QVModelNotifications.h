#pragma once

#include <QtCore/QString>

// Notifications the model framework posts on the default notification centre, and the keys
// of their user info.

// A field's type was changed (object: the database document).
inline const QString QVFieldUpdatedNotification = QStringLiteral("QVFieldUpdatedNotification");

// The retry of a save that met a revision conflict failed too: the edit is not stored.
// Posted on the main thread with no object; user info "database" (its name), "errorCode" and
// "errorMessage".
inline const QString QVModelSaveFailedNotification =
    QStringLiteral("QVModelSaveFailedNotification");
inline const QString QVModelSaveFailedDatabaseKey = QStringLiteral("database");
inline const QString QVModelSaveFailedErrorCodeKey = QStringLiteral("errorCode");
inline const QString QVModelSaveFailedErrorMessageKey = QStringLiteral("errorMessage");

#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace docstore {

// Keys of the user info of a change notification (see DatabaseChange::userInfo).
inline const QString kChangesKey = QStringLiteral("changes");
inline const QString kExternalKey = QStringLiteral("external");

// One committed revision, as announced by Database::changed.
struct DatabaseChange
{
    QString documentID;
    QString revisionID;
    QString winningRevisionID;
    qlonglong sequence = 0;
    bool inConflict = false;
    // Made by another connection to the same file or inserted by a replicator.
    bool external = false;

    QVariantMap toMap() const;
    // {"changes": [<toMap()>…], "external": bool} for a notification's user info.
    static QVariantMap userInfo(const QList<DatabaseChange>& changes, bool external);
};

} // namespace docstore

// Only implicitly shared strings and plain values: a transaction's list of thousands of changes
// grows by moving bytes, not by moving each string.
Q_DECLARE_TYPEINFO(docstore::DatabaseChange, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(docstore::DatabaseChange)

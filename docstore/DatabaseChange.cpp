/*
 * Turns committed revisions into plain variant maps: userInfo() calls toMap() on each change and
 * keeps their order in the list.
 */
#include "docstore/DatabaseChange.h"

namespace docstore {

QVariantMap DatabaseChange::toMap() const
{
    return {{QStringLiteral("id"), documentID},
            {QStringLiteral("rev"), revisionID},
            {QStringLiteral("winningRev"), winningRevisionID},
            {QStringLiteral("seq"), sequence},
            {QStringLiteral("inConflict"), inConflict},
            {kExternalKey, external}};
}

QVariantMap DatabaseChange::userInfo(const QList<DatabaseChange>& changes, bool external)
{
    QVariantList list;
    for (const DatabaseChange& c : changes)
        list.append(c.toMap());
    // The batch flag comes from the caller and is not worked out from the entries' own flags.
    return {{kChangesKey, list}, {kExternalKey, external}};
}

} // namespace docstore

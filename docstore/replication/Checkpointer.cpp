#include "docstore/replication/Checkpointer.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/replication/RemoteDatabase.h"
#include "foundation/QVError.h"

namespace docstore {

namespace {
const QString kSequenceKey = QStringLiteral("lastSequence");
const QString kRemoteRefusesKey = QStringLiteral("remoteRefusesCheckpoints");

bool sameSequence(const QVariant& a, const QVariant& b)
{
    return CanonicalJSON::encode(a) == CanonicalJSON::encode(b);
}
} // namespace

Checkpointer::Checkpointer(Database& local, RemoteDatabase& remote, QString replicationID,
                           bool push)
    : m_local(local), m_remote(remote), m_documentID(QStringLiteral("_local/") + replicationID),
      m_push(push)
{}

bool Checkpointer::read(QVariant& since, QVError* error)
{
    since = QVariant();
    m_remoteRefuses = false;
    const QVariantMap local = m_local.localDocument(m_documentID);
    RemoteDatabase::Response response;
    QVError failure;
    QVariantMap remote;
    bool remoteHasNone = false;
    if (m_remote.get(m_documentID, {}, response, &failure)) {
        remote = response.json.toMap();
        m_remoteRev = remote.value(QStringLiteral("_rev")).toString();
    } else if (response.status == 401 || response.status == 403) {
        // Not for good: the next run asks again.
        m_remoteRefuses = true;
        remoteHasNone = true;
    } else if (response.status == 404) {
        remoteHasNone = true;
    } else {
        return QVError::set(error, failure);
    }
    if (!local.isEmpty() && local.contains(kSequenceKey)) {
        // A server that refused to keep the checkpoint and shows none goes on from ours; one
        // that shows another (or lost it after keeping it) gets everything offered again.
        const bool keepsNone = remoteHasNone && local.value(kRemoteRefusesKey).toBool();
        if (keepsNone || sameSequence(local.value(kSequenceKey), remote.value(kSequenceKey)))
            since = local.value(kSequenceKey);
    }
    if (!m_push)
        return true;
    // From the first run on (and for a checkpoint of an earlier version), the target counts
    // as having what this run starts after, and no more.
    const qlonglong pushed = since.toLongLong();
    if (local.contains(kPushedThroughKey) && local.value(kPushedThroughKey).toLongLong() == pushed)
        return true;
    QVariantMap updated{{kPushedThroughKey, pushed}};
    for (const QString& key : {kSequenceKey, kRemoteRefusesKey})
        if (local.contains(key))
            updated.insert(key, local.value(key));
    return m_local.putLocalDocument(m_documentID, updated, error);
}

bool Checkpointer::save(const QVariant& sequence, QVError* error)
{
    if (!m_remoteRefuses) {
        QVariantMap body{{kSequenceKey, sequence}};
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_remoteRev.isEmpty())
                body.insert(QStringLiteral("_rev"), m_remoteRev);
            RemoteDatabase::Response response;
            QVError failure;
            if (m_remote.send("PUT", m_documentID, {}, body, response, &failure)) {
                m_remoteRev = response.json.toMap().value(QStringLiteral("rev")).toString();
                break;
            }
            if (response.status == 401 || response.status == 403) {
                m_remoteRefuses = true;
                break;
            }
            if (response.status != 409 || attempt > 0)
                return QVError::set(error, failure);
            // Someone else wrote it (another run of the same pair): take its revision.
            RemoteDatabase::Response current;
            if (m_remote.get(m_documentID, {}, current))
                m_remoteRev = current.json.toMap().value(QStringLiteral("_rev")).toString();
        }
    }
    QVariantMap local{{kSequenceKey, sequence}};
    if (m_remoteRefuses)
        local.insert(kRemoteRefusesKey, true);
    if (m_push)
        local.insert(kPushedThroughKey, sequence.toLongLong());
    return m_local.putLocalDocument(m_documentID, local, error);
}

} // namespace docstore

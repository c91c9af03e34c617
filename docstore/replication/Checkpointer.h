#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

class QVError;

namespace docstore {

class Database;
class RemoteDatabase;

// The progress of one replication, kept as the document "_local/<replication id>" on both
// sides: {"lastSequence": <the source's sequence, a number or an opaque text>}. A server that
// refuses to read or write its copy (401, 403: a read-only peer, a proxy) is left out for the
// rest of the run, and asked again the next run. The local copy notes a refused write
// ("remoteRefusesCheckpoints"), so that a server that keeps no checkpoint at all still lets a
// run go on from the local one; any checkpoint the server does keep must agree with it.
class Checkpointer
{
public:
    // `push`: the local database is the source, and the local copy also records how far the
    // target has its changes (kPushedThroughKey), which a purge of deletions respects.
    Checkpointer(Database& local, RemoteDatabase& remote, QString replicationID, bool push = false);

    const QString& documentID() const { return m_documentID; }
    // The sequence to go on from: the local checkpoint when the server's agrees with it, or
    // when the server has none to show after refusing to keep one; an invalid QVariant, to
    // start from the beginning, otherwise.
    bool read(QVariant& since, QVError* error = nullptr);
    // Both sides now say `sequence`.
    bool save(const QVariant& sequence, QVError* error = nullptr);

private:
    Database& m_local;
    RemoteDatabase& m_remote;
    QString m_documentID;
    QString m_remoteRev;
    bool m_remoteRefuses = false; // in this run
    bool m_push = false;
};

} // namespace docstore

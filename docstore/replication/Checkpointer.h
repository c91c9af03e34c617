#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

class QVError;

namespace docstore {

class Database;
class RemoteDatabase;

// The progress of one replication, kept as the document "_local/<replication id>" on both
// sides: {"lastSequence": <the source's sequence, a number or an opaque text>}. A side that
// refuses the write (401, 403: a read-only peer) is left out, and the local copy remembers
// that, so a later run trusts the local copy alone.
class Checkpointer
{
public:
    Checkpointer(Database& local, RemoteDatabase& remote, QString replicationID);

    const QString& documentID() const { return m_documentID; }
    // The sequence to go on from: the local checkpoint when the server's agrees with it (or
    // refuses to keep one); an invalid QVariant, to start from the beginning, otherwise.
    bool read(QVariant& since, QVError* error = nullptr);
    // Both sides now say `sequence`.
    bool save(const QVariant& sequence, QVError* error = nullptr);

private:
    Database& m_local;
    RemoteDatabase& m_remote;
    QString m_documentID;
    QString m_remoteRev;
    bool m_remoteRefuses = false;
};

} // namespace docstore

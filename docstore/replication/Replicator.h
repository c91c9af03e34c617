#pragma once

#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <atomic>
#include <chrono>
#include <memory>

class QThread;

namespace docstore {

class Manager;
class ReplicationRun;

// Replicates one database of a manager with a database on a CouchDB-protocol server, in one
// direction, by the server's replication protocol: the changes feed with every leaf, revs_diff,
// bulk_get (or open_revs), bulk_docs without new edits, and checkpoints in "_local" documents
// on both sides. Conflicts arrive as the store's conflicts; "_local" documents never travel.
//
// The work runs on a thread of its own with its own connection (`Manager::copy()`), so what a
// pull writes reaches the application's connection as outside changes. The object itself
// belongs to the thread that made it: its accessors and the `changed` signal live there.
class Replicator : public QObject
{
    Q_OBJECT
public:
    enum class Direction
    {
        Pull,
        Push
    };
    enum class Status
    {
        Stopped,
        Offline, // a continuous run waiting to retry after a failure
        Idle,    // a continuous run caught up
        Active
    };
    struct Options
    {
        bool continuous = false;
        // HTTP credentials: sent in the Authorization header or traded for a session cookie,
        // never put into a URL, a log or the replication identifier.
        QString user;
        QString password;
        // Stands for the URL in the replication identifier (a peer whose address changes).
        QString remoteIdentifier;
        int batchSize = 100;
        // A push sends a batch's documents in requests of about this many bytes at most (a
        // single larger document goes alone): revisions with large attachments would otherwise
        // make one request of hundreds of megabytes, held in memory whole.
        qint64 maxBatchBytes = 8ll << 20;
        // The longest pause between bytes of a request.
        std::chrono::milliseconds requestTimeout{30000};
        // The longest a request may take: `requestDeadline` plus the time its documents and
        // attachments take at `minimumBytesPerSecond`. Past it the request fails with -1001,
        // so a server that trickles its answer cannot hold a run for ever. A continuous pull's
        // wait for news has no such limit.
        std::chrono::milliseconds requestDeadline{120000};
        qint64 minimumBytesPerSecond = 4096;
        std::chrono::milliseconds heartbeat{10000};
        std::chrono::milliseconds maxRetryDelay{60000};
        qint64 maxResponseBytes = 256ll << 20;
        int maxJSONDepth = 64;
        // TLS trust for a server with a self-signed certificate. With a pin (the hexadecimal
        // SHA-256 digest of the certificate) only that certificate is accepted, whatever the
        // authorities say; another fails the run with -1202 before any request is sent. With
        // `trustUnknownCertificate` and no pin any certificate is accepted, and its digest is
        // reported for the caller to pin.
        QByteArray pinnedCertificateDigest;
        bool trustUnknownCertificate = false;
    };

    // `remote` must be http or https without user info (the caller's credentials go in
    // `options`); anything else makes `start` fail with 400.
    Replicator(const Manager& manager, QString databaseName, QString encryptionKey, QUrl remote,
               Direction direction, Options options, QObject* parent = nullptr);
    ~Replicator() override;

    Direction direction() const { return m_direction; }
    const QUrl& remoteURL() const { return m_remote; }
    bool isContinuous() const { return m_options.continuous; }
    void setContinuous(bool continuous);
    // Digest of the database's public identifier, the remote identifier (else the URL) and
    // the direction; known once a run has started.
    const QString& replicationID() const { return m_replicationID; }

    void start();
    // Ends the run: the request under way is aborted, nothing after it is written. Waits for
    // the worker to finish, so no write of this replicator follows.
    void stop();
    bool isRunning() const;

    Status status() const { return m_status; }
    qint64 changesCount() const { return m_changesCount; }
    qint64 completedCount() const { return m_completedCount; }
    // Revisions this run wrote to the target.
    qint64 writtenCount() const { return m_writtenCount; }
    // The failure that stopped the run, or that a continuous run is waiting out; cleared
    // when the run goes on.
    const QVError& lastError() const { return m_lastError; }
    // The digest of the certificate the server presented in the last run (empty over http).
    const QByteArray& serverCertificateDigest() const { return m_serverCertificateDigest; }
    // The source's sequence of the last change the last run carried to the target (for a pull,
    // the "seq" of the last change received, as the server gave it); invalid when it carried
    // none. Known once the run has stopped.
    const QVariant& lastSequenceReceived() const { return m_lastSequenceReceived; }

    static bool isAcceptableRemoteURL(const QUrl& url);
    // Forgets this replication's progress kept in the local database, for a target that is no
    // longer used: a push's mark of what the target has would otherwise hold back the purge of
    // deletions for good. Stops a run first.
    bool forgetCheckpoint(QVError* error = nullptr);
    // The local document ("_local/<replication id>") that keeps this replication's progress,
    // known before any run; empty when the database cannot be opened.
    QString checkpointDocumentID(QVError* error = nullptr) const;

signals:
    // Status, counts or error changed.
    void changed();

private:
    friend class ReplicationRun;
    void report(Status status, qint64 changes, qint64 completed, qint64 written, QVError error);
    void finished();

    const Manager& m_manager;
    QString m_databaseName;
    QString m_encryptionKey;
    QUrl m_remote;
    Direction m_direction;
    Options m_options;
    Status m_status = Status::Stopped;
    qint64 m_changesCount = 0;
    qint64 m_completedCount = 0;
    qint64 m_writtenCount = 0;
    QVError m_lastError;
    QString m_replicationID;
    QByteArray m_serverCertificateDigest;
    QVariant m_lastSequenceReceived;
    QThread* m_thread = nullptr;
    std::shared_ptr<ReplicationRun> m_run;
};

} // namespace docstore

#pragma once

#include "docstore/Database.h"
#include "docstore/replication/Replicator.h"

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class QEventLoop;

namespace docstore {

class Checkpointer;
class RemoteDatabase;

// The work of one Replicator::start, on the replicator's worker thread. Everything but
// `cancel`, `setContinuous` and `post` is called on that thread only.
class ReplicationRun : public std::enable_shared_from_this<ReplicationRun>
{
public:
    ReplicationRun(QPointer<Replicator> owner, std::unique_ptr<Manager> manager,
                   QString databaseName, QString encryptionKey, QUrl remote,
                   Replicator::Direction direction, Replicator::Options options);
    ~ReplicationRun();

    void run();
    // Any thread: ends the run at its next step, aborting the request under way.
    void cancel();
    void setContinuous(bool continuous) { m_continuous = continuous; }

    static QString replicationID(const QString& publicUUID, const QString& remoteIdentifier,
                                 const QUrl& remote, Replicator::Direction direction);

    // What the run ended with; read once the thread has finished.
    QVError finalError() const { return m_lastError; }
    // Read after the run's thread has finished.
    QByteArray serverCertificateDigest() const { return m_serverCertificateDigest; }
    qint64 changesCount() const { return m_changesCount; }
    qint64 completedCount() const { return m_completedCount; }
    qint64 writtenCount() const { return m_writtenCount; }
    QVariant lastSequenceReceived() const { return m_lastSequenceReceived; }

    // A document the server would not take, with its status (403, 401, 413 ...) and reason.
    struct Refusal
    {
        QString documentID;
        int code = 0;
        QString reason;
    };

private:
    bool session(QVError* error);
    // `sourceSequence`: the server's "update_seq" at the start.
    bool pull(Checkpointer& checkpoint, const QVariant& sourceSequence, QVError* error);
    bool push(Checkpointer& checkpoint, QVError* error);
    bool pullBatch(const QVariantList& results, QVError* error);
    bool fetchRevisions(const QMap<QString, QStringList>& missing,
                        const QMap<QString, QStringList>& ancestors, QVariantList& documents,
                        QVError* error);
    bool pushBatch(const QList<Database::LeafChange>& changes, QVError* error);
    // Sends revisions through _bulk_docs; true once the server answered for every one, having
    // taken it or refused it (added to `refusals`).
    bool writeDocuments(const QVariantList& docs, QList<Refusal>& refusals, QVError* error);
    // What the documents still refused in this run make of it; no error when there are none.
    QVError refusalError() const;
    // The attachment held here that a stub of the server's stands for: one of `name` in the
    // candidate revisions or the leaves whose content has the stub's digest.
    std::optional<QVariantMap> storedAttachment(const QString& docID, const QString& name,
                                                const QVariantMap& stub,
                                                const QStringList& candidates);
    // Waits for `delay` (through the process's Scheduler) or a cancel.
    void waitFor(std::chrono::milliseconds delay);
    // Waits for a change of the local database, or a cancel.
    void waitForLocalChange(qlonglong since);
    // Runs `fn` on the worker thread, unless the run has ended.
    void post(std::function<void()> fn);
    void report(Replicator::Status status);
    bool isCancelled() const { return m_cancelled.load(); }

    QPointer<Replicator> m_owner;
    std::unique_ptr<Manager> m_manager;
    QString m_databaseName;
    QString m_encryptionKey;
    QUrl m_remoteURL;
    Replicator::Direction m_direction;
    Replicator::Options m_options;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_continuous{false};

    std::shared_ptr<Database> m_db;
    RemoteDatabase* m_remote = nullptr;
    QString m_replicationID;
    bool m_noBulkGet = false;
    qint64 m_changesCount = 0;
    qint64 m_completedCount = 0;
    qint64 m_writtenCount = 0;
    QVError m_lastError;
    QByteArray m_serverCertificateDigest;
    QVariant m_lastSequenceReceived;
    // Documents of this push the server refused, by identifier, with the sequence of the change
    // that carried them: the checkpoint stays below the lowest, so the next run offers them
    // again (revs_diff keeps that cheap for the rest).
    struct Refused
    {
        qlonglong sequence = 0;
        int code = 0;
        QString reason;
    };
    QMap<QString, Refused> m_refused;

    QMutex m_contextLock;
    QObject* m_context = nullptr; // lives on the worker thread while it runs
    QEventLoop* m_waitLoop = nullptr;
};

} // namespace docstore

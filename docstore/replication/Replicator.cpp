/*
 * Runs a replication on a worker thread and mirrors its results into fields the owning thread
 * reads. start gives a new ReplicationRun a manager copy and the settings; report refreshes the
 * counters while it works, and finished collects the final values. finished is reached from the
 * thread's signal or from stop, and a non-null m_run marks a run still to be collected.
 */
#include "docstore/replication/Replicator.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/replication/ReplicationRun.h"

#include <QtCore/QThread>

namespace docstore {

// The manager is kept by reference and copied later, at start and in the checkpoint functions, so
// it must outlive this object.
Replicator::Replicator(const Manager& manager, QString databaseName, QString encryptionKey,
                       QUrl remote, Direction direction, Options options, QObject* parent)
    : QObject(parent), m_manager(manager), m_databaseName(std::move(databaseName)),
      m_encryptionKey(std::move(encryptionKey)), m_remote(std::move(remote)),
      m_direction(direction), m_options(std::move(options))
{}

Replicator::~Replicator()
{
    stop();
}

bool Replicator::isAcceptableRemoteURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty();
}

void Replicator::setContinuous(bool continuous)
{
    m_options.continuous = continuous;
    if (m_run)
        m_run->setContinuous(continuous);
}

bool Replicator::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void Replicator::start()
{
    if (isRunning())
        return;
    // A thread that has ended may not have had its signal delivered yet; this collects that run
    // and deletes the thread before the fields are reset.
    stop();
    m_changesCount = m_completedCount = m_writtenCount = 0;
    m_lastError = QVError();
    m_serverCertificateDigest.clear();
    m_lastSequenceReceived = QVariant();
    m_status = Status::Active;
    auto run = std::make_shared<ReplicationRun>(QPointer<Replicator>(this), m_manager.copy(),
                                                m_databaseName, m_encryptionKey, m_remote,
                                                m_direction, m_options);
    m_run = run;
    m_thread = QThread::create([run] { run->run(); });
    m_thread->setObjectName(QStringLiteral("Replicator"));
    // The signal is queued to the owner's thread, so it can arrive after stop has collected this
    // run or start has replaced it; the comparison makes a late one do nothing.
    connect(m_thread, &QThread::finished, this, [this, run] {
        if (m_run == run)
            finished();
    });
    m_thread->start();
    emit changed();
}

void Replicator::stop()
{
    if (!m_thread)
        return;
    // Cancelling has to precede the wait, or a continuous run could block it indefinitely.
    const auto run = m_run;
    if (run)
        run->cancel();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    if (run) {
        finished();
    }
}

void Replicator::finished()
{
    const auto run = m_run;
    if (!run)
        return;
    // Cleared before changed is emitted, so a second call returns above and a slot may call start
    // again.
    m_run.reset();
    if (m_thread && m_thread->isFinished()) {
        m_thread->deleteLater();
        m_thread = nullptr;
    }
    m_lastError = run->finalError();
    m_changesCount = run->changesCount();
    m_completedCount = run->completedCount();
    m_writtenCount = run->writtenCount();
    m_serverCertificateDigest = run->serverCertificateDigest();
    m_lastSequenceReceived = run->lastSequenceReceived();
    m_status = Status::Stopped;
    emit changed();
}

void Replicator::report(Status status, qint64 changes, qint64 completed, qint64 written, QVError error)
{
    if (status == Status::Stopped)
        return; // the thread's end says so, once every write is done
    m_status = status;
    m_changesCount = changes;
    m_completedCount = completed;
    m_writtenCount = written;
    m_lastError = std::move(error);
    emit changed();
}


bool Replicator::forgetCheckpoint(QVError* error)
{
    stop();
    const QString id = checkpointDocumentID(error);
    if (id.isEmpty())
        return false;
    const std::unique_ptr<Manager> manager = m_manager.copy();
    const auto db = manager->existingDatabaseNamed(m_databaseName, m_encryptionKey, error);
    if (!db)
        return false;
    // A document that is not there counts as forgotten, so a repeated call succeeds too.
    const bool forgotten = db->localDocument(id).isEmpty() || db->deleteLocalDocument(id, error);
    manager->close();
    return forgotten;
}

QString Replicator::checkpointDocumentID(QVError* error) const
{
    const std::unique_ptr<Manager> manager = m_manager.copy();
    const auto db = manager->existingDatabaseNamed(m_databaseName, m_encryptionKey, error);
    if (!db)
        return {};
    // The database has to be open because its public identifier is part of the id; the direction
    // keeps a push and a pull of the same pair apart.
    const QString id = QStringLiteral("_local/") +
                       ReplicationRun::replicationID(db->publicUUID(), m_options.remoteIdentifier, m_remote,
                                                     m_direction);
    manager->close();
    return id;
}

} // namespace docstore

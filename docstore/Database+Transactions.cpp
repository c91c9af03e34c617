#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "foundation/QVError.h"

#include <QtCore/QTimer>

namespace docstore {

bool checkpointsOfFileHeld(const QString& path); // Database+Maintenance.cpp

bool Database::begin(QVError* error, bool readFirst)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    const bool outermost = !m_sql.inTransaction();
    if (!m_sql.beginTransaction(error, readFirst))
        return false;
    m_openTransactions.append(++m_transactionsBegun);
    if (outermost) {
        // The file's first connection has found it sound since this one opened: what this
        // one writes may reach the file again.
        if (m_sql.holdsBackCheckpoints() && !m_wholeFileCheck && !checkpointsOfFileHeld(m_path))
            m_sql.holdBackCheckpoints(false);
        // Under the write lock nobody else can commit: whatever appeared since this connection
        // last looked is another connection's work, and is announced after this transaction.
        // (Begun as a read, the transaction sees the file as it was then, and writes only if
        // nobody committed since.)
        collectExternalChanges();
    } else {
        m_savepointMarks.append(m_pending.size());
    }
    return true;
}

bool Database::end(bool commit, QVError* error)
{
    if (!m_openTransactions.isEmpty())
        m_openTransactions.removeLast();
    // Closing the database inside this transaction already rolled it back (and dropped its
    // pending changes): there is nothing left to end, and nothing of it was saved.
    if (!m_sql.inTransaction())
        return setError(error, kForbidden,
                        QStringLiteral("The database was closed before the changes were saved"));
    const bool outermost = m_sql.transactionLevel() == 1;
    if (!outermost) {
        const qsizetype mark = m_savepointMarks.isEmpty() ? 0 : m_savepointMarks.takeLast();
        const bool ok = m_sql.endTransaction(commit, error);
        if (!commit || !ok) {
            ++m_undoneWrites;
            m_writtenBody = {};
            forgetCachedRevisions(mark);
            m_pending.resize(mark);
        }
        return ok && commit;
    }
    bool ok = true;
    if (commit) {
        // Read while the lock is held: our own commit does not change it, anyone else's will.
        m_dataVersion = m_sql.dataVersion();
        const qlonglong seenBefore = m_lastSequence;
        m_lastSequence = m_store.lastSequence();
        ok = m_sql.endTransaction(true, error);
        if (!ok)
            m_lastSequence = seenBefore;
    } else {
        m_sql.endTransaction(false);
    }
    if (!commit || !ok) {
        ++m_undoneWrites;
        m_writtenBody = {};
        forgetCachedRevisions(0);
        m_pending.clear();
    }
    postPending();
    return ok && commit;
}

bool Database::inTransaction(const std::function<bool()>& block, QVError* error)
{
    return runTransaction(block, error, false);
}

bool Database::inTransactionReadingFirst(const std::function<bool()>& block, QVError* error)
{
    return runTransaction(block, error, true);
}

bool Database::runTransaction(const std::function<bool()>& block, QVError* error, bool readFirst)
{
    if (!begin(error, readFirst))
        return false;
    const bool commit = block();
    QVError endError;
    const bool ok = end(commit, &endError);
    if (commit && !ok)
        QVError::set(error, endError);
    else if (!commit && error && !error->isSet())
        setError(error, kForbidden, QStringLiteral("The transaction was rolled back"));
    return ok;
}

QByteArray Database::writtenBody(qlonglong sequence)
{
    if (m_writtenBody.undoneWrites != m_undoneWrites)
        m_writtenBody = {};
    return m_writtenBody.sequence == sequence ? m_writtenBody.json : QByteArray();
}

QByteArray Database::writtenBodyOf(const QString& docID, qlonglong& sequence)
{
    sequence = m_writtenBody.docID == docID ? m_writtenBody.sequence : 0;
    const QByteArray body = sequence ? writtenBody(sequence) : QByteArray();
    if (body.isNull())
        sequence = 0;
    return body;
}

void Database::keepWrittenBody(qlonglong sequence, const QString& docID, const QByteArray& json)
{
    if (json.size() > kKeptWrittenBody)
        m_writtenBody = {sequence, m_undoneWrites, docID, json};
    else if (docID == m_writtenBody.docID)
        m_writtenBody = {};
}

void Database::recordChange(const PutResult& r, bool external)
{
    DatabaseChange change;
    change.documentID = r.revision.docID;
    change.revisionID = r.revision.revID.toString();
    change.winningRevisionID = r.winningRevID.toString();
    change.sequence = r.revision.sequence;
    change.inConflict = r.inConflict;
    change.external = external;
    m_pending.append(std::move(change));
}

bool Database::write(const std::function<bool(PutResult&)>& writeBlock, PutResult* result,
                     QVError* error, bool external)
{
    if (!begin(error))
        return false;
    PutResult local;
    PutResult& r = result ? *result : local;
    const bool ok = writeBlock(r);
    if (ok && result && r.inserted)
        recordChange(r, external);
    QVError endError;
    const bool ended = end(ok, &endError);
    if (ok && !ended)
        QVError::set(error, endError);
    return ok && ended;
}

bool Database::writeAtomic(const std::function<bool(PutResult&)>& writeBlock, PutResult* result,
                           QVError* error, bool external)
{
    PutResult local;
    PutResult& r = result ? *result : local;
    if (m_sql.inTransaction()) {
        // The block undoes its own partial work on failure, so the caller's transaction goes on
        // without it; there is no savepoint to pay for.
        if (!writeBlock(r))
            return false;
        if (result && r.inserted)
            recordChange(r, external);
        return true;
    }
    // A failure rolls this whole transaction back: the block needs no savepoint either.
    return write(
        [&](PutResult& written) {
            m_sql.markSingleWriteTransaction();
            return writeBlock(written);
        },
        result, error, external);
}

void Database::forgetCachedRevisions(qsizetype fromPending)
{
    for (qsizetype i = fromPending; i < m_pending.size(); ++i)
        if (auto doc = m_documents.value(m_pending[i].documentID).lock())
            doc->forgetCurrentRevision();
}

void Database::collectExternalChanges()
{
    const qlonglong version = m_sql.dataVersion();
    if (version == m_dataVersion)
        return;
    m_dataVersion = version;
    const QList<DatabaseChange> changes = changesSince(m_lastSequence);
    for (DatabaseChange change : changes) {
        change.external = true;
        if (auto doc = m_documents.value(change.documentID).lock())
            doc->forgetCurrentRevision();
        // The winner's identifier only: its body (a record holding a text of hundreds of
        // megabytes, imported on another connection) is read when someone asks for it.
        if (auto head = m_store.winningRevisionHead(change.documentID))
            change.winningRevisionID = head->revID.toString();
        m_pendingExternal.append(change);
        m_lastSequence = std::max(m_lastSequence, change.sequence);
    }
}

void Database::postPending()
{
    // Take the lists first: a slot may write, which starts the next round of pending changes.
    const QList<DatabaseChange> external = std::exchange(m_pendingExternal, {});
    QList<DatabaseChange> own = std::exchange(m_pending, {});
    QList<DatabaseChange> replicated;
    own.removeIf([&](const DatabaseChange& c) {
        if (c.external)
            replicated.append(c);
        return c.external;
    });
    if (!external.isEmpty() || !replicated.isEmpty())
        emit changed(external + replicated, true);
    if (!own.isEmpty())
        emit changed(own, false);
}

void Database::checkForExternalChanges()
{
    if (!isOpen() || m_sql.inTransaction())
        return;
    // A read transaction keeps the feed and data_version consistent with each other.
    if (!m_sql.exec("BEGIN"))
        return;
    collectExternalChanges();
    m_sql.exec("COMMIT");
    postPending();
}

void Database::setExternalChangePollInterval(int ms)
{
    if (!m_pollTimer)
        return;
    if (ms <= 0)
        m_pollTimer->stop();
    else
        m_pollTimer->start(ms);
}

} // namespace docstore

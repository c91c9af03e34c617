/*
 * Copies document revisions between a local database and a remote server, one way per object.
 * `run()` opens both ends and repeats `session()`, which reads the checkpoint and loops in
 * `pull()` or `push()`: take a batch of changes, ask which revisions the other side lacks,
 * transfer those, then save the checkpoint. That order is what makes an interrupted run
 * repeatable, since a position is saved only once its batch has been dealt with. Counters and the
 * last error are members that `report()` copies to the owner. Other threads reach the run through
 * `post()`, which queues work onto the running thread.
 */
#include "docstore/replication/ReplicationRun.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Manager.h"
#include "docstore/replication/Checkpointer.h"
#include "docstore/replication/IncomingRevision.h"
#include "docstore/replication/RemoteDatabase.h"
#include "foundation/Scheduler.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkAccessManager>

#include <algorithm>

Q_LOGGING_CATEGORY(lcReplication, "quorvel.docstore.replication")

namespace docstore {

namespace {

// Turns a sequence into the text of the `since` parameter. A string goes out bare, because
// encoding it as JSON would wrap it in quotes and the server would see another value. A number
// such as 42 becomes "42", a structured sequence becomes its JSON text, and no sequence becomes
// "0", the start of the feed.
QString sequenceText(const QVariant& sequence)
{
    if (!sequence.isValid() || sequence.isNull())
        return QStringLiteral("0");
    if (sequence.typeId() == QMetaType::QString)
        return sequence.toString();
    return QString::fromUtf8(CanonicalJSON::encode(sequence));
}

// Unlike `sequenceText()`, this keeps the quotes around strings, which `open_revs` and
// `atts_since` need since they take JSON arrays. It also renders pieces of a server's answer for
// error messages.
QString jsonText(const QVariant& value)
{
    return QString::fromUtf8(CanonicalJSON::encode(value));
}

// Whether the content stored under `digest` (ours, "sha1-<base64>") is the content a server's
// `stubDigest` names: one of ours compares as it is, an "md5-<base64>" one against the MD5 of
// the content. Nullopt when the stub's digest is of neither kind and cannot tell.
std::optional<bool> sameContent(RevisionStore& store, const QString& digest,
                                const QString& stubDigest)
{
    if (stubDigest.startsWith(QLatin1String("sha1-")))
        return stubDigest == digest;
    if (stubDigest.startsWith(QLatin1String("md5-"))) {
        // Content that cannot be loaded gives false, not nullopt: the digest is of a known kind,
        // so the answer is "not the same". The difference matters to `storedAttachment()`, which
        // accepts nullopt as a match. `mid(4)` drops the "md5-" prefix and leaves the base64 text
        // to compare.
        const auto content = store.blob(digest);
        return content && QCryptographicHash::hash(*content, QCryptographicHash::Md5).toBase64() ==
                              QStringView(stubDigest).mid(4).toLatin1();
    }
    return std::nullopt;
}

// Maps the error word of a _bulk_docs entry to an HTTP status, since such an entry carries no
// status of its own here. The code is kept in the refusal and can become the code of the error
// built by `refusalError()`. An unknown word becomes 500.
int errorCodeForBulkDocs(const QString& error)
{
    if (error == QLatin1String("forbidden"))
        return 403;
    if (error == QLatin1String("unauthorized"))
        return 401;
    if (error == QLatin1String("conflict"))
        return 409;
    if (error == QLatin1String("bad_request"))
        return 400;
    return 500;
}

// Gives the validators below one form of error and returns the result of setting it, so that they
// can fail in a single statement. Both texts go to one `arg()` call, which substitutes them
// together: a "%1" inside text from the server is not taken for a placeholder.
bool refuseAnswer(QVError* error, const QString& what, const QString& why)
{
    return QVError::set(
        error, kReplicationErrorDomain, 400,
        QStringLiteral("The server's answer to %1 is not readable: %2").arg(what, why));
}

// The revisions the server says it lacks, in the order it named them. Only revisions that were
// offered count, and a damaged answer fails: read loosely, a wrong type or a misspelt name would
// say "nothing missing", and the checkpoint would pass documents the server never got.
bool readMissingRevisions(const QVariant& answer, const QVariantMap& offered,
                          QList<std::pair<QString, QString>>& missing, QVError* error)
{
    const QString what = QStringLiteral("which revisions it lacks");
    if (answer.typeId() != QMetaType::QVariantMap)
        return refuseAnswer(error, what, QStringLiteral("not an object"));
    const QVariantMap documents = answer.toMap();
    for (auto it = documents.constBegin(); it != documents.constEnd(); ++it) {
        const QString docID = it.key().left(80);
        // Both the document and, further down, each revision must be among those offered. With
        // {"a": ["2-x"], "b": ["1-y"]} offered, the answer {"a": {"missing": ["2-x"]}} yields the
        // one pair ("a", "2-x"). Leaving out "b" is valid and means the server has it, and so an
        // empty object means that nothing is missing.
        if (!offered.contains(it.key()))
            return refuseAnswer(error, what,
                                QStringLiteral("document %1 was not offered").arg(docID));
        const QVariant revs = it.value().toMap().value(QStringLiteral("missing"));
        // `toMap()` on something that is not an object gives an empty map, and so an invalid
        // `revs`. Checking the types turns that into an error instead of an empty list.
        if (it.value().typeId() != QMetaType::QVariantMap ||
            revs.typeId() != QMetaType::QVariantList)
            return refuseAnswer(error, what,
                                QStringLiteral("no list of revisions for %1").arg(docID));
        const QStringList revisions = offered.value(it.key()).toStringList();
        for (const QVariant& rev : revs.toList()) {
            if (rev.typeId() != QMetaType::QString || !revisions.contains(rev.toString()))
                return refuseAnswer(error, what,
                                    QStringLiteral("revision %1 of %2 was not offered")
                                        .arg(jsonText(rev).left(80), docID));
            const std::pair<QString, QString> entry{it.key(), rev.toString()};
            // A revision named twice is kept once, or it would be read, sent and counted twice.
            if (!missing.contains(entry))
                missing.append(entry);
        }
    }
    return true;
}

// Checks the answer to a _bulk_docs without new edits. Servers answer with the failures alone
// (an empty list when all went well) or with an entry for every document; anything else, such
// as an entry naming a document that was not sent, is a damaged answer and fails. Documents the
// server refused (its validation, say) are added to `refusals`: the others were written.
bool checkBulkDocsAnswer(const QVariant& answer, const QVariantList& sent,
                         QList<ReplicationRun::Refusal>& refusals, QVError* error)
{
    const QString what = QStringLiteral("the documents sent");
    if (answer.typeId() != QMetaType::QVariantList)
        return refuseAnswer(error, what, QStringLiteral("not a list"));
    // Identifiers are gathered in a set because several revisions of one document may be sent
    // together. One entry with that identifier then confirms the document as a whole.
    QSet<QString> sentIDs;
    for (const QVariant& doc : sent)
        sentIDs.insert(doc.toMap().value(QStringLiteral("_id")).toString());
    QSet<QString> confirmed;
    bool anySuccess = false;
    // Refusals are collected here and handed over only at the end, so an answer found to be
    // damaged halfway leaves the caller's list as it was.
    QList<ReplicationRun::Refusal> refused;
    for (const QVariant& entry : answer.toList()) {
        const QVariantMap result = entry.toMap();
        const QVariant id = result.value(QStringLiteral("id"));
        if (entry.typeId() != QMetaType::QVariantMap || id.typeId() != QMetaType::QString ||
            !sentIDs.contains(id.toString()))
            return refuseAnswer(
                error, what,
                QStringLiteral("%1 names no document sent").arg(jsonText(entry).left(120)));
        const QVariant failure = result.value(QStringLiteral("error"));
        // A null "error" counts as no error. An error that is not a string is turned into its JSON
        // text, which matches none of the known words and so gets code 500.
        if (failure.isValid() && !failure.isNull()) {
            const QString code =
                failure.typeId() == QMetaType::QString ? failure.toString() : jsonText(failure);
            QString reason = result.value(QStringLiteral("reason")).toString();
            if (reason.isEmpty())
                reason = code;
            refused.append({id.toString(), errorCodeForBulkDocs(code), reason.left(500)});
        } else if (result.contains(QStringLiteral("ok")) &&
                   result.value(QStringLiteral("ok")) != QVariant(true)) {
            return refuseAnswer(error, what,
                                QStringLiteral("%1 is neither a success nor a failure")
                                    .arg(jsonText(entry).left(120)));
        } else {
            // An entry with neither "error" nor "ok" counts as a success, as does one with "ok"
            // set to true. One success is enough to show that the server lists every document,
            // which switches on the completeness check below. With a, b and c sent, a lone failure
            // for b is accepted and leaves a and c as written, while a lone success for a fails
            // because b and c are not confirmed.
            anySuccess = true;
        }
        confirmed.insert(id.toString());
    }
    // An answer that confirms some documents but not others was cut short or mixed up.
    if (anySuccess)
        for (const QString& docID : std::as_const(sentIDs))
            if (!confirmed.contains(docID))
                return refuseAnswer(
                    error, what,
                    QStringLiteral("document %1 is not confirmed").arg(docID.left(80)));
    refusals += refused;
    return true;
}

} // namespace

ReplicationRun::ReplicationRun(QPointer<Replicator> owner, std::unique_ptr<Manager> manager,
                               QString databaseName, QString encryptionKey, QUrl remote,
                               Replicator::Direction direction, Replicator::Options options)
    : m_owner(owner), m_manager(std::move(manager)), m_databaseName(std::move(databaseName)),
      m_encryptionKey(std::move(encryptionKey)), m_remoteURL(std::move(remote)),
      m_direction(direction), m_options(std::move(options))
{
    // Read from the member, because the `options` parameter has been moved from by now.
    m_continuous = m_options.continuous;
}

ReplicationRun::~ReplicationRun() = default;

// Derives the name under which a replication's checkpoint is kept, as the MD5 of three lines: the
// database's public UUID, the remote and the direction. The same inputs must give the same name in
// every run, so a change to this text makes existing checkpoints unreachable and replication
// starts from the beginning. User info is stripped from the URL, so it does not affect the name. A
// remote identifier replaces the URL altogether, which lets the server's address change without
// losing the position.
QString ReplicationRun::replicationID(const QString& publicUUID, const QString& remoteIdentifier,
                                      const QUrl& remote, Replicator::Direction direction)
{
    const QString where = remoteIdentifier.isEmpty()
                              ? RemoteDatabase::withoutUserInfo(remote).toString(QUrl::FullyEncoded)
                              : remoteIdentifier;
    const QString text = publicUUID + QLatin1Char('\n') + where + QLatin1Char('\n') +
                         (direction == Replicator::Direction::Pull ? QStringLiteral("pull")
                                                                   : QStringLiteral("push"));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Queues `fn` to run on the thread of `run()`, the next time an event loop turns there. The lock
// is held across both the test and the call, since `run()` clears `m_context` under the same lock
// before the object it points to is destroyed. Outside that span `fn` is dropped.
void ReplicationRun::post(std::function<void()> fn)
{
    QMutexLocker lock(&m_contextLock);
    if (m_context)
        QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void ReplicationRun::cancel()
{
    // The flag is set before the call is queued, and the waiting methods depend on that order.
    // Either they see the flag before they start their loop, or the queued call is still pending
    // and ends the loop once it turns. In the opposite order a cancel could be missed and the wait
    // go on.
    m_cancelled = true;
    std::weak_ptr<ReplicationRun> weak = weak_from_this();
    post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Both pointers refer to objects on the stack of the running thread, so they are touched
        // only in this queued call, on that thread. Either may be null, depending on what the run
        // is doing at the moment.
        if (self->m_remote)
            self->m_remote->interrupt();
        if (self->m_waitLoop)
            self->m_waitLoop->quit();
    });
}

// Sends the owner a snapshot of the run's state. The values are copied now because the lambda runs
// later, on the owner's thread, when the run may have moved on. The weak pointer to the run is
// only compared with the owner's current run, so that a late report cannot overwrite the state of
// a run started since.
void ReplicationRun::report(Replicator::Status status)
{
    QPointer<Replicator> owner = m_owner;
    const qint64 changes = m_changesCount, completed = m_completedCount, written = m_writtenCount;
    const QVError error = m_lastError;
    const QString id = m_replicationID;
    if (!owner)
        return;
    QMetaObject::invokeMethod(
        owner.data(),
        [owner, status, changes, completed, written, error, id, run = weak_from_this()] {
            if (!owner || owner->m_run != run.lock())
                return; // a report of a run that was stopped meanwhile
            owner->m_replicationID = id;
            owner->report(status, changes, completed, written, error);
        },
        Qt::QueuedConnection);
}

// Carries the replication from opening the database to the final Stopped report, blocking its
// thread throughout. The network manager, the remote and the wait loops live on this stack, so the
// members that point to them are valid only while this method runs. It reports Stopped however it
// ends, including when the database does not open.
void ReplicationRun::run()
{
    QNetworkAccessManager network;
    {
        // From here on `post()` has a target. A cancel that came earlier queued nothing, but its
        // flag is still seen by the loop below.
        QMutexLocker lock(&m_contextLock);
        m_context = &network;
    }
    QVError error;
    m_db = m_manager->existingDatabaseNamed(m_databaseName, m_encryptionKey, &error);
    RemoteDatabase remote(m_remoteURL, m_options.user, m_options.password, &network, &m_cancelled);
    remote.setMaxResponseBytes(m_options.maxResponseBytes);
    remote.setMaxJSONDepth(m_options.maxJSONDepth);
    remote.setTimeout(int(m_options.requestTimeout.count()));
    remote.setDeadline(m_options.requestDeadline, m_options.minimumBytesPerSecond);
    remote.setCertificateTrust(m_options.pinnedCertificateDigest, m_options.trustUnknownCertificate);
    m_remote = &remote;
    if (!m_db) {
        m_lastError = error;
    } else if (!Replicator::isAcceptableRemoteURL(m_remoteURL)) {
        m_lastError = QVError(kReplicationErrorDomain, 400,
                              QStringLiteral("Only http and https servers without user info can be replicated with"));
    } else {
        m_replicationID = replicationID(m_db->publicUUID(), m_options.remoteIdentifier, m_remoteURL,
                                        m_direction);
        report(Replicator::Status::Active);
        int failures = 0;
        while (!isCancelled()) {
            QVError failure;
            const bool ok = session(&failure);
            // Cancellation is tested before the result is used, because a cancelled session may
            // return false without setting an error, or with a "cancelled" error that should not
            // be kept as the run's last one.
            if (isCancelled())
                break;
            if (ok && !m_continuous)
                break;
            if (ok)
                continue; // a continuous run ends a session only to retry
            // A one-time run ends at its first failure, whatever the kind. A continuous one
            // retries only transient failures, as the others would come back on each attempt.
            if (!m_continuous || !RemoteDatabase::isTransient(failure)) {
                m_lastError = failure;
                break;
            }
            m_lastError = failure;
            report(Replicator::Status::Offline);
            qCInfo(lcReplication).noquote() << "Replication offline, retrying:" << failure.description();
            // The delay doubles with each failure: 1 s, 2 s, 4 s and so on, up to `maxRetryDelay`.
            // Limiting the exponent to 16, or 65536 s, keeps the shift and the product within
            // range however long the server stays away.
            const auto delay = std::min<std::chrono::milliseconds>(
                std::chrono::milliseconds(1000) * (1 << std::min(failures, 16)), m_options.maxRetryDelay);
            ++failures;
            waitFor(delay);
        }
    }
    if (m_lastError)
        qCWarning(lcReplication).noquote() << "Replication stopped:" << m_lastError.description();
    // Copied out now because `remote` is a local object and its digest goes with it when this
    // method returns.
    m_serverCertificateDigest = remote.serverCertificateDigest();
    report(Replicator::Status::Stopped);
    {
        // Must come before `network` is destroyed at the end of the method, so that `post()` never
        // queues onto a dead object. The database is then released before its manager is closed.
        QMutexLocker lock(&m_contextLock);
        m_context = nullptr;
    }
    m_remote = nullptr;
    m_db.reset();
    m_manager->close();
}

// One attempt from login to the end of the transfer. It is the unit that `run()` repeats after a
// transient failure, and each attempt reads the checkpoint again, so it resumes from the last
// saved position. The request with an empty path reads the database's own information, which fails
// early if the database cannot be reached and supplies the `update_seq` that `pull()` compares
// with its checkpoint.
bool ReplicationRun::session(QVError* error)
{
    RemoteDatabase& remote = *m_remote;
    if (!remote.login(error))
        return false;
    RemoteDatabase::Response info;
    if (!remote.get(QString(), {}, info, error))
        return false;
    Checkpointer checkpoint(*m_db, remote, m_replicationID,
                            m_direction == Replicator::Direction::Push);
    return m_direction == Replicator::Direction::Pull
               ? pull(checkpoint, info.json.toMap().value(QStringLiteral("update_seq")), error)
               : push(checkpoint, error);
}

// Follows the server's feed of changes in batches. `since` advances only after `pullBatch()` has
// succeeded, and the checkpoint is saved after that: an interruption in between makes the next
// session read the same changes again, and `revsDiff()` then drops the revisions already stored. A
// one-time run returns at the first empty answer, a continuous one goes on until cancelled or
// failed.
bool ReplicationRun::pull(Checkpointer& checkpoint, const QVariant& sourceSequence, QVError* error)
{
    QVariant since;
    if (!checkpoint.read(since, error))
        return false;
    // A checkpoint beyond the source's last change belongs to a database the server has since
    // made afresh under the same name: going on from it would pass over every change. Only
    // numbers compare; opaque sequences are left to the checkpoint on the server's side.
    const auto whole = [](const QVariant& value) -> std::optional<qlonglong> {
        bool ok = false;
        const qlonglong n = value.typeId() == QMetaType::QString ? value.toString().toLongLong(&ok)
                            : value.canConvert<qlonglong>() && value.typeId() != QMetaType::Bool
                                ? value.toLongLong(&ok)
                                : 0;
        return ok ? std::optional<qlonglong>(n) : std::nullopt;
    };
    const auto from = whole(since), last = whole(sourceSequence);
    if (from && last && *from > *last) {
        qCInfo(lcReplication).noquote() << "The checkpoint is past the source's last change; starting over";
        since = QVariant();
    }
    bool caughtUp = false;
    while (!isCancelled()) {
        QUrlQuery query;
        // Asks for every leaf revision of a changed document, not the winning one alone, so that
        // conflicts are copied too.
        query.addQueryItem(QStringLiteral("style"), QStringLiteral("all_docs"));
        query.addQueryItem(QStringLiteral("since"), sequenceText(since));
        query.addQueryItem(QStringLiteral("limit"), QString::number(m_options.batchSize));
        int timeout = 0;
        // The long poll starts only after an ordinary request has come back empty, so a backlog is
        // read without waiting. The server is asked to send a sign of life every `heartbeat`
        // milliseconds, and three times that is allowed for silence: 30000 gives a timeout of
        // 90000.
        if (m_continuous && caughtUp) {
            query.addQueryItem(QStringLiteral("feed"), QStringLiteral("longpoll"));
            query.addQueryItem(QStringLiteral("heartbeat"), QString::number(m_options.heartbeat.count()));
            timeout = int(m_options.heartbeat.count()) * 3;
        }
        RemoteDatabase::Response response;
        if (!m_remote->get(QStringLiteral("_changes"), query, response, error, timeout))
            return false;
        const QVariant resultsValue = response.json.toMap().value(QStringLiteral("results"));
        if (response.json.typeId() != QMetaType::QVariantMap ||
            resultsValue.typeId() != QMetaType::QVariantList)
            return QVError::set(error, kReplicationErrorDomain, 400,
                                QStringLiteral("The server's list of changes is not readable"));
        const QVariantMap feed = response.json.toMap();
        const QVariantList results = resultsValue.toList();
        const QVariant lastSeq = feed.value(QStringLiteral("last_seq"));
        if (results.isEmpty()) {
            if (!m_continuous)
                return true;
            // Idle is reported once on catching up, not after each long poll that ends without
            // changes.
            if (!caughtUp || m_lastError) {
                caughtUp = true;
                m_lastError = QVError();
                report(Replicator::Status::Idle);
            }
            // Moves the position in memory only. Nothing was written, so there is no checkpoint to
            // save, and after a restart this stretch is simply read again.
            if (lastSeq.isValid() && !lastSeq.isNull())
                since = lastSeq;
            continue;
        }
        caughtUp = false;
        m_lastError = QVError();
        // A change that lists no revisions still counts as one.
        for (const QVariant& r : results)
            m_changesCount += std::max<qsizetype>(1, r.toMap().value(QStringLiteral("changes")).toList().size());
        report(Replicator::Status::Active);
        if (!pullBatch(results, error))
            return false;
        m_lastSequenceReceived = results.last().toMap().value(QStringLiteral("seq"));
        // Every change up to the batch's last one is written now.
        const QVariant next = lastSeq.isValid() && !lastSeq.isNull()
                                  ? lastSeq
                                  : results.last().toMap().value(QStringLiteral("seq"));
        // Without a position after this batch, asking again would give the same changes forever
        // (or, with none, start over from the beginning).
        if (!next.isValid() || next.isNull() ||
            CanonicalJSON::encode(next) == CanonicalJSON::encode(since))
            return QVError::set(error, kReplicationErrorDomain, 400,
                                QStringLiteral("The server's list of changes does not move on"));
        since = next;
        if (!checkpoint.save(since, error))
            return false;
        report(Replicator::Status::Active);
    }
    return true;
}

// Brings one batch of changes into the local database: find what is missing, fetch it, check all
// of it, write it in one transaction. On failure the caller does not save its checkpoint, so the
// whole batch is tried again. Revisions that were already here count as completed but not as
// written.
bool ReplicationRun::pullBatch(const QVariantList& results, QVError* error)
{
    QMap<QString, QStringList> offered;
    for (const QVariant& value : results) {
        const QVariantMap change = value.toMap();
        const QString docID = change.value(QStringLiteral("id")).toString();
        if (!RevisionStore::isValidDocumentID(docID) || docID.startsWith(QLatin1String("_local/")))
            return QVError::set(error, kReplicationErrorDomain, 400,
                                QStringLiteral("Refused document %1: invalid identifier").arg(docID.left(80)));
        // Appending, not assigning, keeps the revisions of a document that appears in several
        // changes of the batch.
        for (const QVariant& rev : change.value(QStringLiteral("changes")).toList())
            offered[docID].append(rev.toMap().value(QStringLiteral("rev")).toString());
    }
    const QMap<QString, Database::RevsDiff> diff = m_db->revsDiff(offered);
    qsizetype offeredCount = 0;
    for (const QStringList& revs : std::as_const(offered))
        offeredCount += revs.size();
    // Nothing is missing, as happens when a batch is read again after an interruption, so no
    // request is made.
    if (diff.isEmpty()) {
        m_completedCount += offeredCount;
        return true;
    }
    QMap<QString, QStringList> missing, ancestors;
    for (auto it = diff.constBegin(); it != diff.constEnd(); ++it) {
        missing.insert(it.key(), it.value().missing);
        ancestors.insert(it.key(), it.value().possibleAncestors);
    }
    QVariantList documents;
    if (!fetchRevisions(missing, ancestors, documents, error))
        return false;
    // Everything is checked before anything of the batch is written. A document with a stub
    // of content not held here is asked for once more, with every attachment's content.
    QList<IncomingRevision> incoming;
    QMap<QString, QStringList> resend;
    // Parses the fetched documents into `incoming`. `resolve` is called for attachment stubs and
    // records in `unheld` whether one had no matching content here. That separates a refusal worth
    // a second request from one that would come back the same. The second pass runs with
    // `mayResend` false, so a stub that still cannot be resolved fails the batch instead of asking
    // again without end.
    const auto readAll = [&](const QVariantList& answered, bool mayResend) {
        for (const QVariant& value : answered) {
            const QVariantMap doc = value.toMap();
            const QString docID = doc.value(QStringLiteral("_id")).toString();
            IncomingRevision revision;
            const QStringList candidates = ancestors.value(docID);
            bool unheld = false;
            auto resolve = [&](const QString& name, const QVariantMap& stub) {
                auto stored = storedAttachment(docID, name, stub, candidates);
                unheld = unheld || !stored;
                return stored;
            };
            QVError refused;
            if (!IncomingRevision::read(doc, resolve, revision, &refused)) {
                if (!unheld || !mayResend || !missing.contains(docID))
                    return QVError::set(error, refused);
                resend.insert(docID, missing.value(docID));
                continue;
            }
            // Only the document is compared, not the revision, because with `latest` the server
            // may send a newer revision than the one asked for.
            if (!missing.contains(revision.documentID))
                return QVError::set(error, kReplicationErrorDomain, 400,
                                    QStringLiteral("Refused document %1: not asked for").arg(revision.documentID));
            incoming.append(revision);
        }
        return true;
    };
    if (!readAll(documents, true))
        return false;
    if (!resend.isEmpty()) {
        // The second request covers all missing revisions of the document, so those accepted in
        // the first pass are dropped or they would be inserted twice. The empty ancestors leave
        // out `atts_since`, and with it the server's reason to send stubs.
        incoming.removeIf([&](const IncomingRevision& r) { return resend.contains(r.documentID); });
        QVariantList resent;
        if (!fetchRevisions(resend, {}, resent, error) || !readAll(resent, false))
            return false;
    }
    // The last exit before writing. No error is set, which is fine because `run()` looks at the
    // cancel flag first.
    if (isCancelled())
        return false;
    QVError writeError;
    const bool ok = m_db->inTransaction(
        [&] {
            for (const IncomingRevision& revision : std::as_const(incoming))
                if (!m_db->forceInsert(revision.properties, revision.history, &writeError))
                    return false;
            return true;
        },
        &writeError);
    if (!ok)
        return QVError::set(error, writeError);
    m_writtenCount += incoming.size();
    m_completedCount += offeredCount;
    return true;
}

// Finds local content for an attachment that the server sent as a stub. The possible ancestors
// named in the request are searched first, as the stub was most likely made against one of them,
// then the document's leaves. The first match by name, stored content and digest wins, and its
// metadata is returned with the local digest, not the server's. Nullopt makes `pullBatch()` ask
// for the full content.
std::optional<QVariantMap> ReplicationRun::storedAttachment(const QString& docID,
                                                            const QString& name,
                                                            const QVariantMap& stub,
                                                            const QStringList& candidates)
{
    // A server decides what to stub by revision generations alone, so a stub may stand for
    // content that another branch gave the same name: only the digest tells. A stub whose
    // digest is of neither kind compared here is taken by name, there being nothing else.
    const QString stubDigest = stub.value(QStringLiteral("digest")).toString();
    RevisionStore& store = m_db->store();
    QList<RevisionRow> rows;
    for (const QString& text : candidates)
        if (auto row = store.revision(docID, RevisionID::parse(text)))
            rows.append(*row);
    rows.append(store.leaves(docID, true));
    for (const RevisionRow& row : std::as_const(rows)) {
        if (!row.hasAttachments)
            continue;
        for (const AttachmentInfo& a : store.attachments(row.sequence))
            if (a.name == name && store.hasBlob(a.digest) &&
                sameContent(store, a.digest, stubDigest).value_or(true))
                return QVariantMap{{QStringLiteral("content_type"), a.contentType},
                                   {QStringLiteral("digest"), a.digest},
                                   {QStringLiteral("length"), a.length},
                                   {QStringLiteral("revpos"), a.revpos}};
    }
    return std::nullopt;
}

// Fetches the missing revisions with their histories and attachments, in one _bulk_get request or,
// where the server does not offer that, one request per document. Both ways feed `takeResults` and
// end in `allAnswered`. When the bulk request fails, nothing has been added to `documents` yet, so
// the fallback starts from a clean list.
bool ReplicationRun::fetchRevisions(const QMap<QString, QStringList>& missing,
                                    const QMap<QString, QStringList>& ancestors,
                                    QVariantList& documents, QVError* error)
{
    // Every document asked for must be answered, with its revisions or with word that they are
    // gone; one left out or failed would be passed over and the checkpoint would move past it.
    QSet<QString> answered, unanswered;
    QString failed;
    auto takeResults = [&](const QVariantList& entries) {
        // An empty list is no answer at all, so it counts as unreadable. A list in which each
        // revision is reported as gone does count as an answer, though it adds no documents.
        bool readable = !entries.isEmpty();
        for (const QVariant& entry : entries) {
            const QVariantMap map = entry.toMap();
            if (map.contains(QStringLiteral("ok"))) {
                documents.append(map.value(QStringLiteral("ok")));
            } else if (map.contains(QStringLiteral("missing"))) {
                // A revision the server no longer has cannot be copied.
            } else if (map.value(QStringLiteral("error")).toMap().value(QStringLiteral("error")) ==
                       QLatin1String("not_found")) {
                // The same, in the form of an error.
            } else {
                const QVariantMap failure = map.value(QStringLiteral("error")).toMap();
                if (failed.isEmpty() && !failure.isEmpty())
                    failed = failure.value(QStringLiteral("reason")).toString();
                readable = false;
            }
        }
        return readable;
    };
    auto allAnswered = [&] {
        for (auto it = missing.constBegin(); it != missing.constEnd(); ++it)
            if (!answered.contains(it.key()) || unanswered.contains(it.key()))
                return QVError::set(error, kReplicationErrorDomain, 400,
                                    QStringLiteral("The server did not send document %1%2")
                                        .arg(it.key().left(80),
                                             failed.isEmpty() ? QString() : QStringLiteral(": ") + failed.left(200)));
        return true;
    };
    if (!m_noBulkGet) {
        QVariantList requests;
        for (auto it = missing.constBegin(); it != missing.constEnd(); ++it)
            for (const QString& rev : it.value()) {
                QVariantMap request{{QStringLiteral("id"), it.key()}, {QStringLiteral("rev"), rev}};
                const QStringList since = ancestors.value(it.key());
                // Naming revisions we may already hold lets the server send stubs for attachments
                // unchanged since then, which `storedAttachment()` resolves later.
                if (!since.isEmpty())
                    request.insert(QStringLiteral("atts_since"), QVariant(since));
                requests.append(request);
            }
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("revs"), QStringLiteral("true"));
        query.addQueryItem(QStringLiteral("latest"), QStringLiteral("true"));
        query.addQueryItem(QStringLiteral("attachments"), QStringLiteral("true"));
        RemoteDatabase::Response response;
        QVError failure;
        if (m_remote->send("POST", QStringLiteral("_bulk_get"), query,
                           QVariantMap{{QStringLiteral("docs"), requests}}, response, &failure)) {
            for (const QVariant& result : response.json.toMap().value(QStringLiteral("results")).toList()) {
                // Each result names the document it answers for.
                const QVariantMap map = result.toMap();
                const QVariantList docs = map.value(QStringLiteral("docs")).toList();
                QString docID = map.value(QStringLiteral("id")).toString();
                // A result without its own "id" is assigned by the "_id" of its first document. If
                // that is absent too, the empty identifier matches nothing asked for, and
                // `allAnswered` reports the document as not sent.
                if (docID.isEmpty())
                    docID = docs.value(0).toMap().value(QStringLiteral("ok")).toMap().value(QStringLiteral("_id")).toString();
                // One revision of a document failing fails the document.
                (takeResults(docs) ? answered : unanswered).insert(docID);
            }
            return allAnswered();
        }
        // Servers without _bulk_get answer 404, 405 or 400; anything else is a failure.
        if (response.status != 404 && response.status != 405 && response.status != 400)
            return QVError::set(error, failure);
        // Remembered in a member, so later batches of this run go straight to single requests.
        m_noBulkGet = true;
    }
    for (auto it = missing.constBegin(); it != missing.constEnd(); ++it) {
        if (isCancelled())
            return QVError::set(error, kNetworkErrorDomain, -999, QStringLiteral("cancelled"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("open_revs"), jsonText(QVariant(it.value())));
        query.addQueryItem(QStringLiteral("revs"), QStringLiteral("true"));
        query.addQueryItem(QStringLiteral("latest"), QStringLiteral("true"));
        query.addQueryItem(QStringLiteral("attachments"), QStringLiteral("true"));
        const QStringList since = ancestors.value(it.key());
        if (!since.isEmpty())
            query.addQueryItem(QStringLiteral("atts_since"), jsonText(QVariant(since)));
        RemoteDatabase::Response response;
        if (!m_remote->get(RemoteDatabase::encodedDocumentID(it.key()), query, response, error))
            return false;
        // A failed document needs no entry in `unanswered` here: each has a single request, so its
        // absence from `answered` is enough.
        if (takeResults(response.json.toList()))
            answered.insert(it.key());
    }
    return allAnswered();
}

// Offers local changes to the server in order of sequence. `since` is how far the changes have
// been read, `saved` is what the checkpoint holds, and the two part when the server refuses a
// document. Refusals do not stop the run: a one-time push goes through all changes and then fails
// with `refusalError()`, while a continuous one goes idle with that error showing.
bool ReplicationRun::push(Checkpointer& checkpoint, QVError* error)
{
    QVariant start;
    if (!checkpoint.read(start, error))
        return false;
    qlonglong since = start.toLongLong();
    qlonglong saved = since;
    bool caughtUp = false;
    while (!isCancelled()) {
        // Read before the changes: a purge can leave the last sequence number above every
        // leaf, and waiting for a number above `since` would then return at once, for ever.
        const qlonglong lastSequence = m_db->lastSequenceNumber();
        const QList<Database::LeafChange> changes = m_db->changesWithAllLeaves(since, m_options.batchSize);
        if (changes.isEmpty()) {
            const QVError refused = refusalError();
            if (!m_continuous)
                return refused ? QVError::set(error, refused) : true;
            // Caught up, except for what the server refused: the run goes on, and says so.
            if (!caughtUp) {
                caughtUp = true;
                m_lastError = refused;
                report(Replicator::Status::Idle);
            }
            waitForLocalChange(std::max(since, lastSequence));
            continue;
        }
        caughtUp = false;
        m_lastError = QVError();
        for (const Database::LeafChange& change : changes)
            m_changesCount += change.revisions.size();
        report(Replicator::Status::Active);
        if (!pushBatch(changes, error))
            return false;
        since = changes.last().sequence;
        m_lastSequenceReceived = since;
        // Never past a refused change, so that the next run offers it again.
        qlonglong keep = since;
        // With changes read up to 50 and a refused document at 42, the checkpoint stops at 41. It
        // is saved only when it grows, so an old refusal neither moves it back nor causes a save
        // for each batch.
        for (const Refused& refused : std::as_const(m_refused))
            keep = std::min(keep, refused.sequence - 1);
        if (keep > saved) {
            if (!checkpoint.save(keep, error))
                return false;
            saved = keep;
        }
        report(Replicator::Status::Active);
    }
    return true;
}

// Sums up all refused documents in one error, or gives an empty one if there are none. The code
// and the URL come from the refused document with the lowest sequence. The message holds at most
// ten reasons, so 13 refusals end in "(and 3 more documents refused)", but the full list of
// identifiers is attached. It needs `m_remote`, so it can be called only while `run()` is active.
QVError ReplicationRun::refusalError() const
{
    if (m_refused.isEmpty())
        return QVError();
    QList<std::pair<qlonglong, QString>> order;
    for (auto it = m_refused.constBegin(); it != m_refused.constEnd(); ++it)
        order.append({it.value().sequence, it.key()});
    std::sort(order.begin(), order.end());
    QStringList ids, reasons;
    for (const auto& [sequence, docID] : std::as_const(order)) {
        ids.append(docID);
        if (reasons.size() < 10)
            reasons.append(QStringLiteral("%1: %2").arg(docID.left(80), m_refused.value(docID).reason.left(200)));
    }
    QString message = reasons.join(QStringLiteral("; "));
    if (ids.size() > reasons.size())
        message += QStringLiteral(" (and %1 more documents refused)").arg(ids.size() - reasons.size());
    const Refused& first = m_refused.value(ids.first());
    return QVError(kHTTPErrorDomain, first.code, message,
                   {{kFailingURLKey, m_remote->urlFor(RemoteDatabase::encodedDocumentID(ids.first()))},
                    {kRefusedDocumentsKey, ids}});
}

// Sends one batch of changes: _revs_diff tells which of the offered revisions the server lacks,
// and only those are read and sent. A refused document is no failure here. It is noted in
// `m_refused`, which holds back the checkpoint in `push()`. False is returned only when the batch
// as a whole must be tried again.
bool ReplicationRun::pushBatch(const QList<Database::LeafChange>& changes, QVError* error)
{
    QVariantMap offered;
    qsizetype offeredCount = 0;
    for (const Database::LeafChange& change : changes) {
        offered.insert(change.documentID, QVariant(change.revisions));
        offeredCount += change.revisions.size();
    }
    RemoteDatabase::Response diff;
    if (!m_remote->send("POST", QStringLiteral("_revs_diff"), {}, offered, diff, error))
        return false;
    QList<std::pair<QString, QString>> missing;
    if (!readMissingRevisions(diff.json, offered, missing, error))
        return false;
    // Read and sent in parts of at most about maxBatchBytes, so no more than that is held.
    QVariantList docs;
    qint64 docsBytes = 0;
    qint64 sent = 0;
    QList<Refusal> refusals;
    const auto flush = [&] {
        if (docs.isEmpty())
            return true;
        if (!writeDocuments(docs, refusals, error))
            return false;
        sent += docs.size();
        docs.clear();
        docsBytes = 0;
        return true;
    };
    for (const auto& [docID, rev] : std::as_const(missing)) {
        QVError readError;
        auto doc = m_db->replicationDocument(docID, rev, {}, &readError);
        if (!doc) {
            // Replaced meanwhile: the newer leaf travels with a later batch. A revision still
            // stored whole that cannot be read (its attachment's content is gone) would be
            // passed over for good, so it fails the push.
            const auto row = m_db->store().revision(docID, RevisionID::parse(rev));
            // A 404 is passed over only when the revision's row is gone, or has neither a body nor
            // a deletion mark.
            if (readError.code() == 404 && !(row && (row->hasBody || row->deleted)))
                continue;
            return QVError::set(error, readError);
        }
        const qint64 bytes = CanonicalJSON::encode(*doc).size();
        // The test comes before the append, so a part stays within the limit unless a single
        // document exceeds it, and that one is sent alone. With a limit of 100 and sizes 60, 50
        // and 120, three parts go out, since 60 + 50 and 50 + 120 are both too much.
        if (!docs.isEmpty() && docsBytes + bytes > m_options.maxBatchBytes && !flush())
            return false;
        docs.append(*doc);
        docsBytes += bytes;
    }
    if (!flush())
        return false;
    // A document's every leaf is offered with each of its changes: what was refused before and
    // went now, or is there already, is no longer held back.
    for (const Database::LeafChange& change : changes)
        m_refused.remove(change.documentID);
    for (const Refusal& refusal : std::as_const(refusals)) {
        const auto change = std::find_if(changes.cbegin(), changes.cend(), [&](const Database::LeafChange& c) {
            return c.documentID == refusal.documentID;
        });
        // Several revisions of one document can be refused in the same batch; the first refusal's
        // code and reason are kept.
        if (!m_refused.contains(refusal.documentID))
            m_refused.insert(refusal.documentID,
                             {change != changes.cend() ? change->sequence : changes.first().sequence,
                              refusal.code, refusal.reason});
        qCInfo(lcReplication).noquote() << "The server refused" << refusal.documentID << refusal.reason;
    }
    // `sent` counts whatever was handed over, refused documents included, so these are subtracted.
    m_writtenCount += sent - refusals.size();
    m_completedCount += offeredCount;
    return true;
}

// Sends documents with `new_edits` false, which makes the server store them under the revision
// identifiers they already have instead of assigning new ones. When the answer is 413 it calls
// itself on each half: five documents go as two and three, and so on down. The second half is sent
// only if the first did not fail, and cancellation is checked before each request. Refusals from
// all parts gather in the same list.
bool ReplicationRun::writeDocuments(const QVariantList& docs, QList<Refusal>& refusals,
                                    QVError* error)
{
    if (isCancelled())
        return QVError::set(error, kNetworkErrorDomain, -999, QStringLiteral("cancelled"));
    RemoteDatabase::Response response;
    QVError failure;
    const QVariantMap body{{QStringLiteral("docs"), docs}, {QStringLiteral("new_edits"), false}};
    if (m_remote->send("POST", QStringLiteral("_bulk_docs"), {}, body, response, &failure))
        return checkBulkDocsAnswer(response.json, docs, refusals, error);
    if (response.status != 413)
        return QVError::set(error, failure);
    // A server that limits the size of a request gets the batch in halves, down to the one
    // document it cannot take, which is refused: sent whole, the batch would fail every time.
    if (docs.size() == 1) {
        const QString docID = docs.first().toMap().value(QStringLiteral("_id")).toString();
        refusals.append({docID, 413,
                         QStringLiteral("too large for the server (%1)").arg(failure.message().left(200))});
        return true;
    }
    const qsizetype half = docs.size() / 2;
    return writeDocuments(docs.mid(0, half), refusals, error) &&
           writeDocuments(docs.mid(half), refusals, error);
}

// Waits out a retry delay while still handling queued calls, so `cancel()` can end it early. The
// timer does not quit the loop itself but goes through `post()`, so that `m_waitLoop` is read on
// the thread that owns it. The pointer is cleared before `loop` goes out of scope, so a late call
// finds null instead of a dead loop.
void ReplicationRun::waitFor(std::chrono::milliseconds delay)
{
    if (isCancelled())
        return;
    QEventLoop loop;
    m_waitLoop = &loop;
    std::weak_ptr<ReplicationRun> weak = weak_from_this();
    qv::ScheduledTask task = qv::after(delay, weak, [weak] {
        if (auto self = weak.lock())
            self->post([weak] {
                if (auto self = weak.lock())
                    if (self->m_waitLoop)
                        self->m_waitLoop->quit();
            });
    });
    loop.exec();
    m_waitLoop = nullptr;
    task.cancel();
}

// Blocks until the database has changes above `since`, or the run is cancelled; there is no time
// limit. The sequence is checked first, after looking for changes made from outside, because a
// change that is already there might not be signalled again. Waking up without a new change does
// no harm, since `push()` then reads an empty list and comes back here.
void ReplicationRun::waitForLocalChange(qlonglong since)
{
    if (isCancelled())
        return;
    m_db->checkForExternalChanges();
    if (m_db->lastSequenceNumber() > since)
        return;
    QEventLoop loop;
    m_waitLoop = &loop;
    auto connection = QObject::connect(m_db.get(), &Database::changed, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    m_waitLoop = nullptr;
}

} // namespace docstore

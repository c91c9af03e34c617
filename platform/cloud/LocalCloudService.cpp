/*
 * Keeps a cloud-style record store in a shared folder: a SQLite file for zones, records and
 * subscriptions, an assets directory for file contents, and a small stamp file that is rewritten
 * to wake watching clients. Most operations first consult the fault plan, then take m_lock, open
 * the store and run their SQL. One counter numbers changes across the zones; change tokens,
 * trimming and notifications are all comparisons against it. Writes step the counter inside their
 * transaction, and record saves and zone deletions touch the stamp only after the commit, so a
 * woken client finds the new state.
 */
#include "cloud/LocalCloudService.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QUuid>

#include <sqlite3.h>

namespace qv {

namespace {

// Run at every opening of the store, so each statement must be harmless when repeated. A record
// has one row per zone and name, and its seq is the number of its latest change. Deleted records
// stay as rows with deleted=1 until trimChangeLog removes them, because fetchRecordZoneChanges has
// to report them.
const char* const kLocalCloudSchema =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO meta (key, value) VALUES ('sequence', 0);"
    "CREATE TABLE IF NOT EXISTS zones (name TEXT PRIMARY KEY, trimmed INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS subscriptions (id TEXT PRIMARY KEY, zone TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS records (zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " tag TEXT NOT NULL, created INTEGER NOT NULL, modified INTEGER NOT NULL, device TEXT NOT NULL,"
    " body BLOB, deleted INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL,"
    " PRIMARY KEY (zone, name));"
    "CREATE INDEX IF NOT EXISTS records_by_seq ON records (zone, seq);";

// RAII statement over the raw handle; steps and reads columns as Qt values.
class LocalCloudStatement
{
public:
    // The statement stays null when the SQL cannot be prepared. step() and run() then return
    // false, so a caller sees a failed preparation the same way as a failed execution.
    LocalCloudStatement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~LocalCloudStatement() { sqlite3_finalize(m_stmt); }
    bool isValid() const { return m_stmt; }
    // Parameters are numbered from 1, while the columns read by text(), integer() and blob() are
    // numbered from 0. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the
    // UTF-8 buffer dies at the end of this method.
    void bind(int i, const QString& v)
    {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bindBlob(int i, const QByteArray& v)
    {
        sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    // True only while a row is available. The end of the rows and an error both give false, so a
    // loop over step() ends on either.
    bool step() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW; }
    // For statements that yield no rows: true only when execution finished, so a constraint error
    // or a busy store gives false.
    bool run() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_DONE; }
    QString text(int i) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                 sqlite3_column_bytes(m_stmt, i));
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    QByteArray blob(int i) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)),
                          sqlite3_column_bytes(m_stmt, i));
    }
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Returns false so that a failing method can report and leave in one statement. Callers that do
// not care pass a null error. Success never clears *error, so a caller should pass in a fresh one.
bool localCloudFail(CloudError* error, int code, const QString& message)
{
    if (error)
        *error = CloudError(code, message);
    return false;
}

// Sequence 42 in zone Notes becomes the Base64 form of "lc1:42:Notes". The zone goes in last, so
// percent signs in its name are not taken for placeholders by a further arg().
QByteArray localCloudToken(const QString& zone, qint64 sequence)
{
    return QStringLiteral("lc1:%1:%2").arg(sequence).arg(zone).toUtf8().toBase64();
}

// Accepts only a token made for this very zone. *sequence is left alone when the shape or the zone
// is wrong, but is overwritten when only the number is bad, so use it only after a true result.
bool localCloudReadToken(const QByteArray& token, const QString& zone, qint64* sequence)
{
    const QString text = QString::fromUtf8(QByteArray::fromBase64(token));
    // A zone name may itself contain colons, hence the test for at least three parts and the zone
    // taken as everything from the third on. "lc1:7:a:b" splits into four parts, and section(':',
    // 2) gives back "a:b".
    const QStringList parts = text.split(u':');
    if (parts.size() < 3 || parts[0] != QLatin1String("lc1") || text.section(u':', 2) != zone)
        return false;
    bool ok = false;
    *sequence = parts[1].toLongLong(&ok);
    return ok && *sequence >= 0;
}

} // namespace

// --- Fault plan ---

void CloudFaultPlan::add(const CloudFault& fault)
{
    std::lock_guard lock(m_lock);
    m_faults.append(fault);
}

void CloudFaultPlan::setLatency(std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_lock);
    m_latency = latency;
}

std::chrono::milliseconds CloudFaultPlan::latency() const
{
    std::lock_guard lock(m_lock);
    return m_latency;
}

// Hands out the first matching fault in the order they were added. Faults that name a record are
// passed over here: they fail single records through takeForRecords, not the whole operation.
std::optional<CloudFault> CloudFaultPlan::take(const QString& operation)
{
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        CloudFault& fault = m_faults[i];
        if (fault.operation != operation || !fault.recordName.isEmpty())
            continue;
        // Copied before the count goes down, because removeAt would leave the reference dangling.
        // A fault with times 2 is handed out twice and removed at the second; one with times 0 or
        // less still fires once.
        CloudFault taken = fault;
        if (--fault.times <= 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// Unlike take(), collects every matching fault in one pass, and each hit uses up one of its times.
QList<CloudFault> CloudFaultPlan::takeForRecords(const QString& operation, const QStringList& names)
{
    std::lock_guard lock(m_lock);
    QList<CloudFault> hits;
    for (qsizetype i = 0; i < m_faults.size();) {
        CloudFault& fault = m_faults[i];
        if (fault.operation == operation && names.contains(fault.recordName)) {
            hits.append(fault);
            if (--fault.times <= 0) {
                m_faults.removeAt(i);
                // The removal moves the next fault into position i, so the index must not advance
                // or that fault would be skipped.
                continue;
            }
        }
        ++i;
    }
    return hits;
}

// A plain fault becomes a single error. An InternalError with a nested code becomes a chain of
// four, with the nested code innermost, so that callers can be tried on causes buried below
// general failures.
CloudError CloudFaultPlan::errorForFault(const CloudFault& fault)
{
    CloudError error(fault.code, QStringLiteral("Injected failure %1").arg(fault.code));
    if (fault.retryAfter >= 0)
        error.setRetryAfter(fault.retryAfter);
    if (fault.code == CloudError::InternalError && fault.nestedCode) {
        CloudError e3(fault.nestedCode, QStringLiteral("Injected cause %1").arg(fault.nestedCode));
        if (fault.retryAfter >= 0)
            e3.setRetryAfter(fault.retryAfter);
        CloudError e2(CloudError::InternalError, QStringLiteral("Server failure"));
        e2.setUnderlying(e3);
        CloudError e1(CloudError::InternalError, QStringLiteral("Request failure"));
        e1.setUnderlying(e2);
        error.setUnderlying(e1);
        // In a chain only the innermost error carries the delay. With retryAfter 5 the outer error
        // first gets 5, then the cause gets 5, and here the outer one goes back to -1, so a caller
        // has to walk down to the cause to find it.
        error.setRetryAfter(-1);
    }
    return error;
}

// --- The service ---

QString LocalCloudService::configuredFolder()
{
    const QString variable = qEnvironmentVariable("QV_CLOUD_FOLDER");
    if (!variable.isEmpty())
        return variable;
    return ApplicationDefaults::standardUserDefaults().objectForKey(folderDefaultsKey).toString();
}

// Only names a path and creates nothing. openStore refuses a folder that does not exist, so it has
// to be made before a service can use it.
QString LocalCloudService::suggestedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/LocalCloud");
}

// Made once and then read back from the defaults, so it stays the same between runs. It has to
// differ between clients of one folder: stampChanged ignores changes that carry its own
// identifier, so two clients sharing one would not hear of each other's edits.
QString LocalCloudService::defaultDeviceIdentifier()
{
    auto& defaults = ApplicationDefaults::standardUserDefaults();
    QString device = defaults.objectForKey(deviceDefaultsKey).toString();
    if (device.isEmpty()) {
        device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        defaults.setObject(device, deviceDefaultsKey);
    }
    return device;
}

// privateCloudDatabase calls shared_from_this(), which needs the object to be owned by a
// shared_ptr from the start.
std::shared_ptr<LocalCloudService> LocalCloudService::make(const QString& folder, const QString& deviceID,
                                                           const QString& container)
{
    return std::shared_ptr<LocalCloudService>(new LocalCloudService(folder, deviceID, container));
}

// Touches neither disk nor database; the store is opened by the first operation that needs it.
LocalCloudService::LocalCloudService(QString folder, QString device, QString container)
    : m_folder(std::move(folder)), m_device(std::move(device)), m_container(std::move(container))
{}

LocalCloudService::~LocalCloudService()
{
    // The last owner may be an operation's thread; the watcher belongs to the main thread.
    if (m_watcher) {
        if (m_watcher->thread() == QThread::currentThread())
            delete m_watcher;
        else
            m_watcher->deleteLater();
    }
    // sqlite3_close refuses a connection with unfinished statements. The statements here are
    // locals of the methods that use them, so none outlives its call.
    if (m_db)
        sqlite3_close(m_db);
}

// A null plan switches injected faults and latency off.
void LocalCloudService::setFaultPlan(std::shared_ptr<CloudFaultPlan> plan)
{
    std::lock_guard lock(m_lock);
    m_faults = std::move(plan);
}

std::shared_ptr<CloudFaultPlan> LocalCloudService::faultPlan() const
{
    return m_faults;
}

// Call with m_lock held, as every caller does, since it opens and closes the shared m_db. On true,
// m_db is open and its schema is in place; on false, m_db is null.
bool LocalCloudService::openStore(CloudError* error)
{
    if (m_folder.isEmpty())
        return localCloudFail(error, CloudError::NotAuthenticated, QStringLiteral("No account"));
    // Checked at every call, an open store included: a share unmounted (or a folder removed)
    // mid-session would otherwise go on taking records into a file nobody else sees, while its
    // asset writes fail as if the service were only busy.
    if (const QString problem = folderProblem(); !problem.isEmpty()) {
        // Dropping the handle makes the next call after the folder's return open the file that is
        // there then, instead of going on with the old one.
        if (m_db) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        return localCloudFail(error, CloudError::NetworkUnavailable, problem);
    }
    if (m_db)
        return true;
    // Creates only the assets directory: folderProblem has already established that the folder
    // itself exists.
    if (!QDir().mkpath(m_folder + QStringLiteral("/assets")))
        return localCloudFail(error, CloudError::ServiceUnavailable,
                              QStringLiteral("The cloud folder cannot be made."));
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/cloud.sqlite"));
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(m_db);
        m_db = nullptr;
        return localCloudFail(error, CloudError::ServiceUnavailable, QStringLiteral("The cloud store cannot be opened."));
    }
    // Other clients write to the same file, so a locked database is waited for up to ten seconds
    // before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 10000);
    // The handle is kept only if all of these succeed. Otherwise a later call would see a non-null
    // m_db, take the early return above and work on a store without its tables.
    if (!exec("PRAGMA journal_mode=WAL", error) || !exec("PRAGMA synchronous=NORMAL", error) ||
        !exec(kLocalCloudSchema, error)) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Where a zone began in the change sequence: a zone deleted and made again refuses the
    // tokens of the one before it. Folders made before the column count every zone as old.
    if (!exec("SELECT created FROM zones LIMIT 0", nullptr))
        exec("ALTER TABLE zones ADD COLUMN created INTEGER NOT NULL DEFAULT 0", nullptr);
    // A counter behind the records (its row lost and made again at 0) would number new changes
    // below ones other clients have already passed, and they would never see them.
    exec("UPDATE meta SET value = (SELECT MAX(seq) FROM records) WHERE key='sequence'"
         " AND value < (SELECT IFNULL(MAX(seq), 0) FROM records)",
         nullptr);
    return true;
}

// Runs one or more statements separated by semicolons, which the schema relies on, and discards
// any rows. A null error makes a failure silent, as wanted for a ROLLBACK after an error that is
// reported separately.
bool LocalCloudService::exec(const char* sql, CloudError* error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    return localCloudFail(error, CloudError::ServiceUnavailable,
                          QStringLiteral("Cloud store: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

// True means the operation must fail now, with *error filled in if given; the fault is used up
// even when error is null. Operations call this before taking m_lock, so the artificial delay does
// not hold up other threads.
bool LocalCloudService::faultFor(const QString& operation, CloudError* error)
{
    const auto plan = faultPlan();
    if (!plan)
        return false;
    // The delay comes before the fault is looked up, so it applies to calls that succeed as well
    // as to those that fail.
    if (const auto latency = plan->latency(); latency.count() > 0)
        QThread::msleep(static_cast<unsigned long>(latency.count()));
    const auto fault = plan->take(operation);
    if (!fault)
        return false;
    if (error)
        *error = CloudFaultPlan::errorForFault(*fault);
    return true;
}

// Returns an empty string when the folder is usable, otherwise the text that callers put into
// their error.
QString LocalCloudService::folderProblem() const
{
    // The folder is the user's to make (an unmounted share leaves it missing): a cloud made in
    // its place would be an empty one that edits went into and the real one never saw.
    const QFileInfo folder(m_folder);
    if (!folder.exists())
        return QStringLiteral("The shared folder “%1” cannot be found.").arg(QDir::toNativeSeparators(m_folder));
    if (!folder.isDir() || !folder.isReadable() || !folder.isWritable() || !folder.isExecutable())
        return QStringLiteral("The shared folder “%1” cannot be read or written.").arg(QDir::toNativeSeparators(m_folder));
    return {};
}

// NoAccount leaves *error untouched, because an empty folder setting is a state and not a failure.
// A configured folder that cannot be reached gives CouldNotDetermine with an error, so it is not
// mistaken for being signed out.
CloudContainer::AccountStatus LocalCloudService::accountStatus(CloudError* error)
{
    if (faultFor(QStringLiteral("accountStatus"), error))
        return CouldNotDetermine;
    if (m_folder.isEmpty())
        return NoAccount;
    if (const QString problem = folderProblem(); !problem.isEmpty()) {
        localCloudFail(error, CloudError::NetworkUnavailable, problem);
        return CouldNotDetermine;
    }
    return Available;
}

// The service is its own database: the result shares ownership with it and keeps it alive. It is
// null when no folder is set.
std::shared_ptr<CloudDatabase> LocalCloudService::privateCloudDatabase()
{
    if (m_folder.isEmpty())
        return nullptr;
    return std::static_pointer_cast<CloudDatabase>(shared_from_this());
}

// The watcher is made once, by the first call that has both a handler and a usable folder. Later
// calls only swap the handler, and a null one silences notifications while the watcher stays. If
// the folder is unusable now, nothing is watched until this is called again.
void LocalCloudService::setRemoteNotificationHandler(std::function<void(const QVariantMap&)> handler)
{
    m_notificationHandler = std::move(handler);
    if (!m_notificationHandler || m_watcher || m_folder.isEmpty() || !folderProblem().isEmpty())
        return;
    const QString stamp = m_folder + QStringLiteral("/changes");
    // QFileSystemWatcher cannot watch a file that does not exist, so the stamp is created before
    // its path is added.
    if (!QFile::exists(stamp))
        touchStamp(0);
    {
        std::lock_guard lock(m_lock);
        CloudError ignored;
        if (openStore(&ignored)) {
            // Starting from the present counter keeps changes made before the handler was set from
            // being announced as new.
            LocalCloudStatement s(m_db, "SELECT value FROM meta WHERE key='sequence'");
            m_lastSeenSequence = s.step() ? s.integer(0) : 0;
        }
    }
    m_watcher = new QFileSystemWatcher();
    m_watcher->addPath(stamp);
    // The folder is watched as well because a file watch ends when the file is removed. The
    // directory event then leads to stampChanged, which adds the stamp again.
    m_watcher->addPath(m_folder);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { stampChanged(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { stampChanged(); });
}

// Runs the same check as a file event, for when none has arrived. It needs a handler but no
// watcher.
void LocalCloudService::checkForChanges()
{
    stampChanged();
}

// What matters is that the file changes: stampChanged reads the counter from the store and not
// from this number. A failed write is ignored, since it can only delay other clients' notice of
// data that is already committed.
void LocalCloudService::touchStamp(qint64 sequence)
{
    // Rewritten in place, never replaced, so the watchers keep watching the same file.
    QFile file(m_folder + QStringLiteral("/changes"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(sequence));
}

// Finds the subscriptions whose zone has records changed by another device since
// m_lastSeenSequence, then moves that mark up to the counter. Repeated events for one change are
// therefore harmless: the second finds nothing newer.
void LocalCloudService::stampChanged()
{
    if (!m_notificationHandler)
        return;
    if (m_watcher && !m_watcher->files().contains(m_folder + QStringLiteral("/changes")))
        m_watcher->addPath(m_folder + QStringLiteral("/changes"));
    // Collected under the lock and delivered after it is released, so that a handler can call
    // service operations, which take the same lock.
    QList<QVariantMap> notes;
    {
        std::lock_guard lock(m_lock);
        CloudError ignored;
        if (!openStore(&ignored))
            return;
        // DISTINCT gives one note per subscription however many records changed. With 10 last
        // seen, an own change at 11 and another device's at 12 and 13, one note goes out and the
        // mark moves to 13.
        LocalCloudStatement s(m_db, "SELECT DISTINCT s.id, s.zone FROM subscriptions s JOIN records r"
                                    " ON r.zone = s.zone WHERE r.seq > ? AND r.device != ?");
        s.bind(1, m_lastSeenSequence);
        s.bind(2, m_device);
        while (s.step())
            notes.append({{QStringLiteral("subscriptionID"), s.text(0)}, {QStringLiteral("zoneName"), s.text(1)}});
        LocalCloudStatement last(m_db, "SELECT value FROM meta WHERE key='sequence'");
        if (last.step())
            m_lastSeenSequence = last.integer(0);
    }
    for (const QVariantMap& note : notes)
        if (m_notificationHandler)
            m_notificationHandler(note);
}

// An empty list can mean no zones or a failure; only the error tells them apart.
QStringList LocalCloudService::fetchAllRecordZones(CloudError* error)
{
    if (faultFor(QStringLiteral("fetchAllRecordZones"), error))
        return {};
    std::lock_guard lock(m_lock);
    if (!openStore(error))
        return {};
    QStringList zones;
    LocalCloudStatement s(m_db, "SELECT name FROM zones ORDER BY name");
    while (s.step())
        zones.append(s.text(0));
    return zones;
}

// Saving a zone that exists succeeds and changes nothing, its created number included. The name is
// trimmed only to test for blanks and is stored as given.
bool LocalCloudService::saveRecordZone(const QString& zoneName, CloudError* error)
{
    if (faultFor(QStringLiteral("saveRecordZone"), error))
        return false;
    if (zoneName.trimmed().isEmpty())
        return localCloudFail(error, CloudError::InvalidArguments, QStringLiteral("A zone needs a name."));
    std::lock_guard lock(m_lock);
    if (!openStore(error))
        return false;
    if (zoneExists(zoneName))
        return true;
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    // OR IGNORE covers another client making the same zone between the check above and the write
    // lock: its row is kept and this call still succeeds.
    LocalCloudStatement s(m_db, "INSERT OR IGNORE INTO zones (name, created) VALUES (?, ?)");
    s.bind(1, zoneName);
    // The zone takes a number of its own as its beginning. With the counter at 41 it gets 42, so a
    // token for 30 from a deleted zone of the same name is later refused by
    // fetchRecordZoneChanges.
    s.bind(2, nextSequence());
    if (!s.run() || !exec("COMMIT", error)) {
        exec("ROLLBACK", nullptr);
        return localCloudFail(error, CloudError::ServiceUnavailable, QStringLiteral("The zone was not saved."));
    }
    return true;
}

// Records, subscriptions and the zone row go in one transaction, so no client sees a zone half
// deleted. Asset files are left in place, since records of other zones may share them.
bool LocalCloudService::deleteRecordZone(const QString& zoneName, CloudError* error)
{
    if (faultFor(QStringLiteral("deleteRecordZone"), error))
        return false;
    std::lock_guard lock(m_lock);
    if (!openZone(zoneName, error))
        return false;
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    for (const char* sql : {"DELETE FROM records WHERE zone=?", "DELETE FROM subscriptions WHERE zone=?",
                            "DELETE FROM zones WHERE name=?"}) {
        LocalCloudStatement s(m_db, sql);
        s.bind(1, zoneName);
        if (!s.run()) {
            exec("ROLLBACK", nullptr);
            return localCloudFail(error, CloudError::ServiceUnavailable, QStringLiteral("The zone was not deleted."));
        }
    }
    // Other clients learn of it like of any change.
    const qint64 sequence = nextSequence();
    if (!exec("COMMIT", error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    touchStamp(sequence);
    return true;
}

// Subscriptions are stored without a device, so the list holds those of every client of the
// folder.
QStringList LocalCloudService::fetchAllSubscriptions(CloudError* error)
{
    if (faultFor(QStringLiteral("fetchAllSubscriptions"), error))
        return {};
    std::lock_guard lock(m_lock);
    if (!openStore(error))
        return {};
    QStringList ids;
    LocalCloudStatement s(m_db, "SELECT id FROM subscriptions ORDER BY id");
    while (s.step())
        ids.append(s.text(0));
    return ids;
}

// The zone has to exist. An identifier already in use is moved to the new zone instead of being
// added twice. The single statement commits by itself, so no transaction is opened.
bool LocalCloudService::saveSubscription(const QString& subscriptionID, const QString& zoneName,
                                         CloudError* error)
{
    if (faultFor(QStringLiteral("saveSubscription"), error))
        return false;
    std::lock_guard lock(m_lock);
    if (!openZone(zoneName, error))
        return false;
    LocalCloudStatement s(m_db, "INSERT OR REPLACE INTO subscriptions (id, zone) VALUES (?, ?)");
    s.bind(1, subscriptionID);
    s.bind(2, zoneName);
    return s.run() || localCloudFail(error, CloudError::ServiceUnavailable, QStringLiteral("The subscription was not saved."));
}

// Needs m_db open, so callers go through openStore first. A query that fails also reads as no such
// zone.
bool LocalCloudService::zoneExists(const QString& zoneName)
{
    LocalCloudStatement s(m_db, "SELECT 1 FROM zones WHERE name=?");
    s.bind(1, zoneName);
    return s.step();
}

bool LocalCloudService::openZone(const QString& zoneName, CloudError* error)
{
    if (!openStore(error))
        return false;
    return zoneExists(zoneName) ||
           localCloudFail(error, CloudError::ZoneNotFound, QStringLiteral("Zone not found"));
}

// The pointer must be a LocalCloudStatement standing on a row, with its columns in the order
// below. Neither deleted nor seq is read here, which is why storedRecord can leave out the last
// one.
CloudRecord LocalCloudService::recordFromRow(void* statement, bool withContents)
{
    // Columns: type, name, zone, tag, created, modified, device, body, deleted, seq.
    auto* s = static_cast<LocalCloudStatement*>(statement);
    CloudRecord record(s->text(0), s->text(1), s->text(2));
    record.setSystemFields(s->text(3), QDateTime::fromMSecsSinceEpoch(s->integer(4), Qt::UTC),
                           QDateTime::fromMSecsSinceEpoch(s->integer(5), Qt::UTC), s->text(6));
    // The body is what modifyRecords wrote: "values" holds the plain fields, and "assets" maps
    // each asset field to a bare file name in the assets directory, which becomes a full path for
    // this device here.
    const QVariantMap body = PropertyList::fromData(s->blob(7)).toMap();
    const QVariantMap values = body.value(QStringLiteral("values")).toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        record.setObject(it.key(), it.value());
    const QVariantMap assets = body.value(QStringLiteral("assets")).toMap();
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        // The body is another device's writing: an asset is only ever a regular file of the
        // folder's own assets, never a path out of it, a link, a pipe or a device, which could
        // hand this device's files to the record or block or exhaust the reader. Such an asset
        // is left out; the record then reads as one whose asset is missing. (One not there yet
        // keeps its path: its reading fails, and is tried again, like any missing file.)
        const QString key = it.value().toString();
        const QString path = m_folder + QStringLiteral("/assets/") + key;
        const QFileInfo info(path);
        if (key.isEmpty() || key == QLatin1String(".") || key == QLatin1String("..") || key.contains(u'/') ||
            key.contains(u'\\') || key.contains(QChar(0)) || info.isSymLink() || (info.exists() && !info.isFile()))
            continue;
        record.setAsset(it.key(), path);
        if (!withContents)
            continue;
        // A small asset comes with the record, read while the reader still applies the page
        // before; a large one, or one that cannot be read now, is left to its file.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file.size() <= kInMemoryAssetLimit) {
            QByteArray data = file.readAll();
            // Contents are attached only when the whole file was read; after a short read the
            // record keeps just the path. An empty file is passed on as an empty but non-null
            // array, which keeps it distinct from no data.
            if (data.size() == file.size())
                record.setAssetData(it.key(), data.isNull() ? QByteArray("", 0) : data);
        }
    }
    return record;
}

// A deleted record is still returned, with *deleted set, so callers must check both the result and
// the flag. Without a row the result is empty and *deleted keeps its earlier value.
std::optional<CloudRecord> LocalCloudService::storedRecord(const QString& zoneName, const QString& name,
                                                           bool* deleted)
{
    LocalCloudStatement s(m_db, "SELECT type, name, zone, tag, created, modified, device, body, deleted"
                                " FROM records WHERE zone=? AND name=?");
    s.bind(1, zoneName);
    s.bind(2, name);
    if (!s.step())
        return std::nullopt;
    if (deleted)
        *deleted = s.integer(8) != 0;
    return recordFromRow(&s);
}

// Copies the file into the assets directory under the SHA-256 of its contents and returns that
// 64-character name, or an empty string on failure. Equal contents therefore share one file,
// whichever record or device stored them.
QString LocalCloudService::storeAsset(const QString& path, CloudError* error)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        localCloudFail(error, CloudError::AssetFileNotFound, QStringLiteral("Asset file not found: %1").arg(path));
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&source)) {
        localCloudFail(error, CloudError::AssetFileNotFound, QStringLiteral("Asset file unreadable: %1").arg(path));
        return {};
    }
    const QString key = QString::fromLatin1(hash.result().toHex());
    const QString target = m_folder + QStringLiteral("/assets/") + key;
    // A file under this name can be taken as complete, because QSaveFile writes to a temporary
    // file and gives it the final name only at commit.
    if (QFile::exists(target))
        return key;
    // Hashing has read the file to its end, so the copy must start again from the beginning.
    source.seek(0);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        localCloudFail(error, CloudError::ServiceUnavailable, QStringLiteral("The asset store is not writable."));
        return {};
    }
    // Copies in pieces of 65536 bytes to keep large files out of memory: 150000 bytes go as 65536,
    // 65536 and 18928. Stopping early leaves the source short of its end; a write that fails on
    // the last piece is caught by commit(), which refuses after a write error.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            break;
    }
    if (!source.atEnd() || !out.commit()) {
        localCloudFail(error, CloudError::ServiceUnavailable, QStringLiteral("The asset was not stored."));
        return {};
    }
    return key;
}

// Call inside a write transaction, as the callers do: another client could otherwise step the
// counter between the update and the read, and two changes would get one number. A rollback takes
// the step back too. Gives -1 if the counter cannot be read.
qint64 LocalCloudService::nextSequence()
{
    LocalCloudStatement up(m_db, "UPDATE meta SET value = value + 1 WHERE key='sequence'");
    up.run();
    LocalCloudStatement s(m_db, "SELECT value FROM meta WHERE key='sequence'");
    return s.step() ? s.integer(0) : -1;
}

// Returns one page of what changed after the token, and a new token to continue from. An empty
// token starts at 0 and skips both token checks, which is how a client begins again after its
// token was refused.
CloudZoneChanges LocalCloudService::fetchRecordZoneChanges(const QString& zoneName, const QByteArray& changeToken,
                                                           int resultsLimit, CloudError* error)
{
    CloudZoneChanges changes;
    if (faultFor(QStringLiteral("fetchRecordZoneChanges"), error))
        return changes;
    std::lock_guard lock(m_lock);
    if (!openStore(error))
        return changes;
    // The transaction makes all reads below see one state of the store, so the counter in the new
    // token matches the records sent with it.
    if (!exec("BEGIN", error))
        return changes;
    // Every way out has to call this: a transaction left open would make the next BEGIN on this
    // connection fail.
    auto finish = [this] { exec("COMMIT", nullptr); };
    LocalCloudStatement zone(m_db, "SELECT trimmed, created FROM zones WHERE name=?");
    zone.bind(1, zoneName);
    if (!zone.step()) {
        finish();
        localCloudFail(error, CloudError::ZoneNotFound, QStringLiteral("Zone not found"));
        return changes;
    }
    const qint64 trimmed = zone.integer(0);
    const qint64 created = zone.integer(1);
    LocalCloudStatement last(m_db, "SELECT value FROM meta WHERE key='sequence'");
    qint64 current = last.step() ? last.integer(0) : 0;
    // A store whose counter fell behind its records (its row lost or damaged by another
    // device) still reaches its newest record: a token given for that record is not refused
    // as if from the future, which would send the reader back to the beginning for ever.
    LocalCloudStatement newest(m_db, "SELECT MAX(seq) FROM records WHERE zone=?");
    newest.bind(1, zoneName);
    if (newest.step())
        current = std::max(current, newest.integer(0));
    qint64 after = 0;
    // A token given out before this zone was made belongs to a zone of this name that was
    // deleted: what the holder synced is gone, and this zone is not its continuation.
    if (!changeToken.isEmpty() && localCloudReadToken(changeToken, zoneName, &after) && after < created) {
        finish();
        localCloudFail(error, CloudError::UserDeletedZone,
                       QStringLiteral("The zone was deleted and made again since this change token was given out."));
        return changes;
    }
    // Below trimmed, deletions may already have been dropped from the log; above current, the
    // token does not fit this store. With trimmed 50 and current 80, tokens from 50 to 80 pass,
    // while 49 and 81 are refused.
    if (!changeToken.isEmpty() &&
        (!localCloudReadToken(changeToken, zoneName, &after) || after < trimmed || after > current)) {
        finish();
        localCloudFail(error, CloudError::ChangeTokenExpired, QStringLiteral("The change token has expired."));
        return changes;
    }
    const int limit = resultsLimit > 0 ? resultsLimit : m_pageSize;
    // A record has one row with its latest number, so one changed at 5 and again at 9 is sent
    // once, at 9.
    LocalCloudStatement s(m_db, "SELECT type, name, zone, tag, created, modified, device, body, deleted, seq"
                                " FROM records WHERE zone=? AND seq > ? ORDER BY seq LIMIT ?");
    s.bind(1, zoneName);
    s.bind(2, after);
    // One row beyond the page is asked for, only to learn whether more follows. With a limit of 2
    // and changes at 5, 6 and 9, the page holds 5 and 6, the third row sets moreComing, and the
    // token says 6.
    s.bind(3, qint64(limit) + 1);
    qint64 reached = after;
    int count = 0;
    while (s.step()) {
        if (count == limit) {
            changes.moreComing = true;
            break;
        }
        ++count;
        reached = s.integer(9);
        if (s.integer(8))
            changes.deleted.append({s.text(1), s.text(0)});
        else
            changes.changed.append(recordFromRow(&s, true));
    }
    // The last page moves the token up to the counter, past numbers used by other zones. With the
    // last change here at 6 and the counter at 12 the token says 12; one left at 6 would expire if
    // the zone were trimmed at 12. While more is coming it must stay at the last record sent, or
    // the rest would be skipped.
    if (!changes.moreComing)
        reached = std::max(reached, current);
    changes.changeToken = localCloudToken(zoneName, reached);
    finish();
    return changes;
}

// Stores assets, then saves and deletes records in one write transaction. Trouble with the whole
// request returns an empty list and a plain error; trouble with one record goes into itemErrors,
// which atomic then turns into a failure of the batch or of that record alone.
QList<CloudRecord> LocalCloudService::modifyRecords(const QString& zoneName, const QList<CloudRecord>& save,
                                                    const QStringList& deleteNames, CloudSavePolicy policy,
                                                    bool atomic, const Progress& progress, CloudError* error)
{
    if (faultFor(QStringLiteral("modifyRecords"), error))
        return {};
    if (save.size() + deleteNames.size() > m_maxRecordsPerRequest) {
        localCloudFail(error, CloudError::LimitExceeded, QStringLiteral("Too many records in one request."));
        return {};
    }
    QStringList names;
    for (const CloudRecord& record : save)
        names.append(record.recordName());
    // Keyed by record name. A record that gets an entry here is passed over by the later steps, so
    // its first failure is the one reported.
    QMap<QString, CloudError> itemErrors;
    if (const auto plan = faultPlan())
        for (const CloudFault& fault : plan->takeForRecords(QStringLiteral("modifyRecords"), names))
            itemErrors.insert(fault.recordName, CloudFaultPlan::errorForFault(fault));

    std::lock_guard lock(m_lock);
    if (!openStore(error))
        return {};
    // Assets first, outside the transaction: content-addressed files are harmless if the save
    // fails, and a reader never meets a record whose asset is not there yet.
    QHash<QString, QMap<QString, QString>> assetKeys;
    for (const CloudRecord& record : save) {
        if (itemErrors.contains(record.recordName()))
            continue;
        for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it) {
            CloudError assetError;
            const QString key = storeAsset(it.value(), &assetError);
            if (key.isEmpty()) {
                itemErrors.insert(record.recordName(), assetError);
                // One failed asset rules out the whole record, so its remaining assets are not
                // copied.
                break;
            }
            assetKeys[record.recordName()].insert(it.key(), key);
        }
        // Half way means the assets are stored but the record is not yet written. This callback
        // and the final one run with m_lock held.
        if (progress && !record.assets().isEmpty() && !itemErrors.contains(record.recordName()))
            progress(record, 0.5);
    }
    // IMMEDIATE takes the write lock before the change tags are read, so no other client can alter
    // a record between the comparison of its tag and its replacement.
    if (!exec("BEGIN IMMEDIATE", error))
        return {};
    if (!zoneExists(zoneName)) {
        exec("ROLLBACK", nullptr);
        localCloudFail(error, CloudError::ZoneNotFound, QStringLiteral("Zone not found"));
        return {};
    }
    // Read once, so all records of the request carry the same modification time.
    const QDateTime now = Scheduler::current().now();
    QList<CloudRecord> saved;
    for (const CloudRecord& record : save) {
        if (itemErrors.contains(record.recordName()))
            continue;
        if (record.zoneName() != zoneName || record.recordName().isEmpty()) {
            itemErrors.insert(record.recordName(), CloudError(CloudError::InvalidArguments, QStringLiteral("The record is not of this zone.")));
            continue;
        }
        bool deleted = false;
        const auto server = storedRecord(zoneName, record.recordName(), &deleted);
        const bool live = server && !deleted;
        // Under this policy the caller must have seen the stored version. If the store has tag
        // "a1", a record with "a1" is saved, while one with "9z" or no tag gets a conflict holding
        // both versions. Other policies overwrite without comparing.
        if (policy == CloudSavePolicy::IfServerRecordUnchanged) {
            if (live && server->recordChangeTag() != record.recordChangeTag()) {
                CloudError conflict(CloudError::ServerRecordChanged, QStringLiteral("The record was changed on the server."));
                conflict.setConflict(*server, record);
                itemErrors.insert(record.recordName(), conflict);
                continue;
            }
            // A tag shows that the record was once stored, so its absence means it was deleted
            // meanwhile, and saving would bring it back. A record without a tag is new and may
            // take the name of a deleted one.
            if (!live && !record.recordChangeTag().isEmpty()) {
                itemErrors.insert(record.recordName(), CloudError(CloudError::UnknownItem, QStringLiteral("The record no longer exists.")));
                continue;
            }
        }
        CloudRecord stored = record;
        const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
        // A live record keeps its creation date; a new one, or one replacing a deleted record,
        // starts from now. The fresh tag makes copies held by other clients out of date.
        stored.setSystemFields(tag, live ? server->creationDate() : now, now, m_device);
        // Two forms of the same assets: bare file names go into the stored body, since the folder
        // may have another path on another device, and full paths go into the record returned to
        // the caller.
        QVariantMap assets;
        QMap<QString, QString> paths;
        for (auto it = assetKeys.value(record.recordName()).cbegin(); it != assetKeys.value(record.recordName()).cend(); ++it) {
            assets.insert(it.key(), it.value());
            paths.insert(it.key(), m_folder + QStringLiteral("/assets/") + it.value());
        }
        stored.setAssets(paths);
        const QByteArray body = PropertyList::toData(
            QVariantMap{{QStringLiteral("values"), record.values()}, {QStringLiteral("assets"), assets}},
            PropertyList::Format::Binary);
        // Replaces any row of that name, a deleted one included, and writes deleted as 0. The new
        // seq moves the record to the end of the change order, where clients holding older tokens
        // will find it.
        LocalCloudStatement put(m_db, "INSERT OR REPLACE INTO records (zone, name, type, tag, created, modified,"
                                      " device, body, deleted, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
        put.bind(1, zoneName);
        put.bind(2, record.recordName());
        put.bind(3, record.recordType());
        put.bind(4, tag);
        put.bind(5, stored.creationDate().toMSecsSinceEpoch());
        put.bind(6, now.toMSecsSinceEpoch());
        put.bind(7, m_device);
        put.bindBlob(8, body);
        put.bind(9, nextSequence());
        // An empty body means the values could not be serialized. The number already drawn is then
        // left unused, which does no harm: tokens are compared by size and gaps mean nothing.
        if (body.isEmpty() || !put.run()) {
            itemErrors.insert(record.recordName(), CloudError(CloudError::InvalidArguments, QStringLiteral("The record cannot be stored.")));
            continue;
        }
        saved.append(stored);
    }
    for (const QString& name : deleteNames) {
        // The row stays as a marker with a new number and no body, so other clients can fetch the
        // deletion. Names that are missing or already deleted match nothing and raise no error.
        LocalCloudStatement del(m_db, "UPDATE records SET deleted=1, body=NULL, device=?, seq=? WHERE zone=? AND name=? AND deleted=0");
        del.bind(1, m_device);
        del.bind(2, nextSequence());
        del.bind(3, zoneName);
        del.bind(4, name);
        del.run();
    }
    // The rollback undoes the deletions as well. Every record of the request then gets an error:
    // if B of A, B and C had a conflict, B reports the conflict, and A and C report
    // BatchRequestFailed.
    if (!itemErrors.isEmpty() && atomic) {
        exec("ROLLBACK", nullptr);
        CloudError partial(CloudError::PartialFailure, QStringLiteral("Failed to modify some records"));
        for (const CloudRecord& record : save)
            partial.setPartialError(record.recordName(),
                                    itemErrors.value(record.recordName(),
                                                     CloudError(CloudError::BatchRequestFailed,
                                                                QStringLiteral("Record not saved: another record of the batch failed."))));
        if (error)
            *error = partial;
        return {};
    }
    // Read before the commit, while the write lock still keeps other clients from moving the
    // counter.
    LocalCloudStatement last(m_db, "SELECT value FROM meta WHERE key='sequence'");
    const qint64 sequence = last.step() ? last.integer(0) : 0;
    if (!exec("COMMIT", error)) {
        exec("ROLLBACK", nullptr);
        return {};
    }
    touchStamp(sequence);
    // Completion is reported only now, because until the commit any save could still have been
    // rolled back.
    if (progress)
        for (const CloudRecord& record : saved)
            progress(record, 1.0);
    // In a request that is not atomic, the good records are saved and returned while the error
    // lists the failed ones, so a caller has to look at both.
    if (!itemErrors.isEmpty()) {
        CloudError partial(CloudError::PartialFailure, QStringLiteral("Failed to modify some records"));
        for (auto it = itemErrors.cbegin(); it != itemErrors.cend(); ++it)
            partial.setPartialError(it.key(), it.value());
        if (error)
            *error = partial;
    }
    return saved;
}

// Returns the records found, in the order of the names given. Missing and deleted names each get
// an UnknownItem entry in a PartialFailure, which is set only if there is at least one, so a
// result and an error can come together.
QList<CloudRecord> LocalCloudService::fetchRecords(const QString& zoneName, const QStringList& names,
                                                   CloudError* error)
{
    if (faultFor(QStringLiteral("fetchRecords"), error))
        return {};
    std::lock_guard lock(m_lock);
    if (!openZone(zoneName, error))
        return {};
    QList<CloudRecord> found;
    CloudError partial(CloudError::PartialFailure, QStringLiteral("Failed to fetch some records"));
    for (const QString& name : names) {
        bool deleted = false;
        const auto record = storedRecord(zoneName, name, &deleted);
        if (record && !deleted)
            found.append(*record);
        else
            partial.setPartialError(name, CloudError(CloudError::UnknownItem, QStringLiteral("Record not found")));
    }
    if (!partial.partialErrors().isEmpty() && error)
        *error = partial;
    return found;
}

// Lists the live records of one type by name; deleted rows are filtered out in the SQL. An unknown
// zone is an error, while a type without records simply gives an empty list.
QList<CloudRecord> LocalCloudService::queryRecords(const QString& zoneName, const QString& recordType,
                                                   CloudError* error)
{
    if (faultFor(QStringLiteral("queryRecords"), error))
        return {};
    std::lock_guard lock(m_lock);
    if (!openZone(zoneName, error))
        return {};
    QList<CloudRecord> found;
    LocalCloudStatement s(m_db, "SELECT type, name, zone, tag, created, modified, device, body, deleted, seq"
                                " FROM records WHERE zone=? AND type=? AND deleted=0 ORDER BY name");
    s.bind(1, zoneName);
    s.bind(2, recordType);
    while (s.step())
        found.append(recordFromRow(&s));
    return found;
}

// Forgets the deleted records of a zone for good and raises its trimmed mark to the present
// counter. With the counter at 80, a client holding 75 might have missed a deletion, so its token
// is now refused as expired; one holding 80 has seen them all and carries on.
bool LocalCloudService::trimChangeLog(const QString& zoneName, CloudError* error)
{
    std::lock_guard lock(m_lock);
    if (!openStore(error) || !exec("BEGIN IMMEDIATE", error))
        return false;
    LocalCloudStatement del(m_db, "DELETE FROM records WHERE zone=? AND deleted=1");
    del.bind(1, zoneName);
    del.run();
    LocalCloudStatement up(m_db, "UPDATE zones SET trimmed=(SELECT value FROM meta WHERE key='sequence') WHERE name=?");
    up.bind(1, zoneName);
    up.run();
    return exec("COMMIT", error);
}

} // namespace qv

/*
 * Sets up sync between one local database and its CloudKit zone, turns it on and off, and starts
 * cycles after local changes. Configuring comes first: it finds the account status and the private
 * database that enabling needs. Enabling makes sure the zone and its subscription exist, then
 * observes the local database, whose changes restart a timer that starts a cycle. Work on stored
 * state runs on the docstore queue and results of queued work go to the main queue, both through
 * weak references. Disabling, or finding the zone deleted, also forgets the stored positions,
 * while stopping keeps them.
 */
#include "sync/BTCloudKitSync.h"
#include "sync/BTCloudKitSync+Internal.h"

#include "cloud/CloudOperation.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/BTCloudKitSyncDatabase.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

// Defines the category that the internal header declares for the other files. The string is the
// name that Qt logging rules match.
Q_LOGGING_CATEGORY(lcCloudSync, "qv.sync.cloud")

BTCloudKitSync::BTCloudKitSync(std::shared_ptr<qv::CloudContainer> container)
    : m_container(std::move(container)),
      m_syncQueue(qv::CloudOperationQueue::make(QStringLiteral("SyncQueue"))),
      m_fetchQueue(qv::CloudOperationQueue::make(QStringLiteral("FetchRecordChangesQueue"))),
      m_opsQueue(qv::CloudOperationQueue::make(QStringLiteral("enableSyncQueue"))),
      m_prepareQueue(qv::DispatchQueue::serial(QStringLiteral("PrepareFetchedRecordsQueue")))
{}

// Tasks still queued hold the engine weakly and fall through once it is gone. The observers are
// registered under the raw pointer, so they have to be removed here.
BTCloudKitSync::~BTCloudKitSync()
{
    m_syncTimer.cancel();
    m_retryTask.cancel();
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    m_opsQueue->cancelAllOperations();
    m_fetchQueue->cancelAllOperations();
    m_syncQueue->cancelAllOperations();
}

// Builds an error in the engine's own domain. An underlying error is flattened to its domain, code
// and message, and left out if none is set.
QVError BTCloudKitSync::engineError(int code, const QString& text, const QVError& underlying)
{
    QVariantMap info;
    if (underlying.isSet())
        info.insert(QStringLiteral("underlying"), QVariantMap{{QStringLiteral("domain"), underlying.domain()},
                                                              {QStringLiteral("code"), underlying.code()},
                                                              {QStringLiteral("message"), underlying.message()}});
    return QVError(errorDomain, code, text, info);
}

// Checks a record name from the service before it becomes a file name in the records folder. It
// must start with a letter or digit, which rules out dot names such as the temporary files of
// btWriteUnflushed, and slashes do not match. "note-12.blob" passes; ".a", "a/b" and "a..b" do
// not.
bool BTCloudKitSync::isSafeRecordFileName(const QString& name)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,199}$"));
    return shape.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// Each zone name has its own folder, so records of different zones stay apart. A set m_cachesRoot
// replaces the whole default path, including its BTCloudKitSync part.
QString BTCloudKitSync::storedRecordsFolder() const
{
    const QString root = m_cachesRoot.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                   QStringLiteral("/BTCloudKitSync")
                             : m_cachesRoot;
    return root + u'/' + m_zoneName;
}

// Code 2 means the database object is gone, code 3 that its zone name is empty or only spaces. The
// engine holds the database weakly, so this can change between two calls.
bool BTCloudKitSync::isDatabaseValidWithError(QVError* error) const
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return QVError::set(error, engineError(2, QStringLiteral("Missing localDatabase.")));
    if (database->recordZoneName().trimmed().isEmpty())
        return QVError::set(error, engineError(3, QStringLiteral("Database is not providing a valid recordZoneName.")));
    return true;
}

// A cycle is running as long as a position is set, even if that position is 0.
bool BTCloudKitSync::isCycleRunning() const
{
    std::lock_guard lock(m_lock);
    return m_currentSyncSequence.has_value();
}

// Gives an invalid date if the database or its settings are gone, or if no date is stored.
QDateTime BTCloudKitSync::lastSyncDate() const
{
    const auto database = m_localDatabase.lock();
    const auto defaults = database ? database->userDefaults() : nullptr;
    return defaults ? defaults->objectForKey(lastSyncDateKey).toDateTime() : QDateTime();
}

// Runs a task on the docstore queue if the engine still exists by then. Without a queue the task
// is dropped, so the queue has to be set before uploads or enabling.
void BTCloudKitSync::onDocstore(std::function<void(BTCloudKitSync&)> task)
{
    if (!m_docstoreQueue)
        return;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    m_docstoreQueue->async([weak, task = std::move(task)] {
        if (auto self = weak.lock())
            task(*self);
    });
}

// The engine must be owned by a shared_ptr: otherwise weak_from_this gives an empty pointer and
// the task never runs.
void BTCloudKitSync::onMain(std::function<void(BTCloudKitSync&)> task)
{
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    qv::DispatchQueue::main().async([weak, task = std::move(task)] {
        if (auto self = weak.lock())
            task(*self);
    });
}

// Posts from the main queue with the engine as sender, so it can be called from any queue and
// observers are called on main.
void BTCloudKitSync::post(const QString& name, const QVariantMap& userInfo)
{
    onMain([name, userInfo](BTCloudKitSync& self) {
        qv::NotificationCenter::defaultCenter().post(name, &self, userInfo);
    });
}

// --- Configuration, enabling, disabling ---

void BTCloudKitSync::configureWithDatabase(const std::shared_ptr<BTCloudKitSyncDatabase>& database,
                                           Completion completion)
{
    // Only a weak reference is kept, so the caller has to keep the database alive. The zone name
    // is trimmed the same way as in isDatabaseValidWithError.
    m_localDatabase = database;
    if (database)
        m_zoneName = database->recordZoneName().trimmed();
    configureSyncWithCompletionHandler(std::move(completion));
}

// Asks for the account status on the operations queue and reports on the main queue. An invalid
// database is reported at once, on the calling thread.
void BTCloudKitSync::configureSyncWithCompletionHandler(Completion completion)
{
    QVError invalid;
    if (!isDatabaseValidWithError(&invalid)) {
        if (completion)
            completion(false, invalid);
        return;
    }
    auto container = m_container;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    auto status = qv::CloudOperation::Body([weak, container, completion](qv::CloudOperation&) {
        qv::CloudError statusError;
        const int status = container ? container->accountStatus(&statusError) : qv::CloudContainer::NoAccount;
        auto self = weak.lock();
        if (!self)
            return;
        // enableSync reads this status and m_privateDB later and refuses to start without them, so
        // it has to wait for this operation.
        self->m_currentCloudKitStatus = status;
        if (status == qv::CloudContainer::Available) {
            self->m_privateDB = container->privateCloudDatabase();
            // If sync is already on, finishEnable will not run again, so observing and the timer
            // are started here.
            self->onMain([completion](BTCloudKitSync& engine) {
                if (engine.m_syncEnabled) {
                    engine.observeLocalDatabaseChanges(true);
                    engine.armSyncTimer();
                }
                if (completion)
                    completion(true, {});
            });
            return;
        }
        // Without a usable account, sync that was on is turned off and its stored positions are
        // forgotten. No completion is passed, because the caller gets the account error below.
        self->enableSync(false, nullptr);
        const QVError error = statusError.isSet()
                                  ? statusError.toQVError()
                                  : engineError(-1, QStringLiteral("A CloudKit account is not available"));
        self->onMain([completion, error](BTCloudKitSync&) {
            if (completion)
                completion(false, error);
        });
    });
    m_opsQueue->addOperation(std::make_shared<qv::CloudOperation>(QStringLiteral("accountStatus"), status));
}

// Both directions run on the docstore queue and report success at once if sync is already in the
// wanted state. Enabling needs a finished configuration.
void BTCloudKitSync::enableSync(bool enable, Completion completion)
{
    QVError invalid;
    if (!isDatabaseValidWithError(&invalid)) {
        if (completion)
            completion(false, invalid);
        return;
    }
    auto complete = [completion](BTCloudKitSync& self, bool ok, const QVError& error) {
        self.onMain([completion, ok, error](BTCloudKitSync&) {
            if (completion)
                completion(ok, error);
        });
    };
    if (!enable) {
        onDocstore([complete](BTCloudKitSync& self) {
            if (!self.m_syncEnabled) {
                complete(self, true, {});
                return;
            }
            // The flag goes off and the work is cancelled before the state is forgotten, so that
            // no timer or running operation carries on from positions that are being removed.
            self.m_syncEnabled = false;
            self.m_syncTimer.cancel();
            self.m_retryTask.cancel();
            self.onMain([](BTCloudKitSync& engine) { engine.observeLocalDatabaseChanges(false); });
            self.m_opsQueue->cancelAllOperations();
            self.m_fetchQueue->cancelAllOperations();
            self.m_syncQueue->cancelAllOperations();
            // Only the purge of system fields can make disabling fail. Sync is off and the
            // positions are removed in either case.
            QVError purgeError;
            if (self.forgetSyncState(&purgeError))
                complete(self, true, {});
            else
                complete(self, false, engineError(8, QStringLiteral("Could not purge CKRecord system fields from the database."), purgeError));
        });
        return;
    }
    onDocstore([complete, completion](BTCloudKitSync& self) {
        if (self.m_syncEnabled) {
            complete(self, true, {});
            return;
        }
        // Both values come from configureSyncWithCompletionHandler. The status alone is not
        // enough, because the steps below call the private database directly.
        const int status = self.m_currentCloudKitStatus;
        if (status != qv::CloudContainer::Available || !self.m_privateDB) {
            QString text;
            switch (status) {
            case qv::CloudContainer::NoAccount:
                text = QStringLiteral("No iCloud account is logged in on this device.");
                break;
            case qv::CloudContainer::Restricted:
                text = QStringLiteral("Parental Controls / Device Management has denied access to iCloud account credentials.");
                break;
            default: // 0, and any status this engine does not know, never leave the caller waiting
                text = QStringLiteral("Could not determine the status of the device's iCloud account.");
                break;
            }
            complete(self, false, engineError(-1, text));
            return;
        }
        // Zone, then subscription: each step after the one it depends on, all queued at once.
        struct EnableState
        {
            std::shared_ptr<qv::CloudOperation> z1, z2, s1, s2;
        };
        // Shared by the operations so that an earlier step can cancel a later one: z1 cancels z2
        // when the zone exists, and s1 cancels s2 when the subscription does.
        auto state = std::make_shared<EnableState>();
        // Synced with the zone before: a zone that is gone now was deleted, and making it again
        // would hold only what changed since, a fragment that other computers would download
        // as the document.
        const bool zoneExpected = self.holdsSyncPositions();
        // Where this computer's copy stands in the zone it synced with: a zone of that name
        // made again since (by another computer that had only listed the document, say) refuses
        // it, and is not taken for the zone this copy belongs to.
        const QByteArray heldToken = zoneExpected ? self.storedServerChangeToken() : QByteArray();
        const auto side = self.m_localDatabase.lock();
        const bool downloading = side && side->expectsExistingZone();
        self.m_opsQueue = qv::CloudOperationQueue::make(QStringLiteral("enableSyncQueue"));
        auto db = self.m_privateDB;
        const QString zone = self.m_zoneName;
        const QString subscriptionID = zone + QStringLiteral("Subscription");
        std::weak_ptr<BTCloudKitSync> weak = self.weak_from_this();
        // The steps cancel through this reference and not through m_opsQueue, so a failed attempt
        // stops its own operations even if a later attempt has replaced the queue.
        std::weak_ptr<qv::CloudOperationQueue> queue = self.m_opsQueue;
        // Reports a failed step with the service's error as the underlying one. cancelAll also
        // stops the steps that wait; the last step passes false because nothing follows it.
        auto fail = [weak, queue, complete](const QString& text, const qv::CloudError& error, bool cancelAll) {
            if (auto q = queue.lock(); q && cancelAll)
                q->cancelAllOperations();
            if (auto engine = weak.lock())
                complete(*engine, false, engineError(-1, text, error.toQVError()));
        };
        state->z1 = std::make_shared<qv::CloudOperation>(QStringLiteral("fetchZones"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            const QStringList zones = db->fetchAllRecordZones(&error);
            if (error)
                return fail(QStringLiteral("Error checking for CKRecordZones."), error, true);
            bool madeAgain = false;
            // The stored token is tried against the zone now there. Only UserDeletedZone shows
            // that the zone was made again; any other result, errors included, lets enabling go
            // on.
            if (zones.contains(zone) && !heldToken.isEmpty()) {
                qv::CloudError probeError;
                db->fetchRecordZoneChanges(zone, heldToken, 1, &probeError);
                madeAgain = probeError.code() == qv::CloudError::UserDeletedZone;
            }
            // Three outcomes: a zone that is there and was not made again needs no saving; a
            // missing zone on a first sync is left for z2 to make; a zone that was expected but is
            // missing or made again ends the attempt.
            if (zones.contains(zone) && !madeAgain) {
                state->z2->cancel();
                return;
            }
            if (!zoneExpected)
                return;
            if (auto q = queue.lock())
                q->cancelAllOperations();
            if (auto engine = weak.lock())
                engine->onDocstore([complete, downloading](BTCloudKitSync& e) {
                    // With the positions gone, the next enabling no longer expects a zone because
                    // of them, so it can make a new one and upload from the start of the sequence.
                    e.forgetSyncState(nullptr);
                    complete(e, false, zoneDeletedError(downloading));
                });
        });
        state->z2 = std::make_shared<qv::CloudOperation>(QStringLiteral("saveZone"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            if (!db->saveRecordZone(zone, &error))
                fail(QStringLiteral("Error saving the CKRecordZone."), error, true);
        });
        // Takes the raw completion and not the complete helper, since finishEnable calls it itself
        // on the main queue.
        auto finish = [weak, completion] {
            if (auto engine = weak.lock())
                engine->onMain([completion](BTCloudKitSync& e) { e.finishEnable(completion); });
        };
        state->s1 = std::make_shared<qv::CloudOperation>(QStringLiteral("fetchSubscriptions"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            const QStringList ids = db->fetchAllSubscriptions(&error);
            if (error)
                return fail(QStringLiteral("Error checking for existing CKSubscriptions."), error, true);
            if (ids.contains(subscriptionID)) {
                state->s2->cancel();
                finish();
            }
        });
        state->s2 = std::make_shared<qv::CloudOperation>(QStringLiteral("saveSubscription"), [=](qv::CloudOperation&) {
            qv::CloudError error;
            if (!db->saveSubscription(subscriptionID, zone, &error))
                return fail(QStringLiteral("Error creating CKSubscription for record changes."), error, false);
            finish();
        });
        // With a new zone and no subscription the order is z1, z2, s1, s2; with both present it is
        // z1, s1. s1 waits for z2 as well, because the subscription names the zone, and so relies
        // on a cancelled z2 counting as finished.
        state->z2->addDependency(state->z1);
        state->s1->addDependency(state->z1);
        state->s1->addDependency(state->z2);
        state->s2->addDependency(state->s1);
        // Queued only when every operation exists and is linked, because z1 may start at once and
        // reaches for z2.
        self.m_opsQueue->addOperations({state->z1, state->z2, state->s1, state->s2});
    });
}

// Tells whether this copy belongs to a zone that should already exist. Any one sign is enough: the
// database says so, or a sequence or a change token is stored. A stored sequence of 0 counts too.
bool BTCloudKitSync::holdsSyncPositions() const
{
    const auto database = m_localDatabase.lock();
    if (!database)
        return false;
    if (database->expectsExistingZone())
        return true;
    const auto defaults = database->userDefaults();
    return defaults && (defaults->objectForKey(lastSyncSequenceKey).isValid() ||
                        defaults->objectForKey(serverChangeTokenKey).isValid());
}

// Removes everything that ties this copy to its zone. The four settings go even if the purge
// fails, since a leftover sequence or token would make holdsSyncPositions expect the old zone.
// Returns the result of the purge, which is false if the database is gone.
bool BTCloudKitSync::forgetSyncState(QVError* purgeError)
{
    const auto database = m_localDatabase.lock();
    const bool purged = database && database->purgeAllSystemFieldsWithError(purgeError);
    if (const auto defaults = database ? database->userDefaults() : nullptr)
        for (const QString& key : {lastSyncDateKey, lastSyncUploadDateKey, lastSyncSequenceKey, serverChangeTokenKey})
            defaults->removeObjectForKey(key);
    return purged;
}

// Both texts carry the same code, so callers can recognise a deleted zone without reading the
// message.
QVError BTCloudKitSync::zoneDeletedError(bool downloading)
{
    if (downloading)
        return engineError(zoneDeletedErrorCode,
                           QStringLiteral("This document is no longer in iCloud: it was deleted there from another "
                                          "computer."));
    return engineError(zoneDeletedErrorCode,
                       QStringLiteral("The iCloud copy of this document was deleted on another computer, so iCloud "
                                      "sync is now off for it here and nothing was sent. To upload the whole "
                                      "document to iCloud again, choose Enable iCloud Sync in its Sync settings."));
}

bool BTCloudKitSync::isZoneNotFound(const QVError& error)
{
    return error.domain() == qv::CloudError::errorDomain && error.code() == qv::CloudError::ZoneNotFound;
}

// Turns sync off after the zone list has shown that the zone is gone. zoneNotFound calls it on the
// docstore queue.
void BTCloudKitSync::zoneDeletedElsewhere()
{
    // The exchange lets only the first call through, so two failures that find the same missing
    // zone lead to one report.
    if (!m_syncEnabled.exchange(false))
        return;
    // Asked before the state goes: a computer still getting its first copy has no document of
    // its own to upload again, and is told that the copy is gone.
    const auto side = m_localDatabase.lock();
    const bool downloading = side && side->expectsExistingZone();
    m_syncTimer.cancel();
    m_retryTask.cancel();
    m_opsQueue->cancelAllOperations();
    m_fetchQueue->cancelAllOperations();
    m_syncQueue->cancelAllOperations();
    forgetSyncState(nullptr);
    onMain([downloading](BTCloudKitSync& self) {
        self.observeLocalDatabaseChanges(false);
        if (const auto db = self.m_localDatabase.lock())
            db->didFailWithError(zoneDeletedError(downloading));
    });
}

// A zone-not-found error alone is not taken as proof of deletion, because acting on it forgets all
// positions. The zone list is fetched first, and only a successful list without this zone counts.
void BTCloudKitSync::zoneNotFound(const QVError& error)
{
    auto db = m_privateDB;
    const QString zone = m_zoneName;
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    auto check = qv::CloudOperation::Body([db, zone, weak, error](qv::CloudOperation&) {
        qv::CloudError zonesError;
        const QStringList zones = db ? db->fetchAllRecordZones(&zonesError) : QStringList();
        auto self = weak.lock();
        if (!self)
            return;
        if (db && !zonesError && !zones.contains(zone)) {
            self->onDocstore([](BTCloudKitSync& engine) { engine.zoneDeletedElsewhere(); });
            return;
        }
        // The zone is still listed or the list could not be fetched: the original error is
        // reported and the stored state stays as it was.
        self->onMain([error](BTCloudKitSync& engine) {
            if (const auto side = engine.m_localDatabase.lock())
                side->didFailWithError(error);
        });
    });
    m_opsQueue->addOperation(std::make_shared<qv::CloudOperation>(QStringLiteral("fetchZones"), check));
}

// Last step of enabling, run on the main queue once the subscription exists. Arming the timer
// starts a first cycle without waiting for a local change.
void BTCloudKitSync::finishEnable(const Completion& completion)
{
    m_syncEnabled = true;
    m_totalRecordsSent = 0;
    observeLocalDatabaseChanges(true);
    armSyncTimer();
    if (completion)
        completion(true, {});
}

// Halts the work but leaves m_syncEnabled and the stored positions alone, so a later start can go
// on from them. Observing ends first, which also keeps retryWhileUnreachable from planning a new
// attempt.
void BTCloudKitSync::stopSyncOperations()
{
    observeLocalDatabaseChanges(false);
    m_syncTimer.cancel();
    m_retryTask.cancel();
    m_opsQueue->cancelAllOperations();
    m_fetchQueue->cancelAllOperations();
    m_syncQueue->cancelAllOperations();
}

// --- Local changes ---

void BTCloudKitSync::observeLocalDatabaseChanges(bool observe)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // Removing the old observers first lets this be called repeatedly without registering twice.
    // With observe false, or no database, that is all it does.
    center.removeObserver(this);
    m_observing = false;
    const auto database = m_localDatabase.lock();
    if (!observe || !database)
        return;
    const QStringList names = database->databaseChangeNotificationNames();
    const auto objects = database->databaseChangeNotificationObjects();
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    // Names and objects are paired by index. A name with no object at its index is registered with
    // an empty one.
    for (qsizetype i = 0; i < names.size(); ++i)
        center.addObserver(this, names[i], i < objects.size() ? objects[i] : qv::NotificationObject(),
                           [weak](const qv::Notification&) {
                               if (auto self = weak.lock())
                                   self->onMain([](BTCloudKitSync& engine) { engine.localDatabaseChangedNotification(); });
                           });
    // A database that names no notifications counts as not observed.
    m_observing = !names.isEmpty();
}

// Ignored while a cycle runs: its upload loop reads again after each accepted batch and can pick
// up the change there. m_observing is checked again because the call was queued on main and sync
// may have been stopped since.
void BTCloudKitSync::localDatabaseChangedNotification()
{
    if (isCycleRunning() || !m_observing)
        return;
    m_totalRecordsSent = 0;
    armSyncTimer();
}

// Restarts the delay before the next cycle. Three changes in quick succession leave one timer,
// counted from the third.
void BTCloudKitSync::armSyncTimer()
{
    // Changes that keep coming keep pushing the cycle back.
    m_syncTimer.cancel();
    std::weak_ptr<BTCloudKitSync> weak = weak_from_this();
    m_syncTimer = qv::after(kDebounce, weak, [weak] {
        if (auto self = weak.lock())
            self->startSync();
    });
}

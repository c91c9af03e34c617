/*
 * Gives model objects their common life cycle: a type on creation, device and database stamps
 * before a save, and a fixed answer to a save that fails. didInitialize turns autosaving off, so
 * changes wait for save() or saveAllModelsInDatabase(). After a failure isRefusal sorts the error:
 * refused changes are discarded, while a conflict met by saveAllModelsInDatabase on a main-thread
 * connection is tried once more from the main queue. The computer name behind the device stamp is
 * shared by all models and guarded by one mutex.
 */
#include "model/QVBaseModel.h"

#include "model/QVModelNotifications.h"
#include "utilities/AppKitUtilities.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <chrono>
#include <mutex>

using docstore::PropertySpec;

namespace {

// Guards the name source, the cached name and its time of reading together, since connections on
// different threads may save at the same time.
std::mutex g_nameSourceMutex;
std::function<QString()> g_nameSource;
// The computer's name, read from the system at most once a few seconds: every record save
// stamps it, and reading it costs a file read and a system call.
QString g_cachedComputerName;
// A steady clock, so setting the system's date neither prolongs nor ends the life of the cached
// name.
std::chrono::steady_clock::time_point g_computerNameReadAt;
constexpr std::chrono::seconds kComputerNameLifetime{5};

void retryFailed(const QString& databaseName, const QVError& error)
{
    qWarning("Saving the changes of %s failed again after a conflict: %s", qPrintable(databaseName),
             qPrintable(error.message()));
    qv::NotificationCenter::defaultCenter().post(
        QVModelSaveFailedNotification, {},
        {{QVModelSaveFailedDatabaseKey, databaseName},
         {QVModelSaveFailedErrorCodeKey, error.code()},
         {QVModelSaveFailedErrorMessageKey, error.message()}});
}

} // namespace

const docstore::ModelClass& QVBaseModel::staticModelClass()
{
    // Built once, on the first call. Its address serves as the class's identity, which
    // typeForNewDocument compares.
    static const docstore::ModelClass modelClass(QStringLiteral("QVBaseModel"), QString(),
                                                 &docstore::Model::staticModelClass(),
                                                 docstore::ModelClass::creator<QVBaseModel>(),
                                                 {PropertySpec::text(QStringLiteral("dbID")),
                                                  PropertySpec::text(QStringLiteral("deviceName")),
                                                  PropertySpec::text(QStringLiteral("username")),
                                                  PropertySpec::text(QStringLiteral("oldPK"))});
    return modelClass;
}

QString QVBaseModel::type() const
{
    return textValue(QStringLiteral("type"));
}
void QVBaseModel::setType(const QString& type)
{
    setValue(QStringLiteral("type"), type);
}
QString QVBaseModel::dbID() const
{
    return textValue(QStringLiteral("dbID"));
}
QString QVBaseModel::deviceName() const
{
    return textValue(QStringLiteral("deviceName"));
}
QString QVBaseModel::username() const
{
    return textValue(QStringLiteral("username"));
}
QString QVBaseModel::oldPK() const
{
    return textValue(QStringLiteral("oldPK"));
}
void QVBaseModel::setOldPK(const QString& oldPK)
{
    setValue(QStringLiteral("oldPK"), oldPK);
}

void QVBaseModel::didInitialize()
{
    docstore::Model::didInitialize();
    setAutosaves(false);
    // Only a new document gets a type, and only when none was set before; a loaded one keeps what
    // it holds, even an empty type.
    if (isNew())
        if (const QString newType = typeForNewDocument(); !newType.isEmpty() && type().isEmpty())
            setType(newType);
}

QString QVBaseModel::typeForNewDocument() const
{
    // Compares addresses, not names. A subclass that does not override modelClass() counts as the
    // base class here and gets no type.
    return &modelClass() == &staticModelClass() ? QString() : modelClass().name();
}

void QVBaseModel::willSave()
{
    docstore::Model::willSave();
    // Every save stamps the device and the database, and nearly always they are what the
    // document already holds: only a stamp that differs is set, so a save of many items does
    // not pay for coercing and comparing values that stay as they are. The stamps are text,
    // so a stored string equal to the new one is exactly what setting it would leave.
    const auto differs = [this](const QString& key, const QString& value) {
        // An absent stamp is not a QString and so counts as different: a document without stamps
        // gets them on its next save.
        const QVariant current = storedValue(key);
        return current.typeId() != QMetaType::QString || current.toString() != value;
    };
    QVariantMap stamps;
    if (const QString device = currentDeviceName(); differs(QStringLiteral("deviceName"), device))
        stamps.insert(QStringLiteral("deviceName"), device);
    if (const auto db = database(); db && differs(QStringLiteral("dbID"), db->name()))
        stamps.insert(QStringLiteral("dbID"), db->name());
    if (stamps.isEmpty())
        return;
    // A stamp that cannot be set is logged and does not stop the save.
    QVError error;
    if (!setValuesForKeys(stamps, &error))
        qWarning("%s: %s", qPrintable(modelClass().name()), qPrintable(error.message()));
}

bool QVBaseModel::savesToDatabase() const
{
    return !isPseudoIdentifier(documentID());
}

bool QVBaseModel::isPseudoIdentifier(const QString& documentID)
{
    return documentID == u"-fakecategory-" || documentID == u"-favourites-" ||
           documentID == u"-uncategorized-" || documentID == u"-alerts-";
}

bool QVBaseModel::deleteFromDatabase(QVError* error)
{
    return deleteDocument(error);
}

QString QVBaseModel::currentDeviceName()
{
    std::function<QString()> source;
    QString computerName;
    {
        std::lock_guard lock(g_nameSourceMutex);
        // The source is copied under the lock and called after its release, so a source that
        // itself calls setComputerNameSource does not deadlock.
        source = g_nameSource;
        if (!source) {
            const auto now = std::chrono::steady_clock::now();
            // The name is null until the first read. An empty but non-null answer is kept for the
            // whole lifetime as well, and a renamed computer shows up once five seconds have
            // passed since the last read.
            if (g_cachedComputerName.isNull() || now - g_computerNameReadAt >= kComputerNameLifetime) {
                g_cachedComputerName = AppKitUtilities::computerName();
                g_computerNameReadAt = now;
            }
            computerName = g_cachedComputerName;
        }
    }
    // Trimming comes before the test, so a name of blanks alone also becomes "Mac", whether it
    // came from the source or the system.
    const QString name = (source ? source() : computerName).trimmed();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

void QVBaseModel::setComputerNameSource(std::function<QString()> source)
{
    std::lock_guard lock(g_nameSourceMutex);
    g_nameSource = std::move(source);
}

bool QVBaseModel::saveAllModelsInDatabase(const std::shared_ptr<docstore::Database>& database,
                                          QVError* error)
{
    QVError saveError;
    if (docstore::ModelFactory::saveAllModelsInDatabase(database, &saveError))
        return true;
    // isRefusal excludes conflicts, so the two branches never overlap. Any other error inside a
    // transaction, or with the database closed, takes neither branch and is only returned.
    if (isRefusal(database, saveError)) {
        if (const auto factory = docstore::ModelFactory::forDatabase(database))
            for (const auto& model : factory->unsavedModels())
                if (auto* base = dynamic_cast<QVBaseModel*>(model.get()))
                    base->discardRefusedChanges();
    } else if (saveError.code() == docstore::kConflict && database) {
        // The connection is bound to its thread: only a main-thread connection can be saved
        // again from the main queue. Background work reports the conflict to its caller.
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && database->thread() == app->thread()) {
            // Held weakly so that the queued retry does not keep the database alive; if it is gone
            // or closed by then, the retry ends without a report.
            std::weak_ptr<docstore::Database> weak = database;
            qv::DispatchQueue::main().async([weak] {
                const auto db = weak.lock();
                if (!db || !db->isOpen())
                    return;
                QVError retryError;
                // Calls the factory and not this class's own method: a second conflict then ends
                // in the notification instead of queueing retry after retry. Changes refused on
                // this attempt are not discarded.
                if (!docstore::ModelFactory::saveAllModelsInDatabase(db, &retryError))
                    retryFailed(db->name(), retryError);
            });
        }
    }
    // The conflict is returned even when a retry is queued, so a false result does not mean that
    // the changes are lost.
    return QVError::set(error, saveError);
}

bool QVBaseModel::save(QVError* error)
{
    QVError saveError;
    if (docstore::Model::save(&saveError))
        return true;
    // A conflict is not retried here: it goes back to the caller with the changes still pending.
    if (isRefusal(database(), saveError))
        discardRefusedChanges();
    return QVError::set(error, saveError);
}

bool QVBaseModel::isRefusal(const std::shared_ptr<docstore::Database>& database, const QVError& error)
{
    // Reads the database's present state, so call it right after the failed save, before a
    // transaction is begun or ended.
    return database && database->isOpen() && !database->isInTransaction() &&
           error.code() != docstore::kConflict;
}

void QVBaseModel::discardRefusedChanges()
{
    if (isNew() || isDocumentDeleted() || !needsSave())
        return;
    // The hook runs after the stored values are back, so a subclass that derives its state afresh
    // there reads those and not the refused ones.
    discardChanges();
    didDiscardRefusedChanges();
}

QString QVBaseModel::textValue(const QString& key) const
{
    // An absent value reads as an empty string here, and as false or 0 in the readers below. Use
    // valueForKey where absent and empty must be told apart.
    return valueForKey(key).toString();
}

bool QVBaseModel::boolValue(const QString& key) const
{
    return valueForKey(key).toBool();
}

double QVBaseModel::doubleValue(const QString& key) const
{
    return valueForKey(key).toDouble();
}

qint64 QVBaseModel::integerValue(const QString& key) const
{
    return valueForKey(key).toLongLong();
}

void QVBaseModel::setValue(const QString& key, const QVariant& value)
{
    // A value the property cannot take is logged and the caller is not told; code that must know
    // calls setValueForKey with its own error.
    QVError error;
    if (!setValueForKey(key, value, &error))
        qWarning("%s: %s", qPrintable(modelClass().name()), qPrintable(error.message()));
}

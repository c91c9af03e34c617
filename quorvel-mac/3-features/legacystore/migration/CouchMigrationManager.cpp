/*
 * Runs a whole migration and holds the helpers its steps share. The run clears the state of an
 * earlier attempt, checks the store file, the target database and the key in that order, opens the
 * store and calls the steps one after another until one fails. Steps make objects through
 * makeModel, fill them with copyValue, link them through the key mapper and write them with
 * saveAllModels; the ending, error and report gather in m_result. The store access is torn down on
 * each way out, and progress changes hop synchronously to the main thread.
 */
#include "legacystore/migration/CouchMigrationManager.h"

#include "base/QVDatabaseDocument.h"
#include "base/ApplicationSettingsKeys.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/QVObjectStore.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/model/ModelClass.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"
#include "utilities/DataAccessManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QtDebug>

#include <cmath>

// A negative total makes the progress indeterminate until setProgressTotal gives it a real one.
CouchMigrationManager::CouchMigrationManager()
    : m_mainProgress(std::make_unique<qv::Progress>(-1))
{
}

// Defined here because the header only forward-declares qv::Progress, and unique_ptr needs the
// complete type to delete it.
CouchMigrationManager::~CouchMigrationManager() = default;

// --- Progress ---

void CouchMigrationManager::setProgressDescription(const QString& description)
{
    qv::Progress* progress = m_mainProgress.get();
    // The hop is synchronous, so the bare pointer captured here cannot outlive the manager's
    // progress object while the block waits to run.
    qv::DispatchQueue::main().sync([progress, description] {
        progress->setLocalizedDescription(description);
    });
}

void CouchMigrationManager::setProgressTotal(qint64 total)
{
    qv::Progress* progress = m_mainProgress.get();
    qv::DispatchQueue::main().sync([progress, total] {
        // The completed count goes back to zero with each new total, so a count left from earlier
        // work is not measured against it.
        progress->setTotalUnitCount(total);
        progress->setCompletedUnitCount(0);
    });
}

void CouchMigrationManager::setProgressCompleted(qint64 completed)
{
    qv::Progress* progress = m_mainProgress.get();
    qv::DispatchQueue::main().sync(
        [progress, completed] { progress->setCompletedUnitCount(completed); });
}

// --- Endings ---

QString CouchMigrationManager::Result::endingDescription() const
{
    // There is no default case, so a compiler can warn when a new ending lacks its sentence; the
    // empty return after the switch covers values outside the enum.
    switch (ending) {
    case Ending::Succeeded:
        return {};
    case Ending::KeyRefused:
        return QCoreApplication::translate(
            "CouchMigrationManager",
            "If your old database was encrypted, please make sure the encryption key is correct.");
    case Ending::NoStore:
        return QCoreApplication::translate(
            "CouchMigrationManager", "The backup holds no database at its top level.");
    case Ending::UpgradeFailed:
        return QCoreApplication::translate("CouchMigrationManager",
                                           "The old database could not be brought up to date: %1")
            .arg(error.message());
    case Ending::StepFailed:
        // Both texts go into one arg() call, which replaces them in a single pass. With chained
        // calls, a "%2" inside the step name would be taken for the error's place.
        return QCoreApplication::translate("CouchMigrationManager", "%1 failed: %2")
            .arg(failedStep, error.message());
    }
    return {};
}

// --- Helpers of the steps ---

std::shared_ptr<QVBaseModel> CouchMigrationManager::makeModel(const docstore::ModelClass& modelClass,
                                                              const QString& oldPK)
{
    const auto factory = docstore::ModelFactory::forDatabase(m_database);
    QVError error;
    // Null covers two cases: the factory made nothing, or it made an object that is not a
    // QVBaseModel.
    auto model = std::dynamic_pointer_cast<QVBaseModel>(factory->newModel(modelClass, &error));
    if (!model) {
        // Supplies an error when the factory gave none, so that a step failing here has a message
        // to show.
        if (!error.isSet())
            error = QVError(docstore::kErrorDomain, docstore::kBadRequest,
                            QStringLiteral("A new %1 could not be made.").arg(modelClass.name()));
        m_result.error = error;
        return nullptr;
    }
    model->setType(modelClass.name());
    // The old key ties the new object to its old row, and reports name the object by it.
    model->setOldPK(oldPK);
    // The document is optional: steps run on a database without one make objects that get no
    // document defaults.
    if (m_document)
        model->setDocumentDefaults(m_document->documentDefaults());
    return model;
}

void CouchMigrationManager::copyValue(QVBaseModel& model, const QString& key, const QVariant& value)
{
    // The separate string test is needed because a QVariant holding a null QString does not itself
    // count as null in Qt 6. An empty, non-null string is copied. Since absent values leave here,
    // a key unknown to the present model is reported only when the old row held something under
    // it.
    if (!value.isValid() || value.isNull() ||
        (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return;
    const docstore::PropertySpec* property = model.modelClass().property(key);
    // References must be set through setToOne with a new object; an old key copied into one would
    // mean nothing to the new document.
    if (!property || !property->stored || property->computed ||
        property->kind == docstore::PropertyKind::ToOne ||
        property->kind == docstore::PropertyKind::ToMany) {
        // A setting the present model has no place for is lost: the closing report names it.
        report().add(MigrationReport::Kind::ItemNotCarried,
                     QStringLiteral("%1 %2: %3").arg(model.modelClass().name(), model.oldPK(), key));
        return;
    }
    model.setValueForKey(key, value);
}

QVariant CouchMigrationManager::withoutNonFiniteNumbers(const QVariant& value, bool& dropped)
{
    // Recurses through maps and lists. `dropped` is only ever set, never cleared, so the caller
    // must start it as false.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        if (std::isfinite(value.toDouble()))
            return value;
        dropped = true;
        return {};
    case QMetaType::QVariantMap: {
        const auto& map = *static_cast<const QVariantMap*>(value.constData());
        bool inside = false;
        QVariantMap result;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // An invalid result for a valid input means the member itself was removed, so {"a": 1,
            // "b": NaN} becomes {"a": 1}. A member that was invalid from the start is kept.
            const QVariant member = withoutNonFiniteNumbers(it.value(), inside);
            if (member.isValid() || !it.value().isValid())
                result.insert(it.key(), member);
        }
        // With nothing removed, the original value is returned and the rebuilt copy is thrown
        // away.
        if (!inside)
            return value;
        dropped = true;
        return result;
    }
    case QMetaType::QVariantList: {
        const auto& list = *static_cast<const QVariantList*>(value.constData());
        bool inside = false;
        QVariantList result;
        result.reserve(list.size());
        for (const QVariant& item : list) {
            // Removing an item would shift those after it, so [1, inf, 3] becomes [1, null, 3].
            const QVariant kept = withoutNonFiniteNumbers(item, inside);
            result.append(kept.isValid() || !item.isValid() ? kept
                                                            : QVariant::fromValue(nullptr));
        }
        if (!inside)
            return value;
        dropped = true;
        return result;
    }
    default:
        return value;
    }
}

void CouchMigrationManager::dropNonFiniteNumbers()
{
    const auto factory = docstore::ModelFactory::forDatabase(m_database);
    if (!factory)
        return;
    for (const auto& model : factory->unsavedModels()) {
        // Looks only at changed keys, since those hold what this run has put into the model.
        for (const QString& key : model->changedKeys()) {
            const QVariant value = model->storedValue(key);
            bool dropped = false;
            const QVariant finite = withoutNonFiniteNumbers(value, dropped);
            if (!dropped)
                continue;
            // The old key is preferred in the message because it leads back to the damaged row;
            // other models are named by their document identifier.
            const auto base = std::dynamic_pointer_cast<QVBaseModel>(model);
            const QString example =
                QStringLiteral("%1 %2, %3")
                    .arg(model->modelClass().name(), base ? base->oldPK() : model->documentID(), key);
            qWarning().noquote() << "Migration: a number that is not finite left out of" << example;
            report().add(MigrationReport::Kind::ItemNotCarried, example);
            QVError error;
            // A refusal here is only logged; the save that follows then decides whether the step
            // fails.
            if (!model->setValueForKey(key, finite, &error))
                qWarning().noquote() << "Migration: could not clear" << example << error.message();
        }
    }
}

bool CouchMigrationManager::saveAllModels(const QString& what)
{
    // An infinite font size or a NaN in one damaged row has no JSON form: it would refuse the
    // save of every model with it, and end the run for a single value.
    dropNonFiniteNumbers();
    QVError error;
    bool saved = QVBaseModel::saveAllModelsInDatabase(m_database, &error);
    // Nothing else writes to the new document during the run, so one more try settles a
    // conflict if anything does; a second failure is a real one.
    if (!saved && error.code() == docstore::kConflict) {
        // The conflict is cleared before the second try, so that a failure then reports its own
        // cause.
        error = QVError();
        saved = QVBaseModel::saveAllModelsInDatabase(m_database, &error);
    }
    // Success leaves an error from an earlier save in place.
    if (saved)
        return true;
    qWarning().noquote() << QStringLiteral("Error saving %1: %2").arg(what, error.description());
    // The first failure is the one to tell; a later save may pass only because this one's
    // models were written with it, or not at all.
    if (!m_result.error.isSet())
        m_result.error = error.isSet() ? error
                                       : QVError(QStringLiteral("Quorvel"), 500,
                                                 QCoreApplication::translate(
                                                     "CouchMigrationManager",
                                                     "The new document could not be saved."));
    return false;
}

std::shared_ptr<QVBaseModel> CouchMigrationManager::referencedModel(const QString& prefix,
                                                                    const QString& key,
                                                                    const QString& context)
{
    if (key.isEmpty())
        return nullptr;
    const QString mapperKey = prefix + key;
    // The mapper gives a null pointer for an unknown key, so a miss falls through to the
    // placeholder check.
    if (const auto found = m_keyMapper.value(mapperKey))
        return found;
    // Only forms and fields can be referred to ahead of their turn here. A missing pick list or
    // category gets no placeholder and is reported as unresolved.
    const docstore::ModelClass* placeholderClass = nullptr;
    if (prefix == u"frm-" && m_liveFormKeys.contains(key))
        placeholderClass = &QVForm::staticModelClass();
    else if (prefix == u"fld-" && m_liveFieldKeys.contains(key))
        placeholderClass = &QVField::staticModelClass();
    if (!placeholderClass) {
        report().add(MigrationReport::Kind::UnresolvedReference,
                     QStringLiteral("%1 (%2)").arg(context, key));
        return nullptr;
    }
    auto placeholder = makeModel(*placeholderClass, key);
    // Storing the placeholder makes later references to the same key share this one object, and
    // lets the form's or field's own turn find it under that key.
    if (placeholder)
        m_keyMapper.insert(mapperKey, placeholder);
    // Null at this point means makeModel failed and has set the error, unlike the unresolved case
    // above, which only adds to the report.
    return placeholder;
}

// --- The run ---

void CouchMigrationManager::tearDownStoreAccess()
{
    auto& controller = legacy::FormsController::sharedFormsController();
    auto& access = DataAccessManager::sharedManager();
    // Also runs for endings that come before the store was opened, hence the tests for a queue.
    if (access.databaseQueue()) {
        controller.resetAll();
        controller.setAllForms(std::nullopt);
        controller.resetCategories();
    }
    // Caches are emptied while the queue is still open; after that the queue is closed, and only
    // then is the manager's reference to it dropped.
    legacy::QVObjectStore::sharedQVObjectStore().flushCache();
    if (const auto queue = access.databaseQueue())
        queue->close();
    access.setDatabaseQueue(nullptr);
    access.setDbIsClosed(true);
    access.setMasterKey(QString());
    controller.setDatabaseInitialized(false);
    qv::ApplicationDefaults::standardUserDefaults().setBool(false, ApplicationSettingsKeys::migratingToDocstore);
}

CouchMigrationManager::Result
CouchMigrationManager::migrateToCouchWithEncryptionKey(const QString& key,
                                                       const std::shared_ptr<docstore::Database>& database)
{
    // Everything a previous attempt gathered is cleared first, as old mapper entries would point
    // to objects of another document.
    m_database = database;
    m_keyMapper.clear();
    m_recordKeyMapper.clear();
    m_linkDuplicateFinder.clear();
    m_liveFormKeys.clear();
    m_liveFieldKeys.clear();
    m_storedPickListKeys.clear();
    m_upgradeFailed = false;
    m_result = {};

    auto& access = DataAccessManager::sharedManager();
    // The file test comes before the key test, so a missing store is told apart from a wrong key.
    if (!QFileInfo(access.databasePath()).isFile()) {
        m_result.ending = Ending::NoStore;
        tearDownStoreAccess();
        return m_result;
    }
    if (!database) {
        m_result.ending = Ending::StepFailed;
        // No step has run yet, so the failure is shown under the name of the first one.
        m_result.failedStep = qv::localized("Migrating Pick List...");
        m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 5,
                                 QStringLiteral("The new document's database is not open."));
        tearDownStoreAccess();
        return m_result;
    }
    // Checked before the key is stored and the queue opened, so a refused key leaves neither
    // behind.
    if (!access.isDatabaseEncryptedWithKey(key)) {
        m_result.ending = Ending::KeyRefused;
        tearDownStoreAccess();
        return m_result;
    }
    access.setMasterKey(key);
    access.databaseQueueWithKey(key);
    legacy::FormsController::sharedFormsController().setDatabaseInitialized(true);
    // Classes are registered before the first step, because makeModel asks this database's factory
    // for objects of them.
    registerModelClasses(*docstore::ModelFactory::forDatabase(database));

    struct Step
    {
        // Holds the untranslated text; it is localized when its turn comes, and that same
        // localized text becomes failedStep.
        const char* description;
        bool (CouchMigrationManager::*run)();
    };
    // The order is part of the design: each step may rely on the mappers the earlier ones filled,
    // and links come last because they join records that must already have new identifiers.
    static constexpr Step steps[] = {
        {"Migrating Pick List...", &CouchMigrationManager::migratePickLists},
        {"Migrating Categories...", &CouchMigrationManager::migrateCategories},
        {"Migrating Forms...", &CouchMigrationManager::migrateForms},
        {"Migrating Records...", &CouchMigrationManager::migrateRecords},
        {"Migrating Linked Records...", &CouchMigrationManager::migrateLinkRecords},
    };
    bool succeeded = true;
    for (const Step& step : steps) {
        const QString description = qv::localized(step.description);
        // Every description is shown, also for the steps a failure skips, so the panel walks
        // through the same texts on every run.
        setProgressDescription(description);
        if (!succeeded)
            continue;
        succeeded = (this->*step.run)();
        if (!succeeded) {
            // A step that failed because the old schema could not be upgraded has raised
            // m_upgradeFailed; that ending has its own sentence and names no step.
            m_result.ending = m_upgradeFailed ? Ending::UpgradeFailed : Ending::StepFailed;
            if (!m_upgradeFailed)
                m_result.failedStep = description;
        }
    }
    if (succeeded) {
        m_result.ending = Ending::Succeeded;
    } else {
        // A failed save leaves its objects unsaved on the document's background connection,
        // where the document's own next save would write them half migrated.
        for (const auto& model : docstore::ModelFactory::forDatabase(database)->unsavedModels())
            model->discardChanges();
    }
    setProgressDescription(qv::localized("Indexing..."));

    // Closes the store before the result is returned, after a failure as after a success. The
    // report lives in m_result and is not touched by this.
    tearDownStoreAccess();
    // Logged for failed runs too, since the report then shows how far the copying came.
    if (!m_result.report.isEmpty())
        qInfo().noquote() << "Migration report:\n" + m_result.report.description();
    return m_result;
}

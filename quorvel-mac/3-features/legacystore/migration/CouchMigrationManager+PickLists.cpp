#include "legacystore/migration/CouchMigrationManager.h"

#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"

#include "model/QVCategory.h"
#include "model/QVPickList.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QtDebug>

bool CouchMigrationManager::migratePickLists()
{
    auto& controller = legacy::FormsController::sharedFormsController();
    bool upgraded = false;
    bool listsRead = false;
    QString storeError;
    bool madeAll = true;
    // The upgrade and the reading share one transaction: the lists are read from the schema
    // the upgrade left, and the values of each list on the same connection.
    const bool ran = legacy::inLegacyStoreTransaction([&](qv::SQLiteDatabase& connection) {
        upgraded = legacy::DBUtils::migrateDatabase(connection);
        if (!upgraded) {
            storeError = connection.lastErrorMessage();
            return;
        }
        connection.clearLastError();
        const auto& lists = controller.pickListsInDatabase(connection);
        listsRead = connection.lastErrorCode() == 0;
        if (!listsRead) {
            storeError = connection.lastErrorMessage();
            return;
        }
        for (const auto& list : lists.value_or(legacy::LegacyPickListList())) {
            auto pickList = makeModel<QVPickList>(list->primaryKey());
            if (!pickList) {
                madeAll = false;
                return;
            }
            pickList->setName(list->name());
            pickList->setSortOrder(list->sortOrder().toDouble());
            pickList->setDisplayAs(list->isMultiSelect() ? QStringLiteral("multi")
                                                         : QStringLiteral("single"));
            QVariantList values;
            for (const auto& value : list->values()) {
                const QVariant text = value->value(QStringLiteral("value"));
                values.append(QVariantMap{
                    {QStringLiteral("value"), text.isNull() ? QVariant::fromValue(nullptr)
                                                            : QVariant(text.toString())},
                    {QStringLiteral("valueColour"), value->valueColour()},
                });
            }
            pickList->setValues(values);
            m_keyMapper.insert(QStringLiteral("pik-") + list->primaryKey(), pickList);
        }
        // The values are read list by list; damaged rows read as a list without them.
        if (connection.lastErrorCode() != 0) {
            listsRead = false;
            storeError = connection.lastErrorMessage();
        }
    });
    if (!ran || !upgraded) {
        // Every later step reads columns the upgrade adds; reading an old schema would lose
        // them silently.
        m_upgradeFailed = true;
        m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 1,
                                 storeError.isEmpty()
                                     ? QStringLiteral("The old database could not be opened.")
                                     : storeError);
        qWarning().noquote() << "Upgrading the old database failed:" << m_result.error.message();
        return false;
    }
    if (!listsRead) {
        m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 2,
                                 QStringLiteral("The pick lists could not be read: %1").arg(storeError));
        qWarning().noquote() << m_result.error.message();
        return false;
    }
    if (!madeAll)
        return false;
    return saveAllModels(QStringLiteral("QVPickList"));
}

bool CouchMigrationManager::migrateCategories()
{
    const auto& categories = legacy::FormsController::sharedFormsController().categories();
    for (const auto& category : categories.value_or(legacy::LegacyCategoryList())) {
        if (category->isUncategorized())
            continue;
        auto newCategory = makeModel<QVCategory>(category->primaryKey());
        if (!newCategory)
            return false;
        newCategory->setName(category->name());
        newCategory->setSortOrder(category->sortOrder().toDouble());
        // The previous version kept the flag in its own settings, which no backup carries:
        // on this computer it reads as expanded unless that version ran here.
        newCategory->setIsCollapsed(category->isCollapsed());
        m_keyMapper.insert(QStringLiteral("cat-") + category->primaryKey(), newCategory);
    }
    return saveAllModels(QStringLiteral("QVCategory"));
}

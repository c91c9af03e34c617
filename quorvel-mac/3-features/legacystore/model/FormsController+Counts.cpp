/*
 * Supplies totals for forms, entries and categories by two routes. Most run a counting statement
 * through countInOwnTransaction(), which opens a store transaction for it; the category totals are
 * the sizes of the lists the controller caches, which are loaded on demand. Several totals are 0
 * until m_databaseInitialized is set.
 */
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "utilities/SQLiteDatabase.h"

namespace legacy {

namespace {

// The null test is needed because in SQL "null <> 1" is not true, so rows whose is_deleted was
// never set would otherwise be left out.
const QString kLegacyCountOfFormsSql = QStringLiteral(
    "select count(*) from form where (is_deleted is null or is_deleted <> 1);");

// Counts are read as 32-bit numbers, as the previous version read them.
qint64 legacyControllerCount(qv::SQLiteDatabase& database, const QString& sql)
{
    return qint32(database.intForQuery(sql).value_or(0));
}

} // namespace

qint64 FormsController::countInOwnTransaction(const QString& sql)
{
    // Stays 0 if the block does not run. The block writes to this local by reference, so it has to
    // finish before the function returns.
    qint64 count = 0;
    inLegacyStoreTransaction(
        [&](qv::SQLiteDatabase& database) { count = legacyControllerCount(database, sql); });
    return count;
}

qint64 FormsController::countOfForms()
{
    return m_databaseInitialized ? countInOwnTransaction(kLegacyCountOfFormsSql) : 0;
}

// For callers that already hold the database: it uses their connection and opens no transaction.
qint64 FormsController::countOfFormsInDatabase(qv::SQLiteDatabase& database)
{
    return legacyControllerCount(database, kLegacyCountOfFormsSql);
}

qint64 FormsController::countOfFormEntries()
{
    if (!m_databaseInitialized)
        return 0;
    return countInOwnTransaction(QStringLiteral(
        "select count(*) from form_entry where (is_deleted is null or is_deleted <> 1);"));
}

qint64 FormsController::countOfFormsWithEntries()
{
    if (!m_databaseInitialized)
        return 0;
    // Relies on the record_count stored with the form and does not look at form_entry. A null
    // hide_when_linked counts as not hidden.
    return countInOwnTransaction(QStringLiteral(
        "select count(*) from form f1 where id in (select distinct f.id from form f where "
        "f.record_count > 0 and (f.hide_when_linked = 0 or f.hide_when_linked is null) and "
        "(f.is_deleted is null or f.is_deleted <> 1)) and (f1.is_deleted is null or "
        "f1.is_deleted <> 1);"));
}

qint64 FormsController::countOfFavouriteFormEntries()
{
    // The join also requires a form that is not deleted, a condition the query in
    // favouriteFormEntries() does not have, so the two can differ.
    return countInOwnTransaction(QStringLiteral(
        "select count(*) from form_entry fe, form f where f.id = fe.form_id and fe.is_favourite "
        "= 1 and (fe.is_deleted is null or fe.is_deleted <> 1) and (f.is_deleted is null or "
        "f.is_deleted <> 1);"));
}

qint64 FormsController::countOfAlertFormEntries()
{
    return countInOwnTransaction(QStringLiteral(
        "select count(*) from form f, form_entry fe, field_value fv where f.id = fe.form_id and "
        "fe.id = fv.form_entry_id and fe.alert_count > 0 and fv.enable_alert = 1 and "
        "(fe.is_deleted is null or fe.is_deleted <> 1);"));
}

qint64 FormsController::countOfUniqueCategories()
{
    // The size includes the pseudo-category that categories() adds: three stored categories give
    // 4.
    const auto& list = categories();
    return list ? list->size() : 0;
}

qint64 FormsController::countOfUniqueCategoriesWithFormEntries()
{
    if (!m_databaseInitialized)
        return 0;
    const auto& list = categoriesWithFormEntries();
    return list ? list->size() : 0;
}

} // namespace legacy

// The document's caches of categories, pick lists, favourites and alerts, its keychain items
// and the clean-up of values whose field is gone.
#include "base/QVDatabaseDocument.h"

#include "foundation/Localization.h"
#include "model/QVCategory.h"
#include "model/QVDocumentViews.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVPickList.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>

#include <algorithm>

// Reads the store's views into the lists the document keeps: categories, pick lists, favourites
// and alerts. It also finds links, resets alerts, strips values of deleted fields and hands
// keychain access on. Most loaders take rows through rowsOf(), turn them into models with the
// model factory and swap the result into a member. Favourites and alerts share the section titles
// and the flat record list, so whichever was built last owns both. The category list with entries
// is built once and stays until resetFormsAndCategories() drops it, while the other lists are
// rebuilt on each call.
Q_DECLARE_LOGGING_CATEGORY(lcDocument)

namespace {
// Property names sent with the change signals; a listener compares against these texts, so the
// emitters below share one constant for each.
const QString kCategories = QStringLiteral("categories");
const QString kPickLists = QStringLiteral("pickLists");
// Account names under which the keychain items are filed, with the document's ID as the service.
// Items already stored are found by these exact texts, so a changed text would leave them behind
// unread.
const QString kMasterKeyAccount = QStringLiteral("masterKey");
const QString kSyncPasswordAccount = QStringLiteral("syncPassword");

// The rows of a query, none when there is no query or it fails.
QList<docstore::QueryRow> rowsOf(const std::unique_ptr<docstore::Query>& query)
{
    // Failure and "no rows" look the same to the caller: both give an empty list, and the failure
    // shows up just in the log. That suits lists for display. Code that deletes on the strength of
    // missing rows must run its query itself, as deleteValuesForUnknownFieldsInDatabase() does.
    if (!query)
        return {};
    QVError error;
    auto rows = query->run(&error);
    if (!rows) {
        qCWarning(lcDocument).noquote()
            << QStringLiteral("The view %1 could not be read: %2")
                   .arg(query->view() ? query->view()->name() : QString(), error.description());
        return {};
    }
    return *rows;
}

// Wraps a record as the base ModelPtr rather than as a QVFormEntry pointer. A QVariant remembers
// the exact type it was given, and clearAlertRecords() takes the entries out again as ModelPtr
// before it casts them down.
QVariant recordEntry(const std::shared_ptr<QVFormEntry>& record)
{
    return QVariant::fromValue(docstore::ModelPtr(record));
}

// A favourites or alerts list: the records of each form after that form's name.
struct SectionedList
{
    // Mixed list for display: a form's name as a string, then its records, then the next name. A
    // reader tells the two apart by the type held in the variant.
    QVariantList result;
    // The same records in the same order without the names between them.
    QVariantList recordsWithoutSections;
    QStringList sectionTitles;

    // Keeps titles unique in order of first appearance. Sections for forms named A, B and A again
    // give the titles A, B, so there can be fewer titles than groups.
    void addTitle(const QString& title)
    {
        if (!sectionTitles.contains(title))
            sectionTitles.append(title);
    }
};

// The records of the rows, grouped by form in row order.
struct FormGroup
{
    // Null for records whose form cannot be found; such neighbours share one group.
    std::shared_ptr<QVForm> form;
    QList<std::shared_ptr<QVFormEntry>> records;
};

// Starts a new group whenever the form's ID differs from that of the group before, so just
// adjacent rows are joined. Rows of forms A, A, B, A give three groups: two records of A, one of
// B, one of A. One group per form therefore depends on the view's row order. Rows whose record
// cannot be loaded are skipped without ending a group.
QList<FormGroup> groupRecordsByForm(const QList<docstore::QueryRow>& rows,
                                    docstore::ModelFactory& factory)
{
    QList<FormGroup> groups;
    for (const docstore::QueryRow& row : rows) {
        auto record = QVFormEntry::recordForDocumentID(factory, row.documentID);
        if (!record)
            continue;
        auto form = record->form();
        const QString formID = form ? form->documentID() : QString();
        // A missing form counts as the empty ID. The isEmpty() test has to come first, since
        // last() on an empty list is undefined.
        if (groups.isEmpty() ||
            (groups.last().form ? groups.last().form->documentID() : QString()) != formID)
            groups.append({form, {}});
        groups.last().records.append(std::move(record));
    }
    return groups;
}

// Sorts inside each group by the form's own sort descriptors but leaves the groups in row order. A
// form without a name gets neither heading nor title, so its records follow directly after the
// previous section.
SectionedList buildFavourites(const QList<docstore::QueryRow>& rows, docstore::ModelFactory& factory)
{
    SectionedList list;
    for (FormGroup& group : groupRecordsByForm(rows, factory)) {
        const QString name = group.form ? group.form->name() : QString();
        if (!name.isEmpty()) {
            list.result.append(name);
            list.addTitle(name);
        }
        // The descriptors come from the form, so records without one stay in row order.
        if (group.form)
            QVRecordSorter::sortRecords(group.records,
                                        QVFormQueries::sortDescriptorsForForm(
                                            *group.form, QVFormQueries::RecordKeyFormat));
        for (const auto& record : std::as_const(group.records)) {
            list.result.append(recordEntry(record));
            list.recordsWithoutSections.append(recordEntry(record));
        }
    }
    return list;
}

// Every "filename" an array value of `values` names.
QSet<QString> attachmentNamesInValues(const QVariantMap& values)
{
    // Takes names from list values alone. For example {"f1": [{"filename": "a.png"}, {"filename":
    // ""}], "f2": "b.png"} yields just a.png: the empty name is dropped and the plain string under
    // f2 is passed over. An element that is no map converts to an empty map and so names nothing.
    QSet<QString> names;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant& element : it.value().toList()) {
            const QString name = element.toMap().value(QStringLiteral("filename")).toString();
            if (!name.isEmpty())
                names.insert(name);
        }
    }
    return names;
}
} // namespace

// --- Queries ---

std::unique_ptr<docstore::Query> QVDatabaseDocument::categoriesQuery() const
{
    // This and the next three queries read through currentDatabase(), and a null result is allowed
    // for: rowsOf() takes it as no rows, and alertsCount() tests for it.
    return QVDocumentViews::categoriesQuery(currentDatabase());
}

std::unique_ptr<docstore::Query> QVDatabaseDocument::pickListsQuery() const
{
    return QVDocumentViews::pickListsQuery(currentDatabase());
}

std::unique_ptr<docstore::Query> QVDatabaseDocument::favouritesQuery() const
{
    return QVDocumentViews::favouritesQuery(currentDatabase());
}

std::unique_ptr<docstore::Query> QVDatabaseDocument::alertsQuery() const
{
    return QVDocumentViews::alertsQuery(currentDatabase());
}

// --- Categories ---

void QVDatabaseDocument::loadCategories()
{
    // Builds the new list aside and swaps it in at the end, then signals once, so a listener does
    // not meet a half-filled list. Without a model factory no rows are read, yet the Uncategorized
    // entry is still asked for and the signal still sent.
    CategoryList loaded;
    const auto factory = modelFactory();
    const auto defaults = documentDefaults();
    if (factory) {
        for (const docstore::QueryRow& row : rowsOf(categoriesQuery())) {
            if (row.documentID == u"-fakecategory-")
                continue;
            auto category = factory->modelForDocumentID<QVCategory>(row.documentID);
            if (!category)
                continue;
            category->setDocumentDefaults(defaults);
            // Clears the form lists held by the category, so that results from before this load
            // are not shown again.
            category->setForms(std::nullopt);
            category->setFormsWithEntries(std::nullopt);
            if (category->type() != u"QVCategory")
                category->setType(QStringLiteral("QVCategory"));
            if (category->documentID() == QVDocumentViews::kUncategorizedID) {
                // A high sort order moves Uncategorized behind categories with lower numbers:
                // orders 3, 99999, 1 end up as 1, 3, 99999. The name is set in the user's language
                // instead of being taken from the stored document.
                category->setSortOrder(99999);
                category->setName(qv::localized("Uncategorized"));
            }
            loaded.append(std::move(category));
        }
    }
    // The store may have no row for Uncategorized; then the document's own object stands in. The
    // test prevents two entries with the same ID.
    const bool hasUncategorized = std::any_of(loaded.cbegin(), loaded.cend(), [](const auto& c) {
        return c->documentID() == QVDocumentViews::kUncategorizedID;
    });
    if (!hasUncategorized) {
        if (auto pseudo = uncategorized()) {
            pseudo->setForms(std::nullopt);
            pseudo->setFormsWithEntries(std::nullopt);
            loaded.append(pseudo);
        }
    }
    // A stable sort keeps categories with equal sort order in the sequence of the query's rows.
    std::stable_sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) {
        return a->sortOrder() < b->sortOrder();
    });
    m_categories = std::move(loaded);
    emit propertyChanged(kCategories);
}

// Collects the categories that have at least one form with entries, in row order. The flag makes
// repeated calls cheap and also covers an empty result, so an empty list is not computed again.
// loadCategories() does not clear the flag; resetFormsAndCategories() does.
void QVDatabaseDocument::loadCategoriesWithEntries()
{
    if (m_categoriesWithEntriesLoaded)
        return;
    CategoryList list;
    const auto factory = modelFactory();
    const auto defaults = documentDefaults();
    if (factory) {
        for (const docstore::QueryRow& row : rowsOf(categoriesQuery())) {
            // Uncategorized is left out of the loop and appended after it, which puts it last
            // without any sorting.
            if (row.documentID == QVDocumentViews::kUncategorizedID || row.documentID == u"-fakecategory-")
                continue;
            auto category = factory->modelForDocumentID<QVCategory>(row.documentID);
            if (!category)
                continue;
            category->setDocumentDefaults(defaults);
            if (category->type() != u"QVCategory")
                category->setType(QStringLiteral("QVCategory"));
            if (!category->formsWithEntries().isEmpty())
                list.append(std::move(category));
        }
    }
    if (auto pseudo = uncategorized(); pseudo && !list.contains(pseudo) &&
                                       !pseudo->formsWithEntries().isEmpty())
        list.append(pseudo);
    m_categoriesWithEntries = std::move(list);
    m_categoriesWithEntriesLoaded = true;
}

// --- Pick lists ---

void QVDatabaseDocument::loadPickLists()
{
    // Empties the list and announces that first, then adds the pick lists one at a time, each with
    // its own insert signal. Listeners thus see an empty list that grows, and their indexes match
    // m_pickLists at each signal. Without a factory the list stays empty.
    m_pickLists.clear();
    emit propertyChanged(kPickLists);
    const auto factory = modelFactory();
    if (!factory)
        return;
    const auto defaults = documentDefaults();
    for (const docstore::QueryRow& row : rowsOf(pickListsQuery())) {
        if (row.documentProperties.value(QStringLiteral("type")).toString() != u"QVPickList")
            continue;
        auto pickList = factory->modelForDocumentID<QVPickList>(row.documentID);
        if (!pickList)
            continue;
        // Drops values changed in memory, so the pick list shows what is stored.
        pickList->resetMutableValues();
        pickList->setDocumentDefaults(defaults);
        insertObjectInPickListsAtIndex(pickList, m_pickLists.size());
    }
}

void QVDatabaseDocument::insertObjectInPickListsAtIndex(const std::shared_ptr<QVPickList>& pickList,
                                                        qsizetype index)
{
    // An index equal to the size is allowed and appends; loadPickLists() relies on that. Anything
    // outside 0 to size, or a null pick list, is ignored without a signal.
    if (!pickList || index < 0 || index > m_pickLists.size())
        return;
    m_pickLists.insert(index, pickList);
    emit objectInserted(kPickLists, index);
}

void QVDatabaseDocument::removeObjectFromPickListsAtIndex(qsizetype index)
{
    // Unlike insertion, the index must name an existing element, so the size itself is refused.
    if (index < 0 || index >= m_pickLists.size())
        return;
    m_pickLists.removeAt(index);
    emit objectRemoved(kPickLists, index);
}

// --- Favourites and alerts ---

QVariantList QVDatabaseDocument::favouriteRecords()
{
    // Replaces the shared section titles and flat list along with the favourites, even when there
    // is no factory and all three become empty. Call it again after alertsRecords() before using
    // the shared members for favourites.
    const auto factory = modelFactory();
    SectionedList list;
    if (factory)
        list = buildFavourites(rowsOf(favouritesQuery()), *factory);
    m_recordSectionTitles = list.sectionTitles;
    m_recordsWithoutSections = list.recordsWithoutSections;
    m_favouriteRecords = list.result;
    return m_favouriteRecords;
}

// Loads each record to count it, because a row whose record cannot be loaded is absent from
// favouriteRecords() too. It leaves the members alone, so a badge can be updated while another
// list is displayed.
qsizetype QVDatabaseDocument::favouritesCount()
{
    if (m_buildingViews)
        return 0; // counted once the views are built
    const auto factory = modelFactory();
    if (!factory)
        return 0;
    // The favourites' rows, counted by the records they yield; the list on screen stays.
    qsizetype count = 0;
    for (const docstore::QueryRow& row : rowsOf(favouritesQuery()))
        if (QVFormEntry::recordForDocumentID(*factory, row.documentID))
            ++count;
    return count;
}

// Groups like the favourites, with two differences: the records keep the row order of the alerts
// view, and a group without a form name still gets a heading, empty in the list and "#" among the
// titles.
QVariantList QVDatabaseDocument::alertsRecords()
{
    SectionedList list;
    if (const auto factory = modelFactory()) {
        for (const FormGroup& group : groupRecordsByForm(rowsOf(alertsQuery()), *factory)) {
            const QString name = group.form ? group.form->name() : QString();
            list.result.append(name);
            list.addTitle(name.isEmpty() ? QStringLiteral("#") : name);
            for (const auto& record : group.records) {
                list.result.append(recordEntry(record));
                list.recordsWithoutSections.append(recordEntry(record));
            }
        }
    }
    m_recordSectionTitles = list.sectionTitles;
    m_recordsWithoutSections = list.recordsWithoutSections;
    m_alertsRecords = list.result;
    return m_alertsRecords;
}

qsizetype QVDatabaseDocument::alertsCount()
{
    if (m_buildingViews)
        return 0; // counted once the views are built
    auto query = alertsQuery();
    if (!query)
        return 0;
    // The number comes from the view's total, not from the rows returned, so a limit of 1 does not
    // cap it: with 40 rows in the view the result is 40 although one row is fetched. The query
    // runs before the total is read, and a failed run counts as 0.
    query->setLimit(1);
    if (!query->run())
        return 0;
    const qlonglong total = query->view()->totalRows();
    return total > 0 ? qsizetype(total) : 0;
}

// Sets the alert count of the listed records to zero, switches off the alert flag in their date
// fields and saves. If the save fails, the in-memory changes are undone and false is returned with
// the error filled in.
bool QVDatabaseDocument::clearAlertRecords(QVError* error)
{
    const auto db = couchDatabase();
    if (!db)
        return QVError::set(error, errorDomain, StoreOpenError,
                            qv::localized("The database is not open."));
    // Called for its side effect: it fills m_recordsWithoutSections, which the loop below walks.
    // Without it that list might hold favourites.
    alertsRecords();
    struct Before
    {
        // State of a record before the change, kept so that a failed save can be undone.
        std::shared_ptr<QVFormEntry> record;
        bool hadUnsavedChanges;
        qint64 alertCount;
        QVariantMap values;
    };
    QList<Before> changed;
    for (const QVariant& entry : std::as_const(m_recordsWithoutSections)) {
        auto record = std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
        if (!record)
            continue;
        // Must come before setAlertCount(): afterwards needsSave() would report our own change as
        // the user's.
        changed.append({record, record->needsSave(), record->alertCount(), record->values()});
        record->setAlertCount(0);
        const auto form = record->form();
        if (!form)
            continue;
        for (const auto& field : form->dateTimeFields()) {
            QVariant value = record->valueForField(field);
            // A date value held as something other than a map has no alert flag to switch off and
            // is left as it is. For a map, the other keys are kept.
            if (value.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap map = value.toMap();
            map.insert(QStringLiteral("alert"), false);
            record->setValue(map, field);
        }
    }
    // Saves all models of the database in one go, so edits pending on other models are written
    // too.
    const bool saved = QVBaseModel::saveAllModelsInDatabase(db, error);
    if (!saved) {
        // The flags stay as stored: a list that shows them cleared would hide alerts still due.
        for (const Before& before : std::as_const(changed)) {
            // A record that was unchanged can simply fall back to its stored state. One with the
            // user's unsaved edits cannot, since discarding would lose them; it gets back the
            // count and values noted above.
            if (!before.hadUnsavedChanges) {
                before.record->discardChanges();
                before.record->setMutableValues(std::nullopt);
            } else {
                before.record->setAlertCount(before.alertCount);
                before.record->setValues(before.values);
            }
        }
    }
    // The cached list is outdated either way; the next alertsRecords() call builds it again.
    m_alertsRecords.clear();
    return saved;
}

// --- Links ---

std::shared_ptr<docstore::View>
QVDatabaseDocument::linkedRecordsViewInDatabase(const std::shared_ptr<docstore::Database>& database)
{
    const auto query = QVLinkRecord::linkRecordsQuery(database);
    return query ? query->view() : nullptr;
}

QList<std::shared_ptr<QVLinkRecord>>
QVDatabaseDocument::linksForForm(const std::shared_ptr<QVForm>& form,
                                 const std::shared_ptr<QVFormEntry>& record,
                                 const std::shared_ptr<QVField>& field, QVError* error)
{
    // Missing arguments, empty IDs and a new record give an empty list with no error set. An error
    // is reported when the link view is unavailable or its query fails, so a caller who must tell
    // these cases apart has to look at the error.
    QList<std::shared_ptr<QVLinkRecord>> links;
    const auto factory = modelFactory();
    if (!form || !record || !field || !factory || form->documentID().isEmpty() ||
        record->documentID().isEmpty() || field->documentID().isEmpty() || record->isNew())
        return links;
    auto query = QVLinkRecord::linkRecordsQuery(currentDatabase());
    if (!query) {
        QVError::set(error, QStringLiteral("QVDatabaseDocument"), 500,
                     QStringLiteral("The link view is not available."));
        return links;
    }
    // The rows themselves are wanted, not a reduced value, and the loop reads each row's document
    // properties.
    query->setMapOnly(true);
    query->setPrefetch(true);
    // One compound key. Written out: a braced list holding a single QVariantList would copy
    // it, making its three members three separate keys that match nothing.
    const QVariantList key{form->documentID(), record->documentID(), field->documentID()};
    QVariantList keys;
    keys.append(QVariant(key));
    query->setKeys(keys);
    const auto rows = query->run(error);
    if (!rows)
        return links;
    // A record linked to itself is both ends of its link: the view has a row for each end
    // under the same key, yet it is one link.
    QSet<QString> seen;
    for (const docstore::QueryRow& row : *rows) {
        if (row.documentProperties.value(QStringLiteral("type")).toString() != u"QVLinkRecord")
            continue;
        if (seen.contains(row.documentID))
            continue;
        seen.insert(row.documentID);
        if (auto link = factory->modelForDocumentID<QVLinkRecord>(row.documentID))
            links.append(std::move(link));
    }
    return links;
}

void QVDatabaseDocument::resetFormsAndCategories()
{
    // Empties the cached lists without any signal; the caller has to load them again.
    // reloadAfterOutsideChanges() copies the forms first because it still needs them, then
    // preloads after this call.
    m_forms.clear();
    m_categories.clear();
    m_categoriesWithEntries.clear();
    m_categoriesWithEntriesLoaded = false;
    m_pickLists.clear();
    m_formsShownUncategorized.clear();
}

// --- Values of fields that no longer exist ---

bool QVDatabaseDocument::deleteValuesForUnknownFieldsInDatabase(
    const std::shared_ptr<docstore::Database>& database, const QStringList& formIds)
{
    // Works in two passes: first gather the IDs of existing fields, then walk the records of the
    // given forms and drop values whose key is none of them. False means that something could not
    // be read or saved; records cleaned before or after that point stay cleaned.
    if (!database)
        return false;
    auto fieldsQuery = QVForm::createFieldsQuery(database);
    if (!fieldsQuery)
        return false;
    fieldsQuery->setMapOnly(true);
    QVError error;
    const auto fieldRows = fieldsQuery->run(&error);
    if (!fieldRows) {
        // Without the fields every value would look unknown and every record be emptied.
        qCWarning(lcDocument).noquote()
            << "The fields could not be read; no values were removed:" << error.description();
        return false;
    }
    QSet<QString> knownFields;
    for (const docstore::QueryRow& row : *fieldRows)
        knownFields.insert(row.documentID);
    // Looks in the set first and asks the database just for keys missing there, so the document
    // lookup is limited to the doubtful ones.
    auto isKnownField = [&](const QString& key) {
        if (knownFields.contains(key))
            return true;
        // A field the view leaves out (no sort order yet) still exists.
        const auto document = database->existingDocument(key);
        return document &&
               document->userProperties().value(QStringLiteral("type")).toString() == u"QVField";
    };

    bool complete = true;
    for (const QString& formID : formIds) {
        // A form without a records view has nothing to walk; it is skipped and does not count as a
        // failure.
        const auto view = database->existingView(QStringLiteral("records-") + formID);
        if (!view)
            continue;
        auto query = view->createQuery();
        query->setMapOnly(true);
        const auto rows = query->run(&error);
        if (!rows) {
            complete = false;
            continue;
        }
        for (const docstore::QueryRow& row : *rows) {
            const auto document = row.document();
            const auto current = document ? document->currentRevision() : nullptr;
            if (!current || current->isDeletion())
                continue;
            QVariantMap properties = current->userProperties();
            // A record's type property holds the ID of its form, so this keeps out rows that
            // belong to something else.
            if (properties.value(QStringLiteral("type")).toString() != formID)
                continue;
            QVariantMap values = properties.value(QStringLiteral("values")).toMap();
            QSet<QString> namedByRemoved;
            bool removedAny = false;
            for (auto it = values.begin(); it != values.end();) {
                // Keys ending in "-attr" are no field IDs and would fail the lookup, so they are
                // kept without one.
                if (it.key().endsWith(u"-attr") || isKnownField(it.key())) {
                    ++it;
                    continue;
                }
                namedByRemoved.unite(attachmentNamesInValues({{it.key(), it.value()}}));
                // erase() returns the following element, which is why the loop header has no
                // increment; advancing as well would skip a value.
                it = values.erase(it);
                removedAny = true;
            }
            // Untouched records get no new revision, which would otherwise have to be replicated
            // for nothing.
            if (!removedAny)
                continue;
            // An attachment goes only when no value that stays still names it.
            namedByRemoved.subtract(attachmentNamesInValues(values));
            // If a removed value names a.png and b.png and a remaining one names b.png, just a.png
            // is detached. Values and attachments change in the same revision, so no stored state
            // has one without the other.
            properties.insert(QStringLiteral("values"), values);
            auto revision = current->createRevision();
            revision->setUserProperties(properties);
            for (const QString& name : std::as_const(namedByRemoved))
                revision->removeAttachment(name);
            QVError saveError;
            if (!revision->save(&saveError)) {
                // One failed record does not stop the others; it just makes the final result
                // false.
                complete = false;
                qCWarning(lcDocument).noquote()
                    << QStringLiteral("The record %1 could not be cleaned: %2")
                           .arg(row.documentID, saveError.description());
            }
        }
    }
    return complete;
}

bool QVDatabaseDocument::layoutInspectorVisible() const
{
    // Reads as hidden when the document has no defaults.
    const auto defaults = documentDefaults();
    return defaults && defaults->boolForKey(QStringLiteral("layout-inspector-visible"));
}

// --- Keychain items ---

QString QVDatabaseDocument::masterKeyFromKeychain() const
{
    // The log line names the request and leaves the key itself out.
    qCDebug(lcDocument) << "getting masterKey from keychain";
    return QVKeychainUtils::passwordForService(documentID(), kMasterKeyAccount);
}

bool QVDatabaseDocument::setMasterKey(const QString& key)
{
    // Filed under the document's ID, so each document has its own master key.
    return QVKeychainUtils::setPassword(key, documentID(), kMasterKeyAccount);
}

bool QVDatabaseDocument::deleteMasterKey()
{
    return QVKeychainUtils::removePasswordForService(documentID(), kMasterKeyAccount);
}

QString QVDatabaseDocument::syncPasswordFromKeychain() const
{
    qCDebug(lcDocument) << "getting sync password from keychain";
    return QVKeychainUtils::passwordForService(documentID(), kSyncPasswordAccount);
}

bool QVDatabaseDocument::setSyncPassword(const QString& password)
{
    return QVKeychainUtils::setPassword(password, documentID(), kSyncPasswordAccount);
}

bool QVDatabaseDocument::deleteSyncPassword()
{
    return QVKeychainUtils::removePasswordForService(documentID(), kSyncPasswordAccount);
}

QString QVDatabaseDocument::passwordForUser(const QString& user) const
{
    // One sync password is kept per document, so the user name makes no difference to the answer.
    Q_UNUSED(user);
    return syncPasswordFromKeychain();
}

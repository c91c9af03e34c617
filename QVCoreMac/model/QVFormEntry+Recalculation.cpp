#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVScriptRunner.h"
#include "model/QVSearch.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <algorithm>
#include <deque>
#include <functional>

using FieldPtr = std::shared_ptr<QVField>;
using FieldList = QList<FieldPtr>;

namespace {

// A record saving itself recomputes what shows its dates, but never runs scripts from inside
// the save: a script may save all models, which must not start while a save is under way.
thread_local int t_scriptsSuspended = 0;

bool isBlankRecalculation(const QString& text)
{
    return text.trimmed().isEmpty();
}

QStringList referencedFieldIDs(const QVField& script)
{
    QStringList ids;
    for (const QVariant& id : script.valueForKey(QStringLiteral("scriptReferencedFields")).toList())
        ids.append(id.toString());
    return ids;
}

// The calculations a field's dependents are looked for among.
FieldList candidateCalculations(QVField& field)
{
    FieldList candidates;
    if (const auto table = field.tableField()) {
        for (const auto& sub : table->tableFields())
            if (sub && sub->fieldType() == u"calc")
                candidates.append(sub);
    } else if (const auto form = field.form()) {
        candidates = form->calculationFields();
    }
    return candidates;
}

// Appends, after visiting their own dependents, the calculations that depend on `field` and
// are not visited yet. Each calculation is visited once, so formulas that name each other end
// and one read by many is listed once.
void appendDependents(const FieldPtr& field, const FieldList& candidates, QSet<QString>& visited,
                      FieldList& postOrder)
{
    for (const auto& candidate : candidates) {
        const QString formula = candidate->formula();
        if (formula.isEmpty() || !formula.contains(field->documentID()) ||
            visited.contains(candidate->documentID()))
            continue;
        visited.insert(candidate->documentID());
        appendDependents(candidate, candidates, visited, postOrder);
        postOrder.append(candidate);
    }
}

// The script fields a change of `field` in a record may re-run.
FieldList scriptFieldsFor(QVFormEntry& record, const FieldPtr& field)
{
    if (const auto table = field->tableField())
        return table->scriptFields();
    if (const auto form = record.form())
        return form->scriptFields();
    return {};
}

QVScriptRunner* runnerFor(QVFormEntry& record)
{
    const auto form = record.form();
    return form ? QVScriptRunner::fromContext(QVScriptRunner::contextForForm(*form)) : nullptr;
}

QMutex g_contextResolverLock;
QVScriptRunner::ContextResolver g_contextResolver;

// A changed document the records view tested, with the live model that answered for it from
// memory (null when its body was read instead). Kept in blocks: one array of thousands of
// entries, grown again and again, would be copied to fresh memory each time.
using RecalculationTested = std::deque<std::pair<QString, std::shared_ptr<docstore::Model>>>;

// The identifiers of the records to recompute `field` over: the sub-records of its table
// field, else the records of `search` or of the form, read from their views (never from a
// cached, paged or narrowed list). `tested` gets the changed documents the form's view tested,
// in the order it tested them.
std::optional<QStringList> recordIDsFor(QVField& field, const std::shared_ptr<QVSearch>& search,
                                        QVError* error, RecalculationTested& tested)
{
    std::unique_ptr<docstore::Query> query;
    if (const auto table = field.tableField()) {
        query = table->recordsQuery();
        if (query) {
            query->setStartKey(QVariantList{table->documentID()});
            query->setEndKey(QVariantList{table->documentID(), QVariantMap()});
        }
    } else if (search && (search->searchPredicate() || search->searchTerm().trimmed().isEmpty())) {
        // The records the search's rules find, the rules on the current day decided now.
        return search->recordIDsMatchingRules(error);
    } else if (search) {
        // A search by text: its form's records (recomputing more records than listed is harmless).
        query = search->form() ? search->form()->recordsQuery(error) : nullptr;
    } else if (const auto form = field.form()) {
        query = form->recordsQuery(error);
    }
    if (query && !field.tableField() && query->view()) {
        // The form's records as its view will list them. Saving values changes most records'
        // rows; writing them all again only to learn which records exist would cost more than
        // the recomputing, so the rows are left for the next list and only the records changed
        // since they were written are looked at.
        // Records loaded at their stored revision answer from memory, without their bodies
        // being read again.
        const auto db = field.database();
        const auto factory = db ? docstore::ModelFactory::forDatabase(db) : nullptr;
        const QStringList testedKeyPaths = QVForm::recordsViewListsDocumentKeyPaths();
        // The view reads the document's type and the tested properties, nothing else.
        QStringList readKeys{QStringLiteral("type")};
        for (const QString& path : testedKeyPaths)
            readKeys.append(path.section(u'.', 0, 0));
        docstore::View::KnownProperties known;
        if (factory)
            known = [factory, &tested, &readKeys](const QString& id, const QString& revision) {
                std::shared_ptr<docstore::Model> model;
                auto properties = factory->storedPropertiesAt(id, revision, &model, &readKeys);
                tested.emplace_back(id, std::move(model));
                return properties;
            };
        return query->view()->documentIDsWithRows(&QVForm::recordsViewListsDocument, testedKeyPaths, error,
                                                  known);
    }
    if (!query) {
        if (error && error->message().isEmpty())
            QVError::set(error, QVError(QStringLiteral("QVCoreMac"), 404,
                                        QStringLiteral("The records to recompute are not available")));
        return std::nullopt;
    }
    query->setMapOnly(true);
    // Only the identifiers are read: the rows stream by without their keys and values (a
    // record's row carries its list texts) being decoded or kept.
    query->setReadsKeys(false);
    query->setReadsValues(false);
    QStringList ids;
    QSet<QString> seen;
    const bool read = query->forEachRow(
        [&ids, &seen](docstore::QueryRow& row) {
            if (!row.documentID.isEmpty() && !seen.contains(row.documentID)) {
                seen.insert(row.documentID);
                ids.append(row.documentID);
            }
            return true;
        },
        error);
    if (!read)
        return std::nullopt;
    return ids;
}

// The models `tested` found for `ids`, where it found them. The view lists the changed
// documents last, in the order it tested them, so one walk back over both lists pairs them;
// the first identifier from the end without a pair is a stored row, and it and those before
// it get no model. A pair is always a document's own live model, whatever the order.
QList<std::shared_ptr<docstore::Model>> recalculationModelsFor(const QStringList& ids,
                                                               RecalculationTested& tested)
{
    QList<std::shared_ptr<docstore::Model>> models(ids.size());
    qsizetype next = qsizetype(tested.size()) - 1;
    for (qsizetype i = ids.size() - 1; i >= 0 && next >= 0; --i) {
        qsizetype j = next;
        while (j >= 0 && tested[j].first != ids[i])
            --j;
        if (j < 0)
            break;
        models[i] = std::move(tested[j].second);
        next = j - 1;
    }
    return models;
}

} // namespace

void QVScriptRunner::setContextResolver(ContextResolver resolver)
{
    QMutexLocker lock(&g_contextResolverLock);
    g_contextResolver = std::move(resolver);
}

QObject* QVScriptRunner::contextForForm(const QVForm& form)
{
    if (QObject* context = form.javascriptContext())
        return context;
    ContextResolver resolver;
    {
        QMutexLocker lock(&g_contextResolverLock);
        resolver = g_contextResolver;
    }
    return resolver ? resolver(form) : nullptr;
}

FieldList QVField::calculationFields()
{
    const auto self = std::static_pointer_cast<QVField>(shared_from_this());
    FieldList postOrder;
    QSet<QString> visited;
    appendDependents(self, candidateCalculations(*this), visited, postOrder);
    // Reversed, every calculation comes after those among them it reads.
    std::reverse(postOrder.begin(), postOrder.end());
    return postOrder;
}

FieldList QVField::scriptFields() const
{
    FieldList scripts;
    for (const auto& sub : tableFields())
        if (sub && sub->fieldType() == u"script")
            scripts.append(sub);
    return scripts;
}

void QVFormEntry::recalculateDependentsOfField(const FieldPtr& field, bool runScripts)
{
    FieldList recomputed;
    const FieldList dependents = field->calculationFields();
    {
        // Ends before the scripts run: a script may change values the calculations read.
        CalculationPass pass;
        if (dependents.isEmpty()) {
            updateCalculationField(field);
            if (field->fieldType() == u"calc")
                recomputed.append(field);
        } else {
            for (const auto& dependent : dependents) {
                updateCalculationField(dependent);
                recomputed.append(dependent);
            }
        }
    }
    if (runScripts && t_scriptsSuspended == 0)
        updateScriptResultsForField(field, recomputed);
}

void QVFormEntry::updateScriptResultsForField(const FieldPtr& field, const FieldList& recomputed)
{
    if (!field)
        return;
    const FieldList scripts = scriptFieldsFor(*this, field);
    if (scripts.isEmpty())
        return;
    QSet<QString> changed{field->documentID()};
    for (const auto& calculation : recomputed)
        changed.insert(calculation->documentID());
    QSet<QString> run;
    for (const auto& script : scripts) {
        if (run.contains(script->documentID()) || isBlankRecalculation(script->script()))
            continue;
        const QStringList references = referencedFieldIDs(*script);
        const bool names = std::any_of(references.cbegin(), references.cend(),
                                       [&](const QString& id) { return changed.contains(id); });
        if (!names)
            continue;
        run.insert(script->documentID());
        updateScriptField(script);
    }
}

void QVFormEntry::updateFormulaFields(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        return;
    for (const auto& field : form->fields()) {
        if (field->fieldType() == u"calc")
            updateCalculationField(field);
        else if (field->fieldType() == u"script")
            updateScriptField(field);
    }
}

void QVFormEntry::updateScriptField(const FieldPtr& field)
{
    if (!field || isBlankRecalculation(field->script()))
        return;
    QVScriptRunner* runner = runnerFor(*this);
    if (!runner)
        return;
    const auto self = std::static_pointer_cast<QVFormEntry>(shared_from_this());
    if (const auto result = runner->scriptFieldResult(self, field))
        setValue(*result, field);
}

// Called by willSave: the dates a save stamps feed the calculations that show them, which are
// then written with the same save.
void recalculateDateDependents(QVFormEntry& record)
{
    const auto form = record.form();
    if (!form)
        return;
    ++t_scriptsSuspended;
    for (const auto& field : form->dateCreatedOrModifiedFields())
        record.updateCalculationResultForField(field);
    --t_scriptsSuspended;
}

namespace {

// Hands `visit` each record a recompute of `field` visits, in order, each resolved just before
// its visit (a record deleted by an earlier one's script is passed over).
bool forEachRecordForFormulaUpdate(QVField& field, const std::shared_ptr<docstore::Database>& database,
                                   const std::shared_ptr<QVSearch>& search, QVError* error,
                                   const std::function<void(const std::shared_ptr<QVFormEntry>&)>& visit)
{
    const auto db = database ? database : field.database();
    const auto factory = db ? docstore::ModelFactory::forDatabase(db) : nullptr;
    if (!factory)
        return QVError::set(error, QVError(QStringLiteral("QVCoreMac"), 403,
                                           QStringLiteral("The database is closed")));
    RecalculationTested tested;
    const auto ids = recordIDsFor(field, search, error, tested);
    if (!ids)
        return false;
    // The records the view tested from memory are taken as it found them: looking each up
    // again costs as much as the test did.
    QList<std::shared_ptr<docstore::Model>> found = recalculationModelsFor(*ids, tested);
    tested.clear();
    const QString& recordPrefix = QVFormEntry::staticModelClass().idPrefix();
    for (qsizetype i = 0; i < ids->size(); ++i) {
        const QString& id = ids->at(i);
        std::shared_ptr<QVFormEntry> record;
        if (auto& model = found[i]) {
            // As the lookup answers for a live model.
            if (id.startsWith(recordPrefix) && !model->isDocumentDeleted())
                record = std::dynamic_pointer_cast<QVFormEntry>(std::move(model));
        } else {
            record = QVFormEntry::recordForDocumentID(*factory, id);
        }
        if (record)
            visit(record);
    }
    return true;
}

} // namespace

std::optional<QList<std::shared_ptr<QVFormEntry>>>
QVField::recordsForFormulaUpdate(const std::shared_ptr<docstore::Database>& database,
                                 const std::shared_ptr<QVSearch>& search, QVError* error)
{
    QList<std::shared_ptr<QVFormEntry>> records;
    if (!forEachRecordForFormulaUpdate(*this, database, search, error,
                                       [&records](const std::shared_ptr<QVFormEntry>& record) {
                                           records.append(record);
                                       }))
        return std::nullopt;
    return records;
}

bool QVField::updateFieldValuesForFormulaUpdate(const std::shared_ptr<docstore::Database>& database,
                                                const std::shared_ptr<QVSearch>& search,
                                                QVError* error)
{
    const auto self = std::static_pointer_cast<QVField>(shared_from_this());
    const QString type = fieldType();
    const bool calculation = type == u"calc";
    const bool script = type == u"script";
    return forEachRecordForFormulaUpdate(*this, database, search, error,
                                         [&](const std::shared_ptr<QVFormEntry>& record) {
                                             if (calculation)
                                                 record->updateCalculationField(self);
                                             else if (script)
                                                 record->updateScriptField(self);
                                             record->setUpdateModificationDate(false);
                                         });
}

bool QVForm::updateCalculationsForFieldsWithNowInFormula(
    const std::shared_ptr<docstore::Database>& database, const std::shared_ptr<QVSearch>& search,
    QVError* error)
{
    const auto db = database ? database : this->database();
    bool ok = true;
    QVError first;
    for (const FieldList& fields : {calculationFields(), scriptFields()})
        for (const auto& field : fields) {
            QVError fieldError;
            if (!field->updateFieldValuesForFormulaUpdate(db, search, &fieldError) && ok) {
                ok = false;
                first = fieldError;
            }
        }
    QVError saveError;
    if (!QVBaseModel::saveAllModelsInDatabase(db, &saveError)) {
        qWarning("Saving the recomputed values failed: %s", qPrintable(saveError.message()));
        return QVError::set(error, saveError);
    }
    return ok ? true : QVError::set(error, first);
}

/*
 * Keeps a sidebar category: its stored name and position, its collapsed state, and two cached
 * lists of forms. The first read of the full list queries the view of forms for this category's
 * keys, turns the rows into form models, refreshes their record counts and sorts them; the list of
 * forms with records is filtered from that result. The list operations change only the cache they
 * name and announce it, so neither list follows the other by itself. Deletion first hands the
 * forms to the uncategorized category and saves, and only then deletes the category's own
 * document.
 */
#include "model/QVCategory.h"

#include "model/QVDocumentViews.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <algorithm>

using docstore::PropertySpec;

namespace {

const QString kName = QStringLiteral("name");
const QString kSortOrder = QStringLiteral("sortOrder");
const QString kIsCollapsed = QStringLiteral("isCollapsed");
const QString kForms = QStringLiteral("forms");
const QString kFormsWithEntries = QStringLiteral("formsWithEntries");

// Whether a form belongs in the list of forms with records.
bool hasEntries(const std::shared_ptr<QVForm>& form)
{
    // Reads the count held by the form, which loadForms() refreshes, so the answer is as recent as
    // the last load.
    return form->recordCount() > 0 && !form->hideWhenLinked();
}

// loadForms() tests the identifier before it asks the factory for a model, so a row that fails
// here costs no model.
bool isListedForm(const QString& documentID)
{
    return documentID != u"-alerts-" && documentID != u"-favourites-" &&
           documentID.startsWith(u"frm-");
}

} // namespace

const docstore::ModelClass& QVCategory::staticModelClass()
{
    // Built on the first call and shared by every later one. Only the name and the sort order are
    // declared as properties; the collapsed state and the two lists use their keys just for change
    // notices.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVCategory"), QStringLiteral("cat-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVCategory>(),
        {PropertySpec::text(kName), PropertySpec::number(kSortOrder)});
    return modelClass;
}

void QVCategory::didInitialize()
{
    QVBaseModel::didInitialize();
    // A category that is not new keeps the values it has, so the defaults must stay inside this
    // test.
    if (isNew()) {
        setName(qv::localized("New Category"));
        // The member already starts as false, so this sends no notice, but it still writes false
        // to the settings under this identifier.
        setIsCollapsed(false);
        setSortOrder(0);
    }
}

QString QVCategory::name() const
{
    return textValue(kName);
}
void QVCategory::setName(const QString& name)
{
    setValue(kName, name);
}
double QVCategory::sortOrder() const
{
    return doubleValue(kSortOrder);
}
void QVCategory::setSortOrder(double sortOrder)
{
    setValue(kSortOrder, sortOrder);
}
QString QVCategory::uppercaseName() const
{
    return name().toUpper();
}

bool QVCategory::isCollapsed()
{
    const auto defaults = documentDefaults();
    // Each call reads the settings again and refreshes the member, which setIsCollapsed() later
    // compares with. That is why this getter is not const.
    m_isCollapsed =
        defaults && defaults->boolForKey(QStringLiteral("%1-collapsed").arg(documentID()));
    return m_isCollapsed;
}

void QVCategory::setIsCollapsed(bool collapsed)
{
    // Compared with the value this object last read or set, not with the settings. The settings
    // are written even when nothing changed; only the notice depends on this.
    const bool changed = m_isCollapsed != collapsed;
    m_isCollapsed = collapsed;
    if (const auto defaults = documentDefaults())
        defaults->setBool(collapsed, QStringLiteral("%1-collapsed").arg(documentID()));
    if (changed)
        notifyChanged(kIsCollapsed);
}

bool QVCategory::saveChangesInDatabase()
{
    return save();
}

std::unique_ptr<docstore::Query> QVCategory::formsQuery() const
{
    return QVDocumentViews::formsQuery(database());
}

// --- The forms of a category ---

void QVCategory::sortForms(FormList& forms)
{
    // Forms equal in both position and name keep their relative order. For example "Form 10" and
    // "Form 2" at position 1 and "Zoo" at position 0 come out as "Zoo", "Form 2", "Form 10".
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
        if (a->sortOrder() != b->sortOrder())
            return a->sortOrder() < b->sortOrder();
        return StringExtensions::localizedStandardCompare(a->name(), b->name()) < 0;
    });
}

std::optional<qlonglong> QVCategory::recordCountFromRecordView(const std::shared_ptr<QVForm>& form)
{
    // Making the query defines the form's record view, which is what is counted. Once this
    // connection has it defined, it is counted as it is: every record of the form has a row
    // whatever the form sorts by, so a definition made before a change of sorting still counts
    // right, and working out the current one (the form's fields and sorting) is left to the
    // lists that show the records. The sidebar counts every form each time it reloads.
    const auto db = form->database();
    // The form keeps the count it has until the index is built elsewhere.
    if (!db || db->indexesBuildingElsewhere())
        return std::nullopt;
    auto view = db->existingView(form->recordsViewName());
    // An existing view is usable only if it has a map step in this connection and is limited to
    // this form's own document type; otherwise the form has to define it again.
    if (!view || view->isDeleted() || !view->hasMapFunction() ||
        view->documentType() != form->documentID()) {
        // Called for its side effect of defining the view; the query itself is thrown away. The
        // view must then be looked up anew, as the pointer from before may be null or deleted.
        if (!form->recordsQuery())
            return std::nullopt;
        view = db->existingView(form->recordsViewName());
    }
    if (!view)
        return std::nullopt;
    QVError error;
    const qlonglong rows = view->totalRows(&error);
    // A failed read gives nothing rather than 0, so the caller can tell it from a form without
    // records and leaves the old count alone.
    if (error)
        return std::nullopt;
    return rows;
}

// Without a query or a factory, or when the query fails, the result is an empty list. It still
// counts as loaded, so forms() does not try again until setForms() is given nothing.
void QVCategory::loadForms()
{
    FormList forms;
    const auto factory = this->factory();
    if (auto query = formsQuery(); query && factory) {
        // Rows are keyed by [category, name]. The range relies on a shorter array sorting first
        // and a map sorting after any string: for "cat-1" it takes in ["cat-1", ""] and ["cat-1",
        // "Zoo"] but not ["cat-2", "A"].
        query->setStartKey(QVariantList{documentID()});
        query->setEndKey(QVariantList{documentID(), QVariantMap()});
        query->setMapOnly(true);
        if (const auto rows = query->run()) {
            for (const docstore::QueryRow& row : *rows) {
                if (!isListedForm(row.documentID))
                    continue;
                auto form = std::dynamic_pointer_cast<QVForm>(
                    factory->modelForDocumentID(row.documentID, &QVForm::staticModelClass()));
                if (!form)
                    continue;
                if (form->type() != u"QVForm")
                    form->setType(QStringLiteral("QVForm"));
                forms.append(std::move(form));
            }
        }
    }
    bool counted = false;
    for (const auto& form : std::as_const(forms)) {
        if (const auto count = recordCountFromRecordView(form)) {
            form->setRecordCount(*count);
            counted = true;
        }
    }
    // Saves every changed model of the database in one go, not just these forms, and is skipped
    // when no count could be read.
    if (counted)
        QVBaseModel::saveAllModelsInDatabase(database());
    // The view's key holds the name but not sortOrder, so the rows do not arrive in the order the
    // sidebar needs.
    sortForms(forms);
    m_forms = std::move(forms);
}

const QVCategory::FormList& QVCategory::forms()
{
    if (!m_forms) {
        loadForms();
        // Sent after the list is in place, so a listener that reads forms() gets the loaded list
        // instead of starting another load.
        notifyChanged(kForms);
    }
    return *m_forms;
}

const QVCategory::FormList& QVCategory::formsWithEntries()
{
    if (m_formsWithEntries && !m_formsWithEntries->isEmpty())
        return *m_formsWithEntries;
    FormList list;
    // Goes through forms(), so the first read here may load the full list and refresh the counts
    // that hasEntries() tests.
    for (const auto& form : forms())
        if (hasEntries(form))
            list.append(form);
    // The full list may be out of order, since insertions at an index and addForm() do not sort
    // it.
    sortForms(list);
    m_formsWithEntries = std::move(list);
    return *m_formsWithEntries;
}

// --- List operations ---

void QVCategory::insertObjectInFormsAtIndex(const std::shared_ptr<QVForm>& form, qsizetype index)
{
    // An index equal to the size is accepted and appends; the removal below needs an index of an
    // existing entry.
    if (!m_forms || !form || index < 0 || index > m_forms->size())
        return;
    m_forms->insert(index, form);
    notifyChanged(kForms);
}

void QVCategory::removeObjectFromFormsAtIndex(qsizetype index)
{
    if (!m_forms || index < 0 || index >= m_forms->size())
        return;
    m_forms->removeAt(index);
    notifyChanged(kForms);
}

void QVCategory::addForm(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        return;
    forms();
    // The caller may have stored the form's category before adding it, so loading the list
    // can already have listed it.
    if (!m_forms->contains(form))
        m_forms->append(form);
    // With three forms listed, a fourth gets 4. A form that was already listed adds no entry, so
    // in a list of three it gets 3.
    form->setSortOrder(double(m_forms->size()));
    notifyChanged(kForms);
    if (m_formsWithEntries) {
        // The new sortOrder can move the form within this list if it is there already; it is not
        // added here.
        sortForms(*m_formsWithEntries);
        notifyChanged(kFormsWithEntries);
    }
}

void QVCategory::removeForm(const std::shared_ptr<QVForm>& form)
{
    if (m_forms && m_forms->removeOne(form))
        notifyChanged(kForms);
}

void QVCategory::setForms(const std::optional<FormList>& forms)
{
    m_forms = forms;
    notifyChanged(kForms);
}

void QVCategory::insertObjectInFormsWithEntriesAtIndex(const std::shared_ptr<QVForm>& form,
                                                       qsizetype index)
{
    if (!m_formsWithEntries || !form || index < 0 || index > m_formsWithEntries->size())
        return;
    m_formsWithEntries->insert(index, form);
    notifyChanged(kFormsWithEntries);
}

void QVCategory::removeObjectFromFormsWithEntriesAtIndex(qsizetype index)
{
    if (!m_formsWithEntries || index < 0 || index >= m_formsWithEntries->size())
        return;
    m_formsWithEntries->removeAt(index);
    notifyChanged(kFormsWithEntries);
}

void QVCategory::addFormsWithEntriesObject(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        return;
    if (!m_formsWithEntries)
        m_formsWithEntries = FormList();
    m_formsWithEntries->append(form);
    sortForms(*m_formsWithEntries);
    notifyChanged(kFormsWithEntries);
}

void QVCategory::removeFormsWithEntriesObject(const std::shared_ptr<QVForm>& form)
{
    if (m_formsWithEntries && m_formsWithEntries->removeOne(form))
        notifyChanged(kFormsWithEntries);
}

void QVCategory::setFormsWithEntries(const std::optional<FormList>& forms)
{
    m_formsWithEntries = forms;
    notifyChanged(kFormsWithEntries);
}

// --- Deletion ---

std::shared_ptr<QVCategory>
QVCategory::uncategorizedCategory(const std::shared_ptr<docstore::ModelFactory>& factory)
{
    if (!factory)
        return nullptr;
    // Must be asked before the next call, which creates the model if absent; afterwards it could
    // not be told whether the category was live already.
    const bool live = bool(factory->existingModel(QVDocumentViews::kUncategorizedID));
    auto category =
        factory->modelForDocumentIDCreatingIfAbsent<QVCategory>(QVDocumentViews::kUncategorizedID);
    // Named and placed last as the document names the one it loads.
    if (category && !live) {
        category->setName(qv::localized("Uncategorized"));
        category->setSortOrder(99999);
    }
    return category;
}

bool QVCategory::deleteFromDatabase(QVError* error)
{
    // A copy, so that changes to the cached list during the loop cannot disturb the iteration.
    const FormList forms = this->forms();
    const auto uncategorized = uncategorizedCategory(factory());
    for (const auto& form : forms) {
        // The forms view files a form without a category under the uncategorized identifier, which
        // is how it is found there on the next load.
        form->setFormCategory(nullptr);
        if (!uncategorized)
            continue;
        // Does nothing while that category's list is not loaded. Each form goes to the front, so
        // A, B, C end up as C, B, A.
        uncategorized->insertObjectInFormsAtIndex(form, 0);
        // Only a form that qualifies joins the list of forms with records.
        if (hasEntries(form))
            uncategorized->insertObjectInFormsWithEntriesAtIndex(form, 0);
    }
    if (!QVBaseModel::saveAllModelsInDatabase(database(), error))
        return false;
    return deleteDocument(error);
}

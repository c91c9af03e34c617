/*
 * Builds the view queries for a form's fields, searches and layouts, and keeps the field and
 * layout lists. The view keys start with the owner's identifier, and ownedRows turns that
 * identifier into a key range that selects one owner's rows. Fields are cached in m_fields, where
 * an empty list means not loaded, and layouts in an optional, where an empty list is a real
 * result. Changes to the fields end in fieldsDidChange, which announces them and drops the
 * list-view fields derived from them.
 */
#include "model/QVForm.h"

#include "model/QVField.h"
#include "model/QVFormLayout.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <algorithm>

namespace {

const QString kTypeViews = QStringLiteral("type");
const QString kForm = QStringLiteral("form");
const QString kTableFieldViews = QStringLiteral("tableField");
const QString kSortOrderViews = QStringLiteral("sortOrder");
const QString kNameViews = QStringLiteral("name");

// A stored relation or key counts as present when it holds a value.
bool has(const QVariantMap& document, const QString& key)
{
    const QVariant value = document.value(key);
    return value.isValid() && !value.isNull();
}

} // namespace

std::optional<QList<docstore::QueryRow>> QVForm::ownedRows(docstore::Query& query,
                                                           const QString& ownerID, int openMembers)
{
    // An empty map stands for the open end of a key member and relies on the store sorting maps
    // after numbers and text. For owner "f1" with two open members the range runs from ["f1"] to
    // ["f1", {}, {}], which takes in ["f1", 3, "Name"].
    QVariantList endKey{ownerID};
    for (int i = 0; i < openMembers; ++i)
        endKey.append(QVariantMap());
    query.setStartKey(QVariantList{ownerID});
    query.setEndKey(endKey);
    // The views also carry a count, but the callers need one row per document, and they read its
    // properties straight from the row, hence the prefetch.
    query.setMapOnly(true);
    query.setPrefetch(true);
    return query.run();
}

// --- Fields ---

std::unique_ptr<docstore::Query>
QVForm::createFieldsQuery(const std::shared_ptr<docstore::Database>& database)
{
    if (!database)
        return nullptr;
    const auto view = database->view(QStringLiteral("fields"));
    if (!view)
        return nullptr;
    view->setDocumentType(QStringLiteral("QVField"));
    view->setMapReduce(
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            // The form takes precedence as the owner. A field with form F and table field T is
            // keyed under F, one with just T under T. Without a sort order there is no row at all.
            const bool hasForm = has(document, kForm);
            if ((!hasForm && !has(document, kTableFieldViews)) || !has(document, kSortOrderViews))
                return;
            // A missing name becomes empty text, so an unnamed field still gets a row and a key of
            // three members.
            const QVariant name = document.value(kNameViews);
            emitRow(QVariantList{document.value(hasForm ? kForm : kTableFieldViews),
                                 document.value(kSortOrderViews),
                                 name.isNull() ? QVariant(QString()) : name},
                    {});
        },
        docstore::View::countReduce(), QStringLiteral("1.2"));
    return view->createQuery();
}

QVForm::FieldList QVForm::fields()
{
    // An empty list counts as not loaded, so a form without fields runs the query at each call.
    if (!m_fields.isEmpty())
        return m_fields;
    const auto query = createFieldsQuery(database());
    // Two open members, for the sort order and the name that follow the owner in the key.
    const auto rows = query ? ownedRows(*query, documentID(), 2) : std::nullopt;
    // A query that could not run leaves the cache empty, so the next call tries again.
    if (!rows)
        return m_fields;
    const auto factory = this->factory();
    const auto me = self();
    FieldList loaded;
    for (const docstore::QueryRow& row : *rows) {
        const QVariantMap& document = row.documentProperties;
        // Fields inside a table field belong to that table field.
        if (!row.hasDocumentProperties || document.value(kTypeViews).toString() != u"QVField" ||
            document.contains(kTableFieldViews))
            continue;
        auto field = factory->modelForDocumentID<QVField>(row.documentID);
        if (!field)
            continue;
        // The field is tied to this form and given its defaults before its view settings are
        // repaired, and it joins the list after that.
        field->setType(QStringLiteral("QVField"));
        field->setForm(me);
        field->setDocumentDefaults(documentDefaults());
        field->repairViewSettingsInfo();
        loaded.append(field);
    }
    // The cache is filled directly, without fieldsDidChange, because loading is not a change to
    // the fields.
    m_fields = loaded;
    return m_fields;
}

void QVForm::setFields(const FieldList& fields)
{
    replaceFields(fields);
}

void QVForm::clearFields()
{
    // With m_fields empty and the layouts unset, the next fields() and layouts() read their views
    // again.
    replaceFields({});
    setLayouts(std::nullopt);
}

void QVForm::replaceFields(FieldList fields)
{
    m_fields = std::move(fields);
    fieldsDidChange();
}

void QVForm::fieldsDidChange()
{
    // Methods that edit m_fields in place must call this themselves; the others get it through
    // replaceFields.
    notifyChanged(QStringLiteral("fields"));
    clearListViewFields();
}

void QVForm::addField(const std::shared_ptr<QVField>& field)
{
    // Appends to the list as held, without loading it. Once m_fields has an entry, fields() no
    // longer queries, so load first when the stored fields belong in the list too.
    insertObjectInFieldsAtIndex(field, m_fields.size());
}

void QVForm::insertObjectInFieldsAtIndex(const std::shared_ptr<QVField>& field, qsizetype index)
{
    if (!field)
        return;
    // In place: a template read adds its fields one by one, and a copy of the list per field
    // made reading tens of thousands of them quadratic. A caller's copy of fields() keeps its
    // own contents, the list being shared until written.
    m_fields.insert(std::clamp<qsizetype>(index, 0, m_fields.size()), field);
    fieldsDidChange();
}

namespace {

QVForm::IndexList normalizedViews(QVForm::IndexList indexes)
{
    // Ascending and without duplicates: {3, 1, 3} becomes {1, 3}. Both callers depend on this
    // order.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

} // namespace

void QVForm::insertFields(const FieldList& fields, const IndexList& indexes)
{
    if (m_fields.isEmpty())
        return;
    // Positions refer to the finished list, which is why they are taken in ascending order.
    // Inserting X and Y at {1, 3} into A, B, C gives A, X, B, C and then A, X, B, Y, C. Surplus
    // fields or positions are ignored.
    const IndexList positions = normalizedViews(indexes);
    FieldList result = m_fields;
    const qsizetype count = std::min(positions.size(), fields.size());
    for (qsizetype i = 0; i < count; ++i)
        if (fields[i])
            result.insert(std::clamp<qsizetype>(positions[i], 0, result.size()), fields[i]);
    replaceFields(std::move(result));
}

void QVForm::removeFieldsAtIndexes(const IndexList& indexes)
{
    FieldList result = fields();
    if (result.isEmpty())
        return;
    const IndexList positions = normalizedViews(indexes);
    // From the highest index down, so a removal does not shift the ones still to come: {1, 3} on
    // A, B, C, D removes D and then B. Indexes outside the list are skipped.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it)
        if (*it >= 0 && *it < result.size())
            result.removeAt(*it);
    replaceFields(std::move(result));
}

void QVForm::removeObjectFromFieldsAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_fields.size())
        return;
    m_fields.removeAt(index);
    fieldsDidChange();
}

bool QVForm::deleteField(const std::shared_ptr<QVField>& field, QVError* error)
{
    if (!field)
        return QVError::set(error, QStringLiteral("QVForm"), 400, QStringLiteral("No field"));
    // The document goes first; if that fails, the field stays in the list and the form is not
    // saved.
    if (!field->deleteFromDatabase(error))
        return false;
    const qsizetype index = m_fields.indexOf(field);
    // The field may not be in the cached list, for instance when the list was not loaded; the form
    // is saved all the same.
    if (index >= 0)
        removeObjectFromFieldsAtIndex(index);
    return save();
}

// --- Saved searches ---

std::unique_ptr<docstore::Query> QVForm::searchesQuery()
{
    const auto db = database();
    const auto view = db ? db->view(QStringLiteral("searches")) : nullptr;
    if (!view)
        return nullptr;
    view->setDocumentType(QStringLiteral("QVSearch"));
    view->setMapReduce(
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            if (!has(document, kForm))
                return;
            // Unnamed searches get empty text and so still have a row, unlike scripts, where a
            // missing name leaves the document out.
            const QVariant name = document.value(kNameViews);
            emitRow(QVariantList{document.value(kForm), name.isNull() ? QVariant(QString()) : name},
                    {});
        },
        docstore::View::countReduce(), QStringLiteral("1"));
    return view->createQuery();
}

// --- Layouts ---

std::unique_ptr<docstore::Query> QVForm::layoutsQuery()
{
    const auto db = database();
    const auto view = db ? db->view(QStringLiteral("layouts")) : nullptr;
    if (!view)
        return nullptr;
    view->setDocumentType(QStringLiteral("QVFormLayout"));
    view->setMapReduce(
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            // Layouts need both a form and a sort order to be found; the sort order is the second
            // key member and gives the list its order.
            if (has(document, kForm) && has(document, kSortOrderViews))
                emitRow(QVariantList{document.value(kForm), document.value(kSortOrderViews)}, {});
        },
        docstore::View::countReduce(), QStringLiteral("1"));
    return view->createQuery();
}

QVForm::LayoutList QVForm::layouts()
{
    // A new form has an empty list set here by didInitialize, so it does not query the view.
    if (m_layouts)
        return *m_layouts;
    LayoutList loaded;
    const auto query = layoutsQuery();
    const auto rows = query ? ownedRows(*query, documentID(), 1) : std::nullopt;
    const auto factory = this->factory();
    for (const docstore::QueryRow& row : rows.value_or(QList<docstore::QueryRow>())) {
        if (!row.hasDocumentProperties ||
            row.documentProperties.value(kTypeViews).toString() != u"QVFormLayout")
            continue;
        if (auto layout = factory->modelForDocumentID<QVFormLayout>(row.documentID)) {
            layout->setType(QStringLiteral("QVFormLayout"));
            loaded.append(layout);
        }
    }
    // Cached in the order of the rows, without sorting again.
    m_layouts = loaded;
    return loaded;
}

void QVForm::setLayouts(const std::optional<LayoutList>& layouts)
{
    // Passing nullopt makes the next layouts() read the view again.
    m_layouts = layouts;
    notifyChanged(QStringLiteral("layouts"));
}

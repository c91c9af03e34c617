/*
 * Lets scripts work with forms, saved searches, fields, the open document and the console. The
 * wrappers of forms, searches and fields share ownership of a model and forward calls to it;
 * models on their way back to the script go through the context's wrap or toScriptValue, and
 * records passed in are unwrapped by recordOf. Record lists are rebuilt on request: the model's
 * held list is cleared, grouped again and read back flat. The methods that make records do not
 * save them; a script does that with saveAllChanges, which covers the whole database. Unsuitable
 * arguments are answered with a plain value, such as null or false, and raise no script exception.
 */
#include "scripting/QVScriptObjects.h"
#include "scripting/QVScriptDocument.h"

#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptNotifications.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

namespace {

// The records of a published flat list: titles and summaries left out.
QVariantList recordsOnly(const QVariantList& entries)
{
    // The type test comes first because a heading is not a ModelPtr; the cast then also drops
    // models that are not records. Order is kept: a title, record A, record B and a summary give
    // A, B.
    QVariantList records;
    for (const QVariant& entry : entries)
        if (entry.metaType() == QMetaType::fromType<docstore::ModelPtr>() &&
            std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>()))
            records.append(entry);
    return records;
}

// Null for a plain value, for no object at all and for a wrapper of another kind, such as a
// form's: toQObject gives null for what is not a QObject, and qobject_cast passes null through.
// Callers test the result before using it.
std::shared_ptr<QVFormEntry> recordOf(const QJSValue& value)
{
    auto* wrapper = qobject_cast<QVRecordScriptObject*>(value.toQObject());
    return wrapper ? wrapper->model() : nullptr;
}

// Saves all models of the database, so a call through one form also writes changes made through
// another. The script learns only true or false; the reason for a failure goes to the log.
bool saveAll(const std::shared_ptr<docstore::Database>& database)
{
    QVError error;
    if (QVBaseModel::saveAllModelsInDatabase(database, &error))
        return true;
    qWarning("A script's save failed: %s", qPrintable(error.message()));
    return false;
}

} // namespace

// --- Form ---

QVFormScriptObject::QVFormScriptObject(std::shared_ptr<QVForm> form, QVScriptContext* context)
    : m_form(std::move(form)), m_context(context)
{}

QJSValue QVFormScriptObject::addNewRecord()
{
    const auto factory = m_form->factory();
    if (!factory || !m_context)
        return QJSValue(QJSValue::NullValue);
    // The record is tied to its form by type, the form's document ID, and by pointer before the
    // defaults are set up, since setupDefaultValues is passed nothing and can only go by what the
    // record already holds.
    auto record = factory->newModel<QVFormEntry>();
    if (!record)
        return QJSValue(QJSValue::NullValue);
    record->setType(m_form->documentID());
    record->setForm(m_form);
    record->setupDefaultValues();
    return m_context->wrap(record);
}

bool QVFormScriptObject::saveAllChanges()
{
    return saveAll(m_form->database());
}

// Shared by getRecords and aggregate, so both see the list as it is now and not one grouped
// earlier. It replaces the list held by the form itself, which other users of the same model
// share. A failure is logged and gives an empty list, which a script cannot tell from a form
// without records.
QVariantList QVFormScriptObject::freshRecords()
{
    m_form->setRecords({});
    QVError error;
    if (!m_form->recordsGroupedBySection(std::nullopt, std::nullopt, &error)) {
        qWarning("A script's record list failed: %s", qPrintable(error.message()));
        return {};
    }
    return recordsOnly(m_form->recordsWithoutSections());
}

QJSValue QVFormScriptObject::getRecords()
{
    return m_context ? m_context->toScriptValue(freshRecords()) : QJSValue();
}

// Null means the record was deleted; a string is the reason it was not. A script therefore tests
// the result against null, the reverse of the true that saveAllChanges gives for success.
QJSValue QVFormScriptObject::deleteRecord(const QJSValue& record)
{
    const auto model = recordOf(record);
    if (!model)
        return QStringLiteral("Not a record");
    QVError error;
    if (model->deleteFromDatabase(&error))
        return QJSValue(QJSValue::NullValue);
    return error.message();
}

QStringList QVFormScriptObject::getFieldIds()
{
    QStringList ids;
    for (const auto& field : m_form->fields())
        ids.append(field->documentID());
    return ids;
}

// The ID is taken through toString, so a number 42 looks for the field "42" where getFieldWithId
// would refuse it. An unknown field and an aggregate without a result both give null, so a script
// should check for null before calculating with the answer.
QJSValue QVFormScriptObject::aggregate(const QJSValue& fieldId, const QString& type)
{
    const QVariantList records = freshRecords();
    const auto field = m_form->fieldWithId(fieldId.toString());
    if (!field)
        return QJSValue(QJSValue::NullValue);
    const auto result = QVFormQueries::computeAggregateResult(*m_form, field, type, records);
    return result ? QJSValue(*result) : QJSValue(QJSValue::NullValue);
}

// This and the three methods below differ only in the word handed to aggregate. Each call rebuilds
// the record list, so asking for the minimum and then the maximum groups the records twice.
QJSValue QVFormScriptObject::getTotalOfField(const QJSValue& fieldId)
{
    return aggregate(fieldId, QStringLiteral("sum"));
}
QJSValue QVFormScriptObject::getMinOfField(const QJSValue& fieldId)
{
    return aggregate(fieldId, QStringLiteral("min"));
}
QJSValue QVFormScriptObject::getMaxOfField(const QJSValue& fieldId)
{
    return aggregate(fieldId, QStringLiteral("max"));
}
QJSValue QVFormScriptObject::getAvgOfField(const QJSValue& fieldId)
{
    return aggregate(fieldId, QStringLiteral("avg"));
}

QString QVFormScriptObject::getID()
{
    return m_form->documentID();
}

QJSValue QVFormScriptObject::getSearchNamed(const QJSValue& name)
{
    if (!name.isString() || !m_context)
        return QJSValue(QJSValue::NullValue);
    // Names need not be unique: the first search with exactly this name wins, case included.
    for (const auto& search : m_form->allSearches())
        if (search->name() == name.toString())
            return m_context->wrap(search);
    return QJSValue(QJSValue::NullValue);
}

bool QVFormScriptObject::selectRecord(const QJSValue& record)
{
    const auto model = recordOf(record);
    if (!model)
        return false;
    const auto database = m_form->database();
    // The window that shows this database answers through `reply`; none listening, or a
    // record it cannot show, selects nothing.
    const auto reply = std::make_shared<bool>(false);
    // Only an answer written while post runs counts, because the flag is read straight afterwards.
    // The flag is shared and not a local variable's address, so an observer that keeps the user
    // info still holds valid memory. The database's address serves as the sender, which lets a
    // window listen for its own database alone.
    qv::NotificationCenter::defaultCenter().post(
        QVSelectRecordNotification, static_cast<const void*>(database.get()),
        {{QStringLiteral("recordID"), model->documentID()},
         {QStringLiteral("formID"), m_form->documentID()},
         {QStringLiteral("reply"), QVariant::fromValue(reply)}});
    return *reply;
}

QJSValue QVFormScriptObject::getFields()
{
    // Fields are stored as the base pointer ModelPtr because a QVariant remembers the exact type
    // put in: a shared pointer to QVField would count as a different type from the one used for
    // models in lists.
    QVariantList fields;
    for (const auto& field : m_form->fields())
        fields.append(QVariant::fromValue(docstore::ModelPtr(field)));
    return m_context ? m_context->toScriptValue(fields) : QJSValue();
}

// A type that is not a string, or that no field has, gives an empty array, so a script can loop
// over the result without a null check.
QJSValue QVFormScriptObject::getFieldsForType(const QJSValue& type)
{
    QVariantList fields;
    if (type.isString())
        for (const auto& field : m_form->fields())
            if (field->fieldType() == type.toString())
                fields.append(QVariant::fromValue(docstore::ModelPtr(field)));
    return m_context ? m_context->toScriptValue(fields) : QJSValue();
}

QJSValue QVFormScriptObject::getFieldNamed(const QJSValue& name)
{
    if (name.isString() && m_context)
        for (const auto& field : m_form->fields())
            if (field->name() == name.toString())
                return m_context->wrap(field);
    return QJSValue(QJSValue::NullValue);
}

// The two kinds of miss differ: a value that is not a string gives null, while an unknown ID gives
// undefined, which is what wrap makes of a null field. In a script, "== null" matches both and
// "=== null" only the first.
QJSValue QVFormScriptObject::getFieldWithId(const QJSValue& fieldId)
{
    if (!fieldId.isString() || !m_context)
        return QJSValue(QJSValue::NullValue);
    return m_context->wrap(m_form->fieldWithId(fieldId.toString()));
}

// Runs the first script of the form with this name, inside the calling script's run. The result is
// dropped, and errors are reported by evaluate under the name of the script that failed, so the
// caller is told nothing.
void QVFormScriptObject::runScriptNamed(const QJSValue& name)
{
    if (!name.isString() || !m_context)
        return;
    for (const auto& script : m_form->formScripts()) {
        if (script->name() != name.toString())
            continue;
        if (!script->code().trimmed().isEmpty()) {
            // The script runs for the record the calling script runs for.
            const QVariant current = QVScriptContext::fromScriptValue(
                m_context->engine().globalObject().property(QStringLiteral("record")));
            // Without a current record the global converts to an invalid QVariant, which yields a
            // null pointer here, and the script runs with no record.
            const auto record = std::dynamic_pointer_cast<QVFormEntry>(
                current.value<docstore::ModelPtr>());
            // The script gets this wrapper's form as "form", which may not be the caller's.
            // evaluate puts the caller's globals back afterwards, so the caller carries on with
            // its own record and form.
            m_context->evaluate(script->code(), record, m_form, script->name());
        }
        // The search ends at the first match even when its code is blank; a later script of the
        // same name is not tried.
        return;
    }
}

QString QVFormScriptObject::name() const
{
    return m_form->name();
}

void QVFormScriptObject::setName(const QString& name)
{
    m_form->setName(name);
}

// --- Saved search ---

QVSearchScriptObject::QVSearchScriptObject(std::shared_ptr<QVSearch> search,
                                           QVScriptContext* context)
    : m_search(std::move(search)), m_context(context)
{}

QJSValue QVSearchScriptObject::addRecord()
{
    const auto factory = m_search->factory();
    const auto form = m_search->form();
    if (!factory || !form || !m_context)
        return QJSValue(QJSValue::NullValue);
    // Unlike addNewRecord of a form, this sets up no default values. Nothing here fits the record
    // to the search's conditions either, so the search need not list it once saved.
    auto record = factory->newModel<QVFormEntry>();
    if (!record)
        return QJSValue(QJSValue::NullValue);
    record->setType(form->documentID());
    record->setForm(form);
    return m_context->wrap(record);
}

bool QVSearchScriptObject::saveAllChanges()
{
    return saveAll(m_search->database());
}

QJSValue QVSearchScriptObject::getRecords()
{
    if (!m_context)
        return QJSValue();
    // The same steps as freshRecords of a form: clear, group, read flat. The context is checked
    // before this, so the search keeps its list when there is nothing to convert the result with.
    m_search->setRecords(std::nullopt);
    QVError error;
    if (!m_search->recordsGroupedBySection(std::nullopt, std::nullopt, &error)) {
        qWarning("A script's record list failed: %s", qPrintable(error.message()));
        return m_context->toScriptValue(QVariantList());
    }
    return m_context->toScriptValue(recordsOnly(m_search->recordsWithoutSections()));
}

QString QVSearchScriptObject::getID()
{
    return m_search->documentID();
}

QString QVSearchScriptObject::name() const
{
    return m_search->name();
}

void QVSearchScriptObject::setName(const QString& name)
{
    m_search->setName(name);
}

// --- Field ---

QVFieldScriptObject::QVFieldScriptObject(std::shared_ptr<QVField> field, QVScriptContext*)
    : m_field(std::move(field))
{}

// The field methods only read, and they return text that needs no wrapping, which is why the
// constructor does not keep the context.
QString QVFieldScriptObject::getID()
{
    return m_field->documentID();
}
QString QVFieldScriptObject::name() const
{
    return m_field->name();
}
QString QVFieldScriptObject::fieldType() const
{
    return m_field->fieldType();
}
QString QVFieldScriptObject::labelFont() const
{
    return m_field->labelFont();
}
QString QVFieldScriptObject::labelColour() const
{
    return m_field->labelColour();
}
QString QVFieldScriptObject::valueFont() const
{
    return m_field->valueFont();
}
QString QVFieldScriptObject::valueColour() const
{
    return m_field->valueColour();
}
QString QVFieldScriptObject::fieldDescription() const
{
    return m_field->fieldDescription();
}

// --- Console ---

QVDocumentScriptObject::QVDocumentScriptObject(QObject* document, QVScriptContext* context)
    : QObject(context), m_document(document), m_context(context)
{}

QList<std::shared_ptr<QVForm>> QVDocumentScriptObject::forms() const
{
    // The document is held as a QObject, while QVScriptDocument is a separate interface, so this
    // casts across to it. With no document, or one that does not implement it, the list is empty
    // and lookups by name or ID find nothing.
    const auto* document = dynamic_cast<const QVScriptDocument*>(m_document.data());
    return document ? document->scriptForms() : QList<std::shared_ptr<QVForm>>();
}

QJSValue QVDocumentScriptObject::adopt(const std::shared_ptr<QVForm>& form)
{
    if (!form || !m_context)
        return QJSValue(QJSValue::NullValue);
    // Script fields of the form must run where this script runs, not in a context replaced
    // since the form was loaded.
    form->setJavascriptContext(m_context.data());
    return m_context->wrap(form);
}

// The argument is ignored: all models of the document's main database are saved whatever is
// passed. False also stands for having no document or no database.
bool QVDocumentScriptObject::saveAllChanges(const QJSValue&)
{
    const auto* document = dynamic_cast<const QVScriptDocument*>(m_document.data());
    const auto database = document ? document->scriptDatabase() : nullptr;
    return database && QVBaseModel::saveAllModelsInDatabase(database);
}

// Returns the IDs of all forms with the name, where getFormNamed stops at the first. With two
// forms named "Stock" a script gets both IDs and can fetch either one with getForm.
QJSValue QVDocumentScriptObject::getFormIdsByName(const QJSValue& name)
{
    QStringList ids;
    if (name.isString())
        for (const auto& form : forms())
            if (form && form->name() == name.toString())
                ids << form->documentID();
    return m_context ? m_context->toScriptValue(ids) : QJSValue();
}

QJSValue QVDocumentScriptObject::getFormNamed(const QJSValue& name)
{
    if (name.isString())
        for (const auto& form : forms())
            if (form && form->name() == name.toString())
                return adopt(form);
    return QJSValue(QJSValue::NullValue);
}

QJSValue QVDocumentScriptObject::getForm(const QJSValue& formId)
{
    if (formId.isString())
        for (const auto& form : forms())
            if (form && form->documentID() == formId.toString())
                return adopt(form);
    return QJSValue(QJSValue::NullValue);
}

QJSValue QVDocumentScriptObject::getForms()
{
    if (!m_context)
        return QJSValue();
    const auto list = forms();
    QJSValue array = m_context->engine().newArray(quint32(list.size()));
    // Positions follow the document's own order, and a null form would leave undefined at its
    // index and not shift the later ones.
    for (qsizetype i = 0; i < list.size(); ++i)
        array.setProperty(quint32(i), m_context->wrap(list.at(i)));
    return array;
}

QVConsoleScriptObject::QVConsoleScriptObject(QVScriptContext* context)
    : QObject(context), m_context(context)
{}

// The context keeps the line and posts it to observers; once the context is gone the line is
// dropped.
void QVConsoleScriptObject::log(const QString& line)
{
    if (m_context)
        m_context->log(line);
}

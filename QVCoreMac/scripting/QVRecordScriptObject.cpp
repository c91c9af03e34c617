/*
 * Gives a script its view of one record: reading and writing field values, and linking other
 * records to it. Field ids come in as script strings and are resolved by fieldForID; values cross
 * between script and model through the QVScriptContext. A write stores the value first and then
 * recalculates the field, while a set of keys shared by the whole thread stops calculations that
 * lead back to themselves. Linking, unlinking and link reads drop the linked records held for the
 * field, so the list is asked for afresh. An id that resolves to no field makes a write do nothing
 * and a read return null.
 */
#include "scripting/QVScriptObjects.h"

#include "scripting/QVScriptContext.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtGui/QTextDocument>
#include <QtQml/QJSValueIterator>

namespace {

using FieldPtr = std::shared_ptr<QVField>;
using RecordPtr = std::shared_ptr<QVFormEntry>;

// Follows a property of a field that points to another field. The property may hold the model
// itself or a document id, so both forms are tried.
FieldPtr relatedField(const QVField& field, const char* key)
{
    const auto factory = field.factory();
    const QVariant value = field.valueForKey(QString::fromLatin1(key));
    // A stored model is answered directly: if it is not a QVField the cast gives null, and it is
    // not tried as an id.
    if (value.metaType() == QMetaType::fromType<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVField>(value.value<docstore::ModelPtr>());
    const QString id = value.toString();
    if (!factory || id.isEmpty())
        return nullptr;
    // An instance the factory already has comes first, so changes made to it in memory are seen.
    // One of another class fails the cast and falls through to the load.
    if (auto existing = std::dynamic_pointer_cast<QVField>(factory->existingModel(id)))
        return existing;
    return factory->modelForDocumentID<QVField>(id);
}

// The records of `form` whose value of `joinField` equals `value`.
QVariantList recordsForJoinValue(const std::shared_ptr<QVForm>& form, const FieldPtr& joinField,
                                 const QVariant& value)
{
    // Whatever is missing on the way (form, query, factory, join field or rows), the result is an
    // empty list, which reaches the script as an empty array.
    QVariantList records;
    const auto factory = form ? form->factory() : nullptr;
    auto query = form ? form->recordsQuery() : nullptr;
    if (!query || !factory || !joinField)
        return records;
    query->setMapOnly(true);
    const auto rows = query->run();
    if (!rows)
        return records;
    // The comparison is by text, so a number 5 in one record joins a text "5" in another. Nothing
    // is trimmed: " 5" does not match "5".
    const QString wanted = value.toString();
    for (const auto& row : *rows) {
        const auto record = QVFormEntry::recordForDocumentID(*factory, row.documentID);
        if (!record)
            continue;
        // A record without a value is skipped by the validity test. An invalid QVariant reads as
        // an empty text and would otherwise equal an empty `wanted`.
        const QVariant candidate = record->valueForField(joinField);
        if (candidate.isValid() && candidate.toString() == wanted)
            records.append(QVariant::fromValue(docstore::ModelPtr(record)));
    }
    return records;
}

// Stores each record as a docstore::ModelPtr because toScriptValue tests for exactly that type. A
// variant holding a RecordPtr would not be recognised there and would not become a wrapper.
QVariantList asEntries(const QList<RecordPtr>& records)
{
    QVariantList entries;
    for (const auto& record : records)
        entries.append(QVariant::fromValue(docstore::ModelPtr(record)));
    return entries;
}

// Decides what counts as unset, for joins and for setFieldIfEmptyValue. A text of blanks is empty;
// 0, false and an empty list are values.
bool isEmptyValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().isEmpty();
    return false;
}

// Clears a guard key however the recomputation ends.
class VisitedKey
{
public:
    explicit VisitedKey(QString key) : m_key(std::move(key))
    {
        // The caller must have checked that the key is not in the set yet. The set keeps one entry
        // per key, so a second guard for the same key would clear it while the first is still
        // running.
        QVRecordScriptObject::visitedRecordFieldIds().insert(m_key);
    }
    ~VisitedKey() { QVRecordScriptObject::visitedRecordFieldIds().remove(m_key); }
    // A copy would remove the key in its own destructor, while the original still relies on it.
    VisitedKey(const VisitedKey&) = delete;
    VisitedKey& operator=(const VisitedKey&) = delete;

private:
    QString m_key;
};

} // namespace

// The record must not be null, since the methods use m_record without a check;
// QVScriptContext::wrap returns before it gets here with a null one. The context is tested where
// it is needed.
QVRecordScriptObject::QVRecordScriptObject(std::shared_ptr<QVFormEntry> record,
                                           QVScriptContext* context)
    : m_record(std::move(record)), m_context(context)
{}

QSet<QString>& QVRecordScriptObject::visitedRecordFieldIds()
{
    // One set per thread, shared by the wrappers used on it. A calculation that comes back through
    // another wrapper or another context of the thread is therefore still recognised, and no lock
    // is needed.
    thread_local QSet<QString> visited;
    return visited;
}

// Turns a script's argument into a field, or null when it is not a string, is empty or names no
// document. The public methods rely on this null to ignore bad ids.
FieldPtr QVRecordScriptObject::fieldForID(const QJSValue& fieldId) const
{
    if (!fieldId.isString())
        return nullptr;
    const QString id = fieldId.toString();
    const auto factory = m_record->factory();
    const auto db = m_record->database();
    if (!factory || id.isEmpty())
        return nullptr;
    if (auto existing = std::dynamic_pointer_cast<QVField>(factory->existingModel(id)))
        return existing;
    // The id comes from a script and may be mistyped, so the document has to exist before a model
    // is asked for. A field known only to the factory was already found above.
    if (!db || !db->existingDocument(id))
        return nullptr;
    return factory->modelForDocumentID<QVField>(id);
}

// Gives null for anything but a record wrapper: toQObject yields null for plain values, and
// qobject_cast passes null on and rejects other classes.
RecordPtr QVRecordScriptObject::recordArgument(const QJSValue& record) const
{
    auto* wrapper = qobject_cast<QVRecordScriptObject*>(record.toQObject());
    return wrapper ? wrapper->model() : nullptr;
}

// --- Reading ---

QJSValue QVRecordScriptObject::getFieldValue(const QJSValue& fieldId)
{
    // The field type picks the shape of the result. Tables and most links give an array, some
    // links a single record or null, and the remaining types their converted value.
    const auto field = fieldForID(fieldId);
    if (!field || !m_context)
        return QJSValue(QJSValue::NullValue);
    QVScriptContext& context = *m_context;
    const QString type = field->fieldType();
    const bool isLink = type == u"form" || type == u"from_form";
    if (type == u"table")
        return context.toScriptValue(asEntries(field->recordsForRecord(m_record)));
    if (isLink && field->linkToFormType() == u"join") {
        // For a join this record supplies the value of joinFromField, and the records of the
        // linked form whose joinToField has the same text are the result.
        const auto from = relatedField(*field, "joinFromField");
        const QVariant value = from ? m_record->valueForField(from) : QVariant();
        // An empty join value joins nothing. Without this test, records whose own join value is an
        // empty text would match each other.
        if (isEmptyValue(value))
            return context.toScriptValue(QVariantList());
        return context.toScriptValue(
            recordsForJoinValue(field->linkToForm(), relatedField(*field, "joinToField"), value));
    }
    if (isLink) {
        // Dropped before the list is read below, so a link changed earlier in the same script
        // shows up in the result.
        m_record->removeLinkedRecordsForFieldID(field->documentID());
        const auto opposite = field->linkToField();
        const QString oppositeType = opposite ? opposite->linkToFormType() : QString();
        const auto linked = [&] {
            const auto records = m_record->linkedRecordsForField(field);
            return records ? *records : QList<RecordPtr>();
        };
        // These links give an array even for one record or none. A "form" field with no opposite
        // field also lands here, as its empty oppositeType differs from "join".
        if ((type == u"from_form" && oppositeType == u"manyToMany") ||
            (type == u"form" && oppositeType != u"join"))
            return context.toScriptValue(asEntries(linked()));
        // The same join seen from its other end, so the two keys change places: this record
        // supplies joinToField, and joinFromField is compared in the linked form.
        if (type == u"from_form" && oppositeType == u"join") {
            const auto to = relatedField(*opposite, "joinToField");
            const QVariant value = to ? m_record->valueForField(to) : QVariant();
            if (isEmptyValue(value))
                return context.toScriptValue(QVariantList());
            return context.toScriptValue(recordsForJoinValue(
                field->linkToForm(), relatedField(*opposite, "joinFromField"), value));
        }
        // What is left gives one record: a "from_form" field whose opposite is, for instance,
        // "toMany" returns the first linked record, or null if there is none.
        const auto records = linked();
        return records.isEmpty() ? QJSValue(QJSValue::NullValue) : context.wrap(records.first());
    }
    const QVariant value = m_record->valueForField(field);
    // A date may be held as a QDateTime, as a map with a "date" text, or as the text alone. A text
    // that does not parse gives null, not an invalid date.
    if (field->attributeNameForType() == u"dateValue") {
        if (value.typeId() == QMetaType::QDateTime)
            return context.toScriptValue(value);
        const QString text = value.typeId() == QMetaType::QVariantMap
                                 ? value.toMap().value(QStringLiteral("date")).toString()
                                 : value.toString();
        const QDateTime date = docstore::JSONDate::fromText(text);
        return date.isValid() ? context.toScriptValue(date) : QJSValue(QJSValue::NullValue);
    }
    if (type == u"file")
        return context.toScriptValue(field->attachmentFilesForFormEntry(m_record));
    // Anything but a list becomes an empty array, so a script can loop over photos without testing
    // for null first.
    if (type == u"photo")
        return context.toScriptValue(value.typeId() == QMetaType::QVariantList ? value.toList()
                                                                                : QVariantList());
    return context.toScriptValue(value);
}

// Returns the note's characters without their formatting. Fields of other types give null, as does
// a note without text.
QJSValue QVRecordScriptObject::getNoteFieldValue(const QJSValue& fieldId)
{
    const auto field = fieldForID(fieldId);
    if (!field || field->fieldType() != u"note")
        return QJSValue(QJSValue::NullValue);
    const auto text = m_record->attributedValueForField(field);
    return text ? QJSValue(text->toPlainText()) : QJSValue(QJSValue::NullValue);
}

QString QVRecordScriptObject::description()
{
    return m_record->description();
}

QString QVRecordScriptObject::getUrl()
{
    QString database = m_record->dbID();
    // A record not saved yet has no stamp: it belongs to the database it lives in.
    if (database.isEmpty())
        if (const auto db = m_record->database())
            database = db->name();
    const auto form = m_record->form();
    return QVFormEntry::recordViewLink(database, form ? form->documentID() : QString(),
                                       m_record->documentID());
}

QString QVRecordScriptObject::getID()
{
    return m_record->documentID();
}

QDateTime QVRecordScriptObject::dateCreated() const
{
    return m_record->dateCreated();
}
QDateTime QVRecordScriptObject::dateModified() const
{
    return m_record->dateModified();
}
QString QVRecordScriptObject::deviceName() const
{
    return m_record->deviceName();
}
QString QVRecordScriptObject::username() const
{
    return m_record->username();
}
QJSValue QVRecordScriptObject::values() const
{
    // Without a context the result is undefined, where getFieldValue gives null.
    return m_context ? m_context->toScriptValue(m_record->mutableValues()) : QJSValue();
}

// --- Writing ---

bool QVRecordScriptObject::runsSubScripts(const QJSValue& runSubScripts)
{
    // An argument left out means yes: the shorter overloads pass QJSValue(), which is undefined.
    // An explicit null, 0 or false means no.
    return runSubScripts.isUndefined() || runSubScripts.toBool();
}

void QVRecordScriptObject::writeValue(const FieldPtr& field, const QJSValue& value)
{
    // A note is set as a document built from plain text, so markup in the string, such as "<b>",
    // stays as literal characters.
    if (field->fieldType() == u"note" && value.isString()) {
        QTextDocument text;
        text.setPlainText(QVScriptContext::fromScriptValue(value).toString());
        m_record->setAttributedText(&text, field);
        return;
    }
    if (field->fieldType() == u"note" && !value.isNull() && !value.isUndefined())
        return; // a note takes text only
    // Null and undefined become an invalid QVariant here, for notes as well as for other fields.
    m_record->setValue(QVScriptContext::fromScriptValue(value), field);
}

// Recalculates a field unless that is already under way for the same record. Say a script sets B,
// B's calculation sets A, and A's calculation sets B again: the key of B is still in the set, so
// the second call returns and the chain ends. The value has been written by then; only the
// recalculation is left out.
void QVRecordScriptObject::recalculateGuarded(const QString& fieldID, const FieldPtr& field,
                                              bool run)
{
    if (!run)
        return;
    const QString key = m_record->documentID() + u'/' + fieldID;
    if (visitedRecordFieldIds().contains(key))
        return;
    // Must be a named variable, so that the key stays in the set until the method returns. A
    // temporary would remove it before the calculation starts.
    VisitedKey visited(key);
    m_record->updateCalculationResultForField(field);
}

void QVRecordScriptObject::setFieldValue(const QJSValue& fieldId, const QJSValue& value)
{
    setFieldValue(fieldId, value, QJSValue());
}

void QVRecordScriptObject::setFieldValue(const QJSValue& fieldId, const QJSValue& value,
                                         const QJSValue& runSubScripts)
{
    const auto field = fieldForID(fieldId);
    if (!field)
        return;
    // The write comes first, so the calculation works with the new value.
    writeValue(field, value);
    recalculateGuarded(fieldId.toString(), field, runsSubScripts(runSubScripts));
}

void QVRecordScriptObject::setNoteFieldValue(const QJSValue& fieldId, const QJSValue& value)
{
    setNoteFieldValue(fieldId, value, QJSValue());
}

void QVRecordScriptObject::setNoteFieldValue(const QJSValue& fieldId, const QJSValue& value,
                                             const QJSValue& runSubScripts)
{
    const auto field = fieldForID(fieldId);
    // Stricter than setFieldValue: it ignores fields that are not notes, and null or undefined as
    // well as other values that are not text.
    if (!field || field->fieldType() != u"note" || !value.isString())
        return;
    m_record->setValue(QVScriptContext::fromScriptValue(value), field);
    recalculateGuarded(fieldId.toString(), field, runsSubScripts(runSubScripts));
}

void QVRecordScriptObject::setFieldIfEmptyValue(const QJSValue& fieldId, const QJSValue& value)
{
    setFieldIfEmptyValue(fieldId, value, QJSValue());
}

void QVRecordScriptObject::setFieldIfEmptyValue(const QJSValue& fieldId, const QJSValue& value,
                                                const QJSValue& runSubScripts)
{
    // Nothing to fill in, so the field is left alone; setFieldValue would pass the null on to the
    // record.
    if (value.isUndefined() || value.isNull())
        return;
    const auto field = fieldForID(fieldId);
    // A field holding only blanks counts as empty and is overwritten, while one holding 0 or false
    // keeps its value.
    if (!field || !isEmptyValue(m_record->valueForField(field)))
        return;
    setFieldValue(fieldId, value, runSubScripts);
}

void QVRecordScriptObject::setFieldValues(const QJSValue& values)
{
    setFieldValues(values, QJSValue());
}

void QVRecordScriptObject::setFieldValues(const QJSValue& values, const QJSValue& runSubScripts)
{
    // Takes plain objects of field id and value. Arrays and wrapped objects are objects too, and
    // their property names are no field ids.
    if (!values.isObject() || values.isArray() || values.isQObject())
        return;
    QJSValueIterator it(values);
    while (it.hasNext()) {
        it.next();
        const QJSValue id(it.name());
        // Keys that name no field are skipped and the rest still written. Each field is
        // recalculated before the next is written, so an early calculation sees the old values of
        // later keys unless runSubScripts is false.
        if (fieldForID(id))
            setFieldValue(id, it.value(), runSubScripts);
    }
}

// --- Linked and table records ---

void QVRecordScriptObject::attachRecord(const RecordPtr& added, const FieldPtr& field, bool isNew)
{
    const auto factory = m_record->factory();
    const QString type = field->fieldType();
    // A table row takes this record's form, has the field's id as its type and points back to this
    // record as its parent. A linked record belongs to the target form and has that form's id as
    // its type.
    if (type == u"table") {
        added->setForm(m_record->form());
        added->setType(field->documentID());
        added->setTableField(field);
        added->setParentRecord(m_record);
    } else {
        const auto target = field->linkToForm();
        added->setForm(target);
        if (target)
            added->setType(target->documentID());
    }
    // Comes after the form and type are set, because the call takes no arguments and has to work
    // from the record itself. A record that already existed keeps its values.
    if (isNew)
        added->setupDefaultValues();
    if (!factory)
        return;
    const QString linkType = field->linkToFormType();
    QVError error;
    std::shared_ptr<QVLinkRecord> link;
    // The link is described from the form that owns the link field. For a "from_form" field that
    // is the other form, so `added` comes before this record; for a "form" field the order is
    // reversed.
    if (linkType == u"manyToMany" || linkType == u"toMany") {
        if (type == u"from_form")
            link = QVLinkRecord::create(*factory, field->linkToForm(), field->linkToField(), added,
                                        m_record, &error);
        else if (type == u"form")
            link = QVLinkRecord::create(*factory, m_record->form(), field, m_record, added, &error);
    } else if (linkType == u"toOne" && type == u"from_form") {
        link = QVLinkRecord::create(*factory, field->linkToForm(), field->linkToField(), m_record,
                                    added, &error);
    } else if (linkType == u"join" && (type == u"form" || type == u"from_form")) {
        // A joined record belongs by its join value: give it this record's.
        const auto from = relatedField(*field, "joinFromField");
        const auto to = relatedField(*field, "joinToField");
        if (from && to)
            added->setValue(m_record->valueForField(from), to);
    }
    // A failed link is only logged: the script goes on, and the form and type set above stay.
    if (!error.message().isEmpty())
        qWarning("A script's link failed: %s", qPrintable(error.message()));
    m_record->removeLinkedRecordsForFieldID(field->documentID());
}

QJSValue QVRecordScriptObject::addNewRecordToField(const QJSValue& fieldId)
{
    const auto field = fieldForID(fieldId);
    const auto factory = m_record->factory();
    if (!field || !factory || !m_context)
        return QJSValue(QJSValue::NullValue);
    auto added = factory->newModel<QVFormEntry>();
    if (!added)
        return QJSValue(QJSValue::NullValue);
    // The record is attached before it is wrapped, so the script receives one that already has its
    // form, type and default values.
    attachRecord(added, field, true);
    return m_context->wrap(added);
}

void QVRecordScriptObject::addRecordToField(const QJSValue& record, const QJSValue& fieldId)
{
    const auto added = recordArgument(record);
    const auto field = fieldForID(fieldId);
    if (added && field)
        attachRecord(added, field, false);
}

void QVRecordScriptObject::removeRecordFromField(const QJSValue& record, const QJSValue& fieldId)
{
    const auto other = recordArgument(record);
    const auto field = fieldForID(fieldId);
    if (!other || !field)
        return;
    QVError error;
    // A failure is logged and not passed to the script. The held list is dropped in either case,
    // so the next read shows the actual state.
    if (!other->removeFromLinkedForm(m_record->form(), m_record, field, &error))
        qWarning("A script's unlink failed: %s", qPrintable(error.message()));
    m_record->removeLinkedRecordsForFieldID(field->documentID());
}

bool QVRecordScriptObject::recordExistsInField(const QJSValue& record, const QJSValue& fieldId)
{
    const auto other = recordArgument(record);
    const auto field = fieldForID(fieldId);
    if (!other || !field)
        return false;
    m_record->removeLinkedRecordsForFieldID(field->documentID());
    const auto linked = m_record->linkedRecordsForField(field);
    if (!linked)
        return false;
    // Compares document ids, not pointers, so two model instances of one document count as the
    // same record.
    return std::any_of(linked->cbegin(), linked->cend(), [&](const RecordPtr& candidate) {
        return candidate && candidate->documentID() == other->documentID();
    });
}

/*
 * Keeps a link between two records as a document of four relations and indexes it so that either
 * record leads to the other. `create` sets the relations through the same key constants that the
 * view's map function reads from the stored bodies, so a renamed key must suit both. The accessors
 * turn a stored relation into a model, while `recordID` stops at the identifier.
 */
#include "model/QVLinkRecord.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

using docstore::PropertySpec;

namespace {

const QString kLinkFromForm = QStringLiteral("linkFromForm");
const QString kLinkFromFieldLinkRecord = QStringLiteral("linkFromField");
const QString kLinkFromRecord = QStringLiteral("linkFromRecord");
const QString kRecord = QStringLiteral("record");
const QString kValuesLinkRecord = QStringLiteral("values");

} // namespace

const docstore::ModelClass& QVLinkRecord::staticModelClass()
{
    // Built on the first call and shared from then on; the base class's description is obtained
    // while this one is being built, so it exists first.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVLinkRecord"), QStringLiteral("lnk-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVLinkRecord>(),
        {
            PropertySpec::toOne(kLinkFromForm, QStringLiteral("QVForm")),
            PropertySpec::toOne(kLinkFromFieldLinkRecord, QStringLiteral("QVField")),
            PropertySpec::toOne(kLinkFromRecord, QStringLiteral("QVFormEntry")),
            PropertySpec::toOne(kRecord, QStringLiteral("QVFormEntry")),
            PropertySpec::dictionary(kValuesLinkRecord),
        });
    return modelClass;
}

std::shared_ptr<QVLinkRecord>
QVLinkRecord::create(docstore::ModelFactory& factory, const std::shared_ptr<QVForm>& linkFromForm,
                     const std::shared_ptr<QVField>& linkFromField,
                     const std::shared_ptr<QVFormEntry>& linkFromRecord,
                     const std::shared_ptr<QVFormEntry>& record, QVError* error)
{
    // A link without all four parts would never be found through the link view.
    if (!linkFromForm || !linkFromField || !linkFromRecord || !record) {
        // Refused before `newModel` runs, so a call with a missing part leaves no half-filled link
        // in the factory.
        QVError::set(error, docstore::kErrorDomain, docstore::kBadRequest,
                     QStringLiteral("A link needs its form, field and both records."));
        return nullptr;
    }
    auto link = factory.newModel<QVLinkRecord>(error);
    if (!link)
        return nullptr;
    link->setToOne(kLinkFromForm, linkFromForm);
    link->setToOne(kLinkFromFieldLinkRecord, linkFromField);
    link->setToOne(kLinkFromRecord, linkFromRecord);
    link->setToOne(kRecord, record);
    return link;
}

std::unique_ptr<docstore::Query>
QVLinkRecord::linkRecordsQuery(const std::shared_ptr<docstore::Database>& database)
{
    if (!database)
        return nullptr;
    const auto view = database->view(QStringLiteral("linkRecords"));
    if (!view)
        return nullptr;
    // Must equal the class name given in `staticModelClass`.
    view->setDocumentType(QStringLiteral("QVLinkRecord"));
    view->setMapReduce(
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            if (document.contains(QStringLiteral("key")))
                return;
            // A relation is read here as its identifier text; a missing one gives an empty string,
            // and the test below then drops the whole link, so neither side is counted.
            const QString form = document.value(kLinkFromForm).toString();
            const QString field = document.value(kLinkFromFieldLinkRecord).toString();
            const QString from = document.value(kLinkFromRecord).toString();
            const QString to = document.value(kRecord).toString();
            if (form.isEmpty() || field.isEmpty() || from.isEmpty() || to.isEmpty())
                return;
            // For form F and field L, a link from A to B gives [F, A, L] -> B and [F, B, L] -> A.
            // A record linked to itself gives the same row twice and counts as 2.
            emitRow(QVariantList{form, from, field}, to);
            emitRow(QVariantList{form, to, field}, from);
        },
        docstore::View::countReduce(), QStringLiteral("1.1"));
    return view->createQuery();
}

std::shared_ptr<QVForm> QVLinkRecord::linkFromForm() const
{
    // Null when the relation gives no model or one of another class; the three accessors below
    // behave alike.
    return std::dynamic_pointer_cast<QVForm>(toOne(kLinkFromForm));
}

std::shared_ptr<QVField> QVLinkRecord::linkFromField() const
{
    return std::dynamic_pointer_cast<QVField>(toOne(kLinkFromFieldLinkRecord));
}

std::shared_ptr<QVFormEntry> QVLinkRecord::linkFromRecord() const
{
    return std::dynamic_pointer_cast<QVFormEntry>(toOne(kLinkFromRecord));
}

std::shared_ptr<QVFormEntry> QVLinkRecord::record() const
{
    return std::dynamic_pointer_cast<QVFormEntry>(toOne(kRecord));
}

QString QVLinkRecord::recordID() const
{
    // Empty when no record is stored.
    return storedProperties().value(kRecord).toString();
}

QVariantMap QVLinkRecord::values() const
{
    // An absent value, or one that is no dictionary, reads as an empty map.
    return valueForKey(kValuesLinkRecord).toMap();
}

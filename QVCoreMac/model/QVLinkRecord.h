#pragma once

#include "model/QVBaseModel.h"

#include <QtCore/QVariantMap>

#include <memory>

class QVField;
class QVForm;
class QVFormEntry;

namespace docstore {
class Query;
} // namespace docstore

// A link from one record to another through a link field, for the "toMany" and "manyToMany"
// kinds (join links are not stored). It always names the forward field (type "form") and the
// record on the forward side, whichever side created it. Identifiers "lnk-…", type
// "QVLinkRecord".
class QVLinkRecord : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // A new link in `factory`'s database with the four relations set; not saved (callers save
    // all changed models). Null with an error when a part is missing.
    static std::shared_ptr<QVLinkRecord> create(docstore::ModelFactory& factory,
                                                const std::shared_ptr<QVForm>& linkFromForm,
                                                const std::shared_ptr<QVField>& linkFromField,
                                                const std::shared_ptr<QVFormEntry>& linkFromRecord,
                                                const std::shared_ptr<QVFormEntry>& record,
                                                QVError* error = nullptr);

    // "linkRecords": for every link with its four relations (and no "key" property) the rows
    // [linkFromForm, linkFromRecord, linkFromField] -> record and
    // [linkFromForm, record, linkFromField] -> linkFromRecord, counted by its reduce; so a link
    // is found from either side. Defined here when needed; null without a database.
    static std::unique_ptr<docstore::Query>
    linkRecordsQuery(const std::shared_ptr<docstore::Database>& database);

    std::shared_ptr<QVForm> linkFromForm() const;
    std::shared_ptr<QVField> linkFromField() const;
    std::shared_ptr<QVFormEntry> linkFromRecord() const;
    std::shared_ptr<QVFormEntry> record() const;
    // The stored identifier of `record`, read without loading it.
    QString recordID() const;
    QVariantMap values() const;
};

using QVLinkRecordPtr = std::shared_ptr<QVLinkRecord>;

#pragma once

#include "model/QVBaseModel.h"

// A record of a form, or a sub-record of a table field. Identifiers "rec-…"; its "type" is the
// owning form's identifier (a table field's for a sub-record), so records are never resolved
// through the factory's type map: readers ask this class for the model.
class QVFormEntry : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

protected:
    QString typeForNewDocument() const override { return {}; }
};

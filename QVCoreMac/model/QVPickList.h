#pragma once

#include "model/QVBaseModel.h"

// A pick list: the values a field offers for entry.
// Identifiers "pik-…", type "QVPickList".
class QVPickList : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

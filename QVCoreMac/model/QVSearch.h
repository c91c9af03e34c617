#pragma once

#include "model/QVBaseModel.h"

// A saved search, or a folder of saved searches, of one form.
// Identifiers "sea-…", type "QVSearch".
class QVSearch : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

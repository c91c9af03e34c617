#pragma once

#include "model/QVBaseModel.h"

// One item placed on a form layout.
// Identifiers "itm-…", type "QVLayoutItem".
class QVLayoutItem : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

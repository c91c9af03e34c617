#pragma once

#include "model/QVBaseModel.h"

// A link from one record to another through a link field.
// Identifiers "lnk-…", type "QVLinkRecord".
class QVLinkRecord : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

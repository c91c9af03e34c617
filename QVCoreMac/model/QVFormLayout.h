#pragma once

#include "model/QVBaseModel.h"

// A custom layout of a form's record view.
// Identifiers "lay-…", type "QVFormLayout".
class QVFormLayout : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

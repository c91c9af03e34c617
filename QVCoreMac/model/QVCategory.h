#pragma once

#include "model/QVBaseModel.h"

// A category of the sidebar grouping forms.
// Identifiers "cat-…", type "QVCategory".
class QVCategory : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

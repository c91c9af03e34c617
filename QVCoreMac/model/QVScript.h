#pragma once

#include "model/QVBaseModel.h"

// A script of a form.
// Identifiers "scr-…", type "QVScript".
class QVScript : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
};

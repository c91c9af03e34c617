#pragma once

#include "model/QVBaseModel.h"

// A form: one user-defined table of a document, owning fields, records, saved searches, layouts and
// scripts. Identifiers "frm-…", type "QVForm".
class QVForm : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    QString name() const;
    void setName(const QString& name);
    // The form's icon picture: the content of its "icon" attachment; empty when it has none.
    QByteArray icon() const;
};

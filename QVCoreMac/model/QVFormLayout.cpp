#include "model/QVFormLayout.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVFormLayout::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVFormLayout"), QStringLiteral("lay-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVFormLayout>(),
        {PropertySpec::text(QStringLiteral("name")),
         PropertySpec::toOne(QStringLiteral("form"), QStringLiteral("QVForm"))});
    return modelClass;
}

#include "model/QVCategory.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVCategory::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVCategory"), QStringLiteral("cat-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVCategory>(),
        {PropertySpec::text(QStringLiteral("name")),
         PropertySpec::number(QStringLiteral("sortOrder"))});
    return modelClass;
}

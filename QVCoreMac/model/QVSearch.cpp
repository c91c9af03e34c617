#include "model/QVSearch.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVSearch::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVSearch"), QStringLiteral("sea-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVSearch>(),
        {PropertySpec::text(QStringLiteral("name")),
         PropertySpec::toOne(QStringLiteral("form"), QStringLiteral("QVForm"))});
    return modelClass;
}

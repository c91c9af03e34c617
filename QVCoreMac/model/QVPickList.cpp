#include "model/QVPickList.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVPickList::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVPickList"), QStringLiteral("pik-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVPickList>(), {PropertySpec::text(QStringLiteral("name"))});
    return modelClass;
}

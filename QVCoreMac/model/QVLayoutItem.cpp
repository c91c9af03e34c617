#include "model/QVLayoutItem.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVLayoutItem::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVLayoutItem"), QStringLiteral("itm-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVLayoutItem>(),
        {PropertySpec::toOne(QStringLiteral("field"), QStringLiteral("QVField"))});
    return modelClass;
}

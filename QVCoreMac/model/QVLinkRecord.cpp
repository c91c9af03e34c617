#include "model/QVLinkRecord.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVLinkRecord::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVLinkRecord"), QStringLiteral("lnk-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVLinkRecord>(), {});
    return modelClass;
}

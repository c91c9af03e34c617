#include "model/QVFormEntry.h"

const docstore::ModelClass& QVFormEntry::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVFormEntry"), QStringLiteral("rec-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVFormEntry>(), {});
    return modelClass;
}

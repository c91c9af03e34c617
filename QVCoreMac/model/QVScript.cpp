#include "model/QVScript.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVScript::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVScript"), QStringLiteral("scr-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVScript>(),
        {PropertySpec::text(QStringLiteral("name")),
         PropertySpec::toOne(QStringLiteral("form"), QStringLiteral("QVForm"))});
    return modelClass;
}

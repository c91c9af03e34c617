#include "model/QVForm.h"

using docstore::PropertySpec;

const docstore::ModelClass& QVForm::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVForm"), QStringLiteral("frm-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVForm>(), {PropertySpec::text(QStringLiteral("name"))});
    return modelClass;
}

QString QVForm::name() const
{
    return textValue(QStringLiteral("name"));
}

void QVForm::setName(const QString& name)
{
    setValue(QStringLiteral("name"), name);
}

QByteArray QVForm::icon() const
{
    const QString key = QStringLiteral("icon");
    return hasAttachment(key) ? attachmentContent(key) : QByteArray();
}

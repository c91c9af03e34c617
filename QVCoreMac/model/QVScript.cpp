/*
 * Keeps a script's properties in the model's key-value store: the class description declares each
 * key with its kind, and the accessors read and write the same keys, so a renamed key must change
 * in both. New scripts get starting values once the base class is initialized. Duplication builds
 * on these accessors and on the form's list of scripts to choose a position and a free name.
 */
#include "model/QVScript.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/Utilities.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"

using docstore::PropertySpec;

namespace {

const QString kFormScript = QStringLiteral("form");
const QString kNameScript = QStringLiteral("name");
const QString kSortOrderScript = QStringLiteral("sortOrder");
const QString kCode = QStringLiteral("code");

} // namespace

const docstore::ModelClass& QVScript::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVScript"), QStringLiteral("scr-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVScript>(),
        {PropertySpec::toOne(kFormScript, QStringLiteral("QVForm")),
         PropertySpec::toOne(QStringLiteral("field"), QStringLiteral("QVField")),
         PropertySpec::text(kNameScript), PropertySpec::number(kSortOrderScript), PropertySpec::text(kCode),
         PropertySpec::text(QStringLiteral("scriptDescription")),
         PropertySpec::dictionary(QStringLiteral("shortcut")),
         PropertySpec::boolean(QStringLiteral("askBeforeRunning"))});
    return modelClass;
}

void QVScript::didInitialize()
{
    QVBaseModel::didInitialize();
    if (!isNew())
        return;
    // Localized once, at creation, and stored as plain text.
    setName(qv::localized("New Script"));
    setValue(kSortOrderScript, qlonglong(0));
}

std::shared_ptr<QVForm> QVScript::form() const
{
    // Null when no form is set or the related model is of another class, so callers check it.
    return std::dynamic_pointer_cast<QVForm>(toOne(kFormScript));
}
void QVScript::setForm(const std::shared_ptr<QVForm>& form)
{
    setToOne(kFormScript, form);
}
QString QVScript::name() const
{
    return textValue(kNameScript);
}
void QVScript::setName(const QString& name)
{
    setValue(kNameScript, name);
}
QString QVScript::code() const
{
    return textValue(kCode);
}
void QVScript::setCode(const QString& code)
{
    setValue(kCode, code);
}
QString QVScript::scriptDescription() const
{
    return textValue(QStringLiteral("scriptDescription"));
}
QVariantMap QVScript::shortcut() const
{
    return valueForKey(QStringLiteral("shortcut")).toMap();
}
bool QVScript::askBeforeRunning() const
{
    return boolValue(QStringLiteral("askBeforeRunning"));
}
void QVScript::setScriptDescription(const QString& description)
{
    setValue(QStringLiteral("scriptDescription"), description);
}
void QVScript::setShortcut(const QVariantMap& shortcut)
{
    // An empty map is stored as an invalid value, which the getter turns back into an empty map.
    setValue(QStringLiteral("shortcut"), shortcut.isEmpty() ? QVariant() : QVariant(shortcut));
}
void QVScript::setAskBeforeRunning(bool ask)
{
    setValue(QStringLiteral("askBeforeRunning"), ask);
}
qint64 QVScript::sortOrder() const
{
    // A missing order reads as 0 here; code that must tell the two apart reads the raw value.
    return valueForKey(kSortOrderScript).toLongLong();
}
void QVScript::setSortOrder(qint64 order)
{
    setValue(kSortOrderScript, qlonglong(order));
}

std::shared_ptr<QVScript> QVScript::duplicateScript(QVError* error)
{
    const auto copy = factory() ? factory()->newModel<QVScript>(error) : nullptr;
    if (!copy)
        return nullptr;
    copy->setType(QStringLiteral("QVScript"));
    copy->setCode(code());

    // Without a form the list is empty, so a valid order of any value becomes 0 below.
    const auto owner = form();
    const QList<std::shared_ptr<QVScript>> siblings =
        owner ? owner->formScripts() : QList<std::shared_ptr<QVScript>>();
    // A missing order stays missing; one outside the list (negative included) goes last.
    const QVariant order = valueForKey(kSortOrderScript);
    // The invalid value replaces the 0 a new script starts with. With three scripts in the form,
    // orders 0 to 2 are kept, while 3 or -1 becomes 3.
    if (!order.isValid())
        copy->setValue(kSortOrderScript, QVariant());
    else if (const qint64 position = order.toLongLong();
             position >= 0 && position < siblings.size())
        copy->setValue(kSortOrderScript, order);
    else
        copy->setValue(kSortOrderScript, qlonglong(siblings.size()));
    copy->setForm(owner);

    QStringList names;
    for (const auto& script : siblings)
        names.append(script->name());
    QString freeName = Utilities::uniqueString(name(), names, false);
    // Only the last underscore becomes a space: "a_b_1" turns into "a_b 1".
    if (const qsizetype underscore = freeName.lastIndexOf(u'_'); underscore >= 0)
        freeName[underscore] = u' ';
    copy->setName(freeName);
    return copy;
}

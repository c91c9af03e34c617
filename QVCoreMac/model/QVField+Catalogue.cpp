/*
 * Supplies what is needed to show a field's type: the keys and translated names of the current
 * catalogue, the type's entry, and its icon. The image and the URL both start from the name built
 * by `fieldTypeIconName`, whereas the path comes from the type's entry and is empty when there is
 * none.
 */
#include "model/FieldType.h"
#include "model/QVField.h"

#include "foundation/Bundle.h"
#include "utilities/FieldTypeTables.h"

namespace {

// The icon suffix of a link field's kind; empty for a kind without an icon of its own.
QString linkIconSuffix(const QString& linkToFormType)
{
    if (linkToFormType == QLatin1String("join"))
        return QStringLiteral("join_link");
    if (linkToFormType == QLatin1String("manyToMany"))
        return QStringLiteral("many_link");
    if (linkToFormType == QLatin1String("toMany"))
        return QStringLiteral("one_link");
    return {};
}

} // namespace

const QStringList& QVField::orderedFieldTypeKeys()
{
    static const QStringList keys = qv::fieldtypes::orderedKeys(qv::fieldtypes::Catalogue::Current);
    return keys;
}

const QMap<QString, QString>& QVField::fieldTypeNames()
{
    // Translated once: a change of language while running is not picked up.
    static const QMap<QString, QString> names =
        qv::fieldtypes::translatedNames(qv::fieldtypes::Catalogue::Current);
    return names;
}

std::shared_ptr<FieldType> QVField::theFieldType() const
{
    // Looked up from the type key at each call, so the entry follows a change of `fieldType`.
    return FieldType::fieldTypeForType(fieldType());
}

void QVField::setTheFieldType(const std::shared_ptr<FieldType>& fieldType)
{
    m_theFieldType = fieldType;
    notifyChanged(QStringLiteral("theFieldType"));
}

QString QVField::fieldTypeIconPath() const
{
    const auto entry = theFieldType();
    return entry ? entry->iconPath() : QString();
}

QString QVField::fieldTypeIconName() const
{
    // A "form" field of kind "toMany" gives "field_type_one_link"; a "from_form" field whose
    // linked field is of that kind gives "field_type_from_one_link". With an unknown kind or no
    // linked field, the plain type stays in the name.
    QString name = fieldType();
    if (name == QLatin1String("form")) {
        const QString suffix = linkIconSuffix(linkToFormType());
        if (!suffix.isEmpty())
            name = suffix;
    } else if (name == QLatin1String("from_form")) {
        if (const auto other = linkToField()) {
            const QString suffix = linkIconSuffix(other->linkToFormType());
            if (!suffix.isEmpty())
                name = QStringLiteral("from_") + suffix;
        }
    }
    return QStringLiteral("field_type_%1").arg(name);
}

QImage QVField::fieldTypeIcon()
{
    // Fetched anew at each call, so the member never outlives a change of type.
    m_fieldTypeIcon = qv::Bundle::imageNamed(fieldTypeIconName());
    return m_fieldTypeIcon;
}

QUrl QVField::fieldTypeIconURL()
{
    m_fieldTypeIconURL = qv::Bundle::urlForResource(fieldTypeIconName(), QStringLiteral("png"));
    return m_fieldTypeIconURL;
}

#include "model/FieldType.h"
#include "model/QVField.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <QtCore/QCoreApplication>

#include <array>
#include <utility>

namespace {

// The catalogue: each type key with the English text of its display name, in catalogue order.
constexpr std::array<std::pair<const char*, const char*>, 26> kFieldTypes = {{
    {"text", QT_TRANSLATE_NOOP("Quorvel", "Text")},
    {"number", QT_TRANSLATE_NOOP("Quorvel", "Number")},
    {"date", QT_TRANSLATE_NOOP("Quorvel", "Date")},
    {"time", QT_TRANSLATE_NOOP("Quorvel", "Time")},
    {"date_time", QT_TRANSLATE_NOOP("Quorvel", "Date & Time")},
    {"audio", QT_TRANSLATE_NOOP("Quorvel", "Audio Recording")},
    {"calc", QT_TRANSLATE_NOOP("Quorvel", "Calculation")},
    {"check_mark", QT_TRANSLATE_NOOP("Quorvel", "Check Mark")},
    {"contact", QT_TRANSLATE_NOOP("Quorvel", "Contact")},
    {"draw", QT_TRANSLATE_NOOP("Quorvel", "Drawing")},
    {"email", QT_TRANSLATE_NOOP("Quorvel", "Email")},
    {"file", QT_TRANSLATE_NOOP("Quorvel", "File Attachment")},
    {"form", QT_TRANSLATE_NOOP("Quorvel", "Link to Form")},
    {"from_form", QT_TRANSLATE_NOOP("Quorvel", "Link from Form")},
    {"location", QT_TRANSLATE_NOOP("Quorvel", "Location")},
    {"note", QT_TRANSLATE_NOOP("Quorvel", "Note")},
    {"phone", QT_TRANSLATE_NOOP("Quorvel", "Phone Number")},
    {"photo", QT_TRANSLATE_NOOP("Quorvel", "Photo")},
    {"rating", QT_TRANSLATE_NOOP("Quorvel", "Rating")},
    {"script", QT_TRANSLATE_NOOP("Quorvel", "Script")},
    {"section", QT_TRANSLATE_NOOP("Quorvel", "Section Heading")},
    {"signature", QT_TRANSLATE_NOOP("Quorvel", "Signature")},
    {"table", QT_TRANSLATE_NOOP("Quorvel", "Table")},
    {"web_site", QT_TRANSLATE_NOOP("Quorvel", "Web Site")},
    {"date_created", QT_TRANSLATE_NOOP("Quorvel", "Date Created")},
    {"date_modified", QT_TRANSLATE_NOOP("Quorvel", "Date Modified")},
}};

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
    static const QStringList keys = [] {
        QStringList list;
        list.reserve(int(kFieldTypes.size()));
        for (const auto& [key, name] : kFieldTypes)
            list.append(QString::fromLatin1(key));
        return list;
    }();
    return keys;
}

const QMap<QString, QString>& QVField::fieldTypeNames()
{
    // Translated once: a change of language while running is not picked up.
    static const QMap<QString, QString> names = [] {
        QMap<QString, QString> map;
        for (const auto& [key, name] : kFieldTypes)
            map.insert(QString::fromLatin1(key), qv::localized(name));
        return map;
    }();
    return names;
}

std::shared_ptr<FieldType> QVField::theFieldType() const
{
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
    m_fieldTypeIcon = qv::Bundle::imageNamed(fieldTypeIconName());
    return m_fieldTypeIcon;
}

QUrl QVField::fieldTypeIconURL()
{
    m_fieldTypeIconURL = qv::Bundle::urlForResource(fieldTypeIconName(), QStringLiteral("png"));
    return m_fieldTypeIconURL;
}

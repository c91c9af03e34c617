/*
 * Builds the list of field types from the keys and names that QVField supplies, looks entries up
 * in it, and turns an entry into a property list and back. The full list is made on first use and
 * the table list is filtered from it, so both hold the same shared objects. Reading an archive
 * checks its version first and its texts second, and yields a separate entry outside the
 * catalogue. A further function decides whether stored values survive a change of type.
 */
#include "model/FieldType.h"

#include "model/QVField.h"
#include "utilities/NumberFormatter.h"

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

namespace {

const QString kType = QStringLiteral("type");
const QString kDisplayName = QStringLiteral("displayName");
const QString kIconPath = QStringLiteral("iconPath");
const QString kVersion = QStringLiteral("version");
// Written into each archive; fromArchive refuses a higher number. Raise it when older readers
// could no longer understand the dictionary.
constexpr int kArchiveVersion = 1;

const QString kErrorDomain = QStringLiteral("FieldType");
enum ArchiveError
{
    DamagedArchive = 1,
    NewerArchive = 2,
};

// The one place that forms the resource name, so that iconPath and iconForType look for the same
// picture.
QString iconName(const QString& type)
{
    return QStringLiteral("field_type_%1").arg(type);
}

QList<std::shared_ptr<FieldType>> buildAllFieldTypes()
{
    const QStringList& keys = QVField::orderedFieldTypeKeys();
    const QMap<QString, QString>& names = QVField::fieldTypeNames();
    QList<std::shared_ptr<FieldType>> types;
    types.reserve(keys.size());
    for (const QString& key : keys) {
        // A key without a name in the map gets an empty display name but keeps its place in the
        // list.
        auto entry = std::make_shared<FieldType>(key, names.value(key));
        entry->setIcon(entry->iconForType(key));
        types.append(std::move(entry));
    }
    return types;
}

QList<std::shared_ptr<FieldType>> buildTableFieldTypes()
{
    // Types left out of a table's sub-fields, compared exactly with the type key. A new type is
    // offered in tables unless it is added here.
    static const QStringList excluded = {
        QStringLiteral("table"),     QStringLiteral("section"), QStringLiteral("form"),
        QStringLiteral("from_form"), QStringLiteral("audio"),   QStringLiteral("draw"),
        QStringLiteral("signature"), QStringLiteral("photo"),   QStringLiteral("contact"),
        QStringLiteral("location"),  QStringLiteral("file"),
    };
    QList<std::shared_ptr<FieldType>> types;
    for (const auto& entry : FieldType::allFieldTypes())
        if (!excluded.contains(entry->type()))
            types.append(entry);
    return types;
}

} // namespace

FieldType::FieldType(QString type, QString displayName, QImage icon)
    : m_type(std::move(type)), m_displayName(std::move(displayName)), m_icon(std::move(icon))
{}

const QList<std::shared_ptr<FieldType>>& FieldType::allFieldTypes()
{
    // Function-local statics are initialised once, and other threads wait for it.
    static const QList<std::shared_ptr<FieldType>> types = buildAllFieldTypes();
    // The list is const but its entries are not: a setter called on one of them changes what all
    // other holders of that entry see.
    return types;
}

const QList<std::shared_ptr<FieldType>>& FieldType::tableFieldTypes()
{
    // The initialiser calls allFieldTypes, so the full list is built first. buildAllFieldTypes
    // must not call back here, because a static may not be entered again while it is being
    // initialised.
    static const QList<std::shared_ptr<FieldType>> types = buildTableFieldTypes();
    return types;
}

std::shared_ptr<FieldType> FieldType::fieldTypeForType(const QString& type)
{
    // An empty type is answered before the lookup, which also avoids building the catalogue for
    // it.
    if (type.isEmpty())
        return nullptr;
    for (const auto& entry : allFieldTypes())
        if (entry->type() == type)
            return entry;
    return nullptr;
}

QString FieldType::iconPath() const
{
    // Worked out from m_type, so it follows setType at once and ignores m_iconPath.
    return qv::Bundle::pathForResource(iconName(m_type), QStringLiteral("png"));
}

QImage FieldType::iconForType(const QString& /*type*/) const
{
    return qv::Bundle::imageNamed(iconName(m_type));
}

QVariantMap FieldType::toArchive() const
{
    // The icon path is the one computed now; a path given to setIconPath does not reach the
    // archive.
    return {
        {kType, m_type},
        {kDisplayName, m_displayName},
        {kIconPath, iconPath()},
        {kVersion, kArchiveVersion},
    };
}

bool FieldType::typeChangeKeepsValues(const QString& fromType, const QString& toType, QString toAttribute)
{
    const QString numberValue = QStringLiteral("numberValue");
    const QString dateValue = QStringLiteral("dateValue");
    const QMap<QString, QString>& attributes = QVField::attributeNameFieldTypeMap();
    const QString from = attributes.value(fromType);
    // A given attribute wins over the usual one: going from a type stored as "numberValue" to a
    // calculation with toAttribute "numberValue" keeps the values, with "dateValue" it does not.
    const QString to = toAttribute.isEmpty() ? attributes.value(toType) : toAttribute;
    // The same type on both sides is enough, whatever the attributes say. Between dates only the
    // step to "date_time" keeps the values, and "from_form" to "form" holds in that direction
    // alone. Types missing from the map have an empty attribute, which matches neither kind.
    return fromType == toType || (from == numberValue && to == numberValue) ||
           (from == dateValue && to == dateValue && toType == u"date_time") ||
           (fromType == u"from_form" && toType == u"form");
}

std::shared_ptr<FieldType> FieldType::fromArchive(const QVariant& archive, QVError* error)
{
    auto damaged = [error](const QString& why) -> std::shared_ptr<FieldType> {
        QVError::set(error, kErrorDomain, DamagedArchive,
                     QStringLiteral("The saved field type is damaged: %1.").arg(why));
        return nullptr;
    };
    if (archive.typeId() != QMetaType::QVariantMap)
        return damaged(QStringLiteral("it is not a dictionary"));
    const QVariantMap map = archive.toMap();
    // An archive without a version is accepted and read like the current one.
    if (map.contains(kVersion)) {
        const QVariant version = map.value(kVersion);
        // The separate Bool test refuses true and false, which could otherwise pass as the numbers
        // 1 and 0.
        if (!NumberFormatter::isIntegerNumber(version) || version.typeId() == QMetaType::Bool)
            return damaged(QStringLiteral("its version is not a number"));
        // Tested before the texts are looked at, so an archive of version 2 is reported as newer
        // and not as damaged, even if its texts have changed their form.
        if (version.toLongLong() > kArchiveVersion) {
            QVError::set(error, kErrorDomain, NewerArchive,
                         QStringLiteral("The saved field type was made by a newer version."));
            return nullptr;
        }
    }
    // Slots follow the order of the keys: type, display name, icon path. A missing key leaves its
    // slot empty and is no error; a key holding something other than a text is. Other keys are
    // ignored.
    QString values[3];
    const QString* keys[3] = {&kType, &kDisplayName, &kIconPath};
    for (int i = 0; i < 3; ++i) {
        const auto found = map.constFind(*keys[i]);
        if (found == map.constEnd())
            continue;
        if (found->typeId() != QMetaType::QString)
            return damaged(QStringLiteral("\"%1\" is not a text").arg(*keys[i]));
        values[i] = found->toString();
    }
    // The icon stays null here; a caller who needs it has to set it, for instance from
    // iconForType.
    auto entry = std::make_shared<FieldType>(values[0], values[1]);
    entry->setIconPath(values[2]);
    return entry;
}

QByteArray FieldType::archivedData(QVError* error) const
{
    return qv::PropertyList::toData(toArchive(), qv::PropertyList::Format::Binary, error);
}

std::shared_ptr<FieldType> FieldType::fromArchivedData(const QByteArray& data, QVError* error)
{
    // A local error is used because the caller's may be null, and the result has to be tested
    // either way.
    QVError readError;
    const QVariant archive = qv::PropertyList::fromData(data, &readError);
    // A reader's error is passed on unchanged. Data that gives neither an error nor a value is
    // reported as a damaged archive.
    if (readError || !archive.isValid()) {
        if (readError)
            QVError::set(error, readError);
        else
            QVError::set(error, kErrorDomain, DamagedArchive,
                         QStringLiteral("The saved field type is damaged: it is empty."));
        return nullptr;
    }
    return fromArchive(archive, error);
}

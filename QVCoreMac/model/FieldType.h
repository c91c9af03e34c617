#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include <memory>

class QVError;

// One entry of the in-memory field type catalogue: a type key, its translated display name and
// its icon. The catalogue is built once per process and its entries are shared by every caller
// and thread; nothing of it is stored in a document.
class FieldType
{
public:
    FieldType() = default;
    FieldType(QString type, QString displayName, QImage icon = {});

    // The 26 entries in catalogue order; the same list on every call.
    static const QList<std::shared_ptr<FieldType>>& allFieldTypes();
    // The entries a table field may use for its sub-fields, in catalogue order.
    static const QList<std::shared_ptr<FieldType>>& tableFieldTypes();
    // The entry of `type` (compared exactly); null when there is none.
    static std::shared_ptr<FieldType> fieldTypeForType(const QString& type);
    // Whether records keep their values of a field untouched when it goes from `fromType` to
    // `toType` (the same kind of number, a date that gains its time, a linked form's field).
    // `toAttribute` is the new type's value attribute when known (a calculation's depends on
    // its result type); else the type's usual one.
    static bool typeChangeKeepsValues(const QString& fromType, const QString& toType, QString toAttribute = {});

    const QString& type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    const QString& displayName() const { return m_displayName; }
    void setDisplayName(const QString& displayName) { m_displayName = displayName; }
    // The bundle path of "field_type_<type>.png", computed on every read; empty when the
    // bundle has none. A set value is kept but never read back.
    QString iconPath() const;
    void setIconPath(const QString& iconPath) { m_iconPath = iconPath; }
    const QImage& icon() const { return m_icon; }
    void setIcon(const QImage& icon) { m_icon = icon; }
    // The bundle image "field_type_<type of this entry>"; the argument is not used.
    QImage iconForType(const QString& type) const;

    // The archive: a property-list dictionary of "type", "displayName" and "iconPath" (texts)
    // with a version. The icon is not archived.
    QVariantMap toArchive() const;
    // Null with an error for an archive of a newer version or with a value that is no text.
    static std::shared_ptr<FieldType> fromArchive(const QVariant& archive,
                                                  QVError* error = nullptr);
    QByteArray archivedData(QVError* error = nullptr) const;
    static std::shared_ptr<FieldType> fromArchivedData(const QByteArray& data,
                                                       QVError* error = nullptr);

private:
    QString m_type;
    QString m_displayName;
    QString m_iconPath;
    QImage m_icon;
};

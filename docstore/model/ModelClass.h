#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

namespace docstore {

class Model;

enum class PropertyKind
{
    Text,
    Number,
    Boolean,
    Date,       // stored as JSON date text, read as QDateTime (UTC)
    Data,       // stored as Base64 text, read as QByteArray
    Dictionary, // QVariantMap
    List,       // QVariantList
    ToOne,      // stored as the target's identifier, read as the target's model
    ToMany,     // without an inverse: an ordered list of identifiers; with one: computed
    Any,        // any JSON value, stored as given
};

// One declared property of a model class.
struct PropertySpec
{
    QString key;
    PropertyKind kind = PropertyKind::Any;
    // Transient properties live in memory only and never make a model need saving.
    bool stored = true;
    // Read when the key is absent, and stored when the property is set to nothing. Invalid
    // means "absent": setting nothing removes the key.
    QVariant defaultValue;
    // Relations: the class of the targets when the factory has none for their type.
    QString itemClass;
    // To-many: the property of the item class that names this model. The relation is then
    // computed from the items and is read-only.
    QString inverse;
    // Keys whose change also changes this property (a computed property lists its inputs).
    QStringList dependsOn;
    // Computed: read through Model::computedValue, never stored.
    bool computed = false;

    static PropertySpec text(QString key, QVariant defaultValue = {});
    static PropertySpec number(QString key, QVariant defaultValue = {});
    static PropertySpec boolean(QString key, QVariant defaultValue = {});
    static PropertySpec date(QString key);
    static PropertySpec data(QString key);
    static PropertySpec dictionary(QString key);
    static PropertySpec list(QString key);
    static PropertySpec toOne(QString key, QString itemClass);
    static PropertySpec toMany(QString key, QString itemClass, QString inverse = {});
    static PropertySpec transient(QString key, QVariant defaultValue = {});
    static PropertySpec computedFrom(QString key, QStringList dependsOn);
};

// The description of a model class: its name, the prefix of its new identifiers, its declared
// properties (its own and its superclass's) and how to make an instance. One static object per
// class, shared by all its instances.
class ModelClass
{
public:
    using Factory = std::function<std::shared_ptr<Model>()>;

    ModelClass(QString name, QString idPrefix, const ModelClass* superclass, Factory create,
               QList<PropertySpec> properties);
    ModelClass(const ModelClass&) = delete;
    ModelClass& operator=(const ModelClass&) = delete;

    // The usual `create` argument: a default-constructed T.
    template <class T>
    static Factory creator()
    {
        // Not make_shared: the identity map's weak references would keep a dead model's
        // storage allocated.
        return [] { return std::shared_ptr<Model>(new T); };
    }

    const QString& name() const { return m_name; }
    const QString& idPrefix() const { return m_idPrefix; }
    const ModelClass* superclass() const { return m_superclass; }
    bool isKindOf(const ModelClass& other) const;

    // The declaration of `key`, own or inherited; null when the class declares no such property.
    const PropertySpec* property(const QString& key) const;
    QStringList propertyKeys() const;
    // The declared properties that depend on `key`, transitively, without `key` itself.
    const QStringList& keysAffectedBy(const QString& key) const;

    std::shared_ptr<Model> createInstance() const;

    // Every class constructed so far, by name (for declared relation classes).
    static const ModelClass* named(const QString& name);

private:
    QString m_name;
    QString m_idPrefix;
    const ModelClass* m_superclass;
    Factory m_create;
    QHash<QString, PropertySpec> m_properties; // own and inherited
    QHash<QString, QStringList> m_affected;
    // Tells this class apart from any other ever made, even one at the same address, for
    // the lookup memo of property().
    quint64 m_serial;
};

} // namespace docstore

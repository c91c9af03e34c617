/*
 * Builds the descriptions of model classes and answers lookups on them. The PropertySpec helpers
 * produce declarations, which the ModelClass constructor merges over the superclass's, turns into
 * a map from each input key to the keys it affects, and then publishes by name in a mutex-guarded
 * registry. After construction the tables are only read, so property() can hand out pointers into
 * them and remember those per thread. A superclass has to be constructed before its subclasses,
 * because its properties are copied at that moment.
 */
#include "docstore/model/ModelClass.h"

#include "docstore/model/Model.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <array>
#include <atomic>

namespace docstore {

namespace {

QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hold registryMutex() while using the returned map. It stores plain pointers and owns none of the
// classes.
QHash<QString, const ModelClass*>& registry()
{
    static QHash<QString, const ModelClass*> classes;
    return classes;
}

PropertySpec declared(QString key, PropertyKind kind, QVariant defaultValue = {})
{
    PropertySpec s;
    s.key = std::move(key);
    s.kind = kind;
    s.defaultValue = std::move(defaultValue);
    return s;
}

} // namespace

PropertySpec PropertySpec::text(QString key, QVariant defaultValue)
{
    return declared(std::move(key), PropertyKind::Text, std::move(defaultValue));
}
PropertySpec PropertySpec::number(QString key, QVariant defaultValue)
{
    return declared(std::move(key), PropertyKind::Number, std::move(defaultValue));
}
PropertySpec PropertySpec::boolean(QString key, QVariant defaultValue)
{
    return declared(std::move(key), PropertyKind::Boolean, std::move(defaultValue));
}
PropertySpec PropertySpec::date(QString key)
{
    return declared(std::move(key), PropertyKind::Date);
}
PropertySpec PropertySpec::data(QString key)
{
    return declared(std::move(key), PropertyKind::Data);
}
PropertySpec PropertySpec::dictionary(QString key)
{
    return declared(std::move(key), PropertyKind::Dictionary);
}
PropertySpec PropertySpec::list(QString key)
{
    return declared(std::move(key), PropertyKind::List);
}
// The target class is kept as a name, so it need not be constructed yet when the relation is
// declared.
PropertySpec PropertySpec::toOne(QString key, QString itemClass)
{
    PropertySpec s = declared(std::move(key), PropertyKind::ToOne);
    s.itemClass = std::move(itemClass);
    return s;
}
// `stored` stays true here even with an inverse; the ModelClass constructor clears it.
PropertySpec PropertySpec::toMany(QString key, QString itemClass, QString inverse)
{
    PropertySpec s = declared(std::move(key), PropertyKind::ToMany);
    s.itemClass = std::move(itemClass);
    s.inverse = std::move(inverse);
    return s;
}
PropertySpec PropertySpec::transient(QString key, QVariant defaultValue)
{
    PropertySpec s = declared(std::move(key), PropertyKind::Any, std::move(defaultValue));
    s.stored = false;
    return s;
}
PropertySpec PropertySpec::computedFrom(QString key, QStringList dependsOn)
{
    PropertySpec s = declared(std::move(key), PropertyKind::Any);
    s.stored = false;
    s.computed = true;
    s.dependsOn = std::move(dependsOn);
    return s;
}

ModelClass::ModelClass(QString name, QString idPrefix, const ModelClass* superclass, Factory create,
                       QList<PropertySpec> properties)
    : m_name(std::move(name)), m_idPrefix(std::move(idPrefix)), m_superclass(superclass),
      m_create(std::move(create))
{
    static std::atomic<quint64> serials{0};
    // Serials start at 1, so the 0 in an unused memo slot of property() matches no class.
    m_serial = ++serials;
    // Inherited declarations go in first, so a property declared again under the same key replaces
    // the inherited one.
    if (m_superclass)
        m_properties = m_superclass->m_properties;
    for (PropertySpec& p : properties) {
        // An inverse to-many relation is computed from its items; nothing of it is stored.
        if (p.kind == PropertyKind::ToMany && !p.inverse.isEmpty())
            p.stored = false;
        m_properties.insert(p.key, std::move(p));
    }

    // Reverse the declared dependencies once, transitively, so a change signals every key
    // it affects without walking the schema per change.
    QHash<QString, QStringList> direct;
    for (const PropertySpec& p : std::as_const(m_properties))
        for (const QString& input : p.dependsOn)
            direct[input].append(p.key);
    for (auto it = direct.constBegin(); it != direct.constEnd(); ++it) {
        QStringList out;
        // Starting with the key itself ends cycles and keeps it out of its own list. If b depends
        // on a and c on b, `direct` holds a: [b] and b: [c], and the walk from a yields [b, c].
        QSet<QString> seen{it.key()};
        QStringList pending = it.value();
        while (!pending.isEmpty()) {
            const QString k = pending.takeFirst();
            if (seen.contains(k))
                continue;
            seen.insert(k);
            out.append(k);
            pending.append(direct.value(k));
        }
        m_affected.insert(it.key(), out);
    }

    // Registered last, so a thread that finds the class through named() sees its tables filled. A
    // later class of the same name takes over the entry.
    QMutexLocker lock(&registryMutex());
    registry().insert(m_name, this);
}

// Classes are compared by address, not by name, and a class counts as a kind of itself.
bool ModelClass::isKindOf(const ModelClass& other) const
{
    for (const ModelClass* c = this; c; c = c->m_superclass)
        if (c == &other)
            return true;
    return false;
}

const PropertySpec* ModelClass::property(const QString& key) const
{
    // Every read and write of a model property looks its key up here, and the keys are nearly
    // always a few constant strings. A small per-thread memo keyed by the class and the text's
    // address answers those without hashing; the declared key is compared with `key`, so an
    // address that now holds other text only misses.
    struct Memo
    {
        quint64 serial = 0;
        const QChar* text = nullptr;
        const PropertySpec* declared = nullptr;
    };
    thread_local std::array<Memo, 64> memo;
    const QChar* text = key.constData();
    // The mask keeps the index within 0 to 63. Address 0x1000 with serial 5 gives 0x200 ^ 5 =
    // 0x205, hence slot 5.
    Memo& slot = memo[((quintptr(text) >> 3) ^ m_serial) & 63];
    // The serial is tested first, so `declared` is followed only when this very class filled the
    // slot.
    if (slot.serial == m_serial && slot.text == text && slot.declared->key == key)
        return slot.declared;
    auto it = m_properties.constFind(key);
    // Misses are not remembered: an undeclared key is hashed on each call.
    if (it == m_properties.constEnd())
        return nullptr;
    slot = {m_serial, text, &it.value()};
    return &it.value();
}

QStringList ModelClass::propertyKeys() const
{
    // Sorted because the hash's own order is unspecified.
    QStringList keys = m_properties.keys();
    keys.sort();
    return keys;
}

const QStringList& ModelClass::keysAffectedBy(const QString& key) const
{
    // Gives the returned reference something lasting to point to when nothing depends on `key`.
    static const QStringList none;
    auto it = m_affected.constFind(key);
    return it == m_affected.constEnd() ? none : it.value();
}

std::shared_ptr<Model> ModelClass::createInstance() const
{
    // Without a factory the instance is a plain Model; the superclass's factory is not tried.
    return m_create ? m_create() : std::make_shared<Model>();
}

const ModelClass* ModelClass::named(const QString& name)
{
    QMutexLocker lock(&registryMutex());
    return registry().value(name);
}

} // namespace docstore

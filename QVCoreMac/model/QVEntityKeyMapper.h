#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QVBaseModel;

namespace docstore {
class Model;
class ModelClass;
class ModelFactory;
} // namespace docstore

// The key mapper of one import of entity dictionaries: from each identifier found in the
// dictionaries being read (the old identifier) to the model object made or found for it, so
// that every reference to one old identifier ends at one object. A form holds it (strongly);
// the forms nested in its dictionary share it.
//
// Old identifiers of the previous version are per-table keys ("17" may name a field and a
// layout), so an old identifier can stand for one object of each class.
//
// Besides the mapping it keeps the book of the import: which objects it created, which of
// them were read from an entry of their own, and which references were set to them. An object
// made only because something referred to it, and never read, is dropped at the end of the
// outermost read (finishRead), and those references are cleared: a dangling reference in a
// template must not plant an empty field or form in the receiving document.
//
// Used on the thread of the connection whose models it holds.
class QVEntityKeyMapper
{
public:
    using ModelPtr = std::shared_ptr<QVBaseModel>;

    // The object recorded for `oldID` whose class is `modelClass` (or a subclass); with no
    // class, the first one recorded. Null when there is none.
    ModelPtr objectForKey(const QString& oldID,
                          const docstore::ModelClass* modelClass = nullptr) const;
    // Records `object` for `oldID`; an object of the same class recorded before is replaced.
    void setObjectForKey(const ModelPtr& object, const QString& oldID);
    bool isEmpty() const { return m_objects.isEmpty(); }
    QStringList keys() const { return m_objects.keys(); }
    // Every object recorded, each once.
    QList<ModelPtr> allObjects() const;

    // The old identifier resolved to an object of `modelClass` (see QVEntityKeyMapper.cpp):
    // the recorded one, else the stored document of the identifier when it is a well-formed
    // one of the class (a prefix and 1–64 of [0-9A-Za-z_-]), else a new document with a new
    // identifier. `mapper` may be null: nothing is then looked up or recorded. Null only when
    // the database is closed. `recorded` tells whether the object came from the mapper (whose
    // objects are taken as they are: their readers set nothing more on them).
    static ModelPtr resolve(QVEntityKeyMapper* mapper,
                            const std::shared_ptr<docstore::ModelFactory>& factory,
                            const docstore::ModelClass& modelClass, const QString& oldID,
                            bool* recorded = nullptr);
    template <class T>
    static std::shared_ptr<T> resolve(QVEntityKeyMapper* mapper,
                                      const std::shared_ptr<docstore::ModelFactory>& factory,
                                      const QString& oldID, bool* recorded = nullptr)
    {
        return std::dynamic_pointer_cast<T>(
            resolve(mapper, factory, T::staticModelClass(), oldID, recorded));
    }
    // True for a prefix followed by 1 to 64 of [0-9A-Za-z_-].
    static bool isWellFormedIdentifier(const QString& identifier, const QString& prefix);

    // --- Book of the import ---
    // `object` was read from an entry of its own.
    void noteRead(const ModelPtr& object);
    // `holder`'s property `key` was set to `target` (resolved here).
    void noteReference(const std::shared_ptr<docstore::Model>& holder, const QString& key,
                       const ModelPtr& target);
    // Pairs around every read of a form; the outermost finish drops the objects that were
    // made only from a reference, clearing the references to them.
    void beginRead() { ++m_depth; }
    // How many form reads are open; a dictionary nesting forms deeper than any real one
    // (kMaximumDepth) is not followed further.
    int depth() const { return m_depth; }
    static constexpr int kMaximumDepth = 32;
    void finishRead();
    // The objects dropped by finishRead so far (for tests and logs).
    qsizetype droppedCount() const { return m_dropped; }

private:
    struct Reference
    {
        std::weak_ptr<docstore::Model> holder;
        QString key;
        QString targetID;
    };

    QHash<QString, QList<ModelPtr>> m_objects;
    QSet<QString> m_created;
    QSet<QString> m_read;
    QList<Reference> m_references;
    int m_depth = 0;
    qsizetype m_dropped = 0;
};

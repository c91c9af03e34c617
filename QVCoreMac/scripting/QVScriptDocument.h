#pragma once

#include <QtCore/QList>
#include <QtCore/QVariantList>

#include <memory>
#include <optional>

class QVForm;
class QVSearch;
namespace docstore {
class Database;
}

// What scripts need of the open document they run in: its forms, its main database and its
// pick lists. The application's document implements it; the script objects find it on the
// context's document object, so the library needs no widgets.
class QVScriptDocument
{
public:
    virtual ~QVScriptDocument() = default;
    virtual QList<std::shared_ptr<QVForm>> scriptForms() const = 0;
    virtual std::shared_ptr<docstore::Database> scriptDatabase() const = 0;
    // The "value" of each entry of the pick list named `name`, in order; nothing when no pick
    // list has that name.
    virtual std::optional<QVariantList> scriptPickListValues(const QString& name) const = 0;
};

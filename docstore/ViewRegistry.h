#pragma once

#include "docstore/Database.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class QVError;

namespace docstore {

class View;

// The views of one connection: creates the view tables on first use, hands out one View object
// per name while the connection lives, and forgets deleted views. Owned by the Database.
//
// Tables (docs/docstore-views.md): `views` (one row per view), `maps` (the rows of every
// index, keyed by view), `maps_fulltext` (FTS4) and `maps_geo` (R*Tree) for special keys.
class ViewRegistry
{
public:
    explicit ViewRegistry(Database& database) : m_database(database) {}

    std::shared_ptr<View> view(const QString& name, bool create, QVError* error = nullptr);
    QStringList allViewNames();
    bool deleteView(View& view, QVError* error = nullptr);
    bool renameView(View& view, const QString& name, QVError* error = nullptr);
    bool ensureSchema(QVError* error = nullptr);

    // A stable address for SQL built at run time from a few variants, so the connection's
    // statement cache (keyed by address) can hold it.
    static const char* internSQL(const QByteArray& sql);
    // A double as text that SQLite's CAST(? AS REAL) reads back exactly (Statement binds no
    // doubles).
    static QByteArray realText(double value) { return QByteArray::number(value, 'g', 17); }

private:
    // The key of `name` in `views` (0 when it has none), from memory while the file's change
    // token says nothing was written since it was read.
    qlonglong storedViewKey(const QString& name);

    Database& m_database;
    QHash<QString, std::shared_ptr<View>> m_views;
    bool m_schemaReady = false;
    // The view keys read from the file, valid while the change token stays m_storedKeysToken.
    QHash<QString, qlonglong> m_storedKeys;
    std::optional<Database::ChangeToken> m_storedKeysToken;
};

} // namespace docstore

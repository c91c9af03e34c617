#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <initializer_list>
#include <optional>
#include <utility>

class QVError;
class QVLayoutItem;

namespace docstore {
class Database;
} // namespace docstore

// The stored properties of new layout items, put together without a model: a drop or a paste
// writes hundreds of items at once and makes their models from what was written. Each value
// is kept as a new QVLayoutItem would store it, so the documents read back as the models
// would have saved them.
namespace QVNewLayoutItems {

// What a new item holds before anything is set on it: its type and the drawing defaults.
const QVariantMap& initialProperties();
// Sets `key` in `properties` as QVLayoutItem::setValueForKey sets it on a new item (nothing
// leaves the key out). False for a key that is not a stored property or a value that does not
// fit.
bool setValue(QVariantMap& properties, const QString& key, const QVariant& value, QVError* error = nullptr);
// Sets several as QVLayoutItem::setValuesForKeys sets them: all or none.
bool setValues(QVariantMap& properties, const QVariantMap& values, QVError* error = nullptr);
// The same from a list of keys and values, without building a map of them first.
bool setValues(QVariantMap& properties, std::initializer_list<std::pair<QString, QVariant>> values,
               QVError* error = nullptr);
// What a save adds when it writes a new item: a view class (a text without one) and the
// device and database stamps.
void completeForSaving(QVariantMap& properties, const docstore::Database& database);
// Makes the unsaved item `item` hold exactly `properties` (as this namespace makes them), in
// one change that sets only the keys that differ; nothing when it holds them already. Used on
// a scratch item that stands in for new items while their views are asked what they set.
void holdExactly(QVLayoutItem& item, const QVariantMap& properties);
// The properties of new items made from archives (QVLayoutItem::archivedData), as
// QVLayoutItem::fromArchivedDataList makes the items; nothing at all (with the error) when
// any archive is refused.
std::optional<QList<QVariantMap>> fromArchivedDataList(const QList<QByteArray>& archives,
                                                       QVError* error = nullptr);
// The same from the archives' values, each as reading its data gives it (a dictionary).
std::optional<QList<QVariantMap>> fromArchives(const QVariantList& archives, QVError* error = nullptr);

} // namespace QVNewLayoutItems

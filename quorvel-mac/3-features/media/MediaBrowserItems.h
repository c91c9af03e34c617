#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <optional>

// The photo browser's list of image items as plain values: what is stored, what a search
// shows, where dragged items go and which names may be given. An image item is a photo entry
// ({"filename", "dimensions", "mimetype", "digest"}) plus "fileURL", its cached preview, which
// is never stored.
namespace MediaBrowserItems {

inline const QString kFileName = QStringLiteral("filename");
inline const QString kFileURL = QStringLiteral("fileURL");

// The field's value for `items`: each item without "fileURL".
QVariantList storedValue(const QVariantList& items);
QString nameOf(const QVariant& item);

// The items whose names contain `text`, ignoring case and accents; none when the text is
// empty or nothing matches (the strip then shows every photo).
std::optional<QVariantList> matching(const QVariantList& items, const QString& text);
// `text` folded for the comparison: decomposed, accents dropped, case folded.
QString folded(const QString& text);

// Moves the items at `rows` (strip positions, in the order given) to `target` one by one, as a
// drag hovering over the strip does; a target past the end appends. The rows afterwards all
// point at the target.
QList<int> moveRows(QVariantList& items, const QList<int>& rows, int target);
// Puts `dragged` (taken from the list, last first) at `target` when the drag is dropped; the
// positions they end at, in `dragged` order.
QList<int> placeDragged(QVariantList& items, const QVariantList& dragged, int target);

enum class Rename { Unchanged, Accepted, Taken };
// What renaming `oldName` to `newName` means among the record's attachments: nothing for an
// empty or equal name; refused when another attachment already has it (its content would be
// replaced).
Rename checkRename(const QString& oldName, const QString& newName, const QStringList& attachmentNames);

// The strip position selected after deleting: one before the first deleted, else the first.
int selectionAfterDelete(int firstSelected, int remaining);

// Unique local files of a drop, in first-seen order.
QStringList distinctFiles(const QList<QUrl>& urls);

} // namespace MediaBrowserItems

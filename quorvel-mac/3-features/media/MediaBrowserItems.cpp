/*
 * Holds the list logic of a media browser as free functions without shared state: preparing items
 * for storage, searching, reordering, renaming and choosing a selection. Items are variants,
 * either a map with a file name or a plain name string. The two reordering functions change the
 * caller's list in place, while the others return new values.
 */
#include "media/MediaBrowserItems.h"

#include <QtCore/QSet>

#include <algorithm>
#include <QtCore/QUrl>

namespace MediaBrowserItems {

QVariantList storedValue(const QVariantList& items)
{
    QVariantList value;
    value.reserve(items.size());
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QVariantMap) {
            // The file URL and thumbnail are dropped from a copy, so the caller's items keep them.
            QVariantMap copy = item.toMap();
            copy.remove(kFileURL);
            copy.remove(QStringLiteral("thumbnailData"));
            value.append(copy);
        } else {
            value.append(item);
        }
    }
    return value;
}

QString nameOf(const QVariant& item)
{
    if (item.typeId() == QMetaType::QVariantMap)
        return item.toMap().value(kFileName).toString();
    if (item.typeId() == QMetaType::QString)
        return item.toString();
    return {};
}

QString folded(const QString& text)
{
    // Decomposing splits an accented letter into its base and marks, and the loop drops the marks:
    // "É" becomes "E" plus an accent, then "e" after case folding.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        result.append(c);
    }
    return result.toCaseFolded();
}

std::optional<QVariantList> matching(const QVariantList& items, const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString wanted = folded(text);
    QVariantList found;
    for (const QVariant& item : items)
        if (folded(nameOf(item)).contains(wanted))
            found.append(item);
    // No match gives the same empty optional as no search text, so a caller cannot tell the two
    // apart from the result.
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QList<int> moveRows(QVariantList& items, const QList<int>& rows, int target)
{
    QList<int> moved;
    for (const int row : rows) {
        if (row < 0 || row >= items.size())
            continue;
        const QVariant item = items.takeAt(row);
        items.insert(std::min<qsizetype>(std::max(target, 0), items.size()), item);
        moved.append(target);
    }
    return moved;
}

QList<int> placeDragged(QVariantList& items, const QVariantList& dragged, int target)
{
    int at = std::max(target, 0);
    // Going from last to first at one index lets each item push the previous one down: dropping
    // [C, D] at 0 in [A, B, C, D] gives [D, A, B, C], then [C, D, A, B]. Items not yet in the list
    // are simply inserted.
    for (qsizetype i = dragged.size() - 1; i >= 0; --i) {
        const qsizetype index = items.indexOf(dragged.at(i));
        if (index >= 0)
            items.removeAt(index);
        // Removing an item may have shortened the list, so the index is limited to its new end.
        at = int(std::min<qsizetype>(at, items.size()));
        items.insert(at, dragged.at(i));
    }
    // Positions are read only after the last insertion, because each later one can shift items
    // already placed.
    QList<int> positions;
    for (const QVariant& item : dragged)
        positions.append(int(items.indexOf(item)));
    return positions;
}

Rename checkRename(const QString& oldName, const QString& newName, const QStringList& attachmentNames)
{
    // Tested before the name list, which may contain the item's own current name.
    if (newName.isEmpty() || newName == oldName)
        return Rename::Unchanged;
    if (attachmentNames.contains(newName))
        return Rename::Taken;
    return Rename::Accepted;
}

int selectionAfterDelete(int firstSelected, int remaining)
{
    if (remaining <= 0)
        return -1;
    // The item before the deleted one is selected: first selected 3 with 5 remaining gives 2, and
    // 0 stays 0. An empty list gives -1.
    const int index = firstSelected - 1;
    return index < 0 ? 0 : std::min(index, remaining - 1);
}

QStringList distinctFiles(const QList<QUrl>& urls)
{
    QStringList files;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // Normalizing makes "/a/./b.jpg" and "/a/b.jpg" one file; the first occurrence keeps its
        // place in the order.
        const QString path = url.adjusted(QUrl::NormalizePathSegments).toLocalFile();
        if (seen.contains(path))
            continue;
        seen.insert(path);
        files.append(path);
    }
    return files;
}

} // namespace MediaBrowserItems

/*
 * Saves a header's column widths, positions and hidden flags to a map keyed by column identifier,
 * and applies such a map back. Saving walks the columns by visual position; restoring sorts the
 * saved entries by position, then moves, sizes and hides one column at a time. Both ways match
 * columns through columnIdentifier, not the logical index, so the model's own column order may
 * differ between the two.
 */
#include "widgets/VXAutosaving.h"

#include "docstore/NumberTypes.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace VXAutosaving {

QString columnIdentifier(const QHeaderView* header, int logicalIndex)
{
    const QAbstractItemModel* model = header ? header->model() : nullptr;
    if (!model)
        return {};
    return model->headerData(logicalIndex, header->orientation(), ColumnIdentifierRole).toString();
}

namespace {

// The logical index of the column at the lowest position with this identifier; -1 for none.
int logicalIndexOf(const QHeaderView* header, const QString& identifier)
{
    // Walking by visual position picks, among duplicate identifiers, the same column that
    // dictionaryForAutosavingLayout saves while the order is unchanged.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (columnIdentifier(header, logical) == identifier)
            return logical;
    }
    return -1;
}

// A hidden section reports no size; its width is the one it shows again with.
int sectionWidth(const QHeaderView* header, int logical)
{
    if (!header->isSectionHidden(logical))
        return header->sectionSize(logical);
    // The width can be read only while the section is shown, so it is shown for a moment and
    // hidden again. The blocker keeps the header from signalling this, and the const_cast is
    // tolerable because the section ends hidden as before.
    auto* mutableHeader = const_cast<QHeaderView*>(header);
    const QSignalBlocker blocker(mutableHeader);
    mutableHeader->showSection(logical);
    const int width = header->sectionSize(logical);
    mutableHeader->hideSection(logical);
    return width;
}

} // namespace

QVariantMap dictionaryForAutosavingLayout(const QHeaderView* header)
{
    QVariantMap layout;
    if (!header)
        return layout;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString identifier = columnIdentifier(header, logical);
        // With duplicate identifiers the column at the lowest position wins, as its entry is in
        // the map first.
        if (identifier.isEmpty() || layout.contains(identifier))
            continue;
        // A visible column 120 wide in third place is saved as width 120.0, index 2, hidden false.
        layout.insert(identifier, QVariantMap{{widthKey, float(sectionWidth(header, logical))},
                                              {indexKey, qlonglong(visual)},
                                              {hiddenKey, header->isSectionHidden(logical)}});
    }
    return layout;
}

int compareByAutosavedIndex(const QVariantMap& entry, const QVariantMap& other)
{
    // Compared rather than subtracted, so no difference can overflow; a missing index counts as 0.
    const qlonglong a = entry.value(indexKey).toLongLong();
    const qlonglong b = other.value(indexKey).toLongLong();
    return a < b ? -1 : (a > b ? 1 : 0);
}

void adjustLayoutForAutosavedDictionary(QHeaderView* header, const QVariantMap& layout)
{
    if (!header)
        return;
    QStringList identifiers;
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it)
        if (it.value().typeId() == QMetaType::QVariantMap)
            identifiers << it.key();
    // Low positions go first because each move shifts the columns in between. With A B C saved as
    // C 0, A 1, B 2, moving C gives C A B and the other two are then in place. When the positions
    // run from 0 without gaps, later moves leave the columns already placed alone.
    std::stable_sort(
        identifiers.begin(), identifiers.end(), [&](const QString& a, const QString& b) {
            return compareByAutosavedIndex(layout.value(a).toMap(), layout.value(b).toMap()) < 0;
        });
    for (const QString& identifier : identifiers) {
        const QVariantMap entry = layout.value(identifier).toMap();
        const int logical = logicalIndexOf(header, identifier);
        if (logical < 0)
            continue;
        const QVariant savedIndex = entry.value(indexKey);
        // Checked before conversion, since toLongLong gives 0 for a missing value and 0 is a valid
        // position.
        if (docstore::isStoredNumberType(savedIndex)) {
            const qlonglong target = savedIndex.toLongLong();
            // moveSection takes visual positions, and earlier moves change them, so this column's
            // current one is looked up for each entry.
            if (target >= 0 && target < header->count())
                header->moveSection(header->visualIndex(logical), int(target));
        }
        const QVariant savedWidth = entry.value(widthKey);
        if (docstore::isStoredNumberType(savedWidth)) {
            const double width = savedWidth.toDouble();
            // NaN, infinity, zero, negatives and anything from 1e6 up leave the width as it is;
            // 120.5 is rounded to 121.
            if (std::isfinite(width) && width > 0 && width < 1e6) {
                // Only an interactive section takes a width; the mode comes back after.
                const QHeaderView::ResizeMode mode = safeResizingMask(header, logical);
                setSafeResizingMask(header, logical, QHeaderView::Interactive);
                header->resizeSection(logical, int(std::lround(width)));
                setSafeResizingMask(header, logical, mode);
            }
        }
        const QVariant hidden = entry.value(hiddenKey);
        // A missing flag or one of another type leaves the column's visibility alone.
        if (hidden.typeId() == QMetaType::Bool)
            header->setSectionHidden(logical, hidden.toBool());
    }
}

QHeaderView::ResizeMode safeResizingMask(const QHeaderView* header, int logicalIndex)
{
    return header->sectionResizeMode(logicalIndex);
}

void setSafeResizingMask(QHeaderView* header, int logicalIndex, QHeaderView::ResizeMode mode)
{
    if (header->sectionResizeMode(logicalIndex) != mode)
        header->setSectionResizeMode(logicalIndex, mode);
}

} // namespace VXAutosaving

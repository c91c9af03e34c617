#include "queries/QVSortDescriptor.h"

int QVSortDescriptor::compare(const QVariant& a, const QVariant& b) const
{
    const QVSortContext context = QVSortContext::current();
    const QVSortValue x = QVSortValue::make(a, comparison, context, false);
    const QVSortValue y = QVSortValue::make(b, comparison, context, false);
    const int c = QVSortValue::compare(x, y, context);
    // Empty values stay last whichever the direction.
    if (c == 0 || x.rank == QVSortValue::Empty || y.rank == QVSortValue::Empty)
        return c;
    return ascending ? c : -c;
}

docstore::SortDescriptor QVSortDescriptor::queryDescriptor() const
{
    const QVSortComparison kind = comparison;
    const bool up = ascending;
    // The query flips the comparator's result for a descending descriptor; empty values are
    // flipped in advance so that they still come last.
    return {keyPath, ascending, [kind, up](const QVariant& a, const QVariant& b) {
                const QVSortContext context = QVSortContext::current();
                const QVSortValue x = QVSortValue::make(a, kind, context, false);
                const QVSortValue y = QVSortValue::make(b, kind, context, false);
                const int c = QVSortValue::compare(x, y, context);
                if (!up && (x.rank == QVSortValue::Empty || y.rank == QVSortValue::Empty))
                    return -c;
                return c;
            }};
}

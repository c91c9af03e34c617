#pragma once

#include "model/QVSortValue.h"

#include "docstore/Query.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// A sort descriptor for record objects, record dictionaries and rows of the records view: a key
// path naming the value, a direction and a comparison. Unlike the store's own descriptors it
// keeps empty values last in either direction.
struct QVSortDescriptor
{
    QString keyPath;
    bool ascending = true;
    QVSortComparison comparison = QVSortComparison::Text;

    // Negative when `a` comes first in this descriptor's order, 0 when they tie.
    int compare(const QVariant& a, const QVariant& b) const;
    // The same order for a store query (rows of the records view): its comparator already
    // accounts for the query reversing descending descriptors.
    docstore::SortDescriptor queryDescriptor() const;

    bool operator==(const QVSortDescriptor&) const = default;
};

#pragma once

#include <QtCore/QDebug>
#include <QtCore/QList>
#include <QtCore/QtGlobal>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace qv {

// A set of non-negative indexes kept as sorted, disjoint, non-adjacent ranges, so that a run of
// 100,000 selected rows costs one range. A value class: copies are independent.
class IndexSet
{
public:
    // The not-found index: what `firstIndex` and friends return when there is none.
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    // A half-open run [first, first + count).
    struct Range
    {
        qsizetype first = 0;
        qsizetype count = 0;
        qsizetype end() const { return first + count; }
        bool operator==(const Range&) const = default;
    };

    IndexSet() = default;
    // One index; `NotFound` or a negative index gives the empty set.
    explicit IndexSet(qsizetype index);
    IndexSet(std::initializer_list<qsizetype> indexes);
    static IndexSet withRange(qsizetype first, qsizetype count);

    bool isEmpty() const { return m_ranges.empty(); }
    qsizetype count() const;
    qsizetype firstIndex() const { return isEmpty() ? NotFound : m_ranges.front().first; }
    qsizetype lastIndex() const { return isEmpty() ? NotFound : m_ranges.back().end() - 1; }
    bool contains(qsizetype index) const;
    // Every index of [first, first + count) is in the set (true for an empty run).
    bool containsRange(qsizetype first, qsizetype count) const;
    bool intersectsRange(qsizetype first, qsizetype count) const;
    // The nearest index strictly above / below `index`, or `NotFound`.
    qsizetype indexGreaterThan(qsizetype index) const;
    qsizetype indexLessThan(qsizetype index) const;

    void addIndex(qsizetype index) { addRange(index, 1); }
    void addRange(qsizetype first, qsizetype count);
    void addIndexes(const IndexSet& other);
    void removeIndex(qsizetype index) { removeRange(index, 1); }
    void removeRange(qsizetype first, qsizetype count);
    void removeAll() { m_ranges.clear(); }

    const std::vector<Range>& ranges() const { return m_ranges; }
    QList<qsizetype> toList() const;
    // Calls `fn` for each index in ascending order; stops when it returns false.
    void forEachIndex(const std::function<bool(qsizetype)>& fn) const;

    bool operator==(const IndexSet& other) const { return m_ranges == other.m_ranges; }
    bool operator!=(const IndexSet& other) const { return !(*this == other); }

private:
    std::vector<Range> m_ranges;
};

QDebug operator<<(QDebug debug, const IndexSet& set);

} // namespace qv

/*
 * Implements set operations on a sorted vector of half-open ranges. Every insertion goes through
 * `addRange`, which merges whatever overlaps or touches, and `removeRange` only trims, splits or
 * drops, so ranges stay sorted with a gap between neighbours. The lookups rely on that order for
 * binary search, and equality relies on each set having just one representation. `clip` first cuts
 * the arguments of range changes and intersection tests to valid indexes.
 */
#include "IndexSet.h"

#include <algorithm>

namespace qv {

namespace {

// Clips [first, first + count) to the representable non-negative indexes below NotFound.
bool clip(qsizetype& first, qsizetype& count)
{
    if (count <= 0 || first == IndexSet::NotFound)
        return false;
    // The negative part is cut off the count: first -3 with count 5 covers -3 to 1 and becomes
    // first 0 with count 2.
    if (first < 0) {
        count += first;
        first = 0;
        if (count <= 0)
            return false;
    }
    // Comparing by subtraction avoids overflowing `first + count`. The end never exceeds
    // `NotFound`, so the largest index that can be stored is one below it.
    if (count > IndexSet::NotFound - first)
        count = IndexSet::NotFound - first;
    return count > 0;
}

} // namespace

IndexSet::IndexSet(qsizetype index)
{
    addIndex(index);
}

IndexSet::IndexSet(std::initializer_list<qsizetype> indexes)
{
    for (qsizetype index : indexes)
        addIndex(index);
}

IndexSet IndexSet::withRange(qsizetype first, qsizetype count)
{
    IndexSet set;
    set.addRange(first, count);
    return set;
}

qsizetype IndexSet::count() const
{
    qsizetype total = 0;
    for (const Range& range : m_ranges)
        total += range.count;
    return total;
}

bool IndexSet::contains(qsizetype index) const
{
    return containsRange(index, 1);
}

bool IndexSet::containsRange(qsizetype first, qsizetype count) const
{
    if (count <= 0)
        return true;
    if (first < 0)
        return false;
    // The last range starting at or before `first`.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), first,
                               [](qsizetype value, const Range& r) { return value < r.first; });
    if (it == m_ranges.begin())
        return false;
    // One range must cover the whole run, since a run spread over two ranges would cross the gap
    // between them.
    --it;
    return first + count <= it->end();
}

bool IndexSet::intersectsRange(qsizetype first, qsizetype count) const
{
    if (!clip(first, count))
        return false;
    // Finds the first range ending after `first`; earlier ones lie wholly before the run, so only
    // this one's start needs testing.
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), first,
                               [](const Range& r, qsizetype value) { return r.end() <= value; });
    return it != m_ranges.end() && it->first < first + count;
}

qsizetype IndexSet::indexGreaterThan(qsizetype index) const
{
    if (index == NotFound)
        return NotFound;
    // Any negative index searches from 0. In {2-4, 8}, asking above 2 wants 3, which is inside a
    // range and is returned; asking above 4 wants 5, which is in the gap, so the next start, 8, is
    // the answer.
    const qsizetype want = std::max<qsizetype>(index + 1, 0);
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), want,
                               [](const Range& r, qsizetype value) { return r.end() <= value; });
    if (it == m_ranges.end())
        return NotFound;
    return std::max(it->first, want);
}

qsizetype IndexSet::indexLessThan(qsizetype index) const
{
    if (index <= 0)
        return NotFound;
    // Passing `NotFound` works as "from the end" and gives the last index. In {2-4, 8}, asking
    // below 8 wants 7 and falls back to 4, the end of the range before it.
    const qsizetype want = index - 1;
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), want,
                               [](qsizetype value, const Range& r) { return value < r.first; });
    if (it == m_ranges.begin())
        return NotFound;
    --it;
    return std::min(it->end() - 1, want);
}

void IndexSet::addRange(qsizetype first, qsizetype count)
{
    if (!clip(first, count))
        return;
    // Adding 5-7 to {2-4, 8-9} gives first 5 and end 8. The range ending at 5 and the one starting
    // at 8 both touch it, so all three become 2-9. The strict `<` in the search and the `<=` in
    // the loop are what let touching ranges join.
    qsizetype end = first + count;
    // Ranges that overlap or touch [first, end) merge into one.
    auto lo = std::lower_bound(m_ranges.begin(), m_ranges.end(), first,
                               [](const Range& r, qsizetype value) { return r.end() < value; });
    auto hi = lo;
    while (hi != m_ranges.end() && hi->first <= end) {
        first = std::min(first, hi->first);
        end = std::max(end, hi->end());
        ++hi;
    }
    // `erase` returns the position after the removed ranges, which is where the merged one keeps
    // the order.
    lo = m_ranges.erase(lo, hi);
    m_ranges.insert(lo, Range{first, end - first});
}

void IndexSet::addIndexes(const IndexSet& other)
{
    for (const Range& range : other.m_ranges)
        addRange(range.first, range.count);
}

void IndexSet::removeRange(qsizetype first, qsizetype count)
{
    if (!clip(first, count))
        return;
    const qsizetype end = first + count;
    std::vector<Range> kept;
    // At most one range can be split in two, so one extra slot is enough.
    kept.reserve(m_ranges.size() + 1);
    for (const Range& r : m_ranges) {
        if (r.end() <= first || r.first >= end) {
            kept.push_back(r);
            continue;
        }
        // A range may leave a piece on either side: removing 3-6 from 0-9 keeps 0-2 here and 7-9
        // below.
        if (r.first < first)
            kept.push_back(Range{r.first, first - r.first});
        if (r.end() > end)
            kept.push_back(Range{end, r.end() - end});
    }
    m_ranges = std::move(kept);
}

QList<qsizetype> IndexSet::toList() const
{
    // Expands to one entry per index, so a long range loses its compact form here.
    QList<qsizetype> list;
    forEachIndex([&](qsizetype index) {
        list.append(index);
        return true;
    });
    return list;
}

void IndexSet::forEachIndex(const std::function<bool(qsizetype)>& fn) const
{
    for (const Range& range : m_ranges)
        for (qsizetype i = range.first; i < range.end(); ++i)
            if (!fn(i))
                return;
}

QDebug operator<<(QDebug debug, const IndexSet& set)
{
    // Restores the stream's spacing on return, so `nospace` does not leak into the caller's
    // output. The set {2, 3, 4, 8} prints as IndexSet(2-4, 8).
    QDebugStateSaver saver(debug);
    debug.nospace() << "IndexSet(";
    bool first = true;
    for (const IndexSet::Range& r : set.ranges()) {
        if (!first)
            debug << ", ";
        first = false;
        if (r.count == 1)
            debug << r.first;
        else
            debug << r.first << '-' << r.end() - 1;
    }
    return debug << ')';
}

} // namespace qv

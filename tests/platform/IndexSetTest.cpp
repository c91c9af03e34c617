/*
 * Pins down how a set of indices is kept as sorted runs of first and count. Adding must join runs
 * that overlap or touch, removing must split them, and the searches must answer NotFound where no
 * index qualifies. Comparing ranges() directly checks the merged form and not only the members.
 */
#include "foundation/IndexSet.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qv {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// IndexSet; a failed comparison then prints runs such as [0+3).
inline void PrintTo(const IndexSet& set, std::ostream* os)
{
    for (const IndexSet::Range& r : set.ranges())
        *os << " [" << r.first << "+" << r.count << ")";
}
} // namespace qv

using qv::IndexSet;
using Ranges = std::vector<IndexSet::Range>;

TEST(IndexSetTest, AddingMergesOverlappingAndTouchingRuns)
{
    IndexSet set;
    set.addRange(10, 5); // 10-14
    set.addRange(0, 2);  // 0-1
    set.addIndex(2);     // touches 0-1
    set.addRange(20, 3); // 20-22
    EXPECT_EQ(set.ranges(), (Ranges{{0, 3}, {10, 5}, {20, 3}}));
    // Touches 0-2 on its left, swallows 10-14 and overlaps 20-22 at 20, leaving 0-22, which is 23
    // indices.
    set.addRange(3, 18); // 3-20 bridges everything
    EXPECT_EQ(set.ranges(), (Ranges{{0, 23}}));
    EXPECT_EQ(set.count(), 23);
    EXPECT_EQ(set.firstIndex(), 0);
    EXPECT_EQ(set.lastIndex(), 22);
}

TEST(IndexSetTest, RemovingSplitsRuns)
{
    IndexSet set = IndexSet::withRange(0, 10);
    // Takes out 3 and 4, so 0-9 becomes 0-2 and 5-9.
    set.removeRange(3, 2);
    EXPECT_EQ(set.ranges(), (Ranges{{0, 3}, {5, 5}}));
    set.removeIndex(0);
    set.removeIndex(9);
    EXPECT_EQ(set.toList(), (QList<qsizetype>{1, 2, 5, 6, 7, 8}));
    set.removeRange(-5, 100);
    EXPECT_TRUE(set.isEmpty());
}

TEST(IndexSetTest, QueriesOnEmptyAndEdgeValues)
{
    IndexSet empty;
    EXPECT_EQ(empty.firstIndex(), IndexSet::NotFound);
    EXPECT_EQ(empty.lastIndex(), IndexSet::NotFound);
    EXPECT_FALSE(empty.contains(0));
    EXPECT_TRUE(IndexSet(IndexSet::NotFound).isEmpty());
    EXPECT_TRUE(IndexSet(-1).isEmpty());

    IndexSet set{2, 3, 4, 8};
    struct Case { qsizetype index; bool contains; qsizetype greater; qsizetype less; };
    const Case cases[] = {
        {0, false, 2, IndexSet::NotFound},
        {2, true, 3, IndexSet::NotFound},
        {4, true, 8, 3},
        {5, false, 8, 4},
        {8, true, IndexSet::NotFound, 4},
        {100, false, IndexSet::NotFound, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(set.contains(c.index), c.contains);
        EXPECT_EQ(set.indexGreaterThan(c.index), c.greater);
        EXPECT_EQ(set.indexLessThan(c.index), c.less);
    }
    EXPECT_TRUE(set.containsRange(2, 3));
    // Covers 2-5, and 5 is missing.
    EXPECT_FALSE(set.containsRange(2, 4));
    EXPECT_TRUE(set.intersectsRange(5, 4));
    EXPECT_FALSE(set.intersectsRange(5, 3));
}

TEST(IndexSetTest, HugeRunsStayOneRangeAndNeverReachNotFound)
{
    IndexSet set = IndexSet::withRange(0, 100000);
    EXPECT_EQ(set.ranges().size(), 1u);
    EXPECT_EQ(set.count(), 100000);
    // Of the ten indices asked for, only NotFound - 2 and NotFound - 1 fit.
    set.addRange(IndexSet::NotFound - 2, 10); // clipped below the not-found value
    EXPECT_EQ(set.lastIndex(), IndexSet::NotFound - 1);
    EXPECT_EQ(IndexSet({1, 2}), IndexSet::withRange(1, 2));
}

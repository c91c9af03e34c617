/*
 * Checks a stack of shared selections whose entries are told apart by identity, not by contents.
 * The tests fill a QVStack from the fixture's selections and compare what pop() or
 * popToObjectAtIndex() returns with what lastObject() and count() then report. These answers are
 * tied together: after a pop to an index, the entry returned must also be the new top, and an
 * empty stack answers null.
 */
#include "base/QVSelection.h"
#include "base/QVStack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PopToCase
{
    qsizetype index;
    qsizetype countAfter;
    int returnedEntry; // index into the original three entries, -1 for none
};

class StackTest : public testing::Test
{
protected:
    std::shared_ptr<QVSelection> a = std::make_shared<QVSelection>();
    std::shared_ptr<QVSelection> b = std::make_shared<QVSelection>();
    std::shared_ptr<QVSelection> c = std::make_shared<QVSelection>();
};

TEST_F(StackTest, EmptyStackPopsNothing)
{
    QVStack stack;
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(stack.lastObject(), nullptr);
    EXPECT_EQ(stack.firstObject(), nullptr);
    stack.push(nullptr);
    EXPECT_EQ(stack.count(), 0) << "an empty entry is ignored";
}

TEST_F(StackTest, PopRemovesEveryOccurrenceOfTheTopObject)
{
    QVStack stack;
    stack.push(a);
    stack.push(b);
    stack.push(a);
    stack.push(a);
    // The stack reads a, b, a, a from the bottom, so this one call must also take out the entry
    // below b.
    EXPECT_EQ(stack.pop(), a);
    ASSERT_EQ(stack.count(), 1) << "all three entries of the same selection go";
    EXPECT_EQ(stack.lastObject(), b);
    // Another selection with the same contents is a different entry.
    auto lookalike = b->copy();
    stack.push(lookalike);
    EXPECT_EQ(stack.pop(), lookalike);
    EXPECT_EQ(stack.lastObject(), b);
}

TEST_F(StackTest, FirstAndLastOfOneEntryAreTheSame)
{
    auto stack = QVStack::stackWithCapacity(1);
    stack->push(a);
    EXPECT_EQ(stack->firstObject(), a);
    EXPECT_EQ(stack->lastObject(), a);
    stack->push(b);
    stack->push(c);
    EXPECT_EQ(stack->firstObject(), a);
    EXPECT_EQ(stack->lastObject(), c) << "grows beyond its capacity hint";
    stack->clear();
    EXPECT_EQ(stack->count(), 0);
}

TEST_F(StackTest, PopToObjectAtIndexOnThreeEntries)
{
    // Index 1 keeps a and b, so the count is 2 and b is returned; 5 lies past the top at 2, so all
    // three stay and c is returned.
    const std::vector<PopToCase> cases = {
        {-5, 0, -1}, // every negative index empties the stack, and returns
        {-1, 0, -1},
        {0, 1, 0},
        {1, 2, 1},
        {2, 3, 2},
        {5, 3, 2},
    };
    const std::shared_ptr<QVSelection> entries[] = {a, b, c};
    for (const PopToCase& test : cases) {
        QVStack stack;
        for (const auto& entry : entries)
            stack.push(entry);
        const auto returned = stack.popToObjectAtIndex(test.index);
        EXPECT_EQ(stack.count(), test.countAfter) << "index " << test.index;
        EXPECT_EQ(returned, test.returnedEntry < 0 ? nullptr : entries[test.returnedEntry])
            << "index " << test.index;
        // For a negative index both sides are null.
        EXPECT_EQ(stack.lastObject(), returned) << "index " << test.index;
    }
}

} // namespace

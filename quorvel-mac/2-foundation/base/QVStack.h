#pragma once

#include <QtCore/QList>

#include <cstddef>
#include <memory>

class QVSelection;

// The selection stack of an open document: index 0 is the bottom, the last entry the current
// selection. The entries below the top are the selections the user left when opening a linked
// form or record, so the record list can go back. Entries are compared by identity (a
// selection is equal only to itself). Main thread only; no locking.
class QVStack
{
public:
    using Entry = std::shared_ptr<QVSelection>;

    explicit QVStack(qsizetype capacity = 10);

    static std::shared_ptr<QVStack> stack() { return std::make_shared<QVStack>(); }
    static std::shared_ptr<QVStack> stackWithCapacity(qsizetype capacity)
    {
        return std::make_shared<QVStack>(capacity);
    }

    // Appends `object` on top; null is ignored, as a stack entry is never empty.
    void push(const Entry& object);
    // Removes and returns the top entry together with every other occurrence of the same object;
    // null (and no change) when empty.
    Entry pop();
    // Pops while more than index + 1 entries are left, then returns the top entry (null when
    // empty). Every negative index counts as −1 and empties the stack; an index at or above the
    // last one changes nothing.
    Entry popToObjectAtIndex(qsizetype index);

    Entry lastObject() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    Entry firstObject() const { return m_stack.isEmpty() ? nullptr : m_stack.first(); }
    Entry objectAtIndex(qsizetype index) const { return m_stack.value(index); }

    void clear() { m_stack.clear(); }
    qsizetype count() const { return m_stack.size(); }

private:
    QList<Entry> m_stack;
};

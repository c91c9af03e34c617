/*
 * Keeps the selections in a list whose end is the top; popping to an index just repeats pop.
 */
#include "base/QVStack.h"

QVStack::QVStack(qsizetype capacity)
{
    m_stack.reserve(qMax<qsizetype>(capacity, 0));
}

void QVStack::push(const Entry& object)
{
    if (object)
        m_stack.append(object);
}

QVStack::Entry QVStack::pop()
{
    if (m_stack.isEmpty())
        return nullptr;
    Entry top = m_stack.last();
    // [A, B, A] becomes [B], so popToObjectAtIndex(1) on it ends below index 1.
    m_stack.removeAll(top);
    return top;
}

QVStack::Entry QVStack::popToObjectAtIndex(qsizetype index)
{
    // Below −1 the loop condition would hold for an empty stack forever.
    index = qMax<qsizetype>(index, -1);
    while (m_stack.size() > index + 1)
        pop();
    return lastObject();
}

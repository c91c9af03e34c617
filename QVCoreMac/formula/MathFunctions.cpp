#include "formula/BuiltinOperations.h"
#include "formula/Node.h"
#include "formula/ParserException.h"

#include <QtCore/QRandomGenerator>

#include <cmath>

namespace builtin {

FormulaValue Sin::run(const NodeList& a) const
{
    return FormulaValue(std::sin(numberArgument(a, 0)));
}

FormulaValue Rnd::run(const NodeList&) const
{
    return FormulaValue(double(QRandomGenerator::global()->generate()) * 0x1p-32);
}

FormulaValue If::run(const NodeList& a) const
{
    // Not-a-number compares unequal to 0, so it picks the first branch.
    return numberArgument(a, 0) != 0 ? argument(a, 1) : argument(a, 2);
}

FormulaValue MinMax::run(const NodeList& a) const
{
    if (a.size() < 2) {
        throw ParserException(m_largest
                                  ? QStringLiteral("max function requires at least 2 parameters")
                                  : QStringLiteral("min function requires at least 2 parameters"),
                              QString());
    }
    FormulaValue best;
    double bestNumber = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        FormulaValue value = argument(a, i);
        if (value.isEmpty())
            continue;
        if (value.isText()) {
            const QString text = value.text();
            if (text.isEmpty() || text == u"(null)" || text == u"<null>")
                continue;
            value = FormulaValue(text.trimmed());
        }
        const double number = value.toNumber();
        if (best.isEmpty() || (m_largest ? number > bestNumber : number < bestNumber)) {
            best = value;
            bestNumber = number;
        }
    }
    return best;
}

FormulaValue Sum::run(const NodeList& a) const
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += numberArgument(a, i);
    return FormulaValue(sum);
}

} // namespace builtin

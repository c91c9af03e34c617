// The grammar: classification of a text as literal, number or name, the operator scan that
// finds the split position, prefix and infix operations, and function calls with their
// arguments.
//
// Cost: an infix operator splits at the rightmost operator of the lowest level, so a chain
// a+b+c+... descends along its left sides. Those left sides are prefixes of the same text and
// the scan state at an index depends only on what precedes it, so one scan of the text serves
// the whole chain; the chain is walked in a loop, not by recursion. Nesting in brackets and
// calls is rescanned per level, which the grammar requires; parse() therefore refuses, in one
// linear pass and before building, nesting deeper than maximumNestingDepth (brackets that only
// wrap another pair do not count, and are peeled in one go).
#include "formula/BuiltIns.h"
#include "formula/MathParser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

namespace {

// Operator levels, from the loosest binding (chosen first) to the tightest.
int operatorLevel(QChar c)
{
    switch (c.unicode()) {
    case u'~':
        return 1;
    case u'&':
        return 2;
    case u'!':
        return 3;
    case u'=':
        return 4;
    case u'<':
    case u'>':
        return 5;
    case u'+':
    case u'-':
        return 7;
    case u'*':
    case u'/':
    case u'%':
        return 9;
    case u'^':
        return 12;
    default:
        return 0;
    }
}

constexpr std::array<int, 8> kLevels = {1, 2, 3, 4, 5, 7, 9, 12};

int levelSlot(int level)
{
    for (size_t i = 0; i < kLevels.size(); ++i) {
        if (kLevels[i] == level)
            return int(i);
    }
    return -1;
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isUpperOrUnderscore(QChar c)
{
    return (c.unicode() >= u'A' && c.unicode() <= u'Z') || c.unicode() == u'_';
}

// The positions where a text may be split: operator characters outside quotes and brackets
// that do not follow another operator. Positions are indices into the scanned text; the split
// of any prefix of it that starts at the same place is found among the positions before the
// prefix's end.
struct SplitPositions
{
    bool unsplittable = false; // three operator characters in a row
    std::array<std::vector<qsizetype>, kLevels.size()> byLevel;

    // The rightmost position of the lowest level before `end`; -1 for none.
    qsizetype find(qsizetype end) const
    {
        if (unsplittable)
            return -1;
        for (const std::vector<qsizetype>& positions : byLevel) {
            const auto it = std::lower_bound(positions.begin(), positions.end(), end);
            if (it != positions.begin())
                return *(it - 1);
        }
        return -1;
    }
};

std::unique_ptr<SplitPositions> scanOperators(QStringView text, QChar decimalSeparator)
{
    auto result = std::make_unique<SplitPositions>();
    bool inQuotes = false;
    int run = 0; // operator characters just seen
    qsizetype depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            // No escape: a backslash before a quotation mark does not stop the flip.
            inQuotes = !inQuotes;
            run = 0;
            continue;
        }
        if (inQuotes)
            continue;
        if (run > 2) {
            result->unsplittable = true;
            break;
        }
        if (c == u' ')
            continue;
        if (c == u'(' || c == u')') {
            depth += c == u'(' ? 1 : -1;
            run = 0;
            continue;
        }
        if (const int level = operatorLevel(c)) {
            if (depth <= 0 && run == 0)
                result->byLevel[levelSlot(level)].push_back(i);
            // "<=", ">=" and "<>" count as one operator.
            const bool secondOfPair =
                run > 0 && ((c == u'=' && (text[i - run] == u'<' || text[i - run] == u'>')) ||
                            (c == u'>' && text[i - run] == u'<'));
            if (!secondOfPair)
                ++run;
            continue;
        }
        if (c == u'E' && i > 0 && run == 0 && isDigit(text[i - 1])) {
            // An exponent, unless the digits before it end a name such as X1E: then a sign
            // after it is an operator.
            qsizetype j = i - 1;
            while (j >= 0 && (isDigit(text[j]) || text[j] == decimalSeparator))
                --j;
            if (j < 0)
                run = isDigit(text[0]) ? 1 : 0;
            else
                run = isUpperOrUnderscore(text[j]) ? 0 : 1;
            continue;
        }
        run = 0;
    }
    return result;
}

// How deeply the brackets of `text` (outside quotes) nest, not counting a pair that only
// encloses another pair: "((((2))))" nests once, "((1)+1)+1" twice, "SIN(SIN(1))" twice.
// Each level counted here makes the parser strip a pair and scan what remains again, so the
// count bounds how often a text is rescanned. Linear time; unmatched brackets are skipped.
int essentialBracketDepth(QStringView text)
{
    const qsizetype n = text.size();
    std::vector<qsizetype> match(size_t(n), -1);
    std::vector<qsizetype> open;
    bool inQuotes = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (inQuotes)
            continue;
        else if (c == u'(')
            open.push_back(i);
        else if (c == u')' && !open.empty()) {
            match[size_t(open.back())] = i;
            match[size_t(i)] = open.back();
            open.pop_back();
        }
    }
    std::vector<int> depths; // of the pairs open at i
    int deepest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype other = match[size_t(i)];
        if (other < 0)
            continue;
        if (other < i) {
            depths.pop_back();
            continue;
        }
        qsizetype first = i + 1;
        while (first < other && text[first].isSpace())
            ++first;
        qsizetype last = other - 1;
        while (last > i && text[last].isSpace())
            --last;
        const bool onlyWraps = first < other && text[first] == u'(' && match[size_t(first)] == last;
        const int depth = (depths.empty() ? 0 : depths.back()) + (onlyWraps ? 0 : 1);
        depths.push_back(depth);
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// Reads digits [separator digits] [E [sign] digits] from the start of `text`; false when the
// text does not begin with a number.
bool scanDouble(QStringView text, QChar separator, double* value)
{
    QByteArray number;
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool digits = false;
    while (i < n && isDigit(text[i])) {
        number.append(char(text[i++].unicode()));
        digits = true;
    }
    if (i < n && text[i] == separator) {
        number.append('.');
        ++i;
        while (i < n && isDigit(text[i])) {
            number.append(char(text[i++].unicode()));
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < n && text[i] == u'E') {
        qsizetype j = i + 1;
        QByteArray exponent("e");
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exponent.append(char(text[j++].unicode()));
        const qsizetype start = j;
        while (j < n && isDigit(text[j]))
            exponent.append(char(text[j++].unicode()));
        if (j > start)
            number.append(exponent);
    }
    // Read as text reads numbers, so a literal too large for a double is infinity.
    *value = FormulaValue::readNumberPrefix(QString::fromLatin1(number));
    return true;
}

} // namespace

class MathParser::Builder
{
public:
    explicit Builder(MathParser& parser)
        : m_parser(parser), m_builtIns(BuiltIns::shared()),
          m_separator(parser.m_DecimalSeperatorChar), m_commaSeparates(m_separator == u'.')
    {}

    // The tree of `text`, or null when no rule applies. Errors in a part are thrown at once.
    NodePtr build(QStringView text, int depth);

private:
    struct InfixStep
    {
        QStringView whole; // the text being split, as built
        QStringView left;  // as cut
        QStringView right; // as cut
        qsizetype position;
        int length;
    };

    [[gnu::noinline]] NodePtr buildPart(QStringView part, QStringView whole, int depth);
    [[gnu::noinline]] QStringView stripEnclosingBrackets(QStringView text) const;
    [[gnu::noinline]] NodePtr textLiteral(QStringView text) const;
    [[gnu::noinline]] NodePtr numberLiteral(QStringView text) const;
    [[gnu::noinline]] NodePtr name(QStringView text) const;
    [[gnu::noinline]] NodePtr prefixOperation(QStringView text, int depth);
    [[gnu::noinline]] NodePtr functionCall(QStringView text, int depth);
    std::shared_ptr<const Function> infixOperator(QStringView text, qsizetype at,
                                                  int* length) const;
    [[noreturn]] void notValid(QStringView part, QStringView whole) const;
    void checkDepth(int depth, QStringView text) const;

    MathParser& m_parser;
    const BuiltIns& m_builtIns;
    QChar m_separator;
    bool m_commaSeparates;
    int m_nesting = 0;
};

void MathParser::Builder::notValid(QStringView part, QStringView whole) const
{
    throw ParserException(
        m_parser.getMessage(QStringLiteral("ExpNtVld"), part.toString(), whole.toString()),
        part.toString());
}

void MathParser::Builder::checkDepth(int depth, QStringView text) const
{
    if (depth > maximumTreeDepth) {
        throw ParserException(m_parser.getMessage(QStringLiteral("TooDeep"), text.toString()),
                              text.toString());
    }
}

NodePtr MathParser::Builder::buildPart(QStringView part, QStringView whole, int depth)
{
    NodePtr node = build(part, depth);
    if (!node)
        notValid(part, whole);
    return node;
}

NodePtr MathParser::Builder::build(QStringView text, int depth)
{
    if (m_nesting >= maximumNestingDepth) {
        throw ParserException(m_parser.getMessage(QStringLiteral("TooDeep"), text.toString()),
                              text.toString());
    }
    struct Nesting
    {
        int& level;
        explicit Nesting(int& l) : level(++l) {}
        ~Nesting() { --level; }
    } nesting(m_nesting);

    // Kept small: this frame is repeated for every level of nesting.
    std::vector<InfixStep> chain;
    std::unique_ptr<SplitPositions> positions;
    const QChar* scannedFrom = nullptr;

    QStringView t = text.trimmed();
    NodePtr node;
    for (;;) {
        checkDepth(depth + int(chain.size()), t);
        if (t.isEmpty())
            break;
        const QStringView inside = stripEnclosingBrackets(t);
        if (inside.size() != t.size()) {
            t = inside;
            if (t.isEmpty())
                break;
        }
        if ((node = textLiteral(t)) || (node = numberLiteral(t)) || (node = name(t)))
            break;

        if (!positions || scannedFrom != t.data()) {
            positions = scanOperators(t, m_separator);
            scannedFrom = t.data();
        }
        const qsizetype at = positions->find(t.size());
        if (at >= 1) {
            int length = 1;
            const auto op = infixOperator(t, at, &length);
            const QStringView left = t.left(at);
            const QStringView right = t.mid(at + length);
            if (!right.isEmpty()) {
                if (!op) {
                    // "!" is no infix operator: both sides are still built for their errors.
                    buildPart(left, t, depth + int(chain.size()) + 1);
                    buildPart(right, t, depth + int(chain.size()) + 1);
                    break;
                }
                // A left side starts where t starts, so the same scan serves it.
                chain.push_back({t, left, right, at, length});
                t = left.trimmed();
                continue;
            }
        } else if (at == 0 && t.size() > 1) {
            if ((node = prefixOperation(t, depth + int(chain.size()))))
                break;
        }
        node = functionCall(t, depth + int(chain.size()));
        break;
    }

    // Build the chain from its innermost left side outwards: left before right at every level.
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        if (!node)
            notValid(step->left, step->whole);
        const int stepDepth = depth + int(chain.rend() - step) - 1;
        NodePtr right = buildPart(step->right, step->whole, stepDepth + 1);
        int length = 0;
        NodeList operands;
        operands.reserve(2);
        operands.push_back(std::move(node));
        operands.push_back(std::move(right));
        node = std::make_unique<NParamNode>(std::move(operands),
                                            infixOperator(step->whole, step->position, &length));
    }
    return node;
}

std::shared_ptr<const Function> MathParser::Builder::infixOperator(QStringView text, qsizetype at,
                                                                   int* length) const
{
    const QChar c = text[at];
    const QChar next = at + 1 < text.size() ? text[at + 1] : QChar();
    *length = 1;
    switch (c.unicode()) {
    case u'<':
        if (next == u'=' || next == u'>') {
            *length = 2;
            return next == u'=' ? m_builtIns.lsequals_ : m_builtIns.notequals_;
        }
        return m_builtIns.less_;
    case u'>':
        if (next == u'=') {
            *length = 2;
            return m_builtIns.gtequals_;
        }
        return m_builtIns.greater_;
    case u'%':
        return m_builtIns.modulo_;
    case u'&':
        return m_builtIns.and_;
    case u'*':
        return m_builtIns.multiply_;
    case u'+':
        return m_builtIns.add_;
    case u'-':
        return m_builtIns.subtract_;
    case u'/':
        return m_builtIns.divide_;
    case u'=':
        return m_builtIns.equals_;
    case u'^':
        return m_builtIns.power_;
    case u'~':
        return m_builtIns.or_;
    default:
        return nullptr;
    }
}

QStringView MathParser::Builder::stripEnclosingBrackets(QStringView text) const
{
    auto enclosed = [](QStringView v) {
        return v.size() >= 3 && v.front() == u'(' && v.back() == u')';
    };
    if (!enclosed(text))
        return text;
    // Peel every enclosing pair first, then accept the innermost candidate whose brackets
    // balance. Candidates nest, so the bracket depth sums are computed once for the text and the
    // minimum over each candidate is extended outwards from the innermost one: linear time even
    // for thousands of nested pairs.
    std::vector<QStringView> candidates;
    for (QStringView v = text; enclosed(v);) {
        v = v.mid(1, v.size() - 2).trimmed();
        candidates.push_back(v);
    }
    if (candidates.size() == 1)
        return checkBrackets(candidates.front()) < 0 ? candidates.front() : text;
    std::vector<int> sums(size_t(text.size()) + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        sums[size_t(i) + 1] = sums[size_t(i)] + (c == u'(' ? 1 : c == u')' ? -1 : 0);
    }
    const auto offset = [&](QStringView v) { return size_t(v.data() - text.data()); };
    size_t lo = offset(candidates.back()) + candidates.back().size(); // empty range so far
    size_t hi = lo;
    int minimum = INT_MAX; // minimum of sums over (begin, end] of the current candidate
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
        const size_t begin = offset(*c);
        const size_t end = begin + size_t(c->size());
        // Extend (lo, hi] to (begin, end].
        for (size_t k = begin + 1; k <= lo && k <= end; ++k)
            minimum = std::min(minimum, sums[k]);
        for (size_t k = std::max(hi + 1, begin + 1); k <= end; ++k)
            minimum = std::min(minimum, sums[k]);
        lo = begin;
        hi = end;
        const bool balanced = sums[end] == sums[begin] && (c->isEmpty() || minimum >= sums[begin]);
        if (balanced)
            return *c;
    }
    return text;
}

NodePtr MathParser::Builder::textLiteral(QStringView text) const
{
    if (text == u"null" || text == u"\"(null)\"")
        return std::make_unique<StringNode>(QStringLiteral(""));
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return nullptr;
    const QStringView inside = text.mid(1, text.size() - 2);
    for (qsizetype i = 0; i < inside.size(); ++i) {
        if (inside[i] == u'"' && (i == 0 || inside[i - 1] != u'\\'))
            return nullptr;
    }
    // The escapes stand for characters the grammar would otherwise read as syntax; the node
    // holds the characters themselves, so text functions, comparisons and the result all see
    // the real text, and text that reaches the tree from elsewhere (variables) is never
    // unescaped a second time.
    QString literal = inside.toString();
    literal.replace(QLatin1String("\\r"), QLatin1String("\r"));
    literal.replace(QLatin1String("\\n"), QLatin1String("\n"));
    literal.replace(QLatin1String("\\,"), QLatin1String(","));
    literal.replace(QLatin1String("\\;"), QLatin1String(";"));
    literal.replace(QLatin1String("`#`"), QLatin1String("\""));
    return std::make_unique<StringNode>(literal);
}

NodePtr MathParser::Builder::numberLiteral(QStringView text) const
{
    if (text == u"NULL" || text == u"(null)")
        return std::make_unique<BasicNode>(FormulaValue());
    bool separatorSeen = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c))
            continue;
        if (c == m_separator) {
            if (separatorSeen)
                return nullptr;
            separatorSeen = true;
        } else if (c == u'E') {
            if (i == 0)
                return nullptr;
        } else if (c == u'+' || c == u'-') {
            if (i < 2 || text[i - 1] != u'E')
                return nullptr;
        } else {
            return nullptr;
        }
    }
    if (!m_parser.m_PrecedingZerosAllowed && text.size() >= 2 && text[0] == u'0' &&
        text[1] != m_separator) {
        return nullptr;
    }
    double value = 0;
    if (!scanDouble(text, m_separator, &value))
        return nullptr;
    return std::make_unique<BasicNode>(FormulaValue(value));
}

NodePtr MathParser::Builder::name(QStringView text) const
{
    // Registered names are valid names, and only valid names go to the delegate.
    if (!isValidName(text))
        return nullptr;
    const QString key = text.toString();
    if (const auto it = m_parser.m_Variables.constFind(key);
        it != m_parser.m_Variables.constEnd()) {
        if ((*it)->isConstant())
            return std::make_unique<BasicNode>((*it)->value());
        return std::make_unique<VarNode>(*it);
    }
    if (m_parser.m_VariableDelegate)
        return std::make_unique<UnknownVarNode>(key, m_parser.m_VariableDelegate);
    return nullptr;
}

NodePtr MathParser::Builder::prefixOperation(QStringView text, int depth)
{
    std::shared_ptr<const Function> op;
    switch (text[0].unicode()) {
    case u'!':
        op = m_builtIns.not_;
        break;
    case u'-':
        op = m_builtIns.negate_;
        break;
    case u'+':
        op = m_builtIns.unaryadd_;
        break;
    default:
        return nullptr;
    }
    NodeList operand;
    operand.push_back(buildPart(text.mid(1), text, depth + 1));
    return std::make_unique<NParamNode>(std::move(operand), std::move(op));
}

NodePtr MathParser::Builder::functionCall(QStringView text, int depth)
{
    const qsizetype n = text.size();
    if (n == 0 || text.back() != u')')
        return nullptr;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && !(i > 0 && isDigit(text[i])))
            break;
        ++i;
    }
    if (i == 0)
        return nullptr;
    // Names are ASCII, so they are upper-cased without the locale: a locale's own rules (a
    // dotted capital I) would make "sin" unknown.
    QString upper = text.left(i).toString();
    for (QChar& c : upper) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    while (i < n && text[i] == u' ')
        ++i;
    if (i >= n - 1 || text[i] != u'(')
        return nullptr;
    const auto it = m_parser.m_Functions->constFind(upper);
    if (it == m_parser.m_Functions->constEnd())
        return nullptr;
    const std::shared_ptr<const Function>& function = *it;
    const int arity = function->getNumberOfParameters();

    const QStringView inside = text.mid(i + 1, n - 2 - i);
    std::vector<qsizetype> separators;
    int bracketDepth = 1;
    for (qsizetype k = 0; k < inside.size(); ++k) {
        const QChar c = inside[k];
        if (c == u'(') {
            ++bracketDepth;
        } else if (c == u')') {
            --bracketDepth;
        } else if (bracketDepth == 1 && (c == u';' || (c == u',' && m_commaSeparates)) &&
                   k + 1 < inside.size() && (k == 0 || inside[k - 1] != u'\\')) {
            separators.push_back(k);
        }
    }

    std::vector<QStringView> arguments;
    if (arity == 0) {
        if (!inside.isEmpty())
            return nullptr;
    } else if (arity == 1) {
        arguments.push_back(inside);
    } else if (arity >= 2) {
        if (separators.size() < size_t(arity - 1))
            return nullptr;
        qsizetype from = 0;
        for (int a = 0; a < arity - 1; ++a) {
            arguments.push_back(inside.mid(from, separators[size_t(a)] - from));
            from = separators[size_t(a)] + 1;
        }
        arguments.push_back(inside.mid(from));
    } else {
        qsizetype from = 0;
        for (const qsizetype separator : separators) {
            arguments.push_back(inside.mid(from, separator - from));
            from = separator + 1;
        }
        QStringView rest = inside.mid(from);
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest = rest.mid(1);
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
            rest.chop(1);
        if (!rest.isEmpty())
            arguments.push_back(inside.mid(from));
    }

    NodeList nodes;
    nodes.reserve(arguments.size());
    for (const QStringView argument : arguments)
        nodes.push_back(buildPart(argument, text, depth + 1));
    return std::make_unique<NParamNode>(std::move(nodes), function, upper);
}

void MathParser::parse()
{
    m_Node.reset();
    m_Dirty = true;
    if (m_Expression.isEmpty()) {
        throw ParserException::named(QStringLiteral("EmptyExpressionException"),
                                     getMessage(QStringLiteral("ExpEmpty")));
    }
    const qsizetype bracket = checkBrackets(m_Expression);
    if (bracket >= 0 && bracket < m_Expression.size()) {
        throw ParserException(
            getMessage(QStringLiteral("BrcktMis"), m_Expression, QString::number(bracket)),
            m_Expression.mid(bracket));
    }
    if (bracket >= 0)
        throw ParserException(getMessage(QStringLiteral("MisBrckt"), m_Expression), m_Expression);
    // Refused before building: deeper nesting would fail at the limit anyway, but only after
    // a rescan of the rest of the text per level (quadratic in the length).
    if (essentialBracketDepth(m_Expression) > maximumNestingDepth) {
        throw ParserException(getMessage(QStringLiteral("TooDeep"), m_Expression), m_Expression);
    }

    Builder builder(*this);
    NodePtr root = builder.build(m_Expression, 0);
    if (!root) {
        throw ParserException(getMessage(QStringLiteral("ExpNtVld"), m_Expression, m_Expression),
                              m_Expression);
    }
    if (m_OptimizationOn)
        root = Node::folded(std::move(root));
    m_Node = std::move(root);
    m_Dirty = false;
}

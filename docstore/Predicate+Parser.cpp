/*
 * Turns the text form of a predicate into a Predicate tree by recursive descent with one token of
 * lookahead. The scanner reads the text from left to right; the grammar methods look at the
 * current token and advance once they have used it. Control goes from OR down through AND and NOT
 * to a comparison or bracketed group, so depth sets how tightly an operator binds. A failure
 * travels back up as an empty optional, while its message waits in the parser until
 * Predicate::parse puts it into the caller's error.
 */
#include "docstore/Predicate.h"

#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

namespace docstore {

namespace {

// A default token is End, which the scanner returns once the text is used up. The value has
// meaning for Constant, op for Operator.
struct Token
{
    enum Kind
    {
        End,
        Identifier,
        Variable,
        Constant,
        Operator,
        And,
        Or,
        Not,
        TruePredicate,
        FalsePredicate,
        Open,
        Close,
        Bad
    };
    Kind kind = End;
    QString text;
    QVariant value;
    Predicate::Operator op = Predicate::Operator::Equal;
    qsizetype position = 0;
};

// Serves a single parse: the constructor loads the first token, so the grammar methods can rely on
// a current one, and neither the position nor the message is ever reset.
class ParserParser
{
public:
    explicit ParserParser(const QString& text) : m_text(text) { advance(); }

    std::optional<Predicate> parse(QString* why)
    {
        auto p = parseOr();
        // A complete predicate may still be followed by text, as in "a = 1 b", where parseOr stops
        // at b; accepting that would silently drop the rest.
        if (p && m_token.kind != Token::End) {
            fail(QStringLiteral("unexpected \"%1\"").arg(m_token.text));
            p.reset();
        }
        if (!p)
            *why = m_why;
        return p;
    }

private:
    std::optional<Predicate> fail(const QString& why)
    {
        // The position is that of the current token, so fail must run before any further advance.
        if (m_why.isEmpty())
            m_why = QStringLiteral("%1 at %2").arg(why).arg(m_token.position);
        return std::nullopt;
    }

    // OR binds loosest: "a = 1 OR b = 2 AND c = 3" gives an OR of the first comparison and an AND
    // of the other two. A chain of ORs becomes one flat node, and a lone part is returned without
    // a wrapper.
    std::optional<Predicate> parseOr()
    {
        auto first = parseAnd();
        if (!first)
            return std::nullopt;
        QList<Predicate> parts{*first};
        while (m_token.kind == Token::Or) {
            advance();
            auto next = parseAnd();
            if (!next)
                return std::nullopt;
            parts.append(*next);
        }
        return parts.size() == 1 ? parts.first() : Predicate::anyOf(parts);
    }

    std::optional<Predicate> parseAnd()
    {
        auto first = parseNot();
        if (!first)
            return std::nullopt;
        QList<Predicate> parts{*first};
        while (m_token.kind == Token::And) {
            advance();
            auto next = parseNot();
            if (!next)
                return std::nullopt;
            parts.append(*next);
        }
        return parts.size() == 1 ? parts.first() : Predicate::allOf(parts);
    }

    // The operand is a whole primary, so "NOT a = 1" negates the comparison, not the key path.
    // Calling itself lets "NOT NOT a = 1" nest.
    std::optional<Predicate> parseNot()
    {
        if (m_token.kind == Token::Not) {
            advance();
            auto inner = parseNot();
            if (!inner)
                return std::nullopt;
            return Predicate::negation(*inner);
        }
        return parsePrimary();
    }

    std::optional<Predicate> parsePrimary()
    {
        switch (m_token.kind) {
        // Brackets restart at the loosest level and hold conditions, not operands: "(a) = 1" fails
        // because an operator is expected after a.
        case Token::Open: {
            advance();
            auto inner = parseOr();
            if (!inner)
                return std::nullopt;
            if (m_token.kind != Token::Close)
                return fail(QStringLiteral("missing \")\""));
            advance();
            return inner;
        }
        case Token::TruePredicate:
            advance();
            return Predicate::constant(true);
        case Token::FalsePredicate:
            advance();
            return Predicate::constant(false);
        default:
            break;
        }
        // A bare key path is no condition by itself: "hidden" fails, "hidden = YES" parses.
        auto left = parseOperand();
        if (!left)
            return fail(QStringLiteral("expected a key path, value or variable"));
        if (m_token.kind != Token::Operator)
            return fail(QStringLiteral("expected a comparison operator"));
        const Predicate::Operator op = m_token.op;
        advance();
        auto right = parseOperand();
        if (!right)
            return fail(QStringLiteral("expected a key path, value or variable"));
        return Predicate::comparison(*left, op, *right);
    }

    // Leaves the token in place and sets no message when it is not an operand, so the caller can
    // report that position.
    std::optional<Predicate::Operand> parseOperand()
    {
        std::optional<Predicate::Operand> o;
        if (m_token.kind == Token::Identifier)
            o = Predicate::Operand::keyPath(m_token.text);
        else if (m_token.kind == Token::Variable)
            o = Predicate::Operand::variable(m_token.text);
        else if (m_token.kind == Token::Constant)
            o = Predicate::Operand::value(m_token.value);
        if (o)
            advance();
        return o;
    }

    void advance() { m_token = next(); }

    Token next()
    {
        const qsizetype n = m_text.size();
        while (m_pos < n && m_text[m_pos].isSpace())
            ++m_pos;
        Token t;
        t.position = m_pos;
        if (m_pos >= n)
            return t;
        const QChar c = m_text[m_pos];
        const auto rest = QStringView(m_text).mid(m_pos);
        const auto take = [&](Token::Kind kind, int length) {
            t.kind = kind;
            t.text = rest.left(length).toString();
            m_pos += length;
            return t;
        };
        const auto op = [&](Predicate::Operator o, int length) {
            t.op = o;
            return take(Token::Operator, length);
        };
        if (c == QLatin1Char('('))
            return take(Token::Open, 1);
        if (c == QLatin1Char(')'))
            return take(Token::Close, 1);
        // Longer operators are tried before their prefixes; otherwise "<=" would scan as "<" then
        // "=", and "!=" as NOT then "=".
        if (rest.startsWith(u"&&"))
            return take(Token::And, 2);
        if (rest.startsWith(u"||"))
            return take(Token::Or, 2);
        if (rest.startsWith(u"==") || rest.startsWith(u"=<") || rest.startsWith(u"=>")) {
            if (rest[1] == u'=')
                return op(Predicate::Operator::Equal, 2);
            return op(rest[1] == u'<' ? Predicate::Operator::LessOrEqual
                                      : Predicate::Operator::GreaterOrEqual,
                      2);
        }
        if (rest.startsWith(u"!=") || rest.startsWith(u"<>"))
            return op(Predicate::Operator::NotEqual, 2);
        if (rest.startsWith(u"<="))
            return op(Predicate::Operator::LessOrEqual, 2);
        if (rest.startsWith(u">="))
            return op(Predicate::Operator::GreaterOrEqual, 2);
        if (c == QLatin1Char('='))
            return op(Predicate::Operator::Equal, 1);
        if (c == QLatin1Char('<'))
            return op(Predicate::Operator::Less, 1);
        if (c == QLatin1Char('>'))
            return op(Predicate::Operator::Greater, 1);
        if (c == QLatin1Char('!'))
            return take(Token::Not, 1);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return quoted(c);
        // A minus starts a number only when a digit follows. Within a word it belongs to the word,
        // so "a-1" is one key path.
        if (c.isDigit() || (c == QLatin1Char('-') && m_pos + 1 < n && m_text[m_pos + 1].isDigit()))
            return number();
        if (c == QLatin1Char('$')) {
            ++m_pos;
            const QString name = word();
            // The "$" is already behind m_pos, hence the length 0.
            if (name.isEmpty())
                return take(Token::Bad, 0);
            t.kind = Token::Variable;
            t.text = name;
            return t;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            // Keywords match the whole word. A property called "and" therefore cannot stand alone
            // as a key path, but "link.and" can, and "$and" is a variable because that branch
            // returns earlier.
            const QString w = word();
            const QString upper = w.toUpper();
            t.text = w;
            if (upper == QLatin1String("AND"))
                t.kind = Token::And;
            else if (upper == QLatin1String("OR"))
                t.kind = Token::Or;
            else if (upper == QLatin1String("NOT"))
                t.kind = Token::Not;
            else if (upper == QLatin1String("TRUEPREDICATE"))
                t.kind = Token::TruePredicate;
            else if (upper == QLatin1String("FALSEPREDICATE"))
                t.kind = Token::FalsePredicate;
            else if (upper == QLatin1String("YES") || upper == QLatin1String("TRUE"))
                t.kind = Token::Constant, t.value = true;
            else if (upper == QLatin1String("NO") || upper == QLatin1String("FALSE"))
                t.kind = Token::Constant, t.value = false;
            else if (upper == QLatin1String("NULL") || upper == QLatin1String("NIL"))
                t.kind = Token::Constant, t.value = QVariant::fromValue(nullptr);
            else
                t.kind = Token::Identifier;
            return t;
        }
        return take(Token::Bad, 1);
    }

    // A key path: letters, digits, "_", "-" and "." separated steps.
    QString word()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
                  c == QLatin1Char('-')))
                break;
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

    // A backslash makes the next character literal, so an escaped quote does not end the text, and
    // a backslash before n gives a plain n.
    Token quoted(QChar quote)
    {
        Token t;
        t.position = m_pos;
        QString text;
        ++m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != quote) {
            if (m_text[m_pos] == QLatin1Char('\\') && m_pos + 1 < m_text.size())
                ++m_pos;
            text.append(m_text[m_pos++]);
        }
        if (m_pos >= m_text.size()) {
            t.kind = Token::Bad;
            t.text = QStringLiteral("unterminated text");
            return t;
        }
        ++m_pos;
        t.kind = Token::Constant;
        t.text = text;
        t.value = text;
        return t;
    }

    // Gathers characters that could belong to a number and leaves the judgement to Qt's
    // conversion: "1.2.3" is taken whole, then becomes Bad.
    Token number()
    {
        Token t;
        t.position = m_pos;
        const qsizetype start = m_pos;
        if (m_text[m_pos] == QLatin1Char('-'))
            ++m_pos;
        bool isDouble = false;
        // A sign counts only right after e or E: "1e-3" is one number, "1-3" stops before the
        // minus. The first character here is a digit, checked by next(), so looking one back stays
        // in range.
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c.isDigit()) {
                ++m_pos;
            } else if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E') ||
                       ((c == QLatin1Char('+') || c == QLatin1Char('-')) &&
                        (m_text[m_pos - 1] == QLatin1Char('e') ||
                         m_text[m_pos - 1] == QLatin1Char('E')))) {
                isDouble = true;
                ++m_pos;
            } else {
                break;
            }
        }
        t.text = m_text.mid(start, m_pos - start);
        bool ok = false;
        if (!isDouble) {
            const qlonglong i = t.text.toLongLong(&ok);
            if (ok)
                t.value = i;
        }
        // Whole numbers too large for 64 bits also come here: 9223372036854775808 becomes a double
        // instead of an error.
        if (!ok) {
            const double d = t.text.toDouble(&ok);
            t.value = d;
        }
        t.kind = ok ? Token::Constant : Token::Bad;
        return t;
    }

    // A reference, so the caller's text must outlive the parser.
    const QString& m_text;
    qsizetype m_pos = 0;
    Token m_token;
    QString m_why;
};

} // namespace

std::optional<Predicate> Predicate::parse(const QString& format, QVError* error)
{
    ParserParser parser(format);
    QString why;
    auto p = parser.parse(&why);
    if (!p)
        setError(error, kBadRequest, QStringLiteral("Cannot read the predicate: %1").arg(why));
    return p;
}

} // namespace docstore

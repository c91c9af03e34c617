/*
 * Checks the handling of bracketed references at text level: finding them, splitting their inside
 * at "::", cutting a layout at "|" and replacing names. No formula is evaluated here. The rule
 * common to the scanning tests is that quoted text is left alone, so brackets, bars and line
 * breaks inside quotes have no special meaning.
 */
#include "formula/FormulaReferences.h"

#include <gtest/gtest.h>

namespace {

// Puts back the square brackets that a reference piece leaves out of its text. If the result
// equals the scanned formula, no character was lost or moved.
QString joined(const QList<FormulaReferences::Piece>& pieces)
{
    QString text;
    for (const auto& piece : pieces)
        text += piece.isReference ? u'[' + piece.text + u']' : piece.text;
    return text;
}

} // namespace

TEST(FormulaReferences, ScanFindsReferencesOutsideQuotesAndKeepsEveryCharacter)
{
    struct Case
    {
        const char* formula;
        QStringList insides;
    };
    // An escaped quote does not end a literal, so [q] stays text. A "[" without its "]" is no
    // reference, and spaces inside the brackets are kept.
    const Case cases[] = {
        {"[a] + [b]", {"a", "b"}},
        {"  [ a ]  *2 ", {" a "}},
        {"CONCAT(\"[not]\";[x::y])", {"x::y"}},
        {"\"say \\\"[q]\\\"\" & [r]", {"r"}},
        {"[a] + [unterminated + 1", {"a"}},
        {"[total::l::f]|+|[g]", {"total::l::f", "g"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QString formula = QString::fromUtf8(c.formula);
        SCOPED_TRACE(qPrintable(formula));
        EXPECT_EQ(FormulaReferences::insides(formula), c.insides);
        EXPECT_EQ(joined(FormulaReferences::scan(formula)), formula);
    }
}

TEST(FormulaReferences, SplitGivesAggregateLinkAndField)
{
    const auto one = FormulaReferences::split(QStringLiteral("fld-a"));
    EXPECT_TRUE(one.valid);
    EXPECT_FALSE(one.hasLink());
    EXPECT_EQ(one.fieldID, "fld-a");
    const auto two = FormulaReferences::split(QStringLiteral("fld-l::fld-a"));
    EXPECT_EQ(two.linkFieldID, "fld-l");
    EXPECT_EQ(two.fieldID, "fld-a");
    EXPECT_TRUE(two.aggregate.isEmpty());
    // The parts are assigned from the right: the last is the field, the one before it the link,
    // and a third in front the aggregate.
    const auto three = FormulaReferences::split(QStringLiteral("Total::fld-l::fld-a"));
    EXPECT_EQ(three.aggregate, "Total");
    EXPECT_EQ(three.inside(), "Total::fld-l::fld-a");
    // More than three parts, or an empty part on either side of "::", make the reference invalid.
    for (const char* bad : {"a::b::c::d", "::a", "a::", ""})
        EXPECT_FALSE(FormulaReferences::split(QString::fromUtf8(bad)).valid) << bad;
}

TEST(FormulaReferences, TokenSeparatorsAreOnlyOutsideQuotes)
{
    // The line break before the last bar stays with its piece in tokenLayoutPieces, but
    // withoutTokenSeparators drops it together with the bars. A line break inside quotes survives.
    const QString layout = QStringLiteral("[a]|+|CONCAT(\"x|y\"; 1)\n|[b]");
    EXPECT_EQ(FormulaReferences::tokenLayoutPieces(layout),
              QStringList({"[a]", "+", "CONCAT(\"x|y\"; 1)\n", "[b]"}));
    EXPECT_TRUE(FormulaReferences::isTokenLayout(layout));
    EXPECT_FALSE(FormulaReferences::isTokenLayout(QStringLiteral("\"a|b\"")));
    EXPECT_EQ(FormulaReferences::withoutTokenSeparators(layout),
              QStringLiteral("[a]+CONCAT(\"x|y\"; 1)[b]"));
    EXPECT_EQ(FormulaReferences::withoutTokenSeparators(QStringLiteral("\"l1\nl2\"")),
              QStringLiteral("\"l1\nl2\""));
}

TEST(FormulaReferences, RewriteKeepsWhatItIsNotGiven)
{
    // Only the first [a] may change. The quoted one is text, [b] gets nullopt from the callback,
    // and [c is never closed.
    const QString formula = QStringLiteral("[a] + \"[a]\" + [b] + [c");
    const QString rewritten =
        FormulaReferences::rewrite(formula, [](const QString& inside) -> std::optional<QString> {
            if (inside == u"a")
                return QStringLiteral("A");
            return std::nullopt;
        });
    EXPECT_EQ(rewritten, QStringLiteral("[A] + \"[a]\" + [b] + [c"));
}

/*
 * Checks the editing rules of the script editor on plain strings, with no widget involved. The
 * operations take a text with a position or a range and return what to change or where the
 * selection goes, and the caller applies it. A range is a start and a length, so {4, 4} covers
 * positions 4 to 7. Most tests are tables whose rows hold an input, the expected text and the
 * expected range.
 */
#include "TestSupport.h"
#include "formdesigner/scripts/ScriptTextOperations.h"

#include <gtest/gtest.h>

using Ops = ScriptTextOperations;
using Range = Ops::Range;

TEST(ScriptTextOperationsTest, IndentationForNewline)
{
    // The lines start at 0, 2 and 7. A caret just after "b" is at 6 and gets that line's whole
    // leading run, while one at 3 has passed only the tab.
    const QString text = QStringLiteral("a\n\t  b\n    ");
    EXPECT_EQ(Ops::indentationForNewline(text, 0), QString());
    EXPECT_EQ(Ops::indentationForNewline(text, int(text.indexOf(u'b')) + 1), QStringLiteral("\t  "));
    // The run stops at the caret when the caret is inside it.
    EXPECT_EQ(Ops::indentationForNewline(text, 3), QStringLiteral("\t"));
    EXPECT_EQ(Ops::indentationForNewline(text, int(text.size())), QStringLiteral("    "));
}

TEST(ScriptTextOperationsTest, ShiftRight)
{
    struct Case
    {
        const char* name;
        QString text;
        Range range;
        QString shifted;
        // The selection expected after the shift, counted in the shifted text.
        Range after;
    };
    // In the second row {0, 3} reaches into the lines at 0 and 2. The tab before the first line
    // moves the start to 1 and the tab inside the range makes the length 4. In the third row {0,
    // 2} ends just where the next line starts, so that line is left alone.
    const QList<Case> cases{
        {"empty range shifts its own line", QStringLiteral("a\nbc\nd"), {3, 0},
         QStringLiteral("a\n\tbc\nd"), {4, 0}},
        {"two lines", QStringLiteral("a\nb\nc"), {0, 3}, QStringLiteral("\ta\n\tb\nc"), {1, 4}},
        {"a range ending after a line feed leaves the next line", QStringLiteral("a\nb\nc"), {0, 2},
         QStringLiteral("\ta\nb\nc"), {1, 2}},
        {"at the end of the text", QStringLiteral("a\n"), {2, 0}, QStringLiteral("a\n\t"), {3, 0}},
        {"empty text", QString(), {0, 0}, QStringLiteral("\t"), {1, 0}},
    };
    for (const Case& c : cases) {
        // shiftRight only works out the positions and the new range. applyShift makes the text
        // from them, inserting tabs when its last argument is true and removing them when it is
        // false.
        const auto shift = Ops::shiftRight(c.text, c.range);
        EXPECT_EQ(Ops::applyShift(c.text, shift, true), c.shifted) << c.name;
        EXPECT_EQ(shift.range, c.after) << c.name;
    }
}

TEST(ScriptTextOperationsTest, ShiftLeft)
{
    struct Case
    {
        const char* name;
        QString text;
        Range range;
        QString shifted;
        Range after;
    };
    // A tab removed before the range moves its start back, and one removed inside shortens it. In
    // the third row {0, 7} covers three lines of which two begin with a tab, so the length drops
    // to 5. A caret that already stands before the tab does not move, as the first row shows.
    const QList<Case> cases{
        {"empty range at a line start with a tab", QStringLiteral("a\n\tb"), {2, 0},
         QStringLiteral("a\nb"), {2, 0}},
        {"tab before the range moves it back", QStringLiteral("\tab"), {2, 1}, QStringLiteral("ab"), {1, 1}},
        {"only lines that begin with a tab", QStringLiteral("\ta\nb\n\tc"), {0, 7},
         QStringLiteral("a\nb\nc"), {0, 5}},
        {"a line starting at the range's end stays", QStringLiteral("\ta\n\tb"), {0, 3},
         QStringLiteral("a\n\tb"), {0, 2}},
        {"line start at the end of the text", QStringLiteral("\ta\n"), {3, 0}, QStringLiteral("\ta\n"), {3, 0}},
        {"empty text", QString(), {0, 0}, QString(), {0, 0}},
    };
    for (const Case& c : cases) {
        const auto shift = Ops::shiftLeft(c.text, c.range);
        EXPECT_EQ(Ops::applyShift(c.text, shift, false), c.shifted) << c.name;
        EXPECT_EQ(shift.range, c.after) << c.name;
    }
    // With no line beginning with a tab the list of positions is empty, so a caller can tell that
    // there is nothing to edit.
    EXPECT_TRUE(Ops::shiftLeft(QStringLiteral("a\nb"), {0, 3}).positions.isEmpty());
}

TEST(ScriptTextOperationsTest, CommentToggle)
{
    struct Case
    {
        const char* name;
        QString text;
        Range selection;
        QString result;
        // The new selection covers the changed lines whole, whatever part was selected before. It
        // includes their line feeds, but not one that the toggle itself had to add: "// a" counts
        // 4 in the first row.
        Range after;
    };
    // Only "// " with its space counts as a comment mark. In the last row {2, 4} touches the first
    // two lines, and each is judged by itself: one loses its mark, the other gains one. The result
    // "a\n// b\n" is 7 long.
    const QList<Case> cases{
        {"a last line gains its terminator", QStringLiteral("a"), {0, 0}, QStringLiteral("// a\n"), {0, 4}},
        {"uncomment", QStringLiteral("// a\nb"), {0, 0}, QStringLiteral("a\nb"), {0, 2}},
        {"two slashes without a space get commented", QStringLiteral("//a\n"), {1, 0},
         QStringLiteral("// //a\n"), {0, 7}},
        {"mixed lines toggle one by one", QStringLiteral("// a\nb\nc"), {2, 4},
         QStringLiteral("a\n// b\nc"), {0, 7}},
    };
    for (const Case& c : cases) {
        const auto toggle = Ops::toggleComments(c.text, c.selection);
        QString text = c.text;
        // The toggle names one stretch to replace and its new text, so an editor can apply it as a
        // single edit.
        text.replace(toggle.replaced.location, toggle.replaced.length, toggle.text);
        EXPECT_EQ(text, c.result) << c.name;
        EXPECT_EQ(toggle.selection, c.after) << c.name;
    }
}

TEST(ScriptTextOperationsTest, GoToLine)
{
    const QString text = QStringLiteral("one\ntwo\n");
    struct Case
    {
        QString typed;
        std::optional<Range> range;
    };
    const QList<Case> cases{
        {QStringLiteral("0"), Range{0, 4}},    {QStringLiteral("-3"), Range{0, 4}},
        {QStringLiteral("2"), Range{4, 4}},    {QStringLiteral("3"), Range{8, 0}}, // after the trailing LF
        {QStringLiteral("4"), std::nullopt},   {QStringLiteral(" "), std::nullopt},
        {QStringLiteral("abc"), Range{0, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ops::rangeOfLineNumber(text, c.typed), c.range) << c.typed.toStdString();
    // Without a closing line feed the last line is just its own text, and no empty line follows
    // it.
    EXPECT_EQ(Ops::rangeOfLineNumber(QStringLiteral("a\nb"), QStringLiteral("2")), (Range{2, 1}));
    EXPECT_EQ(Ops::rangeOfLineNumber(QStringLiteral("a\nb"), QStringLiteral("3")), std::nullopt);
}

TEST(ScriptTextOperationsTest, ReferencedFields)
{
    // The argument may be in any of the three kinds of quotes, have spaces around it, or be a
    // variable that was given a quoted text. The empty call and the unassigned name add nothing.
    const QString text = QStringLiteral(
        "var a = record.getFieldValue('fld-a');\n"
        "var b = record.getFieldValue(\"fld-b\");\n"
        "var c = record.getFieldValue(`fld-c`);\n"
        "var due_id = 'fld-due';\n"
        "var due = record.getFieldValue(due_id);\n"
        "var x = record.getFieldValue( 'fld-a' );\n"
        "var none = record.getFieldValue();\n"
        "var unknown = record.getFieldValue(nothing);\n");
    // The list follows the order of the calls and keeps repeats, so "fld-a" stands in it twice.
    EXPECT_EQ(Ops::scriptReferencedFields(text),
              QStringList({QStringLiteral("fld-a"), QStringLiteral("fld-b"), QStringLiteral("fld-c"),
                           QStringLiteral("fld-due"), QStringLiteral("fld-a")}));
    EXPECT_TRUE(Ops::scriptReferencedFields(QString()).isEmpty());
    // A quote that never closes yields no field instead of the rest of the text.
    EXPECT_TRUE(Ops::scriptReferencedFields(QStringLiteral("x.getFieldValue('fld-open")).isEmpty());
}

TEST(ScriptTextOperationsTest, LinesAndSnippets)
{
    EXPECT_EQ(Ops::fieldAccessLine(QStringLiteral("price"), QStringLiteral("items"), QStringLiteral("[index]"),
                                   QStringLiteral("fld-1")),
              QStringLiteral("var price = items[index].getFieldValue('fld-1');\n"));
    // The "_id" variable written here has the same shape as due_id above, which
    // scriptReferencedFields can trace back to its field.
    EXPECT_EQ(Ops::fieldIDLine(QStringLiteral("price"), QStringLiteral("fld-1")),
              QStringLiteral("var price_id = 'fld-1';\n"));
    // Holds the four placeholders at once. The child's name also stands between "<#" and "#>", and
    // these marks must go along with it.
    const QString code = QStringLiteral("var parent-field-name = x('parent-field-id');\n<#child-field-name#> 'child-field-id'");
    EXPECT_EQ(Ops::snippetCode(code, QStringLiteral("items"), QStringLiteral("fld-p"), QStringLiteral("price"),
                               QStringLiteral("fld-c")),
              QStringLiteral("var items = x('fld-p');\nprice 'fld-c'"));
    // Without a parent its two placeholders stay as they are, and only the child's are filled in.
    EXPECT_EQ(Ops::snippetCode(code, std::nullopt, std::nullopt, QStringLiteral("price"), QStringLiteral("fld-c")),
              QStringLiteral("var parent-field-name = x('parent-field-id');\nprice 'fld-c'"));
}

TEST(ScriptTextOperationsTest, Completion)
{
    qvtest::PinnedLocale pinned;
    EXPECT_TRUE(Ops::quotesAreBalanced(QStringLiteral("var a = 'x' + \"y\" + `z`;\n")));
    EXPECT_FALSE(Ops::quotesAreBalanced(QStringLiteral("var a = 'x")));
    EXPECT_TRUE(Ops::quotesAreBalanced(QString()));

    const QStringList keywords{QStringLiteral("parseInt"), QStringLiteral("var")};
    const QStringList words{QStringLiteral("pâte"), QStringLiteral("Paris"), QStringLiteral("price")};
    // Matching ignores case and accents, so "PA" finds "pâte" as well as "Paris". Keywords and
    // words end up in one sorted list, and "price" is left out because it does not begin that way.
    EXPECT_EQ(Ops::completionCandidates(QStringLiteral("PA"), keywords, words),
              QStringList({QStringLiteral("Paris"), QStringLiteral("parseInt"), QStringLiteral("pâte")}));
    // Only what follows the dot is matched, while the replacement has to give back the part before
    // it, or accepting a proposal would delete "name.".
    EXPECT_EQ(Ops::completionPrefix(QStringLiteral("name.pa")), QStringLiteral("pa"));
    EXPECT_EQ(Ops::completionCandidates(QStringLiteral("name.pri"), keywords, words),
              QStringList({QStringLiteral("price")}));
    EXPECT_EQ(Ops::completionReplacement(QStringLiteral("name.pa"), QStringLiteral("parseInt")),
              QStringLiteral("name.parseInt"));
    EXPECT_EQ(Ops::completionReplacement(QStringLiteral("pa"), QStringLiteral("parseInt")),
              QStringLiteral("parseInt"));
    const QString line = QStringLiteral("x = name.pa");
    // The word reaches back from the caret to the space and takes the dot in, which gives {4, 7}.
    const Range partial = Ops::partialWordRange(line, int(line.size()));
    EXPECT_EQ(line.mid(partial.location, partial.length), QStringLiteral("name.pa"));
}

TEST(ScriptTextOperationsTest, StoredSize)
{
    // Whole numbers are written without decimals, and a fraction keeps its own.
    EXPECT_EQ(Ops::stringFromRect(QRectF(0, 0, 800, 600.5)), QStringLiteral("{{0, 0}, {800, 600.5}}"));
    EXPECT_EQ(Ops::rectFromString(QStringLiteral("{{10, -20}, {800, 600}}")), QRectF(10, -20, 800, 600));
    EXPECT_EQ(Ops::rectFromString(QString()), std::nullopt);
    // One missing number spoils the whole rectangle: there is no partly filled result.
    EXPECT_EQ(Ops::rectFromString(QStringLiteral("{{1, 2}, {3}}")), std::nullopt);
    EXPECT_EQ(Ops::rectFromString(QStringLiteral("garbage")), std::nullopt);
}

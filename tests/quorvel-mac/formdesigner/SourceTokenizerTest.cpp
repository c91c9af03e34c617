/*
 * Checks how SourceTokenizer cuts source text into segments, finds keywords and reads keyword
 * colours from property lists. Segments come from parseSource through a callback that receives a
 * state number, a start and a length, and the tests turn each call into a string so that content
 * and order are compared together. The keyword tests look at the list colourIndexes returns, which
 * is indexed by character position. The property list tests write small files into a temporary
 * directory and end with the table found through the bundle.
 */
#include "TestSupport.h"
#include "formdesigner/scripts/SourceTokenizer.h"

#include "foundation/Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The segments as "state:text" pieces, so a table reads like the source.
QStringList segments(const QString& text, int language)
{
    // The callback appends in the order it is called, so a comparison with the expected list also
    // fixes the order of the segments. Locations count from the start of the whole text, which is
    // why mid can use them directly.
    QStringList out;
    SourceTokenizer::parseSource(text, {0, int(text.size())}, language,
                                 [&](int state, int location, int length) {
                                     out << QStringLiteral("%1:%2").arg(state).arg(text.mid(location, length));
                                 });
    return out;
}

// One row of the table: text in a language, and the pieces it must give. The rows use states 0 for
// code, 1 to 3 for strings in single, double and back quotes, 4 for line comments, 5 for block
// comments and 6 for preprocessor lines.
struct Case
{
    const char* name;
    int language;
    QString text;
    QStringList expected;
};

} // namespace

TEST(SourceTokenizerTest, SegmentsPerLanguage)
{
    // Two rules are easy to miss. Empty code is reported between two adjacent strings, as the "0:"
    // piece, but not before a string at the first character. A quote closes its string after an
    // even run of backslashes and is escaped by an odd one, so two backslashes close and three do
    // not.
    const QList<Case> cases{
        {"plain code", 3, QStringLiteral("var a = 1;"), {QStringLiteral("0:var a = 1;")}},
        {"string at the first character reports no empty code", 3, QStringLiteral("'a' b"),
         {QStringLiteral("1:'a'"), QStringLiteral("0: b")}},
        {"strings of each kind", 3, QStringLiteral("x\"a\"`b`"),
         {QStringLiteral("0:x"), QStringLiteral("2:\"a\""), QStringLiteral("0:"), QStringLiteral("3:`b`")}},
        {"escaped quote stays inside", 3, QStringLiteral("'a\\'b' c"),
         {QStringLiteral("1:'a\\'b'"), QStringLiteral("0: c")}},
        {"escaped backslash closes the string", 3, QStringLiteral("x = 'a\\\\'; y"),
         {QStringLiteral("0:x = "), QStringLiteral("1:'a\\\\'"), QStringLiteral("0:; y")}},
        {"three backslashes escape", 3, QStringLiteral("'a\\\\\\'b'"), {QStringLiteral("1:'a\\\\\\'b'")}},
        {"foreign quotes and comment marks inside a string", 3, QStringLiteral("'a\"b // c /* d'"),
         {QStringLiteral("1:'a\"b // c /* d'")}},
        {"a line feed does not end a string", 3, QStringLiteral("'a\nb' c"),
         {QStringLiteral("1:'a\nb'"), QStringLiteral("0: c")}},
        {"unterminated string runs to the end", 3, QStringLiteral("a 'bc\nd"),
         {QStringLiteral("0:a "), QStringLiteral("1:'bc\nd")}},
        {"line comment stops before the line feed", 3, QStringLiteral("a // b\nc"),
         {QStringLiteral("0:a "), QStringLiteral("4:// b"), QStringLiteral("0:\nc")}},
        {"block comment", 3, QStringLiteral("a /* b\n */c"),
         {QStringLiteral("0:a "), QStringLiteral("5:/* b\n */"), QStringLiteral("0:c")}},
        {"unterminated block comment", 3, QStringLiteral("a /* b"),
         {QStringLiteral("0:a "), QStringLiteral("5:/* b")}},
        {"\"/*/\" does not close", 3, QStringLiteral("/*/ a"), {QStringLiteral("5:/*/ a")}},
        {"no preprocessor lines in scripts", 3, QStringLiteral("#x y"), {QStringLiteral("0:#x y")}},
        {"preprocessor line takes its line feed", 1, QStringLiteral("#include x\ny"),
         {QStringLiteral("6:#include x\n"), QStringLiteral("0:y")}},
        {"comment inside a preprocessor line", 2, QStringLiteral("#if a // b\nc"),
         {QStringLiteral("6:#if a "), QStringLiteral("4:// b"), QStringLiteral("0:\nc")}},
        {"plain text has no comments", 0, QStringLiteral("a // b 'c'"),
         {QStringLiteral("0:a // b "), QStringLiteral("1:'c'")}},
        {"Lua line comment", 4, QStringLiteral("a -- b\nc"),
         {QStringLiteral("0:a "), QStringLiteral("4:-- b"), QStringLiteral("0:\nc")}},
        {"Lua block comment", 4, QStringLiteral("a --[[ b\n]] c"),
         {QStringLiteral("0:a "), QStringLiteral("5:--[[ b\n]]"), QStringLiteral("0: c")}},
        {"Lua ignores slashes", 4, QStringLiteral("a // b"), {QStringLiteral("0:a // b")}},
        {"shell comment", 5, QStringLiteral("a # b\nc"),
         {QStringLiteral("0:a "), QStringLiteral("4:# b"), QStringLiteral("0:\nc")}},
    };
    // All rows fail on the same source line, so the case name is added to tell them apart.
    for (const Case& c : cases)
        EXPECT_EQ(segments(c.text, c.language), c.expected) << c.name;
}

TEST(SourceTokenizerTest, RangeChecksAndStartState)
{
    int calls = 0;
    const auto count = [&](int, int, int) { ++calls; };
    const QString text = QStringLiteral("abc");
    // The range is a location and a length, so {1, 3} would end at 4 in a text of three
    // characters. It is refused as a whole: the result is 0 and no part of it is reported.
    EXPECT_EQ(SourceTokenizer::parseSource(text, {1, 3}, 3, count), 0);
    SourceTokenizer::parseSource(text, {0, 0}, 3, count);
    // A valid range without a callback must simply return.
    SourceTokenizer::parseSource(text, {0, 3}, 3, {});
    EXPECT_EQ(calls, 0);

    // A line that starts inside a block comment, as the highlighter hands it on.
    QStringList out;
    const QString line = QStringLiteral("end */ x '");
    // Passing BlockComment as the start state makes the first characters comment text although no
    // opening mark is in the line. Without it, "end " would be plain code.
    const int end = SourceTokenizer::parseSource(
        line, {0, int(line.size())}, 3,
        [&](int state, int location, int length) { out << QStringLiteral("%1:%2").arg(state).arg(line.mid(location, length)); },
        SourceTokenizer::BlockComment);
    EXPECT_EQ(out, QStringList({QStringLiteral("5:end */"), QStringLiteral("0: x "), QStringLiteral("1:'")}));
    // The return value is the state still open at the end of the range. The quote is not closed
    // here, so the next line could be started inside a string.
    EXPECT_EQ(end, SourceTokenizer::SingleQuotedString);
}

TEST(SourceTokenizerTest, KeywordsAreWholeWords)
{
    // A keyword's number comes back raised by 3: "var" has 0 and gives 3, "#x" has 1 and gives 4.
    // The value 0 marks a single-quoted string, and -1 a character without a colour.
    const QHash<QString, int> keywords{{QStringLiteral("var"), 0}, {QStringLiteral("#x"), 1}};
    const QString text = QStringLiteral("var vars #x x 'var'");
    const QList<int> colours = SourceTokenizer::colourIndexes(text, 3, keywords);
    auto at = [&](const QString& word, int from = 0) { return colours.at(text.indexOf(word, from)); };
    EXPECT_EQ(at(QStringLiteral("var")), 3);
    EXPECT_EQ(at(QStringLiteral("vars")), -1); // a keyword inside a longer word
    EXPECT_EQ(at(QStringLiteral("#x")), 4);    // "#" is part of the word
    // The search includes both spaces so that it finds the lone x at position 12, not the one
    // inside "#x" at 10.
    EXPECT_EQ(colours.at(text.indexOf(QStringLiteral(" x ")) + 1), -1);
    EXPECT_EQ(at(QStringLiteral("'var'")), 0); // strings win
}

TEST(SourceTokenizerTest, KeywordPropertyList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.plist"));
    // Truncating lets the second call replace the first body. The file closes when the lambda
    // returns, so the reader that follows sees everything written.
    auto write = [&](const QByteArray& body) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>");
    };
    // Words are split at any run of white space, here a line feed with a space and then two
    // spaces. "else" is in both groups, so four words make three entries.
    write("<array><dict><key>color-red</key><real>1</real><key>color-green</key><real>0</real>"
          "<key>color-blue</key><real>0</real><key>keywords</key><string>var\n if  else</string></dict>"
          "<dict><key>color-red</key><real>0</real><key>color-green</key><real>0</real>"
          "<key>color-blue</key><real>1</real><key>keywords</key><string>else</string></dict></array>");
    const auto table = SourceTokenizer::keywordColorsFromKeywordsPropertyList(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), 3);
    EXPECT_EQ(table->value(QStringLiteral("var")), QColor(255, 0, 0));
    EXPECT_EQ(table->value(QStringLiteral("else")), QColor(0, 0, 255)); // the later colour
    // Look-up is case-sensitive.
    EXPECT_FALSE(table->contains(QStringLiteral("Var")));

    // A dictionary at the top level, where an array is expected, gives no table at all, and so
    // does a file that does not exist.
    write("<dict><key>keywords</key><string>var</string></dict>");
    EXPECT_FALSE(SourceTokenizer::keywordColorsFromKeywordsPropertyList(path));
    EXPECT_FALSE(SourceTokenizer::keywordColorsFromKeywordsPropertyList(dir.filePath(QStringLiteral("none.plist"))));
}

TEST(SourceTokenizerTest, BundledKeywordTableReads)
{
    const QString path = qv::Bundle::pathForResource(QStringLiteral("JavaScript"), QStringLiteral("plist"));
    ASSERT_FALSE(path.isEmpty());
    const auto table = SourceTokenizer::keywordColorsFromKeywordsPropertyList(path);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->contains(QStringLiteral("function")));
    EXPECT_TRUE(table->contains(QStringLiteral("getFieldValue")));
}

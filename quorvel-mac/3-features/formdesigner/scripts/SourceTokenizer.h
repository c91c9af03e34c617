#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>
#include <optional>

// The small tokenizer behind the code view's colours: it splits a text into code, strings,
// comments and preprocessor lines, one segment at a time. Widget-free, so the colouring can be
// checked without a display and the highlighter can run it line by line.
class SourceTokenizer
{
public:
    enum State
    {
        Code = 0,
        SingleQuotedString = 1,
        DoubleQuotedString = 2,
        BacktickString = 3,
        LineComment = 4,
        BlockComment = 5,
        PreprocessorLine = 6,
    };
    // The languages the view knows; strings in all three quote kinds count in every one.
    enum Language
    {
        PlainText = 0,    // no comments
        CLike = 1,        // "//", "/* */", "#" preprocessor lines
        CLikeVariant = 2, // the same
        JavaScript = 3,   // "//", "/* */"
        Lua = 4,          // "--", "--[[ ]]"
        Shell = 5,        // "#" line comments
    };

    struct Range
    {
        int location = 0;
        int length = 0;
    };

    // Called once per segment with its state, location and length (a segment may be empty:
    // a string right after another).
    using Callback = std::function<void(int state, int location, int length)>;

    // Walks `range` of `text` once, starting in `startState` (a whole text starts in code),
    // and reports its segments. Returns the state at the range's end, which is where the next
    // line starts when the text is coloured line by line. Does nothing (and returns
    // `startState`) when the range reaches past the text, is empty, or no callback is given.
    static int parseSource(const QString& text, Range range, int language, const Callback& callback,
                           int startState = Code);

    // Keywords are made of these: digits, ASCII letters, "_" and "#".
    static bool isIdentifierCharacter(QChar c);

    // The keyword colour table of a property list: an array of dictionaries with
    // "color-red", "color-green", "color-blue" (0…1) and "keywords" (separated by white space);
    // a keyword listed again later takes the later colour. None when the file cannot be read
    // or its root is not an array.
    static std::optional<QHash<QString, QColor>>
    keywordColorsFromKeywordsPropertyList(const QString& path);

    // The colour of every character of `text` coloured in one pass from the start, as an
    // index: -1 default, 0 string, 1 comment, 2 preprocessor, 3 + n for a keyword that
    // `keywordIndexes` maps to n. What the line-by-line highlighter must reproduce.
    static QList<int> colourIndexes(const QString& text, int language,
                                    const QHash<QString, int>& keywordIndexes);
};

/*
 * Splits script text into code, strings, comments and preprocessor lines with a state machine that
 * looks at one character at a time. parseSource() reports the segments through a callback and
 * returns the state it ends in, which a caller can pass back in to go on with the next piece of
 * text. colourIndexes() builds on it, looking up keywords inside code segments and giving the
 * other segments one index each. The keyword colours themselves can be read from a property list.
 */
#include "formdesigner/scripts/SourceTokenizer.h"

#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QVariantList>

namespace {

bool hasCComments(int language)
{
    return language == SourceTokenizer::CLike || language == SourceTokenizer::CLikeVariant ||
           language == SourceTokenizer::JavaScript;
}

// Expects one of the three quote characters; anything else would pass for a backtick.
int stringStateOf(QChar quote)
{
    switch (quote.unicode()) {
    case u'\'':
        return SourceTokenizer::SingleQuotedString;
    case u'"':
        return SourceTokenizer::DoubleQuotedString;
    default:
        return SourceTokenizer::BacktickString;
    }
}

} // namespace

bool SourceTokenizer::isIdentifierCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // An accented letter ends a word, since only ASCII letters count. Where "#" opens nothing, as
    // in JavaScript, "#if" is looked up as one word.
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
           u == u'_' || u == u'#';
}

int SourceTokenizer::parseSource(const QString& text, Range range, int language,
                                 const Callback& callback, int startState)
{
    const int start = range.location;
    const int end = start + range.length;
    if (!callback || range.length <= 0 || start < 0 || end > text.size())
        return startState;
    const QChar* p = text.constData();
    int state = startState;
    int segmentStart = start;
    // Begins a new segment at `at` in `next`, reporting the one that ends there. Nothing is
    // reported for the empty segment before a transition at the range's first character.
    auto transition = [&](int endOfSegment, int next) {
        // In 'a''b' the first string ends at 3 and the second begins there, so an empty code
        // segment at 3 is reported. A quote at the very start of the range reports nothing before
        // it.
        if (!(endOfSegment == segmentStart && segmentStart == start))
            callback(state, segmentStart, endOfSegment - segmentStart);
        segmentStart = endOfSegment;
        state = next;
    };
    // A quote is escaped by an odd run of backslashes before it: "\\" is an escaped
    // backslash, so the quote after it still counts.
    auto escaped = [&](int i) {
        int run = 0;
        // Stops at the start of the range, so backslashes before it are not seen. One backslash
        // before a quote makes a run of 1 and escapes it; two make a run of 2 and do not.
        for (int j = i - 1; j >= start && p[j] == u'\\'; --j)
            ++run;
        return run % 2 == 1;
    };
    const bool cComments = hasCComments(language);
    for (int i = start; i < end; ++i) {
        const char16_t c = p[i].unicode();
        switch (c) {
        case u'\'':
        case u'"':
        case u'`': {
            // A string is closed by its own kind of quote, so "it's" stays one string, and both
            // quotes belong to the segment. Line feeds do not end strings, and quotes inside
            // comments or preprocessor lines open none.
            const int quoted = stringStateOf(p[i]);
            if (state == Code && !escaped(i))
                transition(i, quoted);
            else if (state == quoted && !escaped(i))
                transition(i + 1, Code);
            break;
        }
        // In "// a" plus a line feed the comment covers 0 to 3 and code begins at 4; in "#x" plus
        // a line feed the preprocessor segment covers all three characters.
        case u'\n':
            // A line comment stops before its line feed; a preprocessor line takes it.
            if (state == LineComment)
                transition(i, Code);
            else if (state == PreprocessorLine)
                transition(i + 1, Code);
            break;
        case u'#':
            if (state == Code && (language == CLike || language == CLikeVariant))
                transition(i, PreprocessorLine);
            else if (state == Code && language == Shell)
                transition(i, LineComment);
            break;
        case u'/':
            // A comment can also begin inside a preprocessor line. When a block comment ends, the
            // state becomes code, not the preprocessor line it interrupted.
            if (cComments && (state == Code || state == PreprocessorLine) && i + 1 < end) {
                if (p[i + 1] == u'/') {
                    transition(i, LineComment);
                    ++i;
                } else if (p[i + 1] == u'*') {
                    transition(i, BlockComment);
                    ++i;
                }
            }
            break;
        case u'*':
            if (cComments && state == BlockComment && i + 1 < end && p[i + 1] == u'/') {
                transition(i + 2, Code);
                // Steps over the slash, which belongs to the comment; otherwise it could pair with
                // a following slash and open a line comment.
                ++i;
            }
            break;
        case u'-':
            if (language == Lua && state == Code && i + 1 < end && p[i + 1] == u'-') {
                // The long form needs all four characters inside the range; a shorter match such
                // as "--[x" is a line comment.
                if (i + 3 < end && p[i + 2] == u'[' && p[i + 3] == u'[') {
                    transition(i, BlockComment);
                    i += 3;
                } else {
                    transition(i, LineComment);
                    ++i;
                }
            }
            break;
        case u']':
            if (language == Lua && state == BlockComment && i + 1 < end && p[i + 1] == u']') {
                transition(i + 2, Code);
                ++i;
            }
            break;
        default:
            break;
        }
    }
    if (end > segmentStart)
        callback(state, segmentStart, end - segmentStart);
    // A range that stops before its line feed returns LineComment or PreprocessorLine if it ends
    // in one. The next line then starts in code only if the caller resets that state.
    return state;
}

std::optional<QHash<QString, QColor>>
SourceTokenizer::keywordColorsFromKeywordsPropertyList(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QVError error;
    const QVariant root = qv::PropertyList::readFile(path, &error);
    if (error.isSet() || root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    QHash<QString, QColor> table;
    for (const QVariant& element : root.toList()) {
        // An element that is not a dictionary gives an empty map, hence no words, and adds nothing
        // to the table.
        const QVariantMap entry = element.toMap();
        auto component = [&](const char* key) {
            // A missing component reads as 0, and values outside 0 to 1 are clamped, since
            // fromRgbF() expects that range.
            return std::clamp(entry.value(QLatin1String(key)).toDouble(), 0.0, 1.0);
        };
        const QColor colour = QColor::fromRgbF(float(component("color-red")),
                                               float(component("color-green")),
                                               float(component("color-blue")), 1.0f);
        const QStringList words =
            entry.value(QStringLiteral("keywords")).toString().split(separators, Qt::SkipEmptyParts);
        for (const QString& word : words)
            table.insert(word, colour);
    }
    return table;
}

QList<int> SourceTokenizer::colourIndexes(const QString& text, int language,
                                          const QHash<QString, int>& keywordIndexes)
{
    QList<int> colours(text.size(), -1);
    parseSource(text, {0, int(text.size())}, language, [&](int state, int location, int length) {
        if (state == Code) {
            int i = location;
            const int end = location + length;
            while (i < end) {
                if (!isIdentifierCharacter(text.at(i))) {
                    ++i;
                    continue;
                }
                int wordEnd = i;
                // Takes the longest run, so "iffy" is looked up whole and does not match a keyword
                // "if". The run stops at the end of the segment.
                while (wordEnd < end && isIdentifierCharacter(text.at(wordEnd)))
                    ++wordEnd;
                const auto found = keywordIndexes.constFind(text.mid(i, wordEnd - i));
                if (found != keywordIndexes.constEnd())
                    std::fill(colours.begin() + i, colours.begin() + wordEnd, 3 + found.value());
                i = wordEnd;
            }
            return;
        }
        // The three string states share index 0 and both comment kinds share 1. Quotes and comment
        // marks are coloured too, as they lie inside their segments.
        const int colour = state == PreprocessorLine ? 2
                           : (state == LineComment || state == BlockComment) ? 1
                                                                              : 0;
        std::fill(colours.begin() + location, colours.begin() + location + length, colour);
    });
    return colours;
}

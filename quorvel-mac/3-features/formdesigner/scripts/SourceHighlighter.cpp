/*
 * Turns colours into text formats and applies them to one text block at a time. The setters store
 * the language or the formats and ask Qt to highlight again; Qt then calls highlightBlock for the
 * blocks in order. There the tokenizer resumes from the state of the block before and reports
 * segments, which are coloured by kind, with code segments searched further for keywords. The
 * state left at the end of a block is what carries an open comment or string into the next.
 */
#include "formdesigner/scripts/SourceHighlighter.h"

#include <QtGui/QTextDocument>

SourceHighlighter::SourceHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

void SourceHighlighter::setLanguage(int language)
{
    if (m_language == language)
        return;
    m_language = language;
    rehighlight();
}

void SourceHighlighter::setStyle(const Colours& colours, const QHash<QString, QColor>& keywordColors)
{
    // Starts from an empty table, so a word missing from the new colours loses its old one.
    m_keywordFormats.clear();
    for (auto it = keywordColors.cbegin(); it != keywordColors.cend(); ++it) {
        QTextCharFormat format;
        format.setForeground(it.value());
        m_keywordFormats.insert(it.key(), format);
    }
    auto set = [](QTextCharFormat& format, bool& has, const QColor& colour) {
        has = colour.isValid();
        format = QTextCharFormat();
        if (has)
            format.setForeground(colour);
    };
    set(m_string, m_hasString, colours.string);
    set(m_comment, m_hasComment, colours.comment);
    set(m_preprocessor, m_hasPreprocessor, colours.preprocessor);
    rehighlight();
}

void SourceHighlighter::highlightBlock(const QString& text)
{
    const int previous = previousBlockState();
    // Qt reports -1 when there is no block before or it has no state yet; the text then starts as
    // code.
    const int startState = previous < 0 ? SourceTokenizer::Code : previous;
    // The line feed after the line decides how a line comment or a preprocessor line ends,
    // so the tokenizer sees it as the whole-text pass would.
    const bool hasNext = currentBlock().next().isValid();
    const QString line = hasNext ? text + u'\n' : text;
    const int length = int(text.size());
    const int endState = SourceTokenizer::parseSource(
        line, {0, int(line.size())}, m_language,
        [&](int state, int location, int segmentLength) {
            // The line feed added above is not in the block, so segments are cut at its real
            // length. For "ab", a segment holding only the feed starts at 2, ends at 2 and is
            // dropped.
            const int end = std::min(location + segmentLength, length);
            if (end <= location)
                return;
            switch (state) {
            case SourceTokenizer::Code: {
                if (m_keywordFormats.isEmpty())
                    return;
                int i = location;
                while (i < end) {
                    if (!SourceTokenizer::isIdentifierCharacter(text.at(i))) {
                        ++i;
                        continue;
                    }
                    int wordEnd = i;
                    while (wordEnd < end && SourceTokenizer::isIdentifierCharacter(text.at(wordEnd)))
                        ++wordEnd;
                    // Looks up the whole run of identifier characters, in its exact case, so a
                    // keyword inside a longer word stays uncoloured.
                    const auto found = m_keywordFormats.constFind(
                        QStringView(text).mid(i, wordEnd - i).toString());
                    if (found != m_keywordFormats.constEnd())
                        setFormat(i, wordEnd - i, found.value());
                    i = wordEnd;
                }
                return;
            }
            case SourceTokenizer::SingleQuotedString:
            case SourceTokenizer::DoubleQuotedString:
            case SourceTokenizer::BacktickString:
                if (m_hasString)
                    setFormat(location, end - location, m_string);
                return;
            case SourceTokenizer::LineComment:
            case SourceTokenizer::BlockComment:
                if (m_hasComment)
                    setFormat(location, end - location, m_comment);
                return;
            case SourceTokenizer::PreprocessorLine:
                if (m_hasPreprocessor)
                    setFormat(location, end - location, m_preprocessor);
                return;
            default:
                return;
            }
        },
        startState);
    // An empty last block has nothing to tokenize and passes its starting state on. When the
    // stored state changes, Qt highlights the next block as well, which is how opening a block
    // comment recolours the lines below.
    setCurrentBlockState(line.isEmpty() ? startState : endState);
}

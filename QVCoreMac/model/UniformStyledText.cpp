#include "model/UniformStyledText.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextList>

namespace {

// Tells a reader that the html came from UniformStyledText::html; html readers pass it over.
const QString kUniformMarker =
    QStringLiteral("<meta name=\"quorvel-uniform-paragraphs\" content=\"1\" />");
// The sample character whose place in Qt's html of a one-paragraph sample shows where the text
// of every paragraph goes: a private-use character, which no style or tag holds.
constexpr char16_t kUniformSample = 0xE000;

// The html Qt writes around one paragraph of the text's formats, and for an empty one.
struct UniformPieces
{
    QString head;  // up to the first <p>, the shared paragraph style in the style sheet
    QString open;  // after <p>, before the text (the characters' span, if any)
    QString close; // after the text, with </p>
    QString empty; // a whole empty paragraph
    // As notes were once written: Qt's own empty paragraph, its style written out on each
    // (over a hundred characters for each empty line), and the head without its rule. Read
    // as fast as the form above.
    QString earlierHead;
    QString earlierEmpty;
    QString tail;  // </body></html>, after the closing of the root frame's table if any
};

struct UniformFormats
{
    int block = -1;
    int blockChar = -1;
    int text = -1;
};

// The formats when the text holds one paragraph format and one character format in all: every
// paragraph and every piece of text has them then, and a note of many lines need not be walked
// to find that out. Not found (-1) while others are held, used or not.
UniformFormats soleFormats(const QTextDocument& text)
{
    const QList<QTextFormat> all = text.allFormats();
    int blocks = 0;
    int characters = 0;
    UniformFormats formats;
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[i].isBlockFormat()) {
            ++blocks;
            formats.block = i;
        } else if (all[i].isCharFormat()) {
            ++characters;
            formats.text = formats.blockChar = i;
        }
    }
    if (blocks != 1 || characters != 1 || text.begin().textList())
        return {};
    return formats;
}

// The format indexes every paragraph and every piece of text uses; nothing when they differ or
// the text holds more than paragraphs of characters.
std::optional<UniformFormats> uniformFormats(const QTextDocument& text)
{
    if (!text.rootFrame()->childFrames().isEmpty())
        return std::nullopt;
    UniformFormats formats = soleFormats(text);
    const bool mustWalk = formats.block < 0;
    for (QTextBlock block = mustWalk ? text.begin() : QTextBlock(); block.isValid();
         block = block.next()) {
        if (formats.block < 0) {
            formats.block = block.blockFormatIndex();
            formats.blockChar = block.charFormatIndex();
            if (block.textList())
                return std::nullopt;
        } else if (block.blockFormatIndex() != formats.block ||
                   block.charFormatIndex() != formats.blockChar) {
            return std::nullopt;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (formats.text < 0)
                formats.text = fragment.charFormatIndex();
            else if (fragment.charFormatIndex() != formats.text)
                return std::nullopt;
        }
    }
    if (formats.block < 0)
        return std::nullopt;
    if (formats.text < 0)
        formats.text = formats.blockChar;
    const QTextCharFormat characters = text.allFormats().value(formats.text).toCharFormat();
    if (characters.isImageFormat() || characters.objectType() != QTextFormat::NoObject ||
        characters.isAnchor())
        return std::nullopt;
    return formats;
}

// Cuts Qt's html of a two-paragraph sample (the sample character, then an empty paragraph)
// into its pieces, the first paragraph's style moved into the style sheet.
std::optional<UniformPieces> uniformPiecesOf(const QString& sample)
{
    const qsizetype bodyOpen = sample.indexOf(u"<body");
    const qsizetype bodyEnd = bodyOpen < 0 ? -1 : sample.indexOf(u'>', bodyOpen);
    const qsizetype first = bodyEnd < 0 ? -1 : sample.indexOf(u"<p", bodyEnd);
    const qsizetype firstTagEnd = first < 0 ? -1 : sample.indexOf(u'>', first);
    const qsizetype at = firstTagEnd < 0 ? -1 : sample.indexOf(QChar(kUniformSample), firstTagEnd);
    const qsizetype firstEnd = at < 0 ? -1 : sample.indexOf(u"</p>", at);
    const qsizetype second = firstEnd < 0 ? -1 : sample.indexOf(u"<p", firstEnd);
    const qsizetype secondEnd = second < 0 ? -1 : sample.indexOf(u"</p>", second);
    const qsizetype styleEnd = sample.indexOf(u"</style>");
    const qsizetype headOpen = sample.indexOf(u"<head>");
    if (secondEnd < 0 || styleEnd < 0 || styleEnd > bodyOpen || headOpen < 0 || headOpen > styleEnd)
        return std::nullopt;
    const QString firstTag = sample.mid(first, firstTagEnd + 1 - first);
    QString style;
    if (firstTag != u"<p>") {
        static const QString kStyleOpen = QStringLiteral("<p style=\"");
        if (!firstTag.startsWith(kStyleOpen) || !firstTag.endsWith(u"\">"))
            return std::nullopt;
        style = firstTag.mid(kStyleOpen.size(), firstTag.size() - kStyleOpen.size() - 2);
    }
    UniformPieces pieces;
    const qsizetype afterHead = headOpen + 6;
    pieces.head =
        sample.left(afterHead) + kUniformMarker + sample.mid(afterHead, styleEnd - afterHead);
    if (!style.isEmpty())
        pieces.head += QStringLiteral("p {%1}\n").arg(style);
    // With the body comes what Qt writes for a root frame of its own margins (the note window's
    // inset): a table the paragraphs stand in, closed again in the tail.
    const QString body = sample.mid(styleEnd, bodyEnd + 1 - styleEnd) +
                         sample.mid(bodyEnd + 1, first - bodyEnd - 1).trimmed();
    pieces.earlierHead = pieces.head + body;
    pieces.open = sample.mid(firstTagEnd + 1, at - firstTagEnd - 1);
    pieces.close = sample.mid(at + 1, firstEnd + 4 - at - 1);
    pieces.earlierEmpty = sample.mid(second, secondEnd + 4 - second);
    // The empty paragraph's style, which Qt writes out on each one, stands once in the style
    // sheet too: a note of short lines with an empty line after each is stored at a few times
    // its size, not at eighteen.
    static const QString kEmptyOpen = QStringLiteral("<p style=\"");
    const qsizetype emptyStyleEnd = pieces.earlierEmpty.indexOf(u"\">");
    if (pieces.earlierEmpty.startsWith(kEmptyOpen) && emptyStyleEnd > 0) {
        pieces.head += QStringLiteral("p.e {%1}\n")
                           .arg(pieces.earlierEmpty.mid(kEmptyOpen.size(), emptyStyleEnd - kEmptyOpen.size()));
        pieces.empty = QStringLiteral("<p class=\"e\">") + pieces.earlierEmpty.mid(emptyStyleEnd + 2);
    } else {
        pieces.empty = pieces.earlierEmpty;
    }
    pieces.head += body;
    pieces.tail = sample.mid(secondEnd + 4);
    // What lies between the paragraphs (line breaks) is left out: the reader passes it over.
    pieces.tail = pieces.tail.trimmed();
    return pieces;
}

// The root frame's format as Qt's reader makes it of the html Qt's writer gives it: a root
// frame with margins of its own is written as a table, and its format read back from that
// table (with a border now stated) is written another way again. The html written from the
// format as read is the html the reader of it writes back.
QTextFrameFormat rootFrameAsRead(const QTextDocument& text)
{
    // Without margins of its own (Qt's test) the root frame is no table and stays as it is.
    QTextFrameFormat own = text.rootFrame()->frameFormat();
    own.clearProperty(QTextFormat::BackgroundBrush);
    QTextFrameFormat plain;
    plain.setMargin(text.documentMargin());
    if (own == plain)
        return text.rootFrame()->frameFormat();
    QTextDocument frame;
    frame.setDocumentMargin(text.documentMargin());
    frame.rootFrame()->setFrameFormat(text.rootFrame()->frameFormat());
    QTextDocument read;
    read.setHtml(frame.toHtml());
    return read.rootFrame()->frameFormat();
}

std::optional<UniformPieces> uniformPiecesFor(const QTextDocument& text,
                                              const UniformFormats& formats)
{
    const QList<QTextFormat> all = text.allFormats();
    QTextDocument sample;
    sample.setDefaultFont(text.defaultFont());
    sample.setDocumentMargin(text.documentMargin());
    sample.rootFrame()->setFrameFormat(rootFrameAsRead(text));
    QTextCursor cursor(&sample);
    const QTextBlockFormat block = all.value(formats.block).toBlockFormat();
    const QTextCharFormat blockChar = all.value(formats.blockChar).toCharFormat();
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(blockChar);
    cursor.insertText(QString(QChar(kUniformSample)), all.value(formats.text).toCharFormat());
    cursor.insertBlock(block, blockChar);
    return uniformPiecesOf(sample.toHtml());
}

// What Qt's writer writes for `c` in a piece of text: html's own characters escaped as
// toHtmlEscaped does, a line break inside a paragraph as <br />; null for the character itself.
const char16_t* escapeOf(char16_t c)
{
    switch (c) {
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'&': return u"&amp;";
    case u'"': return u"&quot;";
    case QChar::LineSeparator: return u"<br />";
    default: return nullptr;
    }
}

// Appends the characters from `at` to `end` as Qt's writer writes a piece of text: html's own
// characters escaped as toHtmlEscaped does, a line break inside a paragraph as <br />. False
// for an object (an image's place), which has no text of its own.
bool appendEscaped(QString& html, const QChar* at, const QChar* end)
{
    const QChar* run = at;
    for (; at != end; ++at) {
        if (at->unicode() == QChar::ObjectReplacementCharacter)
            return false;
        const char16_t* escape = escapeOf(at->unicode());
        if (!escape)
            continue;
        html.append(run, at - run);
        html.append(QStringView(escape));
        run = at + 1;
    }
    html.append(run, end - run);
    return true;
}

// Calls `paragraph(start, stop)` for each paragraph of `text` (the text between paragraph
// separators of a raw text, or between the breaks of a plain text, empty ones too), in order,
// until one answers false; false then.
template <class Paragraph>
bool eachParagraph(const QString& text, bool plain, const Paragraph& paragraph)
{
    const QChar* at = text.constData();
    const QChar* const end = at + text.size();
    for (;;) {
        const QChar* stop = at;
        if (plain)
            while (stop != end && !UniformStyledText::isPlainBreak(*stop))
                ++stop;
        else
            while (stop != end && *stop != QChar::ParagraphSeparator)
                ++stop;
        if (!paragraph(at, stop))
            return false;
        if (stop == end)
            return true;
        at = stop + 1;
        if (plain && *stop == u'\r' && at != end && *at == u'\n')
            ++at;
    }
}

// Whether `stored` is `written` as notes saved from the note window were once written: the
// window's margins left out of the head but their table's closing tags still in the tail, which
// every reader passes over.
bool isEarlierFormOf(const QString& stored, const QString& written)
{
    static const QString kStrayClose = QStringLiteral("</td></tr></table>");
    static const QString kEnd = QStringLiteral("</body></html>");
    if (stored.size() != written.size() + kStrayClose.size() || !written.endsWith(kEnd) ||
        !stored.endsWith(kStrayClose + kEnd))
        return false;
    const qsizetype body = written.size() - kEnd.size();
    return QStringView(stored).left(body) == QStringView(written).left(body);
}

// The characters of a piece of html where they lie: UTF-16, or Latin-1 as a binary property
// list keeps ASCII text (a byte beyond ASCII there stands for no character).
QStringView viewOf(const QChar* at, qsizetype size)
{
    return QStringView(at, size);
}

QLatin1StringView viewOf(const char* at, qsizetype size)
{
    return QLatin1StringView(at, size);
}

char32_t unitOf(QChar c)
{
    return c.unicode();
}

char32_t unitOf(char c)
{
    return uchar(c) < 0x80 ? char32_t(uchar(c)) : char32_t(0x110000);
}

// Whether `html` is, character for character, what html() writes with `pieces` of the text set
// from the plain text `plain`: compared as it would be written, without writing it or making
// the text's raw text (a note of megabytes would be copied out once more only to be compared).
template <class Html>
bool writesAs(const Html& html, const UniformPieces& pieces, const QString& plain)
{
    const auto* out = html.data();
    const auto* const outEnd = out + html.size();
    const auto take = [&](QStringView expected) {
        if (outEnd - out < expected.size() || viewOf(out, expected.size()) != expected)
            return false;
        out += expected.size();
        return true;
    };
    // One form or the other throughout.
    const bool earlier = !take(pieces.head);
    if (earlier && !take(pieces.earlierHead))
        return false;
    const QString& empty = earlier ? pieces.earlierEmpty : pieces.empty;
    const bool paragraphs = eachParagraph(plain, true, [&](const QChar* at, const QChar* stop) {
        if (stop == at)
            return take(empty);
        if (!take(u"<p>") || !take(pieces.open))
            return false;
        for (; at != stop; ++at) {
            if (at->unicode() == QChar::ObjectReplacementCharacter)
                return false;
            if (const char16_t* escape = escapeOf(at->unicode())) {
                if (!take(escape))
                    return false;
            } else if (out == outEnd || unitOf(*out++) != at->unicode()) {
                return false;
            }
        }
        return take(pieces.close);
    });
    return paragraphs && take(pieces.tail) && out == outEnd;
}

} // namespace

std::optional<QString> UniformStyledText::html(const QTextDocument& text)
{
    return html(text, nullptr);
}

std::optional<QString> UniformStyledText::html(const QTextDocument& text, const QString& rawText)
{
    return html(text, &rawText);
}

std::optional<QString> UniformStyledText::html(const QTextDocument& text, const QString* rawText)
{
    const std::optional<UniformFormats> formats = uniformFormats(text);
    if (!formats)
        return std::nullopt;
    const std::optional<UniformPieces> pieces = uniformPiecesFor(text, *formats);
    if (!pieces)
        return std::nullopt;
    // The paragraphs from the text in one piece (paragraph separators between them): a note of
    // hundreds of thousands of lines is not copied out a line at a time.
    const QString raw = rawText ? *rawText : text.toRawText();
    const qsizetype paragraphs = text.blockCount();
    QString html = pieces->head;
    html.reserve(raw.size() + raw.size() / 8 +
                 paragraphs * (3 + pieces->open.size() + pieces->close.size()) +
                 pieces->head.size() + pieces->tail.size());
    const QString paragraphOpen = QStringLiteral("<p>") + pieces->open;
    const bool written = eachParagraph(raw, false, [&](const QChar* at, const QChar* stop) {
        if (stop == at) {
            html += pieces->empty;
            return true;
        }
        html += paragraphOpen;
        if (!appendEscaped(html, at, stop))
            return false;
        html += pieces->close;
        return true;
    });
    if (!written)
        return std::nullopt;
    html += pieces->tail;
    return html;
}

bool UniformStyledText::isUniformHtml(const QString& html)
{
    // The marker stands in the head, near the start.
    return html.left(1024).contains(kUniformMarker);
}

template <class Html>
std::unique_ptr<QTextDocument> UniformStyledText::read(const Html& html, const QString& plain,
                                                       const ShownText& shown, bool* fromShown)
{
    if (fromShown)
        *fromShown = false;
    if (!html.left(1024).contains(kUniformMarker))
        return nullptr;
    // The head, the first paragraph and the tail give the formats; the plain text, set in one
    // go, the words. The html written again from the result must be the html read, or this is
    // not its text.
    const qsizetype bodyEnd = html.indexOf(u'>', html.indexOf(u"<body"));
    const qsizetype firstEnd = bodyEnd < 0 ? -1 : html.indexOf(u"</p>", bodyEnd);
    const qsizetype lastEnd = firstEnd < 0 ? -1 : html.lastIndexOf(u"</p>");
    if (lastEnd < 0)
        return nullptr;
    // The body's font is the text's default font, as it was where the html was written: the
    // html written again is then the html read.
    const QString sampleParagraph =
        QStringLiteral("<p>") + QChar(kUniformSample) + QStringLiteral("</p></body></html>");
    QTextDocument body;
    body.setHtml(QString(html.left(bodyEnd + 1)) + sampleParagraph);
    auto text = std::make_unique<QTextDocument>();
    text->setDefaultFont(body.begin().begin().fragment().charFormat().font());
    text->setUndoRedoEnabled(false);
    text->setHtml(QString(html.left(firstEnd + 4)) + QString(html.mid(lastEnd + 4)));
    QTextCursor cursor(text.get());
    const QTextBlock first = text->begin();
    const QTextCharFormat characters =
        first.begin().atEnd() ? first.charFormat() : first.begin().fragment().charFormat();
    // One edit block: the layout and the change signals take the text once, not a line at a
    // time.
    // The text is shown another way only where a line break looks as a paragraph break does:
    // no spacing above, below or before the first line of a paragraph.
    const QTextBlockFormat paragraphs = first.blockFormat();
    const bool showable = shown && paragraphs.topMargin() == 0 && paragraphs.bottomMargin() == 0 &&
                          paragraphs.textIndent() == 0;
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    bool shownOtherwise = false;
    if (showable) {
        cursor.removeSelectedText();
        shownOtherwise = shown(cursor, plain, characters);
    } else {
        cursor.insertText(plain, characters);
    }
    cursor.endEditBlock();
    text->setUndoRedoEnabled(true);
    // Compared as written first, with the plain text the text was set from (the text's line
    // breaks stand for its paragraphs where it is shown otherwise): only html of another form
    // is written out to be compared.
    bool same = false;
    if (const std::optional<UniformFormats> formats = uniformFormats(*text))
        if (const std::optional<UniformPieces> pieces = uniformPiecesFor(*text, *formats))
            same = writesAs(html, *pieces, plain);
    if (!same) {
        const std::optional<QString> again = UniformStyledText::html(*text, rawTextOf(plain));
        const QString written(html);
        if (!again || (*again != written && !isEarlierFormOf(written, *again)))
            return nullptr;
    }
    if (fromShown)
        *fromShown = shownOtherwise;
    return text;
}

std::unique_ptr<QTextDocument> UniformStyledText::read(const QString& html, const QString& plain,
                                                       const ShownText& shown, bool* fromShown)
{
    return read<QString>(html, plain, shown, fromShown);
}

std::unique_ptr<QTextDocument> UniformStyledText::read(QLatin1StringView html, const QString& plain,
                                                       const ShownText& shown, bool* fromShown)
{
    return read<QLatin1StringView>(html, plain, shown, fromShown);
}

bool UniformStyledText::isPlainBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case QChar::ParagraphSeparator:
    case 0xfdd0: // a frame's start
    case 0xfdd1: // a frame's end
        return true;
    default:
        return false;
    }
}

QString UniformStyledText::rawTextOf(const QString& plain)
{
    QString raw(plain.size(), Qt::Uninitialized);
    QChar* out = raw.data();
    const QChar* in = plain.constData();
    const QChar* const end = in + plain.size();
    for (; in != end; ++in) {
        if (!isPlainBreak(*in)) {
            *out++ = *in;
            continue;
        }
        if (*in == u'\r' && in + 1 != end && in[1] == u'\n')
            ++in;
        *out++ = QChar::ParagraphSeparator;
    }
    raw.truncate(out - raw.constData());
    return raw;
}

#include "recordeditor/NoteTextLayout.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

struct Margins
{
    qreal left = 0;
    qreal top = 0;
    qreal right = 0;
    qreal bottom = 0;
};

Margins marginsOf(const QTextDocument* text)
{
    const QTextFrameFormat frame = text->rootFrame()->frameFormat();
    const qreal margin = text->documentMargin();
    return {margin + frame.leftMargin(), margin + frame.topMargin(), margin + frame.rightMargin(),
            margin + frame.bottomMargin()};
}

// The height a line of `format`'s paragraphs takes: the font's, or the minimum set for them.
qreal lineHeightOf(const QTextBlockFormat& format, qreal natural)
{
    if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
        return std::max(natural, format.lineHeight());
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
        return format.lineHeight();
    return natural;
}

} // namespace

NoteTextLayout::NoteTextLayout(QTextDocument* text) : QAbstractTextDocumentLayout(text) {}

void NoteTextLayout::ensureEstimated() const
{
    // Once, when first asked: a view given the text sets its width at once, which estimates
    // every paragraph anew.
    if (m_lastWidth >= 0 || document()->pageSize().width() <= 0)
        return;
    auto* self = const_cast<NoteTextLayout*>(this);
    self->m_lastWidth = textWidth();
    self->m_lastLength = document()->characterCount();
    self->reestimate(document()->begin(), document()->lastBlock());
}

bool NoteTextLayout::suits(const QTextDocument* text)
{
    return text && text->rootFrame()->childFrames().isEmpty();
}

bool NoteTextLayout::useForLongText(QTextDocument* text, qsizetype length)
{
    if (!text)
        return false;
    if (qobject_cast<NoteTextLayout*>(text->documentLayout()))
        return true;
    if ((length < 0 ? text->characterCount() : length) <= kLongText || !suits(text))
        return false;
    QPaintDevice* device = text->documentLayout()->paintDevice();
    auto* layout = new NoteTextLayout(text);
    layout->setPaintDevice(device);
    text->setDocumentLayout(layout);
    return true;
}

qreal NoteTextLayout::textWidth() const
{
    const QTextDocument* text = document();
    const Margins m = marginsOf(text);
    const qreal page = text->pageSize().width();
    // No width yet (the view not shown): lines are not wrapped.
    return page > 0 ? std::max<qreal>(1, page - m.left - m.right) : qreal(1 << 24);
}

int NoteTextLayout::estimatedHeight(const QTextBlock& block, QStringView words, Estimates& known) const
{
    // Paragraphs of the same formats share their measures: a note of a million lines has a
    // handful of formats.
    const quint64 key = (quint64(quint32(block.blockFormatIndex())) << 32) | quint32(block.charFormatIndex());
    auto measure = known.constFind(key);
    if (measure == known.cend()) {
        const QTextBlockFormat format = block.blockFormat();
        const QFontMetricsF metrics(block.charFormat().font());
        measure = known.insert(key, {lineHeightOf(format, metrics.height()),
                                     std::max<qreal>(1, std::floor(textWidth() / std::max<qreal>(1, metrics.averageCharWidth()))),
                                     format.topMargin() + format.bottomMargin()});
    }
    // Each line break within the paragraph starts a line, and a long line wraps about as often
    // as its average letters fill the width.
    qsizetype lines = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = words.indexOf(QChar::LineSeparator, start);
        const qsizetype length = (end < 0 ? words.size() : end) - start;
        lines += std::max<qsizetype>(1, qsizetype(std::ceil(qreal(length) / measure->perLine)));
        if (end < 0)
            break;
        start = end + 1;
    }
    return std::max(1, int(std::ceil(qreal(lines) * measure->lineHeight + measure->spacing)));
}

void NoteTextLayout::reestimate(QTextBlock from, const QTextBlock& to)
{
    Estimates known;
    // The whole text is read out once for many paragraphs: one copy costs less than one for
    // each of hundreds of thousands of them.
    const bool whole = from == document()->begin() && to == document()->lastBlock();
    const QString raw = whole ? document()->toRawText() : QString();
    // Each paragraph starts where the one before ends: its place is not looked up again.
    qsizetype position = whole ? from.position() : 0;
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        block.clearLayout();
        const QString own = whole ? QString() : block.text();
        const qsizetype length = block.length();
        const QStringView words =
            whole ? QStringView(raw).mid(position, std::max<qsizetype>(0, length - 1)) : QStringView(own);
        position += length;
        block.setLineCount(estimatedHeight(block, words, known));
        if (block == to)
            break;
    }
}

void NoteTextLayout::layOut(const QTextBlock& block) const
{
    QTextLayout* lines = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(block.textDirection());
    option.setTabs(format.tabPositions());
    if (format.hasProperty(QTextFormat::BlockAlignment))
        option.setAlignment(format.alignment());
    lines->setTextOption(option);
    const qreal indent = format.indent() * document()->indentWidth();
    const qreal width = std::max<qreal>(1, textWidth() - format.leftMargin() - format.rightMargin() - indent);
    qreal y = format.topMargin();
    bool first = true;
    lines->beginLayout();
    for (QTextLine line = lines->createLine(); line.isValid(); line = lines->createLine()) {
        line.setLeadingIncluded(true);
        const qreal textIndent = first ? format.textIndent() : 0;
        first = false;
        line.setLineWidth(width - textIndent);
        const qreal height = lineHeightOf(format, line.height());
        // A taller line keeps its text at its foot, as Qt's layout does.
        line.setPosition(QPointF(format.leftMargin() + indent + textIndent, y + height - line.height()));
        y += height;
    }
    lines->endLayout();
    const int height = std::max(1, int(std::ceil(y + format.bottomMargin())));
    if (height != block.lineCount()) {
        QTextBlock(block).setLineCount(height);
        heightsChanged();
    }
}

qreal NoteTextLayout::top(const QTextBlock& block) const
{
    ensureEstimated();
    return marginsOf(document()).top + block.firstLineNumber();
}

qreal NoteTextLayout::ensureLaidOut(const QTextBlock& block) const
{
    ensureEstimated();
    QTextLayout* lines = block.layout();
    if (lines && lines->lineCount() == 0 && block.isVisible())
        layOut(block);
    const qreal y = top(block);
    if (lines)
        lines->setPosition(QPointF(marginsOf(document()).left, y));
    return y;
}

QTextBlock NoteTextLayout::blockAt(qreal y) const
{
    ensureEstimated();
    const QTextDocument* text = document();
    const int line = std::clamp(int(y - marginsOf(text).top), 0, std::max(0, text->lineCount() - 1));
    QTextBlock block = text->findBlockByLineNumber(line);
    return block.isValid() ? block : text->lastBlock();
}

void NoteTextLayout::heightsChanged() const
{
    auto* self = const_cast<NoteTextLayout*>(this);
    if (!m_drawing) {
        // Told at once: a view making the caret visible (after Ctrl+End, say) scrolls by the
        // height the caret's paragraph has now, not by its estimate.
        emit self->documentSizeChanged(documentSize());
        return;
    }
    // While drawing, once the drawing is done.
    if (m_sizeChangePending)
        return;
    m_sizeChangePending = true;
    QTimer::singleShot(0, self, [self] {
        self->m_sizeChangePending = false;
        emit self->documentSizeChanged(self->documentSize());
    });
}

QSizeF NoteTextLayout::documentSize() const
{
    ensureEstimated();
    const QTextDocument* text = document();
    const Margins m = marginsOf(text);
    const qreal page = text->pageSize().width();
    return QSizeF(page > 0 ? page : textWidth() + m.left + m.right, m.top + text->lineCount() + m.bottom);
}

QRectF NoteTextLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != document()->rootFrame())
        return {};
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF NoteTextLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid())
        return {};
    if (block.layout() && block.layout()->lineCount() == 0) {
        // A paragraph asked about for the first time (where the caret went, say) is shown with
        // a screen of text above it: those paragraphs are laid out now too, so that their true
        // heights do not push it out of the view once it is shown.
        qreal above = 0;
        for (QTextBlock before = block.previous(); before.isValid() && above < kScreenHeight;
             before = before.previous()) {
            ensureLaidOut(before);
            above += before.lineCount();
        }
    }
    const qreal y = ensureLaidOut(block);
    return QRectF(marginsOf(document()).left, y, textWidth(), block.lineCount());
}

int NoteTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    const QTextBlock block = blockAt(point.y());
    if (!block.isValid())
        return -1;
    const QRectF rect = blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    if (!lines || lines->lineCount() == 0)
        return block.position();
    const QPointF at = point - rect.topLeft();
    QTextLine line = lines->lineAt(0);
    for (int i = 0; i < lines->lineCount(); ++i) {
        line = lines->lineAt(i);
        if (at.y() < line.y() + line.height())
            break;
    }
    if (accuracy == Qt::ExactHit &&
        (!rect.contains(point) || at.x() < line.x() || at.x() > line.x() + line.naturalTextWidth()))
        return -1;
    return block.position() + line.xToCursor(at.x());
}

void NoteTextLayout::draw(QPainter* painter, const PaintContext& context)
{
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    m_drawing = true;
    for (QTextBlock block = blockAt(clip.top()); block.isValid(); block = block.next()) {
        const qreal y = ensureLaidOut(block);
        if (y > clip.bottom())
            break;
        QTextLayout* lines = block.layout();
        if (!block.isVisible() || !lines)
            continue;
        const int start = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& selection : context.selections) {
            const int from = std::max(selection.cursor.selectionStart() - start, 0);
            const int to = std::min(selection.cursor.selectionEnd() - start, length);
            if (from >= to && !(selection.format.boolProperty(QTextFormat::FullWidthSelection) &&
                                selection.cursor.position() >= start && selection.cursor.position() < start + length))
                continue;
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format = selection.format;
            selections.append(range);
        }
        lines->draw(painter, QPointF(0, 0), selections, clip);
        const int caret = context.cursorPosition;
        if (caret >= start && caret < start + length)
            lines->drawCursor(painter, QPointF(0, 0), caret - start, 1);
    }
    m_drawing = false;
    painter->restore();
}

void NoteTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const QTextDocument* text = document();
    const qreal width = text->pageSize().width() > 0 ? textWidth() : -1;
    // A view asks for the whole text to be laid out again whenever it sets its width, also
    // the same width again; what is estimated or laid out at that width stands.
    if (width == m_lastWidth && charsRemoved == 0 && from == 0 && charsAdded == text->characterCount() &&
        m_lastLength == charsAdded)
        return;
    m_lastLength = text->characterCount();
    if (width < 0) {
        // Without a width nothing is estimated yet: all of it is, once the width is set.
        m_lastWidth = -1;
        return;
    }
    QTextBlock first = text->findBlock(from);
    QTextBlock last = text->findBlock(std::max(0, from + charsAdded - 1));
    if (width != m_lastWidth) {
        // A new width wraps every paragraph anew.
        m_lastWidth = width;
        first = text->begin();
        last = text->lastBlock();
    }
    if (!first.isValid())
        first = text->begin();
    if (!last.isValid())
        last = text->lastBlock();
    reestimate(first, last);
    emit documentSizeChanged(documentSize());
    emit update(QRectF(0, top(first), qreal(1 << 24), qreal(1 << 30)));
}

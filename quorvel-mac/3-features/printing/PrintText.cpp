#include "printing/PrintText.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextFrame>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <QtCore/QHash>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Printed rows and boxes work in points; fonts are laid out at 72 dots per inch whatever the
// painter's device, so a box measured without a device is as high as it prints on any.
QPaintDevice* printTextPointDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

QTextOption printTextOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

QString printTextForLayout(QString text)
{
    // QTextLayout takes one paragraph: line breaks become its own line separators.
    text.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Lays out `layout` at `width`; returns the number of lines created (all of the text).
double printTextLayoutLines(QTextLayout& layout, double width)
{
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(0.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QList<QTextLayout::FormatRange> printTextFormats(const PrintText::Style& style, int length)
{
    // A colour alone is the ink pen printTextDrawInk sets: as a format it would make the layout
    // switch to a hairline pen of that colour and back around every line, each switch writing
    // the whole graphics state on a PDF page, for the same glyphs in the same colour.
    if (style.colour && !style.underline && style.link.isEmpty())
        return {};
    QTextCharFormat format;
    if (style.colour)
        format.setForeground(*style.colour);
    if (style.underline)
        format.setFontUnderline(true);
    if (!style.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(style.link);
    }
    if (!style.colour && !style.underline && style.link.isEmpty())
        return {};
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = length;
    range.format = format;
    return {range};
}

// Printing measures the same short texts over and over: every details box measures its
// field's name, at build time and again when drawn, and list headers repeat on each page.
// Shaping dominates that work, so measured heights are kept, per thread, for a while.
struct PrintTextMeasureKey
{
    QString text;
    QFont font;
    double width;
    bool operator==(const PrintTextMeasureKey& other) const
    {
        return width == other.width && text == other.text && font == other.font;
    }
};

size_t qHash(const PrintTextMeasureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width);
}

constexpr qsizetype kPrintTextMeasureCacheLimit = 2048;

// Laid-out texts ready to draw again: a field's name is drawn in every record's box, a
// column's title on every page. A few hundred are kept; texts seen once pass through.
struct PrintTextLayoutKey
{
    QString text;
    QFont font;
    double width;
    int alignment;
    bool hasColour;
    QRgb colour;
    bool underline;
    QString link;
    bool operator==(const PrintTextLayoutKey& other) const
    {
        return width == other.width && alignment == other.alignment && hasColour == other.hasColour &&
               colour == other.colour && underline == other.underline && text == other.text &&
               font == other.font && link == other.link;
    }
};

size_t qHash(const PrintTextLayoutKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.alignment, key.colour, key.underline);
}

constexpr qsizetype kPrintTextLayoutCacheLimit = 256;

QHash<PrintTextLayoutKey, std::shared_ptr<QTextLayout>>& printTextLayoutCache()
{
    thread_local QHash<PrintTextLayoutKey, std::shared_ptr<QTextLayout>> cache;
    return cache;
}

QHash<PrintTextMeasureKey, double>& printTextMeasureCache()
{
    thread_local QHash<PrintTextMeasureKey, double> cache;
    return cache;
}

// Text is ink on paper: the pen the caller last stroked with does not colour it. Only the pen
// is swapped back, not the whole painter state: restoring a saved state makes a PDF page
// repeat its transform and clip.
void printTextDrawInk(QPainter& painter, const QTextLayout& layout, const QPointF& at,
                      const PrintText::Style& style)
{
    const QPen previous = painter.pen();
    painter.setPen(style.colour.value_or(QColor(Qt::black)));
    layout.draw(&painter, at);
    painter.setPen(previous);
}

} // namespace

double PrintText::heightForWidth(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    auto& cache = printTextMeasureCache();
    PrintTextMeasureKey key{text, font, width};
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QTextLayout layout(printTextForLayout(text), font, printTextPointDevice());
    layout.setTextOption(printTextOption(Qt::AlignLeft));
    const double height = std::ceil(printTextLayoutLines(layout, width));
    // Bounded: a long print measures many texts seen only once.
    if (cache.size() >= kPrintTextMeasureCacheLimit)
        cache.clear();
    cache.insert(std::move(key), height);
    return height;
}

QList<PrintText::Line> PrintText::lines(const QString& text, const QFont& font, double width)
{
    QList<Line> result;
    if (text.isEmpty())
        return result;
    QTextLayout layout(printTextForLayout(text), font, printTextPointDevice());
    layout.setTextOption(printTextOption(Qt::AlignLeft));
    printTextLayoutLines(layout, width);
    result.reserve(layout.lineCount());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        result.append({line.textStart(), line.textLength(), line.y(), line.y() + line.height()});
    }
    return result;
}

double PrintText::naturalWidth(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(printTextForLayout(text), font, printTextPointDevice());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    printTextLayoutLines(layout, kWholeText);
    double width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return width;
}

double PrintText::draw(QPainter& painter, const QString& rawText, const QRectF& rect,
                       const Style& style)
{
    if (rawText.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return 0;
    PrintTextLayoutKey key{rawText, style.font, rect.width(), int(style.alignment), style.colour.has_value(),
                           style.colour ? style.colour->rgba() : QRgb(0), style.underline, style.link};
    auto& cache = printTextLayoutCache();
    std::shared_ptr<QTextLayout> cached = cache.value(key);
    QString text = printTextForLayout(rawText);
    if (!cached) {
        cached = std::make_shared<QTextLayout>(text, style.font, printTextPointDevice());
        cached->setTextOption(printTextOption(style.alignment));
        // Keeps the shaped glyphs after laying out, or drawing would shape the text again.
        cached->setCacheEnabled(true);
        // Formats are set before laying out: setting them later throws the lines away.
        cached->setFormats(printTextFormats(style, int(text.size())));
        printTextLayoutLines(*cached, rect.width());
        if (cache.size() >= kPrintTextLayoutCacheLimit)
            cache.clear();
        cache.insert(std::move(key), cached);
    }
    const QTextLayout& layout = *cached;
    const double total = layout.lineCount() > 0
                             ? layout.lineAt(layout.lineCount() - 1).y() + layout.lineAt(layout.lineCount() - 1).height()
                             : 0;

    // The lines whose bottom lies within the rectangle; the first always shows.
    int fitting = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i > 0 && line.y() + line.height() > rect.height() + 0.01)
            break;
        fitting = i + 1;
    }
    double used = total;
    if (fitting < layout.lineCount()) {
        // Text remains: the last visible line takes the rest, cut to the width.
        const QTextLine last = layout.lineAt(fitting - 1);
        QString rest = text.mid(last.textStart());
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QFontMetricsF metrics(style.font, printTextPointDevice());
        const QString cut = metrics.elidedText(rest, style.elide, rect.width());
        text = text.left(last.textStart()) + cut;
        // The elided last line must stay one line: no break inside it.
        QTextLayout shortened(text, style.font, printTextPointDevice());
        QTextOption option = printTextOption(style.alignment);
        shortened.setTextOption(option);
        shortened.setFormats(printTextFormats(style, int(text.size())));
        shortened.beginLayout();
        double y = 0;
        for (int i = 0; i < fitting; ++i) {
            QTextLine line = shortened.createLine();
            if (!line.isValid())
                break;
            if (i < fitting - 1)
                line.setLineWidth(rect.width());
            else
                line.setNumColumns(int(text.size()) - line.textStart(), rect.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        shortened.endLayout();
        used = y;
        printTextDrawInk(painter, shortened, rect.topLeft(), style);
        return used;
    }
    printTextDrawInk(painter, layout, rect.topLeft(), style);
    return used;
}

namespace {

// Every word on a line of its own at most: the layout then breaks only between words.
bool printTextWordsFit(const QString& text, const QFont& font, double width)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        if (i > start && PrintText::naturalWidth(text.mid(start, i - start), font) > width)
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

PrintText::Fitted PrintText::fitWhole(const QString& text, const QFont& font, const QRectF& cell,
                                      Qt::Alignment alignment)
{
    const double size = font.pointSizeF();
    if (text.isEmpty() || size <= 0 || cell.width() <= 0)
        return {text, font, cell};
    // Most numbers fit as they are.
    if (naturalWidth(text, font) <= cell.width() && heightForWidth(text, font, cell.width()) <= cell.height())
        return {text, font, cell};
    const double smallest = size / 2;
    QFont smaller = font;
    for (double candidate = size; candidate >= smallest; candidate -= 0.5) {
        smaller.setPointSizeF(candidate);
        if (printTextWordsFit(text, smaller, cell.width()) &&
            heightForWidth(text, smaller, cell.width()) <= cell.height())
            return {text, smaller, cell};
    }
    for (double candidate = size; candidate >= smallest; candidate -= 0.5) {
        smaller.setPointSizeF(candidate);
        if (heightForWidth(text, smaller, cell.width()) <= cell.height())
            return {text, smaller, cell};
    }
    // Not even one line of the smallest type: one line, wider than the cell. A little slack so
    // the layout does not break the line at the measured width itself.
    smaller.setPointSizeF(smallest);
    QString oneLine = printTextForLayout(text);
    oneLine.replace(QChar::LineSeparator, QLatin1Char(' '));
    QRectF wide = cell;
    wide.setWidth(std::max(cell.width(), std::ceil(naturalWidth(oneLine, smaller)) + 2));
    if (alignment & Qt::AlignRight)
        wide.moveRight(cell.right());
    else if (alignment & Qt::AlignHCenter)
        wide.moveCenter(QPointF(cell.center().x(), wide.center().y()));
    return {oneLine, smaller, wide};
}

double PrintText::drawWhole(QPainter& painter, const QString& text, const QRectF& rect, const Style& style)
{
    const Fitted fitted = fitWhole(text, style.font, rect, style.alignment);
    Style fittedStyle = style;
    fittedStyle.font = fitted.font;
    return draw(painter, fitted.text, fitted.rect, fittedStyle);
}

namespace {

// Kept layouts hold their shaped glyphs, some tens of bytes a character: a print of many
// thousand records keeps at most this much (an estimate, in bytes) and lays out the rest again
// when it draws them.
constexpr qsizetype kPrintTextKeptLimit = qsizetype(64) << 20;

// Shared by every thread: a box may be let go on another thread than the one that measured it.
std::atomic<qsizetype>& printTextKeptCost()
{
    static std::atomic<qsizetype> kept{0};
    return kept;
}

} // namespace

PrintText::Measured::Measured(const QString& text, const Style& style, double width)
    : m_text(text), m_style(style), m_width(width)
{
    // Only a plain left-aligned text: that is what heightForWidth() measures, so the kept
    // layout's height is that height by construction.
    const bool plain = !style.colour && !style.underline && style.link.isEmpty() &&
                       style.alignment == Qt::AlignLeft;
    const qsizetype cost = 1024 + 48 * text.size();
    if (text.isEmpty() || width <= 0 || !plain || printTextKeptCost() + cost > kPrintTextKeptLimit) {
        m_height = heightForWidth(text, style.font, width);
        return;
    }
    // Laid out as draw() lays out a text it has not seen.
    m_layout = std::make_unique<QTextLayout>(printTextForLayout(text), style.font, printTextPointDevice());
    m_layout->setTextOption(printTextOption(style.alignment));
    m_layout->setCacheEnabled(true);
    m_height = std::ceil(printTextLayoutLines(*m_layout, width));
    m_keptCost = cost;
    printTextKeptCost() += cost;
}

PrintText::Measured::~Measured()
{
    release();
}

PrintText::Measured::Measured(Measured&& other) noexcept
    : m_text(std::move(other.m_text)), m_style(std::move(other.m_style)), m_width(other.m_width),
      m_height(other.m_height), m_layout(std::move(other.m_layout)), m_keptCost(std::exchange(other.m_keptCost, 0))
{}

PrintText::Measured& PrintText::Measured::operator=(Measured&& other) noexcept
{
    if (this != &other) {
        release();
        m_text = std::move(other.m_text);
        m_style = std::move(other.m_style);
        m_width = other.m_width;
        m_height = other.m_height;
        m_layout = std::move(other.m_layout);
        m_keptCost = std::exchange(other.m_keptCost, 0);
    }
    return *this;
}

void PrintText::Measured::release()
{
    printTextKeptCost() -= m_keptCost;
    m_keptCost = 0;
    m_layout.reset();
}

double PrintText::Measured::draw(QPainter& painter, const QRectF& rect) const
{
    if (!m_layout || rect.width() != m_width || m_text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return PrintText::draw(painter, m_text, rect, m_style);
    const QTextLayout& layout = *m_layout;
    const int lines = layout.lineCount();
    if (lines == 0)
        return PrintText::draw(painter, m_text, rect, m_style);
    // Every line must fit, as draw() decides it; a cut text is draw()'s to shorten.
    for (int i = 1; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.y() + line.height() > rect.height() + 0.01)
            return PrintText::draw(painter, m_text, rect, m_style);
    }
    const QTextLine last = layout.lineAt(lines - 1);
    printTextDrawInk(painter, layout, rect.topLeft(), m_style);
    return last.y() + last.height();
}

double PrintText::heightForWidth(QTextDocument& document, double width)
{
    // A word wider than the column, such as a long web address, breaks between characters
    // instead of running past the column's edge, where the paper would cut it.
    QTextOption option = document.defaultTextOption();
    if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(option);
    }
    document.documentLayout()->setPaintDevice(printTextPointDevice());
    document.setDocumentMargin(0);
    document.setTextWidth(std::max(0.0, width));
    return std::ceil(document.size().height());
}

namespace {

// The text layout draws the line just above its clip as well (hidden by the clip, yet in the
// page's text), so a paragraph that began on an earlier page would print that line twice.
// Such a paragraph has the lines inside `clip` drawn here one by one, and `clip` then starts
// below it for the rest of the text. Only a paragraph of the main text: one in a table is
// left to the layout.
void drawParagraphAcrossBandTop(QPainter& painter, QTextDocument& document, const QColor& ink, QRectF& clip)
{
    QAbstractTextDocumentLayout* documentLayout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = documentLayout->blockBoundingRect(block);
        if (blockRect.bottom() <= clip.top())
            continue;
        const QTextLayout* layout = block.layout();
        if (blockRect.top() >= clip.top() || !layout || QTextCursor(block).currentFrame() != document.rootFrame())
            return;
        // The ink the layout draws unformatted text in.
        painter.setPen(ink);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The band's edges lie just inside the lines' own: a line is the band's by its middle.
            const double middle = blockRect.top() + line.y() + line.height() / 2;
            if (middle > clip.top() && middle < clip.bottom())
                line.draw(&painter, blockRect.topLeft());
        }
        clip.setTop(std::min(clip.bottom(), blockRect.bottom()));
        return;
    }
}

} // namespace

double PrintText::draw(QPainter& painter, QTextDocument& document, const QRectF& rect,
                       const std::optional<std::pair<double, double>>& visible)
{
    const double full = heightForWidth(document, rect.width());
    if (full <= 0 || rect.height() <= 0)
        return 0;
    // Whole lines only: the clip ends at the bottom of the last line that fits.
    double shown = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double bottom = blockRect.top() + line.y() + line.height();
            if (bottom > rect.height() + 0.01)
                goto done;
            shown = bottom;
        }
    }
done:
    painter.save();
    painter.translate(rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, rect.width(), shown);
    // Lines outside the band are not drawn at all, so no page holds hidden copies of them.
    if (visible)
        context.clip &= QRectF(0, visible->first, rect.width(), visible->second - visible->first);
    painter.setClipRect(context.clip, Qt::IntersectClip);
    if (visible)
        drawParagraphAcrossBandTop(painter, document, context.palette.color(QPalette::Text), context.clip);
    // An empty clip would be none to the layout: everything drawn.
    if (context.clip.height() > 0 && context.clip.width() > 0)
        document.documentLayout()->draw(&painter, context);
    painter.restore();
    return shown;
}

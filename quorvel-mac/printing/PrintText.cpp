#include "printing/PrintText.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <cmath>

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

} // namespace

double PrintText::heightForWidth(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(printTextForLayout(text), font, printTextPointDevice());
    layout.setTextOption(printTextOption(Qt::AlignLeft));
    return std::ceil(printTextLayoutLines(layout, width));
}

double PrintText::draw(QPainter& painter, const QString& rawText, const QRectF& rect,
                       const Style& style)
{
    if (rawText.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return 0;
    QString text = printTextForLayout(rawText);
    QTextLayout layout(text, style.font, printTextPointDevice());
    layout.setTextOption(printTextOption(style.alignment));
    // Formats are set before laying out: setting them later throws the lines away.
    layout.setFormats(printTextFormats(style, int(text.size())));
    const double total = printTextLayoutLines(layout, rect.width());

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
        painter.save();
        // Text is ink on paper: the pen the caller last stroked with does not colour it.
        painter.setPen(style.colour.value_or(QColor(Qt::black)));
        shortened.draw(&painter, rect.topLeft());
        painter.restore();
        return used;
    }
    painter.save();
    // Text is ink on paper: the pen the caller last stroked with does not colour it.
    painter.setPen(style.colour.value_or(QColor(Qt::black)));
    layout.draw(&painter, rect.topLeft());
    painter.restore();
    return used;
}

double PrintText::heightForWidth(QTextDocument& document, double width)
{
    document.documentLayout()->setPaintDevice(printTextPointDevice());
    document.setDocumentMargin(0);
    document.setTextWidth(std::max(0.0, width));
    return std::ceil(document.size().height());
}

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
    document.documentLayout()->draw(&painter, context);
    painter.restore();
    return shown;
}

#include "recordeditor/KBLinedTextView.h"

#include "base/QVDatabaseDocument.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <cmath>

KBLinedTextView::KBLinedTextView(QWidget* parent)
    : OSxTextView(parent)
    , m_lineColor(QColor::fromRgbF(0.2f, 0.6f, 1.0f, 0.2f))
{
    QFont typing = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    typing.setPointSizeF(13);
    setCurrentFont(typing);
    // Any change of the text moves lines below it: the whole visible area is ruled again.
    connect(this, &QTextEdit::textChanged, viewport(), qOverload<>(&QWidget::update));
}

void KBLinedTextView::setLineColor(const QColor& colour)
{
    m_lineColor = colour;
    viewport()->update();
}

void KBLinedTextView::setImage(const QImage& image)
{
    m_image = image;
    viewport()->update();
}

void KBLinedTextView::setDrawsLinesAndImage(bool draws)
{
    m_drawsLinesAndImage = draws;
    viewport()->update();
}

void KBLinedTextView::changeFont(const QFont& font)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    mergeCurrentCharFormat(format);
    if (const auto document = databaseDocument())
        if (const auto defaults = document->documentDefaults()) {
            defaults->setObject(font.family(), QStringLiteral("font_name_notes"));
            defaults->setFloat(font.pointSizeF(), QStringLiteral("font_size_notes"));
        }
}

qreal KBLinedTextView::defaultLineHeight() const
{
    const qreal height = QFontMetricsF(currentCharFormat().font()).lineSpacing();
    return height > 0 ? height : 14;
}

QList<QRectF> KBLinedTextView::lineFragmentsInRect(const QRectF& rect) const
{
    QList<QRectF> fragments;
    const QTextDocument* text = document();
    const auto* layout = text->documentLayout();
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        const QRectF blockRect = layout->blockBoundingRect(block).translated(offset);
        if (blockRect.top() > rect.bottom())
            break;
        if (blockRect.bottom() < rect.top())
            continue;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QRectF line = lines->lineAt(i).rect().translated(blockRect.topLeft());
            if (line.bottom() >= rect.top() && line.top() <= rect.bottom())
                fragments.append(line);
        }
    }
    return fragments;
}

QList<qreal> KBLinedTextView::ruledLinePositions(const QRectF& rect, const QList<QRectF>& fragments,
                                                 qreal defaultLineHeight)
{
    QList<qreal> ys;
    qreal spacing = defaultLineHeight;
    qreal y = rect.top();
    for (const QRectF& fragment : fragments) {
        y = fragment.top() + fragment.height();
        ys.append(std::floor(y) + 0.5);
        spacing = fragment.height();
    }
    if (spacing <= 0)
        return ys;
    while (y < rect.bottom()) {
        y += spacing;
        ys.append(std::floor(y) + 0.5);
    }
    return ys;
}

QRectF KBLinedTextView::imageRectInRect(const QSizeF& imageSize, const QRectF& rect)
{
    if (imageSize.isEmpty() || rect.isEmpty())
        return {};
    qreal width = imageSize.width() * rect.height() / imageSize.height();
    if (width <= rect.width())
        return QRectF(rect.left() + (rect.width() - width) / 2, rect.top(), width, rect.height());
    const qreal height = imageSize.height() * rect.width() / imageSize.width();
    return QRectF(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height);
}

QRectF KBLinedTextView::ruledRect() const
{
    return QRectF(viewport()->rect());
}

void KBLinedTextView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        painter.setClipRect(event->rect());
        const QRectF rect = ruledRect();
        bool lines = true;
        if (!m_image.isNull()) {
            painter.setOpacity(0.25);
            painter.drawImage(imageRectInRect(m_image.size(), rect), m_image);
            painter.setOpacity(1);
            lines = m_drawsLinesAndImage;
        }
        if (lines) {
            QPen pen(m_lineColor);
            pen.setWidthF(1);
            painter.setPen(pen);
            for (const qreal y : ruledLinePositions(rect, lineFragmentsInRect(rect), defaultLineHeight()))
                painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right() + 1, y));
        }
    }
    OSxTextView::paintEvent(event);
}

void KBLinedTextView::scrollContentsBy(int dx, int dy)
{
    OSxTextView::scrollContentsBy(dx, dy);
    viewport()->update();
}

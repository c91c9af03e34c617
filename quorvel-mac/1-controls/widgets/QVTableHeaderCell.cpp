/*
 * Paints a column header section in layers: gradient, then a shifted copy of the title as its
 * shadow, then the title itself. Colours, font and padding are kept in the object, while the
 * frame, title and highlight state come with each call, so one object can paint many sections. The
 * rectangle helpers and the noise texture are static and depend on none of those settings.
 */
#include "widgets/QVTableHeaderCell.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

QVTableHeaderCell::QVTableHeaderCell()
    : m_gradient{Qt::white, Qt::white},
      m_highlightedGradient{QColor::fromRgbF(0.98f, 0.98f, 0.98f),
                            QColor::fromRgbF(0.98f, 0.98f, 0.98f)},
      m_interiorShadow{QPointF(0, 1), QColor::fromRgbF(1, 1, 1, 0.5f)},
      m_textColour(QColor::fromRgbF(0.1f, 0.1f, 0.1f))
{
    m_font = QGuiApplication::font();
    // Two points below the application font but at least 8: 13 gives 11, and 9 gives 8. A font
    // sized in pixels reports -1 and also ends at 8.
    m_font.setPointSizeF(std::max(8.0, m_font.pointSizeF() - 2));
    m_font.setBold(true);
}

// A frame at x = 0 that is 100 wide gives x = 4 and width 94, so the title ends at 98.
QRectF QVTableHeaderCell::interiorRect(const QRectF& frame)
{
    return {frame.x() + 4, frame.y(), frame.width() - 6, frame.height()};
}

// Bounds of 100 by 24 at the origin give a 24-point square at x = 75, y = -2.
QRectF QVTableHeaderCell::sortIndicatorRectForBounds(const QRectF& bounds)
{
    return {bounds.x() + bounds.width() - 25, bounds.y() - 2, bounds.height(), bounds.height()};
}

void QVTableHeaderCell::draw(QPainter* painter, const QRectF& frame, const QString& title,
                             bool highlighted, Qt::Alignment alignment) const
{
    painter->save();
    QColor text = m_textColour;
    if (m_isPrinting) {
        text = Qt::black;
    } else {
        const Gradient& g = highlighted ? m_highlightedGradient : m_gradient;
        // Runs from the bottom up, so stop 0 is the lower edge and takes the \"from\" colour.
        QLinearGradient fill(frame.bottomLeft(), frame.topLeft());
        fill.setColorAt(0, g.from);
        fill.setColorAt(1, g.to);
        painter->fillRect(frame, fill);
    }

    const QRectF interior = interiorRect(frame).translated(0, m_topCellPadding);
    painter->setFont(m_font);
    // Shortened once, with the font it is drawn in, so the shadow and the title show the same
    // text.
    const QString shown = QFontMetricsF(m_font).elidedText(title, Qt::ElideRight,
                                                           interior.width());
    if (!m_isPrinting && m_interiorShadow.colour.alpha() > 0) {
        painter->setPen(m_interiorShadow.colour);
        painter->drawText(interior.translated(m_interiorShadow.offset), alignment, shown);
    }
    painter->setPen(text);
    painter->drawText(interior, alignment, shown);
    painter->restore();
}

const QImage& QVTableHeaderCell::noiseImage()
{
    static const QImage noise = [] {
        QImage image(124, 124, QImage::Format_Grayscale8);
        QRandomGenerator* random = QRandomGenerator::global();
        for (int y = 0; y < image.height(); ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x)
                line[x] = uchar(random->bounded(256));
        }
        return image;
    }();
    return noise;
}

void QVTableHeaderCell::drawNoiseWithOpacity(QPainter* painter, const QRectF& rect,
                                             double opacity)
{
    painter->save();
    painter->setOpacity(opacity);
    painter->setCompositionMode(QPainter::CompositionMode_Screen);
    // Passing the rectangle's corner as the tile offset ties the pattern to the painter's origin,
    // so neighbouring rectangles join without a seam.
    painter->drawTiledPixmap(rect, QPixmap::fromImage(noiseImage()), rect.topLeft());
    painter->restore();
}

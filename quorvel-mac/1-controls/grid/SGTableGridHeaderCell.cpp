/*
 * Paints one header title with its decorations and places the sort button and indicator.
 * drawWithFrame paints in layers from the background up, then passes a narrowed frame to
 * drawInteriorWithFrame for the text. What it shows comes from fields set beforehand, so a caller
 * reusing the cell must set or clear them for each item, or the previous item's tag, tint or
 * indicator appears again.
 */
#include "SGTableGridHeaderCell.h"

#include "SGTableGridGeometry.h"
#include "SGTableGridResources.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

QFont smallSystemFont()
{
    QFont font = QGuiApplication::font();
    // A font sized in pixels reports a point size of -1 and is left as it is. Otherwise 13 points
    // become 11.05, and 8 become 7 instead of 6.8.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    return font;
}

} // namespace

void SGTableGridHeaderCell::setDefaultCellFont(const QFont& font)
{
    m_defaultFont = font;
    m_hasDefaultFont = true;
}

QFont SGTableGridHeaderCell::font() const
{
    if (m_orientation == Qt::Vertical)
        return smallSystemFont();
    // Used as given, without shrinking or bold, and only for column headers.
    if (m_hasDefaultFont)
        return m_defaultFont;
    QFont bold = smallSystemFont();
    bold.setBold(true);
    return bold;
}

QRectF SGTableGridHeaderCell::sortButtonRect(const QRectF& frame)
{
    // A frame at x = 100 that is 80 wide puts the button at 160 to 176.
    return QRectF(frame.x() + frame.width() - 20.0, frame.y() + 1.0, 16.0, 16.0);
}

QRectF SGTableGridHeaderCell::sortIndicatorRect(const QRectF& frame, const QSizeF& imageSize,
                                                Qt::LayoutDirection direction)
{
    // A 12 x 12 image in a frame at x = 100 that is 80 wide lands at x = 162, y = 8 when laid out
    // left to right.
    const double iw = std::min(imageSize.width(), 16.0);
    const double ih = std::min(imageSize.height(), frame.height());
    const double x = direction == Qt::RightToLeft ? frame.x() + 6.0
                                                  : frame.x() + frame.width() - iw - 6.0;
    // Measured from the top of the header, whatever the frame's own top.
    return QRectF(x, 0.5 * ih + 2.0, iw, ih);
}

int SGTableGridHeaderCell::hitTest(const QPointF& point, const QRectF& frame) const
{
    return SGTableGridGeometry::rectContainsPoint(sortButtonRect(frame), point) ? 1 : 0;
}

void SGTableGridHeaderCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    const QPalette pal = view->palette();
    const QColor line = SGTableGridResources::gridLineColour(pal);
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    // The lowest unit of the frame is left out; in a row header the separator line fills it.
    painter->fillRect(QRectF(x, y, w, h - 1), pal.color(QPalette::Window));
    if (m_orientation == Qt::Horizontal) {
        painter->fillRect(QRectF(x + w - 1, y, 1, h), line);
    } else {
        painter->fillRect(QRectF(x, y + h - 1, w, 1), line);
        if (m_rowTag.isValid())
            painter->fillRect(QRectF(x + 2, y, 4, h - 1), m_rowTag);
    }
    // Translucent and painted after the tag, so the tag still shows through. The active palette
    // group keeps the tint the same in an inactive window.
    if (m_state == 1) {
        QColor tint = pal.color(QPalette::Active, QPalette::Highlight);
        tint.setAlphaF(0.25f);
        painter->fillRect(QRectF(x, y, w, h - 1), tint);
    }
    double titleWidth = w - 8.0;
    if (!m_sortIndicator.isNull()) {
        // The size is in device-independent units: a 32-pixel image with a pixel ratio of 2 counts
        // as 16.
        const QRectF target = sortIndicatorRect(frame, m_sortIndicator.deviceIndependentSize(),
                                                QGuiApplication::layoutDirection());
        // Saved and restored so that the opacity, composition mode and render hint do not carry
        // over to the title.
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setOpacity(1.0);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, m_sortIndicator);
        painter->restore();
        titleWidth = w - 16.0;
    }
    drawInteriorWithFrame(painter, QRectF(x, y, titleWidth, h), view);
}

void SGTableGridHeaderCell::drawInteriorWithFrame(QPainter* painter, const QRectF& frame,
                                                  QWidget* view)
{
    if (m_string.isEmpty())
        return;
    const QFont f = font();
    const QFontMetricsF metrics(f);
    const double th = metrics.height();
    QRectF rect;
    QString shown = m_string;
    if (m_orientation == Qt::Horizontal) {
        rect = QRectF(frame.x() + 6.0, frame.y() + (frame.height() - th) * 0.5,
                      frame.width() - 6.0, th);
        // The width is held at 0 because a column 10 wide leaves a title frame of 2, and taking
        // off the 6 of inset would make it negative.
        shown = metrics.elidedText(m_string, Qt::ElideRight, std::max(0.0, rect.width()));
    } else {
        const double tw = metrics.horizontalAdvance(m_string);
        // The caller took 8 off the width, so adding 4 centres the title in the whole header: 40
        // wide with text of 20 starts at 4 + 6 = 10. Row titles are not shortened.
        rect = QRectF(frame.x() + 4.0 + (frame.width() - tw) * 0.5,
                      frame.y() + (frame.height() - th) * 0.5, tw, th);
    }
    painter->save();
    painter->setFont(f);
    painter->setPen(view->palette().color(QPalette::WindowText));
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

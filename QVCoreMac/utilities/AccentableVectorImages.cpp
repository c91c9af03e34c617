#include "utilities/AccentableVectorImages.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <array>
#include <cmath>

namespace {

constexpr qreal lineWidth = 4.0;

QPen outlinePen(const QColor& accent)
{
    QPen pen(accent, lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Fills with the surface grey and strokes with the accent, both clipped to the path, so only
// the inner half of the line shows and the outline never grows past the shape.
void drawInsideOutlined(QPainter& painter, const QPainterPath& path, const QColor& accent)
{
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    painter.fillPath(path, AccentableVectorImages::surfaceColour());
    painter.strokePath(path, outlinePen(accent));
    painter.restore();
}

// Fills with the surface grey, then strokes centred on the outline.
void drawOutlined(QPainter& painter, const QPainterPath& path, const QColor& accent)
{
    painter.fillPath(path, AccentableVectorImages::surfaceColour());
    QPen pen(accent, lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, pen);
}

// The page of the document drawing: rounded corners, the top-right corner cut diagonally.
QPainterPath pagePath()
{
    constexpr qreal left = 24, top = 3, right = 174, bottom = 197, r = 8;
    QPainterPath path;
    path.moveTo(left + r, top);
    path.lineTo(141.2, top);
    path.lineTo(right, 34.4);
    path.lineTo(right, bottom - r);
    path.quadTo(right, bottom, right - r, bottom);
    path.lineTo(left + r, bottom);
    path.quadTo(left, bottom, left, bottom - r);
    path.lineTo(left, top + r);
    path.quadTo(left, top, left + r, top);
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// The folded flap under the cut corner.
QPainterPath flapPath()
{
    QPainterPath path;
    path.moveTo(138.5, 4);
    path.lineTo(138.5, 31);
    path.quadTo(138.5, 38, 145.5, 38);
    path.lineTo(174, 38);
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath textLinesPath()
{
    constexpr std::array<qreal, 5> rows{51.18, 76.54, 101.9, 127.26, 152.62};
    QPainterPath path;
    for (size_t i = 0; i < rows.size(); ++i) {
        path.moveTo(42.75, rows[i]);
        path.lineTo(i == 0 ? 114.01 : 151.5, rows[i]);
    }
    return path;
}

void strokeTextLines(QPainter& painter, const QPainterPath& lines, const QColor& accent)
{
    QPen pen(accent, lineWidth);
    pen.setCapStyle(Qt::SquareCap);
    painter.strokePath(lines, pen);
}

// Paths and transforms are in the drawing's own coordinates; the painter is moved to the
// frame's corner so strokes keep their width.
class FrameOrigin
{
public:
    FrameOrigin(QPainter& painter, const QRectF& frame) : m_painter(painter)
    {
        m_painter.save();
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.translate(frame.topLeft());
    }
    ~FrameOrigin() { m_painter.restore(); }

private:
    QPainter& m_painter;
};

} // namespace

QColor AccentableVectorImages::surfaceColour()
{
    return QColor::fromRgbF(0.973f, 0.973f, 0.973f, 1.0f);
}

void AccentableVectorImages::drawDocumentWithFrame(QPainter& painter, const QRectF& frame,
                                                   const QColor& accentColour)
{
    FrameOrigin origin(painter, frame);
    drawInsideOutlined(painter, pagePath(), accentColour);
    drawInsideOutlined(painter, flapPath(), accentColour);
    strokeTextLines(painter, textLinesPath(), accentColour);
}

void AccentableVectorImages::drawMultiSelectRecordsWithFrame(QPainter& painter, const QRectF& frame,
                                                             const QColor& accentColour)
{
    FrameOrigin origin(painter, frame);
    // Back to front: turned counter-clockwise, upright, turned clockwise. Each page is the
    // document page at 72 %, its centre moved about the canvas centre; mapping the paths
    // (not scaling the painter) keeps every line 4 points wide.
    struct Placement
    {
        qreal dx;
        qreal degrees;
    };
    constexpr std::array<Placement, 3> pages{{{-14, -9}, {0, 0}, {14, 9}}};
    QTransform front;
    for (const Placement& page : pages) {
        QTransform t;
        t.translate(102.5 + page.dx, 104);
        t.rotate(page.degrees);
        t.scale(0.72, 0.72);
        t.translate(-99, -100);
        drawInsideOutlined(painter, t.map(pagePath()), accentColour);
        drawInsideOutlined(painter, t.map(flapPath()), accentColour);
        strokeTextLines(painter, t.map(textLinesPath()), accentColour);
        front = t;
    }
    // The front flap's outline goes over everything so its fold reads clearly.
    painter.strokePath(front.map(flapPath()), outlinePen(accentColour));
}

void AccentableVectorImages::drawAlertsWithFrame(QPainter& painter, const QRectF& frame,
                                                 const QColor& accentColour)
{
    FrameOrigin origin(painter, frame);
    const QPointF centre(100, 105);
    constexpr qreal radius = 90;

    // Bells: half discs tilted outwards, behind the body.
    for (const qreal side : {-1.0, 1.0}) {
        QPainterPath dome;
        dome.moveTo(-28, 0);
        dome.arcTo(QRectF(-28, -28, 56, 56), 180, -180);
        dome.closeSubpath();
        QTransform t;
        t.translate(centre.x() + side * 62, 36);
        t.rotate(side * 40);
        drawOutlined(painter, t.map(dome), accentColour);
    }

    // Feet: short legs reaching down and out from the lower body.
    for (const qreal side : {-1.0, 1.0}) {
        QPainterPath foot;
        foot.moveTo(centre.x() + side * 56, 168);
        foot.lineTo(centre.x() + side * 80, 193);
        foot.lineTo(centre.x() + side * 68, 193);
        foot.lineTo(centre.x() + side * 44, 172);
        foot.closeSubpath();
        drawOutlined(painter, foot, accentColour);
    }

    QPainterPath body;
    body.addEllipse(centre, radius, radius);
    drawOutlined(painter, body, accentColour);

    QPainterPath hands;
    hands.addRoundedRect(QRectF(centre.x() - 3.5, 45, 7, centre.y() - 45 + 3.5), 3.5, 3.5);
    QPainterPath minute;
    minute.addRoundedRect(QRectF(55, centre.y() - 3.5, centre.x() - 55 + 3.5, 7), 3.5, 3.5);
    QPainterPath hub;
    hub.addEllipse(centre, 7, 7);
    // United, so the even-odd rule does not punch holes where the shapes overlap.
    QPainterPath filled = hands.united(minute).united(hub);
    filled.setFillRule(Qt::OddEvenFill);
    painter.fillPath(filled, accentColour);
}

void AccentableVectorImages::drawNoFavouritesStarWithFrame(QPainter& painter, const QRectF& frame,
                                                           const QColor& accentColour)
{
    FrameOrigin origin(painter, frame);
    const qreal w = frame.width();
    const qreal h = frame.height();
    constexpr qreal outer = 0.47;
    constexpr qreal inner = 0.19;
    QPainterPath star;
    for (int k = 0; k < 10; ++k) {
        const qreal angle = (-90.0 + 36.0 * k) * M_PI / 180.0;
        const qreal r = k % 2 == 0 ? outer : inner;
        const QPointF p((0.5 + r * std::cos(angle)) * w, (0.53 + r * std::sin(angle)) * h);
        if (k == 0)
            star.moveTo(p);
        else
            star.lineTo(p);
    }
    star.closeSubpath();
    star.setFillRule(Qt::OddEvenFill);
    // Round joins give the tips their slight rounding.
    drawOutlined(painter, star, accentColour);
}

void AccentableVectorImages::drawSortAscendingWithFrame(QPainter& painter, const QRectF& frame,
                                                        const QColor& accentColour)
{
    FrameOrigin origin(painter, frame);
    QPainterPath arrow;
    arrow.moveTo(4.5, 0);
    arrow.lineTo(9, 7);
    arrow.lineTo(0, 7);
    arrow.closeSubpath();
    arrow.setFillRule(Qt::OddEvenFill);
    painter.fillPath(arrow, accentColour);
}

void AccentableVectorImages::drawSortDescendingWithFrame(QPainter& painter, const QRectF& frame,
                                                         const QColor& accentColour)
{
    FrameOrigin origin(painter, frame);
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(9, 0);
    arrow.lineTo(4.5, 7);
    arrow.closeSubpath();
    arrow.setFillRule(Qt::OddEvenFill);
    painter.fillPath(arrow, accentColour);
}

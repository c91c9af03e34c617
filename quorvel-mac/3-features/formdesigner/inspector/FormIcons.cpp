/*
 * Paints the form icons and hands them out by number. imageNamed() checks the range, looks in a
 * static cache and calls draw() on the first request for a number; draw() paints a rounded tile
 * and lays the outline from symbol() over it in white. allImages() goes through imageNamed() as
 * well, so filling a picker also fills the cache. The cache has no lock, so calls must come from
 * one thread.
 */
#include "formdesigner/inspector/FormIcons.h"

#include "base/MainWindowImages.h"

#include <QtCore/QHash>
#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

// The coordinates in symbol() and draw() are written out for a 64-pixel square, so changing this
// alone does not scale the drawings.
constexpr int kSize = 64;

// Twenty tile colours, then ten symbols: picture n (from 1) is symbol (n-1)/20 on colour (n-1)%20.
const QList<QColor>& tileColours()
{
    // The order and number of colours decide which picture a number means: inserting or moving one
    // changes the look of existing numbers. Twenty colours times ten symbols reach exactly kLast,
    // 200.
    static const QList<QColor> colours{
        QColor(0xE5, 0x3E, 0x3E), QColor(0xF0, 0x7C, 0x2A), QColor(0xF2, 0xB1, 0x1B), QColor(0x8C, 0xC0, 0x3A),
        QColor(0x2F, 0xA8, 0x4F), QColor(0x1A, 0x9C, 0x8C), QColor(0x16, 0xA3, 0xC4), QColor(0x2D, 0x7D, 0xD2),
        QColor(0x3F, 0x51, 0xB5), QColor(0x6A, 0x4C, 0xC4), QColor(0x9C, 0x3F, 0xB8), QColor(0xD2, 0x3F, 0x8C),
        QColor(0x8D, 0x6E, 0x63), QColor(0x60, 0x7D, 0x8B), QColor(0x55, 0x55, 0x5A), QColor(0xB0, 0x8D, 0x57),
        QColor(0x00, 0x89, 0x7B), QColor(0xC6, 0x28, 0x28), QColor(0x28, 0x35, 0x93), QColor(0x55, 0x8B, 0x2F)};
    return colours;
}

QPainterPath symbol(int kind)
{
    QPainterPath path;
    const QRectF box(18, 18, 28, 28);
    const QPointF c = box.center();
    switch (kind % 10) {
    case 0: // a page with lines
        path.addRoundedRect(QRectF(20, 14, 24, 36), 3, 3);
        break;
    case 1:
        path.addEllipse(box);
        break;
    case 2:
        path.addRoundedRect(box, 4, 4);
        break;
    case 3: // triangle
        path.moveTo(c.x(), box.top());
        path.lineTo(box.right(), box.bottom());
        path.lineTo(box.left(), box.bottom());
        path.closeSubpath();
        break;
    case 4: // diamond
        path.moveTo(c.x(), box.top());
        path.lineTo(box.right(), c.y());
        path.lineTo(c.x(), box.bottom());
        path.lineTo(box.left(), c.y());
        path.closeSubpath();
        break;
    case 5: // star
        // Ten points 36° apart alternate between radius 15 and 6.5. The angle starts at -90°,
        // which is up because y grows downwards, so the first tip is at (32, 17).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 6.5 : 15;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            i ? path.lineTo(p) : path.moveTo(p);
        }
        path.closeSubpath();
        break;
    case 6: // plus
        path.addRect(QRectF(c.x() - 5, box.top(), 10, box.height()));
        path.addRect(QRectF(box.left(), c.y() - 5, box.width(), 10));
        // The two bars overlap in the middle. Under the default odd-even rule that overlap would
        // be a hole; winding fill keeps the plus solid.
        path.setFillRule(Qt::WindingFill);
        break;
    case 7: // ring
        path.addEllipse(box);
        // This one relies on the odd-even rule: the inner circle, 14 pixels across, is cut out of
        // the 28-pixel one.
        path.addEllipse(box.adjusted(7, 7, -7, -7));
        break;
    case 8: // hexagon
        for (int i = 0; i < 6; ++i) {
            const double a = M_PI / 6 + i * M_PI / 3;
            const QPointF p(c.x() + 15 * std::cos(a), c.y() + 15 * std::sin(a));
            i ? path.lineTo(p) : path.moveTo(p);
        }
        path.closeSubpath();
        break;
    default: // heart
        path.moveTo(c.x(), box.bottom());
        path.cubicTo(box.left() - 6, c.y(), box.left() + 4, box.top() - 4, c.x(), box.top() + 7);
        path.cubicTo(box.right() - 4, box.top() - 4, box.right() + 6, c.y(), c.x(), box.bottom());
        break;
    }
    return path;
}

QImage draw(int name)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == -1) {
        // An empty page: the plainest choice.
        painter.setPen(QPen(QColor(0x8A, 0x8A, 0x8E), 2));
        painter.setBrush(QColor(0xF4, 0xF4, 0xF6));
        painter.drawRoundedRect(QRectF(14, 8, 36, 48), 4, 4);
        return image;
    }
    // Picture 1 comes from the program's image resources. If it cannot be decoded, the code falls
    // through and draws the page symbol on the first colour instead.
    if (name == 1) {
        const QImage form = QImage::fromData(MainWindowImages::pngData(QStringLiteral("1"), kSize), "PNG");
        if (!form.isNull()) {
            painter.end();
            return form.convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(kSize, kSize, Qt::KeepAspectRatio,
                                                                                    Qt::SmoothTransformation);
        }
    }
    // Name 45 gives n = 44: colour 44 % 20 = 4 and symbol 44 / 20 = 2, the rounded square. Name 0
    // has no place in this scheme and gets a grey tile with the page.
    const int n = name <= 0 ? 0 : name - 1;
    const QColor tile = name == 0 ? QColor(0x8A, 0x8A, 0x8E) : tileColours()[n % tileColours().size()];
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    const int kind = name == 0 ? 0 : n / int(tileColours().size());
    painter.setBrush(Qt::white);
    painter.drawPath(symbol(kind));
    // Three lines in the tile's colour, at y = 24, 30 and 36, look like slits in the white page.
    if (kind == 0) {
        painter.setPen(QPen(tile, 2));
        for (int y = 24; y <= 40; y += 6)
            painter.drawLine(QPointF(25, y), QPointF(39, y));
    }
    return image;
}

} // namespace

QImage FormIcons::imageNamed(int name)
{
    if (name < kFirst || name > kLast)
        return {};
    // QImage shares its pixels until written to, so returning a copy is cheap and a caller that
    // edits it leaves the cached picture untouched.
    static QHash<int, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, draw(name));
    return *it;
}

QList<QImage> FormIcons::allImages()
{
    // Position i holds the picture named i - 1; the icon picker relies on this order to turn a
    // position back into a name.
    QList<QImage> images;
    images.reserve(kCount);
    for (int name = kFirst; name <= kLast; ++name)
        images.append(imageNamed(name));
    return images;
}

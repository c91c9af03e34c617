/*
 * Paints the main window's pictures with QPainter and keeps the results for reuse. A request
 * passes a name check, then a lookup in the global QPixmapCache, and only a miss reaches the
 * drawing code, which paints onto a transparent pixmap. Shapes are given as fractions of the side
 * length, so one description serves every size. Icons and PNG bytes are built on top of the same
 * pixmap path, and icons have a second, process-wide table of their own. The no-selection picture
 * is drawn separately but shares the pixmap cache under its own key prefix. QPixmap and the
 * unlocked icon table both tie this code to the main thread.
 */
#include "base/MainWindowImages.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmapCache>

namespace {

// The gate for every named picture. A new picture needs an entry here and a branch in drawNamed:
// without the entry the branch is never reached, and without the branch the result is a blank
// transparent pixmap instead of a null one. White variants are listed one by one, so
// "lock-app-white" is unknown although the suffix is handled generally.
const QSet<QString>& knownNames()
{
    static const QSet<QString> names{
        QStringLiteral("lock-app"), QStringLiteral("unlock-app"),
        QStringLiteral("expandLeftView"), QStringLiteral("collapseLeftView"),
        QStringLiteral("view-single"), QStringLiteral("view-multi"),
        QStringLiteral("view-calendar"), QStringLiteral("view-map"), QStringLiteral("view-photo"),
        QStringLiteral("advanced-search"), QStringLiteral("sync"), QStringLiteral("sync-spinner"),
        QStringLiteral("form-inspector"), QStringLiteral("layout-inspector"),
        QStringLiteral("pick-lists"), QStringLiteral("categories"),
        QStringLiteral("disclosure-right"), QStringLiteral("disclosure-left"),
        QStringLiteral("disclosure-down"), QStringLiteral("disclosure-right-white"),
        QStringLiteral("disclosure-left-white"), QStringLiteral("disclosure-down-white"),
        QStringLiteral("smart-folder"), QStringLiteral("smart-folder-white"),
        QStringLiteral("saved-search"), QStringLiteral("saved-search-white"),
        QStringLiteral("favouritesDark"), QStringLiteral("favouritesLight"),
        QStringLiteral("alertsTemplate"), QStringLiteral("alertsLightTemplate"),
        QStringLiteral("1"),
    };
    return names;
}

// Fills with the colour of the painter's current pen, so the caller must set the pen first. At s =
// 16, direction 2 gives the corners (4, 5.6), (12, 5.6) and (8, 11.2).
void drawTriangle(QPainter& p, double s, int direction) // 0 right, 1 left, 2 down
{
    QPainterPath path;
    if (direction == 2) {
        path.moveTo(s * 0.25, s * 0.35);
        path.lineTo(s * 0.75, s * 0.35);
        path.lineTo(s * 0.5, s * 0.7);
    } else if (direction == 1) {
        path.moveTo(s * 0.65, s * 0.25);
        path.lineTo(s * 0.65, s * 0.75);
        path.lineTo(s * 0.3, s * 0.5);
    } else {
        path.moveTo(s * 0.35, s * 0.25);
        path.lineTo(s * 0.35, s * 0.75);
        path.lineTo(s * 0.7, s * 0.5);
    }
    path.closeSubpath();
    p.fillPath(path, p.pen().color());
}

// Tries the branches in order; the first match draws and returns. The painter must work in logical
// units, with the picture's square running from 0 to s on both axes.
void drawNamed(QPainter& p, const QString& name, double s, const QColor& colour)
{
    // The stroke grows with the picture but never drops below one unit: s = 28 gives 2, while s =
    // 10 would give 0.71 and is raised to 1.
    QPen pen(colour, std::max(1.0, s / 14));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Cuts the six characters of "-white", so "smart-folder-white" shares the shape of
    // "smart-folder". The caller has already chosen white as the colour.
    const QString base = name.endsWith(QLatin1String("-white")) ? name.chopped(6) : name;
    if (base == u"disclosure-right")
        return drawTriangle(p, s, 0);
    if (base == u"disclosure-left")
        return drawTriangle(p, s, 1);
    if (base == u"disclosure-down")
        return drawTriangle(p, s, 2);
    if (base == u"lock-app" || base == u"unlock-app") {
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.45, s * 0.56, s * 0.42), s * 0.06, s * 0.06);
        QPainterPath shackle;
        shackle.moveTo(s * 0.34, s * 0.45);
        shackle.lineTo(s * 0.34, s * 0.3);
        // The negative sweep runs clockwise in Qt, from the left end over the top to the right,
        // joining the two legs.
        shackle.arcTo(QRectF(s * 0.34, s * 0.12, s * 0.32, s * 0.32), 180, -180);
        // Only the right leg tells the two apart: it reaches the body's top edge at 0.45 when
        // locked and stops at 0.3 when unlocked, a gap of 4.8 units at s = 32.
        shackle.lineTo(s * 0.66, base == u"lock-app" ? s * 0.45 : s * 0.3);
        p.drawPath(shackle);
        return;
    }
    if (base == u"expandLeftView" || base == u"collapseLeftView") {
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.6), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.38, s * 0.2), QPointF(s * 0.38, s * 0.8));
        // The fill ends at 0.12 + 0.26 = 0.38, exactly on the divider drawn above.
        if (base == u"collapseLeftView")
            p.fillRect(QRectF(s * 0.12, s * 0.2, s * 0.26, s * 0.6), colour);
        return;
    }
    if (base == u"view-single") {
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(s * 0.2, s * (0.3 + 0.2 * i)), QPointF(s * 0.8, s * (0.3 + 0.2 * i)));
        return;
    }
    if (base == u"view-multi") {
        p.drawRect(QRectF(s * 0.15, s * 0.22, s * 0.7, s * 0.56));
        p.drawLine(QPointF(s * 0.15, s * 0.41), QPointF(s * 0.85, s * 0.41));
        p.drawLine(QPointF(s * 0.15, s * 0.6), QPointF(s * 0.85, s * 0.6));
        p.drawLine(QPointF(s * 0.38, s * 0.22), QPointF(s * 0.38, s * 0.78));
        p.drawLine(QPointF(s * 0.62, s * 0.22), QPointF(s * 0.62, s * 0.78));
        return;
    }
    if (base == u"view-calendar" || base == u"categories") {
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.22, s * 0.64, s * 0.6), s * 0.06, s * 0.06);
        p.drawLine(QPointF(s * 0.18, s * 0.38), QPointF(s * 0.82, s * 0.38));
        // The dots sit at x 0.32, 0.5 and 0.68 and y 0.52 and 0.68. The pen's round cap is what
        // turns each point into a round dot; "categories" keeps the empty frame.
        if (base == u"view-calendar")
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c)
                    p.drawPoint(QPointF(s * (0.32 + 0.18 * c), s * (0.52 + 0.16 * r)));
        return;
    }
    if (base == u"view-map") {
        QPainterPath pin;
        pin.addEllipse(QRectF(s * 0.32, s * 0.16, s * 0.36, s * 0.36));
        p.drawPath(pin);
        p.drawLine(QPointF(s * 0.5, s * 0.52), QPointF(s * 0.5, s * 0.85));
        return;
    }
    if (base == u"view-photo") {
        p.drawRoundedRect(QRectF(s * 0.15, s * 0.25, s * 0.7, s * 0.52), s * 0.06, s * 0.06);
        p.drawEllipse(QRectF(s * 0.38, s * 0.36, s * 0.26, s * 0.26));
        return;
    }
    if (base == u"advanced-search" || base == u"saved-search") {
        p.drawEllipse(QRectF(s * 0.18, s * 0.18, s * 0.44, s * 0.44));
        // The circle has its centre at 0.4 and a radius of 0.22, so its rim crosses the diagonal
        // at about 0.556; the handle starts there.
        p.drawLine(QPointF(s * 0.55, s * 0.55), QPointF(s * 0.82, s * 0.82));
        return;
    }
    if (base == u"smart-folder") {
        QPainterPath folder;
        folder.moveTo(s * 0.12, s * 0.3);
        folder.lineTo(s * 0.4, s * 0.3);
        folder.lineTo(s * 0.47, s * 0.38);
        folder.lineTo(s * 0.88, s * 0.38);
        folder.lineTo(s * 0.88, s * 0.8);
        folder.lineTo(s * 0.12, s * 0.8);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(s * 0.4, s * 0.6), QPointF(s * 0.6, s * 0.6));
        return;
    }
    if (base == u"sync" || base == u"sync-spinner") {
        // drawArc counts in sixteenths of a degree: the arc starts at 30 degrees and sweeps 280
        // counter-clockwise to 310, leaving an 80-degree gap on the right.
        p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 30 * 16, 280 * 16);
        drawTriangle(p, s * 0.5, 2);
        return;
    }
    if (base == u"form-inspector" || base == u"layout-inspector" || base == u"pick-lists") {
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.15, s * 0.6, s * 0.7), s * 0.06, s * 0.06);
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(s * 0.32, s * (0.35 + 0.15 * i)), QPointF(s * 0.68, s * (0.35 + 0.15 * i)));
        if (base == u"layout-inspector")
            p.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.85));
        return;
    }
    // Both favourites names give the same heart in a fixed red; the colour passed in has no
    // effect.
    if (base.startsWith(QLatin1String("favourites"))) {
        QPainterPath heart;
        heart.moveTo(s * 0.5, s * 0.82);
        heart.cubicTo(s * 0.1, s * 0.55, s * 0.15, s * 0.18, s * 0.5, s * 0.35);
        heart.cubicTo(s * 0.85, s * 0.18, s * 0.9, s * 0.55, s * 0.5, s * 0.82);
        p.fillPath(heart, QColor(220, 60, 70));
        return;
    }
    // Matches both alerts names by prefix and, like the heart, ignores the requested colour.
    if (base.startsWith(QLatin1String("alerts"))) {
        QPainterPath bell;
        bell.moveTo(s * 0.22, s * 0.72);
        bell.lineTo(s * 0.78, s * 0.72);
        bell.cubicTo(s * 0.68, s * 0.6, s * 0.72, s * 0.2, s * 0.5, s * 0.2);
        bell.cubicTo(s * 0.28, s * 0.2, s * 0.32, s * 0.6, s * 0.22, s * 0.72);
        p.fillPath(bell, QColor(240, 170, 40));
        p.fillRect(QRectF(s * 0.44, s * 0.74, s * 0.12, s * 0.08), QColor(240, 170, 40));
        return;
    }
    if (base == u"1") {
        // Without a pen the tile gets no outline; the white pen for the three lines is set only
        // after the tile is filled.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 130, 220));
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.16, s * 0.16);
        p.setPen(QPen(Qt::white, std::max(1.0, s / 12)));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(s * 0.28, s * (0.34 + 0.16 * i)), QPointF(s * 0.72, s * (0.34 + 0.16 * i)));
        return;
    }
}

} // namespace

bool MainWindowImages::hasImage(const QString& name)
{
    return knownNames().contains(name);
}

// The size is in logical pixels: 16 at a ratio of 2 allocates 32 by 32 device pixels that still
// lay out as 16.
QPixmap MainWindowImages::pixmap(const QString& name, int size, const QColor& colour,
                                 qreal devicePixelRatio)
{
    if (!hasImage(name))
        return {};
    // Rows and buttons ask for the same few pictures on every paint: draw each once.
    const QString key = QStringLiteral("qv-mwi:%1:%2:%3:%4")
                            .arg(name)
                            .arg(size)
                            .arg(colour.rgba())
                            .arg(devicePixelRatio);
    // The key holds everything the drawing depends on, alpha included through rgba(). Any new
    // input that changes the picture must join it, or a stale picture comes back.
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Set before the painter opens, so that drawing coordinates run from 0 to size whatever the
    // ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = name.endsWith(QLatin1String("-white")) ? QColor(Qt::white) : colour;
    drawNamed(p, name, size, ink);
    // Painting has to end before the pixmap is shared with the cache and the caller.
    p.end();
    // The cache may evict or refuse an entry; the picture is then simply drawn again next time.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon MainWindowImages::icon(const QString& name, const QColor& colour)
{
    // Every window asks for the same icons: each name and colour is assembled once per
    // process (icons are shared, so a copy costs nothing). Widgets live on the main thread.
    static QHash<QPair<QString, QRgb>, QIcon> icons;
    const QPair<QString, QRgb> key(name, colour.rgba());
    if (const auto it = icons.constFind(key); it != icons.cend())
        return *it;
    QIcon icon;
    // At ratio 1 these are real pixel sizes. QIcon scales down from them for sizes in between, but
    // does not enlarge beyond 32.
    for (int size : {16, 24, 32})
        icon.addPixmap(pixmap(name, size, colour, 1));
    // An unknown name adds only null pixmaps, which leave the icon null, so it is not remembered.
    // Stored entries are never removed.
    if (!icon.isNull())
        icons.insert(key, icon);
    return icon;
}

// Uses a fixed dark grey and ratio 1, so the default gives a 32 by 32 pixel image. An unknown name
// yields an empty array, because saving a null image writes nothing.
QByteArray MainWindowImages::pngData(const QString& name, int size)
{
    const QImage image = pixmap(name, size, QColor(60, 60, 60), 1).toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QPixmap MainWindowImages::noRecordSelectedImage(const QColor& accent, int size)
{
    const QString key = QStringLiteral("qv-mwi-none:%1:%2").arg(accent.rgba()).arg(size);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The ratio is fixed at 2, which is why the key leaves it out: the default size of 96
    // allocates 192 by 192 pixels.
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QColor light = accent;
    // Replaces the accent's own alpha, so the sheet is tinted at 35 percent under an outline in
    // the accent itself.
    light.setAlphaF(0.35f);
    p.setPen(QPen(accent, s / 40));
    p.setBrush(light);
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.12, s * 0.64, s * 0.76), s * 0.06, s * 0.06);
    p.setPen(QPen(accent, s / 30, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(s * 0.3, s * (0.3 + 0.13 * i)), QPointF(s * 0.7, s * (0.3 + 0.13 * i)));
    p.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

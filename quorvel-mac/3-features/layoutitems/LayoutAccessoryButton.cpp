/*
 * Places, paints and builds the small accessory button of a field item. paint() and make() look
 * for the button's picture in the same order: the bundle image, then a glyph drawn in code, then
 * the text glyph in a font. The painted look and the live button therefore change together when an
 * image is added to the bundle. makeWithGlyph() goes straight to the drawn glyph.
 */
#include "layoutitems/LayoutAccessoryButton.h"

#include "layoutitems/AccessoryGlyphs.h"

#include "foundation/Bundle.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QToolButton>

namespace {

// The pictures drawn in code rather than read from the bundle: the fonts at hand may have no
// character for them.
bool isDrawnGlyph(const QString& name)
{
    // A name listed here goes to AccessoryGlyphs when the bundle has no such image; any other name
    // falls back to the glyph text.
    return name == u"acc-contact" || name == u"acc-delete" || name == u"acc-location" || name == u"acc-web";
}

// The page is paper-white in both appearances: glyphs on it stay dark.
QColor glyphColour(bool enabled)
{
    return enabled ? QColor(50, 50, 50) : QColor(150, 150, 150);
}

} // namespace

namespace LayoutAccessoryButton {

// For bounds of 180 x 30 at the origin the square starts at (155, 4.5). In an item lower than 21
// points it sticks out equally above and below.
QRectF rectInBounds(const QRectF& bounds)
{
    return QRectF(bounds.right() - kSize - 4, bounds.top() + (bounds.height() - kSize) / 2, kSize, kSize);
}

void paint(QPainter& painter, const QRectF& rect, const QString& imageName, const QString& glyph, bool enabled)
{
    const QImage image = qv::Bundle::imageNamed(imageName);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!image.isNull()) {
        // A bundle image has its own colours, so it is faded when disabled; the drawn and text
        // glyphs take a lighter grey instead.
        if (!enabled)
            painter.setOpacity(0.45);
        painter.drawImage(rect.adjusted(2, 2, -2, -2), image);
    } else if (isDrawnGlyph(imageName)) {
        AccessoryGlyphs::paint(painter, rect, imageName, glyphColour(enabled));
    } else {
        QFont font = QGuiApplication::font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(glyphColour(enabled));
        painter.drawText(rect, Qt::AlignCenter, glyph);
    }
    painter.restore();
}

// The host owns the button as its parent. No geometry is set, so the caller has to place it.
QToolButton* make(QWidget* host, const QString& objectName, const QString& imageName, const QString& glyph,
                  const QString& toolTip)
{
    auto* button = new QToolButton(host);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    const QImage image = qv::Bundle::imageNamed(imageName);
    if (!image.isNull()) {
        button->setIcon(QIcon(QPixmap::fromImage(image)));
    } else if (isDrawnGlyph(imageName)) {
        // 44 pixels at a ratio of 2 make 22 logical points, which is why the glyph is painted into
        // a 22 x 22 rectangle and stays sharp on a high-resolution screen.
        QPixmap picture(44, 44);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        AccessoryGlyphs::paint(painter, QRectF(0, 0, 22, 22), imageName, glyphColour(true));
        // The painter must let go of the pixmap before it is handed to the icon.
        painter.end();
        button->setIcon(QIcon(picture));
    } else {
        button->setText(glyph);
    }
    // It lies on the paper-white page in both appearances: dark glyphs stay readable.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(50, 50, 50));
    palette.setColor(QPalette::WindowText, QColor(50, 50, 50));
    button->setPalette(palette);
    button->setToolTip(toolTip);
    // A button showing only an icon has no text, so the tool tip also serves as its name for
    // assistive tools.
    button->setAccessibleName(toolTip);
    return button;
}

QToolButton* makeWithGlyph(QWidget* host, const QString& glyphName, const QSize& iconSize, const QString& toolTip)
{
    auto* button = new QToolButton(host);
    button->setObjectName(glyphName);
    button->setAutoRaise(true);
    button->setIcon(AccessoryGlyphs::icon(glyphName));
    button->setIconSize(iconSize);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace LayoutAccessoryButton

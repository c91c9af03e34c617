#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QString>

class QPainter;
class QToolButton;
class QWidget;

// The small button at the right end of a field item (mail, web, calendar): its place, its
// painted look before the live control exists, and the live button itself.
namespace LayoutAccessoryButton {

constexpr double kSize = 21;

// A 21-point square at the right of `bounds`, 4 points in, centred in the item's height.
QRectF rectInBounds(const QRectF& bounds);
// The bundle image `imageName`, or `glyph` when the bundle has none.
void paint(QPainter& painter, const QRectF& rect, const QString& imageName, const QString& glyph,
           bool enabled);
QToolButton* make(QWidget* host, const QString& objectName, const QString& imageName,
                  const QString& glyph, const QString& toolTip);
// A button showing the drawn accessory glyph `glyphName` (also its object name), reached by Tab.
QToolButton* makeWithGlyph(QWidget* host, const QString& glyphName, const QSize& iconSize, const QString& toolTip);

} // namespace LayoutAccessoryButton

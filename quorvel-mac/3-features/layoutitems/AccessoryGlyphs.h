#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>

class QPainter;

// The small accessory pictures of field items, known by their resource names: "acc-contact"
// (a person), "acc-delete" (a crossed circle), "acc-location" (a map pin) and "acc-web" (a
// globe). Drawn in code so the same picture appears on the live button and on paper.
namespace AccessoryGlyphs {

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);
// The picture as a button icon, in the palette's text colour.
QIcon icon(const QString& name);

} // namespace AccessoryGlyphs

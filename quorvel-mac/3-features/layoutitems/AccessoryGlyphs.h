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

// Whether `name` is one of the pictures drawn here.
bool knows(const QString& name);
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);
// The picture as a button icon, in `colour`, or the palette's text colour when none is given.
QIcon icon(const QString& name, const QColor& colour = QColor());

} // namespace AccessoryGlyphs

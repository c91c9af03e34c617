#pragma once

#include <QtCore/QList>
#include <QtGui/QImage>

// The pictures offered as form icons, named by the integers "-1" to "200" and offered in that
// order. They are drawn in code at 64 × 64 pixels (the same picture on every call): "1" is the
// icon new forms get; the others are symbols on coloured tiles.
namespace FormIcons {
inline constexpr int kFirst = -1;
inline constexpr int kLast = 200;
inline constexpr int kCount = kLast - kFirst + 1;
// The picture named `name`; a null image outside -1 … 200.
QImage imageNamed(int name);
// All of them, "-1" first.
QList<QImage> allImages();
} // namespace FormIcons

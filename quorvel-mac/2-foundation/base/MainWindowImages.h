#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

// The pictures of the main window and its sidebar, drawn in code by name so they follow the
// palette and any scale ("lock-app", "disclosure-right-white", "smart-folder", "1", …).
// An unknown name gives a null pixmap.
namespace MainWindowImages {
QPixmap pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 2);
QIcon icon(const QString& name, const QColor& colour);
// The form icon for new forms (image "1") and the pseudo forms' icons, as PNG bytes.
QByteArray pngData(const QString& name, int size = 32);
// The picture of the no-selection view, tinted with the accent colour.
QPixmap noRecordSelectedImage(const QColor& accent, int size = 96);
bool hasImage(const QString& name);
} // namespace MainWindowImages

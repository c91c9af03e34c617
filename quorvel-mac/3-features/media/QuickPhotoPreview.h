#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QWidget;

// A window showing one photo, drawing or signature at a comfortable size: the preview the
// record editor opens until the media browser's preview window takes over.
namespace QuickPhotoPreview {
// Shows the picture of `url` (a file) or `data`, titled `name`, beside `fromCell`'s window.
// Nothing opens for data that is no picture.
void show(const QUrl& url, const QByteArray& data, const QString& name, QWidget* fromCell);
}

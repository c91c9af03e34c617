/*
 * Opens a small non-modal dialog with one picture, scaled down to fit the screen. The bytes given
 * are used first, and a local file is read only when they are empty. The dialog deletes itself
 * when closed, so nobody keeps a pointer to it.
 */
#include "media/QuickPhotoPreview.h"

#include "foundation/Localization.h"
#include "utilities/ImageScaling.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

void QuickPhotoPreview::show(const QUrl& url, const QByteArray& data, const QString& name,
                             QWidget* fromCell)
{
    QByteArray bytes = data;
    if (bytes.isEmpty() && url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    const QImage image = ImageScaling::imageFromData(bytes);
    if (image.isNull())
        return;
    QWidget* window = fromCell ? fromCell->window() : nullptr;
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(name.isEmpty() ? qv::localized("Preview") : name);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    // The picture may take 70 percent of the available screen: 1000 by 800 leaves 700 by 560, and
    // a picture of 1400 by 560 is shown at 700 by 280. Smaller pictures keep their size.
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableSize() * 0.7 : QSize(800, 600);
    QImage shown = image;
    if (shown.width() > room.width() || shown.height() > room.height())
        shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(QPixmap::fromImage(shown));
    layout->addWidget(label);
    dialog->show();
}

#include "recordeditor/QVPhotosCellView.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"

#include "foundation/Localization.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImageReader>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QBuffer>

namespace {

QVPhotosCellView::Factory& photosCellViewFactory()
{
    static QVPhotosCellView::Factory factory;
    return factory;
}

QToolButton* photosCellTool(const QString& text, const QString& tip)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A thumbnail of at most 180 pixels, decoded at that size.
QIcon photosCellThumbnail(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(QSize(180, 180), Qt::KeepAspectRatio).expandedTo({1, 1}));
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

QVPhotosCellView* QVPhotosCellView::create()
{
    if (const auto& factory = photosCellViewFactory())
        return factory();
    return new QVPhotosCellView;
}

void QVPhotosCellView::setFactory(Factory factory)
{
    photosCellViewFactory() = std::move(factory);
}

QVPhotosCellView::QVPhotosCellView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PhotoCell"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    m_add = photosCellTool(qv::localized("Add Photo…"), qv::localized("Add photos from files"));
    m_camera = photosCellTool(qv::localized("Take Picture…"), qv::localized("Take a picture with the camera"));
    m_sortAscending = photosCellTool(qv::localized("Sort A–Z"), qv::localized("Sort the photos by name, ascending"));
    m_sortDescending = photosCellTool(qv::localized("Sort Z–A"), qv::localized("Sort the photos by name, descending"));
    m_add->setObjectName(QStringLiteral("addPhotoButton"));
    m_camera->setObjectName(QStringLiteral("cameraButton"));
    m_sortAscending->setObjectName(QStringLiteral("sortAscendingButton"));
    m_sortDescending->setObjectName(QStringLiteral("sortDescendingButton"));
    for (auto* tool : {m_add, m_camera, m_sortAscending, m_sortDescending})
        tools->addWidget(tool);
    tools->addStretch(1);
    layout->addLayout(tools);
    m_thumbnails = new QListWidget;
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::LeftToRight);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setIconSize(QSize(180, 180));
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setSpacing(6);
    m_thumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
    m_thumbnails->setAcceptDrops(false);
    m_thumbnails->viewport()->setAcceptDrops(false);
    layout->addWidget(m_thumbnails, 1);

    connect(m_add, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapSelectPhoto(m_add);
    });
    connect(m_camera, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapCamera(m_camera);
    });
    connect(m_sortAscending, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapSortAscending(m_sortAscending);
    });
    connect(m_sortDescending, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didTapSortDescending(m_sortDescending);
    });
    connect(m_thumbnails, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (m_delegate)
            m_delegate->didTapQuickLookPhoto(m_thumbnails, m_thumbnails->row(item));
    });
    connect(m_thumbnails, &QListWidget::customContextMenuRequested, this,
            &QVPhotosCellView::showMenuForPhoto);
}

void QVPhotosCellView::setRecord(const std::shared_ptr<QVFormEntry>& record,
                                 const std::shared_ptr<QVField>& field)
{
    m_thumbnails->clear();
    const QVariantList photos =
        record && field ? QVPhotoStorage::photoEntries(record->valueForField(field)) : QVariantList();
    for (const QVariant& photo : photos) {
        const QString name = QVPhotoStorage::entryName(photo);
        auto* item = new QListWidgetItem(photosCellThumbnail(record->attachmentContent(name)), name);
        item->setToolTip(name);
        m_thumbnails->addItem(item);
    }
    m_thumbnails->setVisible(!photos.isEmpty());
    m_sortAscending->setEnabled(photos.size() > 1);
    m_sortDescending->setEnabled(photos.size() > 1);
    m_camera->setEnabled(m_delegate && m_delegate->canUseCamera());
    if (!m_camera->isEnabled())
        m_camera->setToolTip(qv::localized("No camera is connected to this computer."));
}

void QVPhotosCellView::showMenuForPhoto(const QPoint& at)
{
    QListWidgetItem* item = m_thumbnails->itemAt(at);
    if (!item || !m_delegate)
        return;
    const int index = m_thumbnails->row(item);
    QMenu menu(this);
    QAction* look = menu.addAction(qv::localized("Quick Look"));
    QAction* save = menu.addAction(qv::localized("Export…"));
    QAction* chosen = menu.exec(m_thumbnails->viewport()->mapToGlobal(at));
    if (chosen == look)
        m_delegate->didTapQuickLookPhoto(m_thumbnails, index);
    else if (chosen == save)
        m_delegate->didTapExportPhoto(m_thumbnails, index);
}

void QVPhotosCellView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void QVPhotosCellView::dropEvent(QDropEvent* event)
{
    if (!m_delegate)
        return;
    bool any = false;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // A small picture is enough to tell it is one; the row stores the file itself.
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(size.scaled(QSize(180, 180), Qt::KeepAspectRatio).expandedTo({1, 1}));
        const QImage picture = reader.read();
        if (picture.isNull())
            continue;
        m_delegate->dropComplete(path, picture);
        any = true;
    }
    if (any)
        event->acceptProposedAction();
}

/*
 * Presents one photo entry of a record's field as a card and forwards clicks, button presses and
 * drags to a delegate or to Qt's drag system. setRecord resolves the entry to a name and a cache
 * key, tries the document's thumbnail cache, and otherwise has a preview made from the attachment
 * on a background queue. finishPreview receives that preview on the main queue, saves it under the
 * same key and shows it. A generation counter joins the two halves, so late results for a reused
 * cell are dropped. The document is held weakly and should be set before setRecord, because the
 * cache lookup happens there.
 */
#include "media/PhotoDetailsCollectionCell.h"

#include "base/QVDatabaseDocument.h"
#include "media/DragDropImageView.h"
#include "media/PhotoThumbnails.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "utilities/ImageScaling.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr qreal kPhotoDetailsRadius = 8.0;

// The rounded box behind the photo, drawn with the cell's colours.
class PhotoDetailsBox : public QWidget
{
public:
    explicit PhotoDetailsBox(const PhotoDetailsCollectionCell* cell)
        : m_cell(cell)
    {
        setObjectName(QStringLiteral("photoDetailsBox"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border is drawn inside the box so a selected card keeps its size.
        const qreal pen = m_cell->isSelected() ? 3.0 : 1.0;
        // A stroke is centred on its path, so the frame moves in by half the pen width. With the
        // 3.0 pen of a selected cell, a box 100 wide gets a frame from 1.5 to 98.5 and the stroke
        // ends exactly at the box's edges.
        const QRectF frame = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        painter.setPen(QPen(m_cell->borderColour(), pen));
        painter.setBrush(m_cell->boxColour());
        painter.drawRoundedRect(frame, kPhotoDetailsRadius, kPhotoDetailsRadius);
    }

private:
    const PhotoDetailsCollectionCell* m_cell;
};

QToolButton* photoDetailsTool(const QString& text, const QString& name)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    // Readable over any photo, in light and dark themes alike.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(0, 0, 0, 150); border: none; border-radius: 4px;"
        " padding: 2px 6px; } QToolButton:hover { background: rgba(0, 0, 0, 210); }"));
    return button;
}

QString photoDetailsValueDescription(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return value.toString();
    QStringList names;
    for (const QVariant& entry : value.toList())
        names << QVPhotoStorage::entryName(entry);
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

PhotoDetailsCollectionCell::PhotoDetailsCollectionCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PhotoItem"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    // The constructor argument is only the source of colours and selection, not a parent.
    // Ownership comes from layout->addWidget below, which makes the box a child of this cell.
    m_box = new PhotoDetailsBox(this);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    m_imageView = new QVPhotoCellImageView;
    boxLayout->addWidget(m_imageView);
    layout->addWidget(m_box, 1);
    m_filename = new QLabel;
    m_filename->setObjectName(QStringLiteral("filenameField"));
    m_filename->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_filename->setTextFormat(Qt::PlainText);
    layout->addWidget(m_filename);

    m_tools = new QWidget;
    m_tools->setObjectName(QStringLiteral("toolsBox"));
    auto* tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    m_export = photoDetailsTool(qv::localized("Export…"), QStringLiteral("exportPhotoButton"));
    m_quickLook = photoDetailsTool(qv::localized("Quick Look"), QStringLiteral("quickLookPhotoButton"));
    m_delete = photoDetailsTool(qv::localized("Delete"), QStringLiteral("deletePhotoButton"));
    for (QToolButton* tool : {m_export, m_quickLook, m_delete})
        tools->addWidget(tool);
    // No delegate is set yet, so Delete starts hidden; setDelegate decides whether it appears.
    m_delete->hide();
    m_imageView->setToolsBox(m_tools);
    m_imageView->setImageViewDelegate(this);
    connect(m_export, &QToolButton::clicked, this, &PhotoDetailsCollectionCell::exportPhoto);
    connect(m_quickLook, &QToolButton::clicked, this, &PhotoDetailsCollectionCell::quickLookPhoto);
    connect(m_delete, &QToolButton::clicked, this, &PhotoDetailsCollectionCell::deletePhoto);
    showPlaceholder();
}

PhotoDetailsCollectionCell::~PhotoDetailsCollectionCell()
{
    m_delegate = nullptr;
    m_document.reset();
}

void PhotoDetailsCollectionCell::setDelegate(PhotoDetailsCollectionCellDelegate* delegate)
{
    m_delegate = delegate;
    // The delegate is asked here only for the button's visibility, so a delegate whose answer
    // changes has to be set again. The tools box is then resized because showing or hiding Delete
    // changes the width it needs.
    m_delete->setVisible(delegate && delegate->deletesPhotos());
    m_tools->adjustSize();
}

void PhotoDetailsCollectionCell::showPlaceholder()
{
    m_imageView->setImage(qv::Bundle::imageNamed(QStringLiteral("photo-placeholder")));
}

void PhotoDetailsCollectionCell::setRecord(const std::shared_ptr<QVFormEntry>& record,
                                           const std::shared_ptr<QVField>& field, int index)
{
    m_record = record;
    m_field = field;
    m_index = index;
    // Counted before the early returns below, so even clearing the cell invalidates a preview
    // still being made. If photo A is set at generation 1 and photo B at 2, A's result arrives
    // carrying 1 and finishPreview drops it.
    ++m_generation;
    m_filename->setVisible(field && field->valueForKey(QStringLiteral("showFileName")).toBool());
    showPlaceholder();
    applyColours();
    if (!record || !field)
        return;
    const QVariant value = record->valueForField(field);
    // A value that is not a list gives no entries, so every index is out of range and the value is
    // shown as text with the placeholder.
    const QVariantList entries = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    if (index < 0 || index >= entries.size()) {
        m_photoName = photoDetailsValueDescription(value);
        m_filename->setText(m_photoName);
        return;
    }
    const QVariant entry = entries.at(index);
    // The key is chosen in order: the digest stored in the entry, the digest of the attachment,
    // then the name. It is therefore empty only when the name is empty too.
    QString cacheName;
    if (entry.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = entry.toMap();
        m_photoName = map.value(QStringLiteral("filename")).toString();
        cacheName = map.value(QStringLiteral("digest")).toString();
    } else {
        m_photoName = entry.toString();
    }
    // Previews are kept by content: a photo replaced under the same name gets a new one.
    if (cacheName.isEmpty() && record->hasAttachment(m_photoName))
        cacheName = record->attachmentDigest(m_photoName);
    if (cacheName.isEmpty())
        cacheName = m_photoName;
    m_filename->setText(m_photoName);
    m_filename->setToolTip(m_photoName);
    const auto document = m_document.lock();
    if (document && !cacheName.isEmpty()) {
        const QVariantMap cached = document->thumbnailDataForRecord(
            QVariant::fromValue(docstore::ModelPtr(record)), field, cacheName, 1);
        const QByteArray data = cached.value(QStringLiteral("data")).toByteArray();
        if (!data.isEmpty()) {
            const QImage image = ImageScaling::imageFromData(data);
            // Missing or undecodable cache data falls through to the attachment below, and the new
            // preview is then saved under the same key.
            if (!image.isNull()) {
                m_imageView->setImage(image);
                return;
            }
        }
    }
    // Without an attachment of this name there is nothing to decode, and the placeholder set above
    // stays.
    if (m_photoName.isEmpty() || !record->hasAttachment(m_photoName))
        return;
    // The bytes are read here, so the background work needs only copied values and never touches
    // the record or the field.
    const QByteArray content = record->attachmentContent(m_photoName);
    if (content.isEmpty())
        return;
    // The full-size photo is decoded at preview size, away from the main thread; the result
    // is used only while this cell still shows the same photo.
    QPointer<PhotoDetailsCollectionCell> weak(this);
    const int generation = m_generation;
    const QString name = m_photoName;
    // The worker merely carries the weak pointer along. It is tested on the main queue, where
    // widgets live, so the cell cannot be deleted between the test and the call.
    qv::DispatchQueue::global().async([weak, generation, name, cacheName, content] {
        const PhotoThumbnails::Preview preview = PhotoThumbnails::makePngPreviewFitting(
            content, {kPreviewWidth, kPreviewHeight}, name);
        qv::DispatchQueue::main().async([weak, generation, name, cacheName, preview] {
            if (weak)
                weak->finishPreview(generation, name, cacheName, preview.data);
        });
    });
}

void PhotoDetailsCollectionCell::finishPreview(int generation, const QString& name,
                                               const QString& cacheName, const QByteArray& data)
{
    // The generation catches a cell given another photo; empty data means no preview could be
    // made, and the placeholder stays.
    if (generation != m_generation || data.isEmpty() || !m_record || !m_field)
        return;
    // The value is read again because the record may have changed without a new setRecord call. If
    // index 1 of (a, b) is now c, the name no longer matches and the preview of b is dropped.
    const QVariantList entries = m_record->valueForField(m_field).toList();
    if (m_index < 0 || m_index >= entries.size() || QVPhotoStorage::entryName(entries.at(m_index)) != name)
        return;
    // Showing a photo never writes its record: the preview is kept in the document's cache
    // under the name it is looked up by, and an entry lacking its size or digest (one written
    // by an older version) stays as it was stored until the user changes the photo.
    if (const auto document = m_document.lock())
        document->saveThumbnailData(data, cacheName, 1);
    // Runs even when the document is gone, so the photo is still shown although nothing was
    // cached.
    m_imageView->setImage(QImage::fromData(data));
}

void PhotoDetailsCollectionCell::setSelected(bool selected)
{
    m_selected = selected;
    applyColours();
}

void PhotoDetailsCollectionCell::applyColours()
{
    // Only a repaint is needed, since the box asks the cell for its selection and colours each
    // time it paints.
    m_box->update();
}

QColor PhotoDetailsCollectionCell::boxColour() const
{
    const QColor colour = m_record ? m_record->recordColour() : QColor();
    // A record without a colour of its own gets the theme's shade for alternate rows.
    if (!colour.isValid() || colour.alpha() == 0)
        return palette().color(QPalette::AlternateBase);
    return colour;
}

QColor PhotoDetailsCollectionCell::borderColour() const
{
    return m_selected ? QColor::fromRgbF(0.0f, 0.5f, 1.0f, 1.0f) : QColor(Qt::white);
}

QPixmap PhotoDetailsCollectionCell::dragPixmap() const
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and painted in logical ones: a 200 × 150 box at ratio 2
    // gives 400 × 300 pixels, while the painter still works in 200 × 150.
    QPixmap pixmap(m_box->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(m_box->rect()), kPhotoDetailsRadius, kPhotoDetailsRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.drawImage(QRectF(m_box->rect()), m_imageView->image());
    painter.restore();
    // render() opens its own painter on the pixmap, and a paint device takes one active painter at
    // a time, so this one has to end first.
    painter.end();
    m_box->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

void PhotoDetailsCollectionCell::exportPhoto()
{
    if (m_delegate)
        m_delegate->didTapExportPhoto(this, m_index);
}

void PhotoDetailsCollectionCell::deletePhoto()
{
    // Asked again on each call, because this method is public and can be reached without the
    // button being visible.
    if (m_delegate && m_delegate->deletesPhotos())
        m_delegate->didTapDeletePhoto(this, m_index);
}

void PhotoDetailsCollectionCell::quickLookPhoto()
{
    if (m_delegate)
        m_delegate->didTapQuickLookPhoto(this, m_index);
}

void PhotoDetailsCollectionCell::didTapQuickLook(QWidget*)
{
    quickLookPhoto();
}

void PhotoDetailsCollectionCell::mousePressEvent(QMouseEvent* event)
{
    // The base class ignores the event, so accept() has to come after it. Other buttons return
    // early with the event still ignored, which lets it travel on to the parent.
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Arms a possible drag; a null point means that none is pending.
    m_pressPoint = event->position().toPoint();
    if (m_delegate)
        m_delegate->didClickCollectionViewCell(this);
    event->accept();
}

void PhotoDetailsCollectionCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base implementation calls mousePressEvent, which lands in the override above. A left
    // double-click therefore reports a click first and then the double-click.
    QWidget::mouseDoubleClickEvent(event);
    if (m_delegate)
        m_delegate->didDoubleClickCollectionViewCell(this);
    event->accept();
}

void PhotoDetailsCollectionCell::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes. With a start distance of 10, a press at (10, 10) moved
    // to (16, 13) gives 9 and does nothing, while (16, 14) gives 10 and starts the drag.
    if (!(event->buttons() & Qt::LeftButton) || m_pressPoint.isNull() ||
        (event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance() ||
        !m_record || !m_record->hasAttachment(m_photoName))
        return QWidget::mouseMoveEvent(event);
    // Disarmed before decoding and before exec(), which runs its own event loop, so later moves of
    // the same press neither start a second drag nor decode a bad photo again.
    m_pressPoint = {};
    // The photo itself goes with the drag, as a picture and, for targets that want files, as
    // a private copy written when asked.
    const QImage photo = ImageScaling::imageFromData(m_record->attachmentContent(m_photoName));
    if (photo.isNull())
        return;
    // Qt deletes the drag object once the drag is over, and the drag owns its mime data, so
    // neither is deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(new DragDropImage(photo, QUrl(), m_photoName));
    drag->setPixmap(dragPixmap());
    drag->setHotSpot(QPoint(m_box->width() / 2, m_box->height() / 2));
    drag->exec(Qt::CopyAction);
}

void PhotoDetailsCollectionCell::changeEvent(QEvent* event)
{
    // The fallback fill comes from the palette, so a theme change needs a repaint.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

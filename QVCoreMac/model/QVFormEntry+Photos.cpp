#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/ImageScaling.h"
#include "utilities/StringExtensions.h"

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

namespace {

constexpr int kPreviewSide = 200;
const QString kFilenamePhotos = QStringLiteral("filename");

// A concurrent queue of its own, so photo previews never hold up the shared pool the rest
// of the program waits on. As many previews run at once as the machine has cores.
class PreviewQueue final : public qv::DispatchQueue
{
public:
    PreviewQueue() : DispatchQueue(QStringLiteral("PhotoGridViewItem Preview Loading Queue"))
    {
        m_pool.setObjectName(label());
    }

    void async(Task task) override
    {
        m_pool.start([task = std::move(task)] {
            t_onQueue = true;
            task();
            t_onQueue = false;
        });
    }

    // Nothing orders the tasks of a concurrent queue, so running inline is as good as
    // waiting for a worker, and cannot starve the pool.
    void sync(Task task) override
    {
        const bool was = t_onQueue;
        t_onQueue = true;
        task();
        t_onQueue = was;
    }

    bool isCurrent() const override { return t_onQueue; }

private:
    static inline thread_local bool t_onQueue = false;
    QThreadPool m_pool;
};

// The picture decoded at no more than kPreviewSide on its longer side, turned upright. The
// size is set before reading, so a JPEG decoder scales while it decodes instead of making the
// full picture first.
QImage previewFromContent(const QByteArray& content)
{
    auto reader = QVFormEntry::createImageSourceForAttachmentContent(content);
    if (!reader)
        return {};
    reader->setAutoTransform(true);
    const QSize size = reader->size();
    if (size.isValid() && (size.width() > kPreviewSide || size.height() > kPreviewSide))
        return ImageScaling::readScaled(*reader, size.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
    return reader->read();
}

QString entryName(const QVariant& entry)
{
    if (entry.typeId() == QMetaType::QString)
        return entry.toString();
    if (entry.typeId() == QMetaType::QVariantMap)
        return entry.toMap().value(kFilenamePhotos).toString();
    return {};
}

} // namespace

void QVImageSourceDeleter::operator()(QImageReader* reader) const
{
    if (!reader)
        return;
    QIODevice* device = reader->device();
    delete reader;
    delete device;
}

QVImageSource QVFormEntry::createImageSourceForAttachmentContent(const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    auto* buffer = new QBuffer;
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    QVImageSource reader(new QImageReader(buffer));
    if (!reader->canRead())
        return nullptr;
    return reader;
}

QVImageSource QVFormEntry::createImageSourceForPhotoNamed(const QString& name) const
{
    if (!hasAttachment(name))
        return nullptr;
    QVError error;
    const QByteArray content = attachmentContent(name, &error);
    if (error.isSet())
        return nullptr;
    return createImageSourceForAttachmentContent(content);
}

qv::DispatchQueue& QVFormEntry::previewLoadingOperationQueue()
{
    // Never destroyed: a preview may still be decoding while the program exits, and its
    // pool must not be torn down under it.
    static auto* queue = new PreviewQueue;
    return *queue;
}

void QVFormEntry::requestPreviewImageForPhotoNamed(const QString& name, PreviewCallback callback)
{
    const QString digest = attachmentDigest(name);
    QVError error;
    const QByteArray content = hasAttachment(name) ? attachmentContent(name, &error) : QByteArray();
    if (!hasAttachment(name) || error.isSet()) {
        // Shown until the content arrives; not kept as the photo's preview, so the next
        // request after a sync makes the real one.
        m_gridPreviewImage = qv::Bundle::imageNamed(QStringLiteral("photo-placeholder"));
        m_gridPreviewDigest.clear();
        if (callback)
            callback(m_gridPreviewImage, digest);
        return;
    }
    if (!m_gridPreviewImage.isNull() && !m_gridPreviewDigest.isEmpty() &&
        m_gridPreviewDigest == digest) {
        if (callback)
            callback(m_gridPreviewImage, digest);
        return;
    }

    std::weak_ptr<QVFormEntry> weakSelf = std::static_pointer_cast<QVFormEntry>(shared_from_this());
    previewLoadingOperationQueue().async([weakSelf, content, digest, name,
                                          callback = std::move(callback)] {
        const QImage preview = previewFromContent(content);
        if (preview.isNull())
            return;
        qv::DispatchQueue::main().async([weakSelf, preview, digest, name, callback] {
            if (const auto record = weakSelf.lock()) {
                // A photo replaced while this one decoded keeps the newer preview.
                if (record->attachmentDigest(name) == digest) {
                    record->m_gridPreviewImage = preview;
                    record->m_gridPreviewDigest = digest;
                }
            }
            if (callback)
                callback(preview, digest);
        });
    });
}

bool QVFormEntry::hasPhotoWithSameName(const QString& name,
                                       const std::shared_ptr<QVField>& /*field*/)
{
    const auto form = this->form();
    if (!form)
        return false;
    int count = 0;
    for (const auto& photoField : form->photoFields()) {
        const QVariant value = valueForField(photoField);
        if (value.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant& entry : value.toList()) {
            if (entry.isValid() && entryName(entry) == name && ++count >= 2)
                return true;
        }
    }
    return false;
}

bool QVFormEntry::isAttachmentNamedByOtherFields(const QString& name, const std::shared_ptr<QVField>& field) const
{
    if (name.isEmpty())
        return false;
    const QString fieldID = field ? field->documentID() : QString();
    const QVariantMap values = this->values();
    const auto names = [&name](const QVariant& value) {
        if (value.typeId() == QMetaType::QString)
            return value.toString() == name;
        if (value.typeId() == QMetaType::QVariantMap)
            return value.toMap().value(QStringLiteral("filename")).toString() == name;
        return false;
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() == fieldID)
            continue;
        if (it.value().typeId() == QMetaType::QVariantList || it.value().typeId() == QMetaType::QStringList) {
            for (const QVariant& entry : it.value().toList())
                if (names(entry))
                    return true;
        } else if (names(it.value())) {
            return true;
        }
    }
    return false;
}

QColor QVFormEntry::recordColour() const
{
    const QString hex = recordColourHex();
    if (hex.isEmpty())
        return QColor(Qt::transparent);
    return AppKitUtilities::colorFromHex(hex);
}

void QVFormEntry::setRecordColour(const QColor& colour)
{
    setRecordColourHex(AppKitUtilities::hexFromColor(colour));
}

std::optional<QColor> QVFormEntry::markerColor()
{
    const auto form = this->form();
    const auto field = form ? form->recordColourField() : nullptr;
    if (!field)
        return std::nullopt;
    const QVariant value = valueForField(field);
    if (value.typeId() != QMetaType::QString || !StringExtensions::isNotEmptyString(value))
        return std::nullopt;
    const auto pickList = field->pickList();
    const QString hex =
        pickList ? pickList->valuesColourMap().value(value.toString()).toString() : QString();
    // Short text, an empty one included, reads as the clear colour.
    return AppKitUtilities::colorFromHex(hex);
}

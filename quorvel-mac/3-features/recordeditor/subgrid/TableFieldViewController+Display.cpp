/*
 * Supplies what the sub-grid shows in its cells: the value, the cell object, the formatter and the
 * pick list choices of a column. A value request is resolved to a field and a record, then
 * displayValue picks the rule for the field type and sends picture fields to thumbnailForRecord.
 * Pictures load asynchronously: the first request returns nothing and starts a read, and the grid
 * is reloaded once the image has arrived in m_thumbnails. That map and m_pendingThumbnails are
 * shared by all columns and keyed by attachment name, so two cells with the same name share one
 * image.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "base/QVDatabaseDocument.h"
#include "grid/SGButtonCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "recordlist/FieldNumberGridFormatter.h"
#include "recordlist/ListGrid.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/ImageScaling.h"
#include "utilities/MyArrayExtensions.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QBuffer>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>

namespace {

// Thumbnails of the sub-grid's photo cells: the document cache's smallest kind.
constexpr int kSubGridThumbnailType = 0;
constexpr int kSubGridThumbnailPixels = 48;

} // namespace

QVariant TableFieldViewController::objectValueForColumn(SGTableGrid*, qsizetype column, qsizetype row)
{
    const auto field = columnField(column);
    const auto record = recordAtRow(row);
    if (!field || !record)
        return {};
    return displayValue(record, field);
}

// The record list's display rules (FieldValueCodec) decide every value; the sub-grid differs
// only where a value needs the row's record: thumbnails, the record's own dates and a
// to-one reverse link's text.
QVariant TableFieldViewController::displayValue(const std::shared_ptr<QVFormEntry>& record,
                                                const std::shared_ptr<QVField>& field)
{
    if (!record || !field)
        return {};
    const QString type = field->fieldType();
    // Masked fields are settled before the type branches, so a masked picture, date or link takes
    // the codec's answer and does not reach the code below.
    if (field->isMasked())
        return FieldValueCodec::displayValue(*field, record->valueForField(field));
    if (type == u"photo" || type == u"draw" || type == u"signature")
        return thumbnailForRecord(record, field);
    if (type == u"date_created" || type == u"date_modified") {
        const QDateTime date = type == u"date_created" ? record->dateCreated() : record->dateModified();
        return QVDateTimeValueTransformer::transformedValueWithPatterns(date, field->dateFormat(),
                                                                        field->timeFormat());
    }
    // Reverse links of another kind than "toOne" fall through to the codec at the end.
    if (type == u"from_form" && field->linkToFormType() == u"toOne") {
        const auto form = record->form();
        return form ? QVariant(form->textForField(field, record, false)) : QVariant();
    }
    return FieldValueCodec::displayValue(*field, record->valueForField(field));
}

// Looks in three places, fastest first: the images kept in memory, the document's thumbnail cache,
// then the attachment itself on a background queue. An invalid QVariant means that there is no
// picture, that it cannot be shown, or that it is still loading.
QVariant TableFieldViewController::thumbnailForRecord(const std::shared_ptr<QVFormEntry>& record,
                                                      const std::shared_ptr<QVField>& field)
{
    // The first photo of the list; a drawing or signature keeps one attachment name.
    const std::optional<QVariant> entry = ListGrid::pictureEntry(record->valueForField(field), *field);
    if (!entry)
        return {};
    const QVariant& first = *entry;
    // An entry is either a map that carries the name under "filename" or the name as plain text.
    const QString name = first.typeId() == QMetaType::QVariantMap
                             ? first.toMap().value(QStringLiteral("filename")).toString()
                             : first.toString();
    if (name.isEmpty())
        return {};
    // A null image kept here records a failed read. It shows an empty cell without trying the file
    // again, whereas a missing key means that nothing has been tried yet.
    if (const auto kept = m_thumbnails.constFind(name); kept != m_thumbnails.constEnd())
        return kept->isNull() ? QVariant() : QVariant(*kept);
    const auto document = databaseDocument();
    if (document) {
        const QVariantMap cached =
            document->thumbnailDataForRecord(QVariant(), nullptr, name, kSubGridThumbnailType);
        const QByteArray data = cached.value(QStringLiteral("data")).toByteArray();
        QImage image;
        // Cached data that cannot be decoded is ignored, and the picture is read from the
        // attachment as if nothing had been cached.
        if (!data.isEmpty() && image.loadFromData(data)) {
            m_thumbnails.insert(name, image);
            return image;
        }
    }
    // The grid may ask for the same cell again while the read is running. Without this check each
    // request would queue another read of the same picture.
    if (m_pendingThumbnails.contains(name))
        return {};
    auto source = record->createImageSourceForPhotoNamed(name);
    if (!source) {
        // A photo that cannot be read shows an empty cell.
        m_thumbnails.insert(name, QImage());
        return {};
    }
    // Decoded on the preview queue; the cell repaints when it arrives, and the record's
    // preview and the document's cache are set on the main thread.
    m_pendingThumbnails.insert(name);
    // The reader travels into the block as a raw pointer and is put under an owner again as the
    // block's first step, so it is released when the decoding block ends.
    auto* reader = source.release();
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    const std::weak_ptr<QVFormEntry> weakRecord = record;
    QVFormEntry::previewLoadingOperationQueue().async([reader, weak, weakRecord, name] {
        QVImageSource owned(reader);
        const QImage image =
            ImageScaling::readFitting(*owned, QSize(kSubGridThumbnailPixels, kSubGridThumbnailPixels));
        // The controller's maps, the record and the grid are touched only after this hop to the
        // main queue. The weak pointers let the controller or the record go away during decoding;
        // without the controller the image is dropped.
        qv::DispatchQueue::main().async([image, weak, weakRecord, name] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_pendingThumbnails.remove(name);
            // Stored before the null test, so a picture that failed to decode is remembered too
            // and is not read again at the next repaint.
            self->m_thumbnails.insert(name, image);
            if (image.isNull())
                return;
            if (const auto record = weakRecord.lock())
                record->setGridPreviewImage(image);
            if (const auto document = self->databaseDocument()) {
                QByteArray png;
                QBuffer buffer(&png);
                // A thumbnail that cannot be written is made again next time.
                if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
                    document->saveThumbnailData(png, name, kSubGridThumbnailType);
            }
            // The reload makes the grid ask for its values again, and this time thumbnailForRecord
            // finds the image in memory.
            if (self->m_grid)
                self->m_grid->reloadData();
        });
    });
    return {};
}

std::shared_ptr<SGTableGridCell> TableFieldViewController::cellForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    // A rating is a number, but shows as stars.
    const bool showsNumber =
        field && FieldValueCodec::returnsNumber(*field) && field->fieldType() != u"rating";
    return m_columnCells.cellForField(field.get(), QString::number(column), showsNumber,
                                      [this, column] { return availableObjectValuesForColumn(nullptr, column); });
}

std::shared_ptr<SGTableGridFormatter> TableFieldViewController::formatterForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    return field ? gridFormatterForField(*field) : nullptr;
}

QVariantList TableFieldViewController::availableObjectValuesForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    const auto pickList = field ? field->pickList() : nullptr;
    // A column without a field or without a pick list offers an empty list.
    return pickList ? ListGrid::pickListValues(*pickList) : QVariantList();
}

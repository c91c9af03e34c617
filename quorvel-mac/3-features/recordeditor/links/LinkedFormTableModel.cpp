/*
 * Serves a list of linked records to table views, with one model for the cells and a second,
 * one-row model for the footer below them. Setting the link field or the records runs a model
 * reset, and each reset drops the per-cell caches of texts, photos and pixmaps before the
 * aggregates are summed again. Painting then reads through those caches, which are keyed by row
 * and column and filled from const methods on first use. A photo found in neither the model nor
 * the document's thumbnail cache is requested from its record, and the answer is matched back to
 * rows by record ID. The footer model follows the list through its reset and summary signals and
 * keeps its own column order.
 */
#include "recordeditor/links/LinkedFormTableModel.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "queries/QVFormQueries.h"
#include "widgets/QVTableCellView.h"

#include "docstore/model/Model.h"
#include "foundation/Localization.h"

#include <QtCore/QBuffer>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

// The row fills the upper 32 bits and the column the lower, so row 2, column 3 gives
// 0x0000000200000003. The casts to quint32 keep a negative number from spreading its sign bits
// into the other half.
quint64 linkedCellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

bool linkedFieldIsNumeric(const QVField& field)
{
    const QString type = field.fieldType();
    return type == u"number" || (type == u"calc" && field.formulaReturnType() == 0);
}

// The photo a value names: the first entry's "filename", or the entry itself when it is text.
QString linkedPhotoName(const QVariant& value, QString* digest)
{
    // A value of another type, or an empty list, gives an empty name, which photoForCell() takes
    // to mean there is no photo. `digest` is written only when the first entry is a map, so
    // callers start with it empty.
    if (value.typeId() != QMetaType::QVariantList || value.toList().isEmpty())
        return {};
    const QVariant first = value.toList().constFirst();
    if (first.typeId() == QMetaType::QVariantMap) {
        const QVariantMap entry = first.toMap();
        if (digest)
            *digest = entry.value(QStringLiteral("digest")).toString();
        return entry.value(QStringLiteral("filename")).toString();
    }
    return first.toString();
}

// A picture scaled into a square of `side` points, centred, as PNG bytes.
QByteArray linkedThumbnailPng(const QImage& image, int side)
{
    // With a side of 16, a 200 by 100 picture scales to 16 by 8 and is drawn at (0, 4), leaving
    // transparent bands above and below.
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill the bands beside the picture
    // would show garbage.
    square.fill(Qt::transparent);
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        // The block ends the painter before the image is saved; the image must not be read while
        // it is still being painted on.
        QPainter painter(&square);
        painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return png;
}

// A cached thumbnail decoded; the cache's own PNGs skip asking every image plugin for its format.
QImage linkedThumbnailImage(const QByteArray& data)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    // A null format makes Qt detect the type from the content, so a thumbnail that is not PNG can
    // still be decoded.
    return QImage::fromData(data, data.startsWith(pngSignature) ? "PNG" : nullptr);
}

} // namespace

LinkedFormTableModel::LinkedFormTableModel(QObject* parent) : QAbstractTableModel(parent) {}

LinkedFormTableModel::~LinkedFormTableModel() = default;

std::shared_ptr<QVForm> LinkedFormTableModel::linkedForm() const
{
    return m_linkField ? m_linkField->linkToForm() : nullptr;
}

void LinkedFormTableModel::setLinkField(const std::shared_ptr<QVField>& field)
{
    m_linkField = field;
    reloadColumns();
}

void LinkedFormTableModel::reloadColumns()
{
    // The field, type and alignment lists run parallel. data() checks a column against m_fields
    // alone and then indexes the other two, so they must be cleared and filled together, inside
    // the reset.
    beginResetModel();
    m_fields.clear();
    m_columnTypes.clear();
    m_columnAlignments.clear();
    if (const auto form = linkedForm())
        m_fields = form->fieldsForList(m_linkField->documentID(), false, false);
    for (const auto& field : std::as_const(m_fields)) {
        m_columnTypes.append(field->fieldType());
        m_columnAlignments.append(alignmentForField(*field));
    }
    endResetDroppingCells();
}

void LinkedFormTableModel::endResetDroppingCells()
{
    // The caches are keyed by position, so any change of rows or columns makes their entries point
    // at the wrong cells. They are emptied before endResetModel(), because views may read cells
    // again as soon as the reset ends.
    m_texts.clear();
    m_photos.clear();
    m_photoPixmaps.clear();
    m_photoRequested.clear();
    endResetModel();
    // Runs after the reset has ended, so that the footer model has rebuilt its columns by the time
    // summariesChanged() reaches it.
    recomputeSummaries();
}

std::shared_ptr<QVField> LinkedFormTableModel::fieldAtColumn(int column) const
{
    return column >= 0 && column < m_fields.size() ? m_fields[column] : nullptr;
}

void LinkedFormTableModel::setRecords(const std::shared_ptr<const RecordList>& records)
{
    // Photo requests still under way for the old list are not cancelled; photoArrived() looks for
    // their record in whichever list is current when they answer.
    beginResetModel();
    m_records = records;
    endResetDroppingCells();
}

std::shared_ptr<QVFormEntry> LinkedFormTableModel::recordAtRow(int row) const
{
    return m_records && row >= 0 && row < m_records->size() ? m_records->at(row) : nullptr;
}

void LinkedFormTableModel::setValueFont(const std::optional<QFont>& font)
{
    m_valueFont = font;
    // An empty table has no valid corner indexes to report, and its cells will read the new font
    // once there are some.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole});
}

QString LinkedFormTableModel::columnIdentifier(int column)
{
    return QStringLiteral("C-%1").arg(column);
}

int LinkedFormTableModel::columnIndex(const QString& identifier)
{
    if (!identifier.startsWith(QStringLiteral("C-")))
        return -1;
    bool ok = false;
    // "C-12" gives 12, while "C-" and "C-2x" leave `ok` false and give -1.
    const int index = identifier.mid(2).toInt(&ok);
    return ok ? index : -1;
}

double LinkedFormTableModel::columnWidthForField(const QVField& field)
{
    const QVariant stored = field.valueForKey(QStringLiteral("macMultiColumnWidth"));
    const double width = stored.isValid() && !stored.isNull() ? stored.toDouble() : 0;
    // A missing, zero or negative width becomes 80, a stored 10 is raised to 25, and a stored 120
    // stays as it is.
    return std::max(width > 0 ? width : kDefaultColumnWidth, kMinimumColumnWidth);
}

double LinkedFormTableModel::columnWidth(int column) const
{
    const auto field = fieldAtColumn(column);
    return field ? columnWidthForField(*field) : kDefaultColumnWidth;
}

bool LinkedFormTableModel::storeColumnWidth(int column, double width)
{
    const auto field = fieldAtColumn(column);
    if (!field)
        return false;
    const double stored = std::max(width, kMinimumColumnWidth);
    // The comparison uses the clamped width, so dragging a column already stored at 25 down to 10
    // saves nothing. A field without a width reads as 0, which never equals a clamped value, so
    // its first width is written.
    if (field->valueForKey(QStringLiteral("macMultiColumnWidth")).toDouble() == stored)
        return true;
    field->setValueForKey(QStringLiteral("macMultiColumnWidth"), stored);
    // A width that cannot be stored is only a preference: the column keeps it for now.
    return field->save();
}

Qt::Alignment LinkedFormTableModel::alignmentForField(const QVField& field)
{
    const QString type = field.fieldType();
    if (type == u"check_mark" || type == u"photo")
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (linkedFieldIsNumeric(field))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QString LinkedFormTableModel::footerText(int column) const
{
    // value() returns an empty string for an index outside the list, so columns can be asked for
    // before the texts exist.
    return m_footerTexts.value(column);
}

QString LinkedFormTableModel::countText(qsizetype count)
{
    if (count == 0)
        return qv::localized("no records");
    if (count == 1)
        return qv::localized("1 record");
    return qv::localized("%1 records").arg(count);
}

void LinkedFormTableModel::recomputeSummaries()
{
    m_footerTexts.clear();
    m_calculationText.clear();
    const auto form = linkedForm();
    if (form) {
        // The entries are built once and shared by the column aggregates and the form's own.
        // Without records the aggregates are computed over an empty list.
        const QVariantList entries =
            QVFormQueries::recordEntries(m_records ? *m_records : RecordList());
        for (const auto& field : m_fields) {
            QString text;
            if (!field->calcType().isEmpty())
                text = QVFormQueries::calculationDisplay(*form, field, false, entries).value_or(QString());
            // A field without an aggregate still gets an empty text, since footerText() finds
            // texts by column number.
            m_footerTexts.append(text);
        }
        if (const auto calcField = form->calcField())
            m_calculationText =
                QVFormQueries::calculationDisplay(*form, calcField, true, entries).value_or(QString());
    }
    // Sent without a linked form too, so that listeners drop texts which have just been cleared.
    emit summariesChanged();
}

int LinkedFormTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    if (parent.isValid() || !m_records)
        return 0;
    // Columns are only read from a linked form; without any the form is looked up. Painting
    // asks this for every cell it makes an index of.
    return !m_fields.isEmpty() || linkedForm() ? int(m_records->size()) : 0;
}

std::pair<QVariant, QVariant> LinkedFormTableModel::rowColours(int row) const
{
    const auto record = recordAtRow(row);
    if (!record || record->recordColourHex().isEmpty())
        return {};
    const QColor c = record->recordColour();
    // A fully transparent colour says nothing about how dark the background is, so the text keeps
    // the view's own colour.
    if (c.alpha() == 0)
        return {QVariant(c), QVariant()};
    // Dark text on light colours, light text on dark ones.
    const double brightness = (299 * c.redF() + 587 * c.greenF() + 114 * c.blueF()) / 1000;
    return {QVariant(c), QVariant(brightness >= 0.5 ? QColor(Qt::black) : QColor(Qt::white))};
}

void LinkedFormTableModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    // The delegate asks for every role of a cell on each paint, and a scroll repaints each row
    // many times: the row's colours are worked out once for both colour roles, and a thumbnail
    // is handed over as a pixmap made once per picture, not converted again on every paint.
    const bool inside = index.isValid() && m_records && index.row() < m_records->size() &&
                        index.column() < m_fields.size();
    // The optional tells "not worked out yet" from "worked out, but the row has no colour", which
    // is a pair of empty variants.
    std::optional<std::pair<QVariant, QVariant>> colours;
    for (QModelRoleData& roleData : roleDataSpan) {
        const int role = roleData.role();
        if (inside && (role == Qt::BackgroundRole || role == Qt::ForegroundRole)) {
            if (!colours)
                colours = rowColours(index.row());
            roleData.setData(role == Qt::BackgroundRole ? colours->first : colours->second);
        } else if (inside && role == Qt::DecorationRole && m_columnTypes[index.column()] == u"photo") {
            const QImage image = photoForCell(index.row(), index.column());
            if (image.isNull()) {
                roleData.clearData();
                continue;
            }
            auto& made = m_photoPixmaps[linkedCellKey(index.row(), index.column())];
            // The cache key changes with the picture, so a thumbnail that arrived after the pixmap
            // was made replaces it here.
            if (made.first != image.cacheKey() || made.second.isNull())
                made = {image.cacheKey(), QPixmap::fromImage(image)};
            roleData.setData(made.second);
        } else {
            // The remaining roles, and indexes outside the table, go through data(), which keeps
            // both ways of reading a cell in agreement.
            roleData.setData(data(index, role));
        }
    }
}

int LinkedFormTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QString LinkedFormTableModel::textAt(int row, int column) const
{
    const quint64 key = linkedCellKey(row, column);
    // The iterator is tested rather than the text, so an empty text counts as cached and is not
    // computed again. It stays until the next reset.
    if (const auto it = m_texts.constFind(key); it != m_texts.constEnd())
        return it.value();
    const auto form = linkedForm();
    const auto record = recordAtRow(row);
    const auto field = fieldAtColumn(column);
    const QString text = form && record && field ? form->textForField(field, record, false) : QString();
    m_texts.insert(key, text);
    return text;
}

QImage LinkedFormTableModel::photoForCell(int row, int column) const
{
    const quint64 key = linkedCellKey(row, column);
    // The lookup goes from this model's pictures to the document's thumbnail cache and then to a
    // request to the record. A null picture stored here is an answer too: it stops further lookups
    // for that cell.
    if (const auto it = m_photos.constFind(key); it != m_photos.constEnd())
        return it.value();
    const auto record = recordAtRow(row);
    const auto field = fieldAtColumn(column);
    const auto document = m_document.lock();
    // Nothing is remembered on this path, so a later paint tries again.
    if (!record || !field || !document)
        return {};
    const QVariantMap cached = document->thumbnailDataForRecord(
        QVariant::fromValue(docstore::ModelPtr(record)), field, QString(), kThumbnailType);
    if (const QByteArray data = cached.value(QStringLiteral("data")).toByteArray(); !data.isEmpty()) {
        const QImage image = linkedThumbnailImage(data);
        m_photos.insert(key, image);
        return image;
    }
    if (m_photoRequested.value(key))
        return {};
    // Marked before the request goes out, so repaints while the picture is being made don't ask
    // for it again.
    m_photoRequested.insert(key, true);
    QString digest;
    const QString name = linkedPhotoName(record->values().value(field->documentID()), &digest);
    if (name.isEmpty()) {
        m_photos.insert(key, QImage());
        return {};
    }
    // The callback may outlive the model. m_alive is owned by the model alone, so this weak
    // pointer expires with it, and `self` is touched only while it can still be locked.
    const std::weak_ptr<int> alive = m_alive;
    const QString recordID = record->documentID();
    auto* self = const_cast<LinkedFormTableModel*>(this);
    record->requestPreviewImageForPhotoNamed(
        name, [self, alive, recordID, column, name, digest](const QImage& image, const QString& arrived) {
            // Readers look the thumbnail up by the digest the value names.
            if (alive.lock())
                self->photoArrived(recordID, column, image, digest.isEmpty() ? arrived : digest, name);
        });
    // Finds the picture if the callback has already run during the request; otherwise this is a
    // null image, and photoArrived() announces the real one later.
    return m_photos.value(key);
}

void LinkedFormTableModel::photoArrived(const QString& recordID, int column, const QImage& image,
                                        const QString& digest, const QString& name)
{
    // The list may have been reloaded since the request, leaving no such column or no records.
    const auto field = fieldAtColumn(column);
    if (!field || !m_records)
        return;
    // A field without an icon width reads as 0 and gets the minimum of 16; a width of 48 gives a
    // 48 by 48 thumbnail.
    const int side = std::max(16, int(field->valueForKey(QStringLiteral("iconWidth")).toDouble()));
    QImage shown;
    if (!image.isNull()) {
        const QByteArray png = linkedThumbnailPng(image, side);
        if (const auto document = m_document.lock())
            document->saveThumbnailData(png, digest.isEmpty() ? name : digest, kThumbnailType);
        // Decoded from the bytes that go into the cache, so the cell shows the same picture now
        // and after a reload. An image that failed to arrive stays null and is stored as such
        // below.
        shown = QImage::fromData(png);
    }
    // The loop doesn't stop at the first match, because a record can stand in more than one row.
    for (int row = 0; row < m_records->size(); ++row) {
        if (m_records->at(row)->documentID() != recordID)
            continue;
        m_photos.insert(linkedCellKey(row, column), shown);
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, {Qt::DecorationRole});
    }
}

QVariant LinkedFormTableModel::data(const QModelIndex& index, int role) const
{
    // Not rowCount(): it resolves the linked form, and painting asks for every cell and role.
    if (!index.isValid() || !m_records || index.row() >= m_records->size() || index.column() >= m_fields.size())
        return {};
    const QString& type = m_columnTypes[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // These cells are drawn from their decoration or check state, so they offer no text and no
        // tip.
        if (type == u"photo" || type == u"check_mark")
            return {};
        QString text = textAt(index.row(), index.column());
        // A tip is laid out whole, wrapped: of a value of megabytes it shows the start.
        constexpr qsizetype kTipLength = 1024;
        // If the 1024th UTF-16 unit is the first half of a surrogate pair, the cut moves back to
        // 1023 so that the pair isn't split.
        if (role == Qt::ToolTipRole && text.size() > kTipLength)
            text = text.left(text.at(kTipLength - 1).isHighSurrogate() ? kTipLength - 1 : kTipLength) +
                   QChar(0x2026);
        return text;
    }
    case Qt::CheckStateRole:
        if (type != u"check_mark")
            return {};
        {
            const QVariant value = recordAtRow(index.row())->valueForField(m_fields[index.column()]);
            // Both conversions are needed: the text "true" converts to the number 0 but to a true
            // boolean. An empty value, "0" and "false" come out unchecked.
            return (value.toLongLong() != 0 || value.toBool()) ? Qt::Checked : Qt::Unchecked;
        }
    case Qt::DecorationRole:
        if (type != u"photo")
            return {};
        return photoForCell(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columnAlignments[index.column()]);
    case Qt::FontRole:
        return m_valueFont ? QVariant(*m_valueFont) : QVariant();
    case Qt::BackgroundRole:
        return rowColours(index.row()).first;
    case Qt::ForegroundRole:
        return rowColours(index.row()).second;
    default:
        return {};
    }
}

QVariant LinkedFormTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const auto field = fieldAtColumn(section);
    if (!field)
        return {};
    if (role == Qt::DisplayRole) {
        const QString name = field->name();
        // Only a null name is replaced; a name that is set but empty gives an empty header.
        return name.isNull() ? qv::localized("Title") : name;
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignmentForField(*field));
    return {};
}

Qt::ItemFlags LinkedFormTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() >= 0 && index.column() < m_columnTypes.size() &&
        m_columnTypes[index.column()] == u"check_mark")
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool LinkedFormTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    const auto field = fieldAtColumn(index.column());
    const auto record = recordAtRow(index.row());
    const auto document = m_document.lock();
    if (!field || !record || !document || field->fieldType() != u"check_mark")
        return false;
    // Only the value of Qt::Checked counts, so a plain `true`, which converts to 1, would be
    // written as unchecked.
    const bool checked = value.toInt() == Qt::Checked;
    const bool saved = QVTableCellView::writeLinkedCheckmark(record, field, document->currentDatabase(),
                                                             checked, m_alertWindow);
    // Sent after a failed save as well, so the view drops the state the user clicked and reads the
    // record's value again. The aggregates need summing again only when the value was stored.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (saved)
        recomputeSummaries();
    return saved;
}

LinkedFormFooterModel::LinkedFormFooterModel(LinkedFormTableModel* list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list)
{
    // Each reset of the list puts the footer back into the list's own column order, so an order
    // set by setColumnOrder() has to be set again afterwards. Once the list is destroyed m_list is
    // null, and the footer gets no columns.
    const auto reset = [this] {
        beginResetModel();
        m_order.clear();
        for (int i = 0; m_list && i < m_list->columnCount(); ++i)
            m_order.append(i);
        endResetModel();
    };
    connect(list, &QAbstractItemModel::modelReset, this, reset);
    connect(list, &LinkedFormTableModel::summariesChanged, this, [this] {
        // Summaries can change while there are no columns, and then there is no valid range to
        // report.
        if (columnCount() > 0)
            emit dataChanged(index(0, 0), index(0, columnCount() - 1));
    });
    // The list may have loaded its columns before the footer was made, and no signal would come
    // for those.
    reset();
}

int LinkedFormFooterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

int LinkedFormFooterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

void LinkedFormFooterModel::setColumnOrder(const QList<int>& logicalColumns)
{
    // A full reset, because the new order may also differ in length. With {2, 0, 1}, footer column
    // 0 shows the text of list column 2.
    beginResetModel();
    m_order = logicalColumns;
    endResetModel();
}

QVariant LinkedFormFooterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_list || index.column() >= m_order.size())
        return {};
    // Translates the footer's position into the list's column number; a number the list doesn't
    // have gives an empty text.
    const int column = m_order[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_list->footerText(column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole: {
        QFont font(QStringLiteral("Helvetica"));
        font.setBold(true);
        font.setPointSizeF(11);
        return font;
    }
    default:
        return {};
    }
}

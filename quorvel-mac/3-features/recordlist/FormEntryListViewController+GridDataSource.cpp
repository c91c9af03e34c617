/*
 * Answers the table grid's questions about rows, columns, values, cells and colours. A row number
 * indexes m_sortedFormEntries, which mixes section titles, records and summaries; a column number
 * indexes the visible fields. A value is found by turning the row into a record and the column
 * into a field, then passing both to displayValue. While all forms are searched, fields come from
 * the selected form instead, and cells and formatters are chosen row by row. Picture cells go
 * through a memory cache, then a file, then a background decode that ends in a redraw.
 */
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FieldNumberGridFormatter.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGButtonCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "grid/SGTableGridFormatter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "recordlist/ListGrid.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/DurationValueTransformers.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/ImageScaling.h"
#include "utilities/MyArrayExtensions.h"
#include "utilities/PhoneNumberFormatter.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "docstore/model/JSONDate.h"
#include "foundation/DispatchQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>

namespace {

// One setting for the whole process; while it is empty, thumbnails go under the caches folder.
QString s_thumbnailFolderOverride;

bool returnsNumber(const QVField& field)
{
    return FieldValueCodec::returnsNumber(field);
}

} // namespace

SGTableGridDataSource::Operations FormEntryListViewController::implementedOperations() const
{
    return RequiredOperations | Formatter | Cell | AccessoryButtonImage | AvailableObjectValues |
           AutocompleteValues | BackgroundColour | TextColour | SetObjectValue | TagColour |
           IsGroupRow | HeaderStringForColumn | CanMoveColumns | CanMoveRows | AddRows |
           SortDirection | GroupSummaryCell | UpdateGroupSummaryCell | GroupSummaryValue |
           FooterCell | FooterValue | SetFooterValue | SetWidth | FrozenBackgroundColour |
           GroupRowList | RowCell | UndoIdentity;
}

// Titles and summaries count as rows too, so the grid's row numbers index the entries without any
// conversion.
qsizetype FormEntryListViewController::numberOfRowsInTableGrid(SGTableGrid*)
{
    return m_sortedFormEntries.size();
}

qsizetype FormEntryListViewController::numberOfColumnsInTableGrid(SGTableGrid*)
{
    return m_fieldsWithoutSections.size();
}

// Null for a column out of range; callers turn that into an empty answer, so the grid may ask with
// a stale column number.
std::shared_ptr<QVField> FormEntryListViewController::columnField(qsizetype column) const
{
    if (column < 0 || column >= m_fieldsWithoutSections.size())
        return nullptr;
    return m_fieldsWithoutSections[column];
}

QString FormEntryListViewController::headerStringForColumn(SGTableGrid*, qsizetype column)
{
    // Over all forms the columns are those of the form the selection moved to with its hit.
    const auto selectedForm = m_selection ? m_selection->selectedForm() : nullptr;
    const auto field = m_isSearchingAllForms && selectedForm
                           ? allFormsColumnField(selectedForm, column)
                           : columnField(column);
    if (!field)
        return {};
    const auto form = field->form();
    const auto selected = m_selection ? m_selection->selectedForm() : nullptr;
    // A field of another form gets its form's name in front: "City" of "Clients", seen while
    // "Orders" is selected, reads "Clients::City". With no form selected, the long name is used as
    // well.
    if (!form || (selected && form->documentID() == selected->documentID()))
        return field->name();
    return QStringLiteral("%1::%2").arg(form->name(), field->name());
}

bool FormEntryListViewController::isGroupRow(SGTableGrid*, qsizetype row)
{
    if (row < 0 || row >= m_sortedFormEntries.size() || !m_sortedFormEntries[row].isSectionTitle())
        return false;
    // Section navigation jumps to the rows recorded here.
    m_sectionTitleRowNumbers.insert(m_sortedFormEntries[row].text, row);
    return true;
}

std::vector<qsizetype> FormEntryListViewController::groupRowsInTableGrid(SGTableGrid* grid)
{
    // One pass over the rows' kinds, not a call through the grid for every row of a long list.
    std::vector<qsizetype> headings;
    const qsizetype count = m_sortedFormEntries.size();
    const FormEntryRow* rows = m_sortedFormEntries.constData();
    // The kind is tested first, so only titles cost a call. isGroupRow must still be called for
    // them, because it fills m_sectionTitleRowNumbers.
    for (qsizetype row = 0; row < count; ++row)
        if (rows[row].isSectionTitle() && isGroupRow(grid, row))
            headings.push_back(row);
    return headings;
}

QVariant FormEntryListViewController::objectValueForColumn(SGTableGrid*, qsizetype column,
                                                           qsizetype row)
{
    // 2.1
    if (row < 0 || row >= m_sortedFormEntries.size())
        return {};
    // What `text` holds depends on the row's kind: the words to show for a title or summary, the
    // record's ID for a record.
    const FormEntryRow& entry = m_sortedFormEntries[row];
    // 2.2 Titles and summaries show in column 0 only.
    if (!entry.isRecord()) {
        if (column != 0)
            return {};
        const auto group = m_selectedForm ? m_selectedForm->groupField() : nullptr;
        // A list grouped by rating has the number as its title text: "3" becomes
        // starsForRating(3), and "3.7" is cut to 3 as well. Text that is no number counts as 0.
        if (entry.isSectionTitle() && group && group->fieldType() == u"rating")
            return UtilitiesValueFormatting::starsForRating(qint64(entry.text.toDouble()));
        return entry.text;
    }
    // A record the cache cannot supply leaves the cell empty.
    const auto record = m_recordCache.recordForID(entry.text);
    if (!record)
        return {};
    // 2.3
    const auto field = fieldAtColumnRow(column, row);
    return field ? displayValue(record, field) : QVariant();
}

// Reads the form's own "columns" list, not m_fieldsWithoutSections, so a column past the end of
// that list gives null and an empty cell.
std::shared_ptr<QVField>
FormEntryListViewController::allFormsColumnField(const std::shared_ptr<QVForm>& form, qsizetype column)
{
    if (!form || column < 0)
        return nullptr;
    const auto fields = form->fieldsForList(QStringLiteral("columns"), false, false);
    return column < fields.size() ? fields[column] : nullptr;
}

// Titles and summaries have no record, so during a search over all forms they get no field here.
std::shared_ptr<QVField> FormEntryListViewController::fieldAtColumnRow(qsizetype column, qsizetype row)
{
    if (!m_isSearchingAllForms)
        return columnField(column);
    // Over all forms the headers are those of the form the selection moved to with its hit.
    // A hit of another form has none of that form's fields: its cells stay empty under the
    // headers rather than show its own values under titles that are not theirs; its form's
    // name stands as the title above its run.
    const auto selectedForm = m_selection ? m_selection->selectedForm() : nullptr;
    const auto record = recordAtRow(row);
    const auto form = record ? record->form() : nullptr;
    if (!selectedForm || !form || form->documentID() != selectedForm->documentID())
        return nullptr;
    return allFormsColumnField(selectedForm, column);
}

std::shared_ptr<SGTableGridCell> FormEntryListViewController::cellForColumnRow(SGTableGrid*,
                                                                               qsizetype column,
                                                                               qsizetype row)
{
    // Null means no cell special to this row; outside a search over all forms cellForColumn makes
    // the cell for the whole column.
    if (!m_isSearchingAllForms)
        return nullptr;
    const auto field = fieldAtColumnRow(column, row);
    if (!field)
        return nullptr;
    const auto form = field->form();
    // The form's ID keeps the keys of different forms apart: column 2 of form "F1" has the key
    // "F1/2", while cellForColumn uses plain "2", so the two kinds cannot be mixed up in the
    // shared cache.
    return cellForField(field, (form ? form->documentID() : QString()) + u'/' + QString::number(column));
}

std::shared_ptr<SGTableGridFormatter>
FormEntryListViewController::formatterForColumnRow(SGTableGrid*, qsizetype column, qsizetype row)
{
    if (!m_isSearchingAllForms)
        return nullptr;
    const auto field = fieldAtColumnRow(column, row);
    return field ? gridFormatterForField(*field) : nullptr;
}

// Turns a stored value into what the cell shows. The order of the tests matters: masking comes
// first, so a masked field never reaches the code for thumbnails, linked text or dates.
QVariant FormEntryListViewController::displayValue(const std::shared_ptr<QVFormEntry>& record,
                                                   const std::shared_ptr<QVField>& field)
{
    if (!record || !field)
        return {};
    const QString type = field->fieldType();
    const QVariant value = record->valueForField(field);
    // Over all forms, hits may belong to different forms, so linked text is worked out by the
    // record's own form.
    const auto textForm = m_isSearchingAllForms ? record->form() : m_selectedForm;

    // 2.4 to 2.12: the value alone decides, except for the types that show the record's
    // thumbnails or linked text.
    if (field->isMasked())
        return FieldValueCodec::displayValue(*field, value);
    if (type == u"audio")
        return textForm ? QVariant(textForm->textForField(field, record, false)) : QVariant();
    // Drawings and signatures keep one attachment name; they show their thumbnail too.
    if (type == u"photo" || type == u"draw" || type == u"signature")
        return thumbnailForRecord(record, field);
    // Sends the ordinary types to the codec, which needs only the field and the value. Created and
    // modified dates, links to one record and "form" fields go on to the steps below; a from_form
    // field with another kind of link is ordinary here.
    if (type != u"date_created" && type != u"date_modified")
        if (!(type == u"from_form" && field->linkToFormType() == u"toOne") && type != u"form")
            return FieldValueCodec::displayValue(*field, value);
    // 2.13
    if (type == u"date_created" || type == u"date_modified") {
        // These two dates come from the record itself, not from the value read above, and are
        // formatted with the field's own patterns.
        const QDateTime date = type == u"date_created" ? record->dateCreated() : record->dateModified();
        return QVDateTimeValueTransformer::transformedValueWithPatterns(date, field->dateFormat(),
                                                                        field->timeFormat());
    }
    // 2.14
    if (type == u"from_form" && field->linkToFormType() == u"toOne")
        return textForm ? QVariant(textForm->textForField(field, record, false)) : QVariant();
    // 2.15
    if (type == u"form")
        return {};
    // 2.16
    return value;
}

std::shared_ptr<SGTableGridCell> FormEntryListViewController::cellForColumn(SGTableGrid*,
                                                                            qsizetype column)
{
    // 3.1, 3.2 Over all forms each row has its own (cellForColumnRow).
    const auto field = m_isSearchingAllForms ? nullptr : columnField(column);
    return cellForField(field, QString::number(column));
}

std::shared_ptr<SGTableGridCell>
FormEntryListViewController::cellForField(const std::shared_ptr<QVField>& field, const QString& key)
{
    // The lambda holds `field` by reference and dereferences its pick list, so it may run only
    // during this call and only for a field that has one.
    return m_columnCells.cellForField(field.get(), key, field && returnsNumber(*field),
                                      [&field] { return ListGrid::pickListValues(*field->pickList()); });
}

std::shared_ptr<SGTableGridFormatter> FormEntryListViewController::formatterForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    return field ? gridFormatterForField(*field) : nullptr;
}

QVariantList FormEntryListViewController::availableObjectValuesForColumn(SGTableGrid*,
                                                                        qsizetype column)
{
    const auto field = columnField(column);
    const auto pickList = field ? field->pickList() : nullptr;
    // Without a pick list the grid gets an empty list, not an error.
    return pickList ? ListGrid::pickListValues(*pickList) : QVariantList();
}

// Goes from the record's text in the colour field to that text's entry in the pick list's colour
// map, and from there to a colour. If a step finds nothing, the result is an invalid QColor,
// meaning no tag.
QColor FormEntryListViewController::tagColorForRow(SGTableGrid*, qsizetype row)
{
    if (!m_recordColourField)
        return {};
    const auto record = recordAtRow(row);
    if (!record)
        return {};
    const QVariant value = record->valueForField(m_recordColourField);
    if (!FieldValueCodec::isText(value) || value.toString().isEmpty())
        return {};
    const auto pickList = m_recordColourField->pickList();
    if (!pickList)
        return {};
    const QVariantMap colours = pickList->valuesColourMap();
    // The lookup needs the exact text, so "open" does not find a colour stored for "Open".
    const auto found = colours.find(value.toString());
    if (found == colours.end())
        return {};
    return AppKitUtilities::colorFromHex(found.value().toString());
}

QColor FormEntryListViewController::backgroundColorForColumn(SGTableGrid* grid, qsizetype,
                                                            qsizetype row)
{
    const auto record = recordAtRow(row);
    if (!record)
        return QColor(Qt::white);
    // A colour set on the record wins over the palette.
    if (!record->recordColourHex().isEmpty())
        return record->recordColour();
    // The grid's own palette is preferred, as it may differ from the application's.
    const QWidget* widget = grid ? static_cast<QWidget*>(grid) : nullptr;
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Base);
}

QColor FormEntryListViewController::textColorForColumn(SGTableGrid*, qsizetype column,
                                                      qsizetype row)
{
    // Summary rows hold no record and would fall out at the check below, so they are dealt with
    // first.
    if (row >= 0 && row < m_sortedFormEntries.size() &&
        m_sortedFormEntries[row].kind == FormEntryRow::Summary)
        return summaryTextColour(column, row);
    const auto record = recordAtRow(row);
    const auto field = columnField(column);
    if (!record || !field)
        return {};
    if (field->valueForKey(QStringLiteral("highlightNegativeNumbers")).toBool() &&
        returnsNumber(*field)) {
        const QVariant value = record->valueForField(field);
        bool ok = false;
        // Numbers kept as text are read in the C locale, whatever the user's settings: "-3.5"
        // gives -3.5 and red. Text that does not parse leaves ok false and the default colour.
        const double number = FieldValueCodec::isText(value) ? QLocale::c().toDouble(value.toString(), &ok)
                                            : value.toDouble(&ok);
        return ok && number < 0 ? QColor(Qt::red) : QColor();
    }
    const QString colour = field->valueColour();
    if (!colour.isEmpty())
        return AppKitUtilities::colorFromHex(colour);
    // A record's own colour was picked to be seen under dark text; with a dark palette the
    // default text would vanish on it, so such rows get text that stands out from them.
    if (!record->recordColourHex().isEmpty()) {
        const QColor background = record->recordColour();
        // A fully transparent colour lets the normal background through, so the default text
        // stays.
        if (background.alpha() > 0)
            return AppKitUtilities::isLightColour(background) ? QColor(Qt::black) : QColor(Qt::white);
    }
    return {};
}

// Takes the window from the grid, else from the loaded view; null when there is no window, so
// callers must check.
QUndoStack* FormEntryListViewController::undoManagerForTableGrid(SGTableGrid* grid)
{
    QWidget* window = grid ? grid->window() : (isViewLoaded() ? view()->window() : nullptr);
    return window ? SGTableGrid::undoStackOfWindow(window) : nullptr;
}

// --- Thumbnails ---

void FormEntryListViewController::setThumbnailFolderOverride(const QString& folder)
{
    s_thumbnailFolderOverride = folder;
}

QString FormEntryListViewController::thumbnailFolder() const
{
    return thumbnailFolderForDocument(databaseDocument().get());
}

// For base "/c" and document "db1" the result is "/c/db1/thumbnails", so each document has its own
// folder. An empty result means no place is known, and thumbnailForRecord then works without
// files.
QString FormEntryListViewController::thumbnailFolderForDocument(const QVDatabaseDocument* document)
{
    const QString id = document ? document->documentID() : QString();
    const QString base = s_thumbnailFolderOverride.isEmpty()
                             ? QVConstants::cachesFolderURL().toLocalFile()
                             : s_thumbnailFolderOverride;
    if (base.isEmpty() || id.isEmpty())
        return {};
    return QDir(base).filePath(id + QStringLiteral("/thumbnails"));
}

// Returns the thumbnail if it is at hand, otherwise an empty value while a decode is started. The
// grid asks again after the redraw and then finds the image in m_miniThumbnails.
QVariant FormEntryListViewController::thumbnailForRecord(const std::shared_ptr<QVFormEntry>& record,
                                                         const std::shared_ptr<QVField>& field)
{
    // 2a. The first photo, or a drawing's or signature's one attachment.
    const std::optional<QVariant> entry = ListGrid::pictureEntry(record->valueForField(field), *field);
    if (!entry)
        return {};
    const QVariant& first = *entry;
    QString attachment;
    QString cacheName;
    // An entry is either a map with file name and digest or just a name. For a map the cache name
    // is the record's digest, else the map's, else the file name, so a picture whose digest
    // changes does not get its old thumbnail.
    if (first.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = first.toMap();
        attachment = map.value(QStringLiteral("filename")).toString();
        cacheName = record->attachmentDigest(attachment);
        if (cacheName.isEmpty())
            cacheName = map.value(QStringLiteral("digest")).toString();
        if (cacheName.isEmpty())
            cacheName = attachment;
    } else if (FieldValueCodec::isText(first)) {
        attachment = cacheName = first.toString();
    }
    if (attachment.isEmpty())
        return {};
    // A null image kept here marks a picture that could not be loaded. It gives an empty cell at
    // once, so that each repaint does not try again.
    if (const auto kept = m_miniThumbnails.constFind(cacheName); kept != m_miniThumbnails.constEnd())
        return kept->isNull() ? QVariant() : QVariant(*kept);
    const QString folder = thumbnailFolder();
    // A slash in the name would be taken as a subfolder: "a/b" becomes "mini-a_b".
    const QString file = folder.isEmpty() ? QString()
                                          : QDir(folder).filePath(QStringLiteral("mini-") +
                                                                  QString(cacheName).replace(u'/', u'_'));
    const auto keep = [this](const QString& name, const QImage& image) {
        // A simple bound on memory: at 2048 images the whole map is emptied. Saved thumbnails come
        // back from their files; failed ones are tried once more.
        if (m_miniThumbnails.size() >= 2048)
            m_miniThumbnails.clear();
        m_miniThumbnails.insert(name, image);
    };
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        QImage image(file);
        // A file that cannot be read as an image is passed over, and the picture is decoded afresh
        // below.
        if (!image.isNull()) {
            keep(cacheName, image);
            return image;
        }
    }
    // Decoded on the preview queue; the cell repaints when the thumbnail arrives.
    const QString pendingKey = cacheName;
    // Repaints during a decode ask for the same picture again; this check keeps a single job per
    // cache name.
    if (m_pendingThumbnails.contains(pendingKey))
        return {};
    auto source = record->createImageSourceForPhotoNamed(attachment);
    if (!source) {
        keep(cacheName, QImage());
        return {};
    }
    m_pendingThumbnails.insert(pendingKey, true);
    // The job takes a raw pointer because a lambda holding the owning one could not be copied.
    // Ownership is let go here and taken back in the job's first line, so nothing may come between
    // that can leave the job unqueued.
    auto* reader = source.release();
    // Weak pointers let the list and the record go away while the picture is still being decoded.
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    const std::weak_ptr<QVFormEntry> weakRecord = record;
    QVFormEntry::previewLoadingOperationQueue().async([reader, file, weak, weakRecord, pendingKey] {
        QVImageSource owned(reader);
        // Read at the cell's size, never whole: a photo may hold hundreds of megapixels.
        QImage image = ImageScaling::readFitting(*owned, QSize(32, 32));
        // Only pictures smaller than the cell both ways are enlarged: 16 by 8 becomes 32 by 16,
        // while 32 by 10 stays as it is.
        if (!image.isNull() && image.width() < 32 && image.height() < 32)
            image = image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!image.isNull() && !file.isEmpty()) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            // QSaveFile writes to a temporary file and puts it in place on commit, so a reader
            // never meets half a PNG; without the commit the data is dropped.
            QSaveFile out(file);
            // A thumbnail that cannot be written is made again next time; nothing is lost.
            if (out.open(QIODevice::WriteOnly) && image.save(&out, "PNG"))
                out.commit();
        }
        // The caches have no lock, so the job leaves them alone and hands its result to the main
        // queue.
        qv::DispatchQueue::main().async([image, weak, weakRecord, pendingKey] {
            const auto list = weak.lock();
            if (!list)
                return;
            // Cleared on failure too, or the picture would count as pending for good.
            list->m_pendingThumbnails.remove(pendingKey);
            if (list->m_miniThumbnails.size() >= 2048)
                list->m_miniThumbnails.clear();
            // Stored even when null, which is the mark for a failed decode read at the top of
            // thumbnailForRecord.
            list->m_miniThumbnails.insert(pendingKey, image);
            if (const auto record = weakRecord.lock(); record && !image.isNull())
                record->setGridPreviewImage(image);
            // Makes the grid ask for its values again; the new image is now found in the map.
            if (list->m_presentation)
                list->m_presentation->redraw();
        });
    });
    return {};
}

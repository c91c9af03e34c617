/*
 * Answers the record grid's editing callbacks: which cells can be edited or filled, storing what
 * was typed, undo, completions and accessory buttons. A typed value goes from setObjectValue
 * through saveValueWithObject to storeTypedValue, which reads the text for the field's type, sets
 * it in the record with the dependent calculations and saves, unless a paste is running. Undo
 * takes another way in: it names the cell by record and field and stores through the document, so
 * the row need not be listed. Rows are looked up in m_sortedFormEntries, and the accessory buttons
 * work only while exactly one row is selected.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/DurationValueTransformers.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/StringExtensions.h"

#include "contacts/ContactStore.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/ListGrid.h"
#include "docstore/Query.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Workspace.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtGui/QImageReader>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

// A function-local static is built at first use, so a factory can be installed at any point of
// start-up. It is empty until setMediaViewerFactory runs, and all list controllers share it.
FormEntryListViewController::MediaViewerFactory& listMediaViewerFactory()
{
    static FormEntryListViewController::MediaViewerFactory factory;
    return factory;
}

// Tests the stored type, not whether the value converts: a number is refused although toString()
// would give text for it, while an empty string passes.
bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}

// A small rounded glyph for cells whose accessory image the bundle does not carry.
QImage drawnAccessoryImage(const QString& glyph)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size has uninitialised pixels; without the fill, the corners outside
    // the rounded rectangle would show whatever was in memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x80, 0x80, 0x80, 0xD0));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 4, 4);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, glyph);
    return image;
}

QImage accessoryImageNamed(const QString& name, const QString& glyph)
{
    static QHash<QString, QImage> images;
    auto found = images.find(name);
    if (found == images.end()) {
        QImage image = qv::Bundle::imageNamed(name);
        if (image.isNull())
            image = drawnAccessoryImage(glyph);
        found = images.insert(name, image);
    }
    return *found;
}

} // namespace

// Replaces the factory for all lists. With an empty one, viewPhotoForField opens no new viewer.
void FormEntryListViewController::setMediaViewerFactory(MediaViewerFactory factory)
{
    listMediaViewerFactory() = std::move(factory);
}

const FormEntryListViewController::MediaViewerFactory& FormEntryListViewController::mediaViewerFactory()
{
    return listMediaViewerFactory();
}

// --- Permissions ---

bool FormEntryListViewController::shouldEditColumn(SGTableGrid*, qsizetype column, qsizetype)
{
    if (m_isSearchingAllForms)
        return false;
    // The temporary shared pointer keeps the field alive until the call returns. A column without
    // a field passes null, so takesTypedValues decides that case too.
    return ListGrid::takesTypedValues(columnField(column).get());
}

bool FormEntryListViewController::shouldFillColumn(SGTableGrid*, qsizetype column, qsizetype)
{
    const auto field = columnField(column);
    // Filling a column without a field does no harm to records: setObjectValue stores only where
    // it finds both a record and a field.
    if (!field)
        return true;
    // A list of exclusions: a field type not named here can be filled, so a new type that must not
    // be copied down a column has to be added.
    static const QSet<QString> unfillable = {
        QStringLiteral("photo"),     QStringLiteral("calc"),         QStringLiteral("script"),
        QStringLiteral("note"),      QStringLiteral("section"),      QStringLiteral("draw"),
        QStringLiteral("signature"), QStringLiteral("audio"),        QStringLiteral("form"),
        QStringLiteral("from_form"), QStringLiteral("date_created"), QStringLiteral("date_modified"),
        QStringLiteral("file")};
    return !unfillable.contains(field->fieldType());
}

void FormEntryListViewController::userDidEnterInvalidStringInColumn(SGTableGrid*, qsizetype column,
                                                                    qsizetype, const QString& error)
{
    const auto field = columnField(column);
    // An error text from the grid is shown as it is; the sentence naming the field only takes the
    // place of an empty one.
    AlertPresenter::presentInvalidEntry(
        error.isEmpty() && field
            ? localized("The value is not valid for the field “%1”.").arg(field->name())
            : error,
        isViewLoaded() ? view()->window() : nullptr);
}

// --- Storing ---

void FormEntryListViewController::setObjectValue(SGTableGrid*, const QVariant& value,
                                                 qsizetype column, qsizetype row)
{
    // 3.1
    if (row < 0 || row >= m_sortedFormEntries.size())
        return;
    // 3.2
    const auto field = columnField(column);
    // recordAtRow gives null for a section title row, so a value arriving for such a row changes
    // nothing.
    if (const auto record = recordAtRow(row); record && field) {
        // The footer's totals move by this record's change alone (its calculations with it).
        ensureCalculationTextsFresh();
        // Held by value: the map is implicitly shared, so changing the record afterwards detaches
        // it and leaves this one with the old values. It has to be taken before the store, or the
        // tallies would see no difference.
        const QVariantMap before = record->mutableValues();
        // The result can be ignored here. A refused value leaves the record as it was, so before
        // and after agree and the totals stay; after a failed save the value is still in the
        // record, and the totals count it.
        saveValueWithObject(value, field, record);
        applyToFooterTallies(before, record->mutableValues());
        if (m_talliedRecordID == record->documentID())
            rememberTalliedValues(record);
        record->setSectionTitle({});
        scheduleRetitle(record->documentID(), row);
    }
    keepFooterTotalsForCurrentRows();
    // 3.3
    scheduleLayoutRedraw();
}

namespace {

// Sets a converted cell value (a note as its text) and the calculations that use the field.
void setRecordValue(QVFormEntry& record, const std::shared_ptr<QVField>& field,
                    const QVariant& converted)
{
    if (field->fieldType() == u"note") {
        QTextDocument text;
        // An invalid value, as from clearing the cell, becomes an empty note.
        text.setPlainText(converted.isValid() ? converted.toString() : QString());
        // The text document lives on this function's stack, so setAttributedText must take what it
        // needs from it before returning and may not keep the pointer.
        record.setAttributedText(&text, field);
    } else {
        record.setValue(converted, field);
    }
    // Comes after the value is set, since the calculations read it, and before the caller's save,
    // so one save stores the field and its results together.
    record.updateCalculationResultForField(field);
}

} // namespace

// The cell is named by record and field, not by row and column, so an undo step can still find it
// after the list was sorted or its columns changed. locateUndoIdentity turns the identity back
// into a position.
QVariant FormEntryListViewController::undoIdentityForColumn(SGTableGrid*, qsizetype column,
                                                            qsizetype row)
{
    const auto record = recordAtRow(row);
    const auto field = columnField(column);
    return ListGrid::undoIdentity(record.get(), field.get());
}

// The two outputs are written only once both column and row are known; when it returns false they
// are untouched.
bool FormEntryListViewController::locateUndoIdentity(SGTableGrid*, const QVariant& identity,
                                                     qsizetype* column, qsizetype* row)
{
    QString recordID;
    QString fieldID;
    if (!ListGrid::undoIdentityParts(identity, &recordID, &fieldID))
        return false;
    const qsizetype fieldColumn = ListGrid::columnOfField(m_fieldsWithoutSections, fieldID);
    if (fieldColumn < 0)
        return false;
    const qsizetype recordRow = FormEntryRowList::indexOfRecord(m_sortedFormEntries, recordID);
    // A listed row is not enough: its record must also load, or the grid would be sent to a cell
    // it cannot write.
    if (recordRow < 0 || !recordAtRow(recordRow))
        return false;
    *column = fieldColumn;
    *row = recordRow;
    return true;
}

bool FormEntryListViewController::setObjectValueForUndoIdentity(SGTableGrid*, const QVariant& value,
                                                                const QVariant& identity)
{
    if (!writeValueForUndoIdentity(databaseDocument(), identity, value,
                                   isViewLoaded() ? view()->window() : nullptr))
        return false;
    scheduleLayoutRedraw();
    return true;
}

// Hands over the document and a plain function instead of this controller, so the write itself
// reads no list state such as the rows, the columns or m_isPasting.
SGTableGridDataSource::UndoTarget
FormEntryListViewController::undoTargetForIdentity(SGTableGrid*, const QVariant& identity)
{
    return ListGrid::undoTarget(databaseDocument(), isViewLoaded() ? view()->window() : nullptr,
                                identity, &FormEntryListViewController::writeValueForUndoIdentity);
}

// False means that the identity no longer leads to a record and field. A refused value or a failed
// save still returns true, and each step saves at once, even while a paste is running in a list.
bool FormEntryListViewController::writeValueForUndoIdentity(
    const std::shared_ptr<QVDatabaseDocument>& document, const QVariant& identity,
    const QVariant& value, QWidget* sheetParent)
{
    std::shared_ptr<QVFormEntry> record;
    std::shared_ptr<QVField> field;
    if (!ListGrid::recordAndFieldOfUndoIdentity(document, identity, &record, &field))
        return false;
    // A value that cannot be stored is told by the store itself; the step found its record.
    storeTypedValue(value, field, record, sheetParent, true);
    // The views shown now (the record editor, a layout) read the record again once the undo
    // has run; the grid that took the step may be gone or still at work.
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    // The queued block holds the document weakly, so waiting notifications neither keep a closed
    // document alive nor are posted for it.
    qv::DispatchQueue::main().async([weakDocument] {
        const auto document = weakDocument.lock();
        if (!document)
            return;
        auto& center = qv::NotificationCenter::defaultCenter();
        center.post(RLN::numberValueChanged, document.get());
        center.post(RLN::layoutViewNeedsDisplay,
                    static_cast<QObject*>(document->mainWindowController()));
    });
    return true;
}

void FormEntryListViewController::undoStepGone(SGTableGrid*, bool redo)
{
    ListGrid::reportUndoStepGone(isViewLoaded() ? view()->window() : nullptr, redo);
}

// Calls are not merged: ten calls queue ten posts. If the list is gone when a block runs, the
// notification is still posted, with a null object.
void FormEntryListViewController::scheduleLayoutRedraw()
{
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    qv::DispatchQueue::main().async([weak] {
        const auto list = weak.lock();
        qv::NotificationCenter::defaultCenter().post(
            RLN::layoutViewNeedsDisplay, list ? list->mainWindowControllerObject() : nullptr);
    });
}

bool FormEntryListViewController::saveValueWithObject(const QVariant& value,
                                                      const std::shared_ptr<QVField>& field,
                                                      const std::shared_ptr<QVFormEntry>& record)
{
    if (!field || !record)
        return false;
    // In a paste the text is read here first, only to count an unreadable cell without the alert
    // storeTypedValue would show for each. Readable cells are read again there and set without
    // saving. For example, five cells with two unreadable ones add 2 to the count and leave three
    // values set but unsaved.
    if (m_isPasting) {
        // A paste reports its unreadable cells together at its end, and saves its records
        // together then too.
        const FieldValueCodec::ReadResult read =
            FieldValueCodec::valueFromTypedText(*field, value, record->valueForField(field));
        if (read.unreadable) {
            ++m_pasteRejectedCount;
            return false;
        }
    }
    return storeTypedValue(value, field, record, isViewLoaded() ? view()->window() : nullptr,
                           !m_isPasting);
}

// False covers two different states. After an unreadable value the record is unchanged; after a
// failed save it already holds the new value and its calculations. A caller that needs to know
// which must compare the record. With save off, true means only that the value is set in memory,
// and saving is left to the caller.
bool FormEntryListViewController::storeTypedValue(const QVariant& value,
                                                  const std::shared_ptr<QVField>& field,
                                                  const std::shared_ptr<QVFormEntry>& record,
                                                  QWidget* sheetParent, bool save)
{
    if (!field || !record)
        return false;
    const FieldValueCodec::ReadResult read = FieldValueCodec::valueFromTypedText(*field, value, record->valueForField(field));
    const QVariant& converted = read.value;
    if (read.unreadable) {
        AlertPresenter::presentInvalidEntry(
            localized("“%1” cannot be read as a value of the field “%2”. The field keeps its value.")
                .arg(value.toString(), field->name()),
            sheetParent);
        return false;
    }
    setRecordValue(*record, field, converted);
    if (save) {
        QVError error;
        if (!record->save(&error)) {
            reportSaveFailure(error, sheetParent);
            return false;
        }
    }
    return true;
}

void FormEntryListViewController::reportSaveFailure(const QVError& error)
{
    reportSaveFailure(error, isViewLoaded() ? view()->window() : nullptr);
}

void FormEntryListViewController::reportSaveFailure(const QVError& error, QWidget* sheetParent)
{
    // The value stays in the record (kept in memory by the record cache while unsaved) and
    // goes with the record's next save; the user is told it is not stored yet.
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = localized("The change could not be saved.");
    request.informativeText = error.description();
    request.sheetParent = sheetParent;
    AlertPresenter::shared()->present(request, {});
}

// --- Completions ---

QStringList FormEntryListViewController::autocompleteValuesForEditString(SGTableGrid*,
                                                                         const QString& text,
                                                                         qsizetype column, qsizetype)
{
    if (column == kSGNotFound || m_fieldsWithoutSections.isEmpty())
        return {};
    const auto field = columnField(column);
    if (!field)
        return {};
    const QString type = field->fieldType();
    if (type == u"contact") {
        QStringList names;
        // A contact store set on this controller goes before the shared one.
        const auto store = m_contactStore ? m_contactStore : qv::ContactStore::shared();
        if (!store->fullNamesMatchingName(text, &names))
            return {};
        return names;
    }
    // Completion has to be switched on for the field: where useAutoComplete is not set, toBool()
    // gives false and nothing is offered.
    if (!(type == u"text" || type == u"email" || type == u"phone") ||
        !field->valueForKey(QStringLiteral("useAutoComplete")).toBool())
        return {};
    if (!m_cachedAutoCompleteValues) {
        // In the flat list a row's text is the record's ID, so this set tells completionValues
        // which records are listed now.
        QSet<QString> listed;
        for (const FormEntryRow& row : m_recordsWithoutSections)
            listed.insert(row.text);
        m_cachedAutoCompleteValues = FieldValueCodec::completionValues(*field, &listed);
    }
    // Both sides are folded the same way before comparing, while the values offered keep their own
    // spelling and order. An empty prefix matches every value, so the whole list is offered before
    // anything is typed.
    const QString prefix = FormEntryListQueries::folded(text);
    QStringList result;
    for (const QString& value : *m_cachedAutoCompleteValues)
        if (FormEntryListQueries::folded(value).startsWith(prefix))
            result.append(value);
    return result;
}

// --- Accessory buttons ---

QImage FormEntryListViewController::accessoryButtonImageForColumn(SGTableGrid*, qsizetype column,
                                                                  qsizetype row)
{
    // Without a presentation the set is empty and its count is 0, so no image is given. With
    // several rows selected no row gets a button, as the actions work on one record.
    const qv::IndexSet rows = m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
    if (rows.count() != 1 || rows.firstIndex() != row)
        return {};
    const auto field = fieldAtColumnRow(column, row);
    if (!field)
        return {};
    return accessoryImageForFieldType(field->fieldType());
}

// These types are the ones accessoryButtonClicked has a branch for; a type added to one needs
// adding to the other, or its button would do nothing or never show. Other types get a null image.
QImage FormEntryListViewController::accessoryImageForFieldType(const QString& type)
{
    if (type == u"note")
        return accessoryImageNamed(QStringLiteral("acc-note-sm"), QStringLiteral("\u270E"));
    if (type == u"photo")
        return accessoryImageNamed(QStringLiteral("acc-quicklook-sm"), QStringLiteral("\u25C9"));
    if (type == u"date" || type == u"date_time" || type == u"time")
        return accessoryImageNamed(QStringLiteral("acc-date-sm"), QStringLiteral("\u25A6"));
    if (type == u"email")
        return accessoryImageNamed(QStringLiteral("acc-email-smf"), QStringLiteral("@"));
    if (type == u"web_site")
        return accessoryImageNamed(QStringLiteral("acc-web-sm"), QStringLiteral("\u2192"));
    if (type == u"phone")
        return accessoryImageNamed(QStringLiteral("acc-phone-sm"), QStringLiteral("\u260E"));
    return {};
}

void FormEntryListViewController::openURLFromAccessory(const QUrl& url)
{
    // Text that makes no usable address gives an invalid URL, and the click then does nothing.
    if (url.isValid())
        qv::Workspace::shared()->openURL(url);
}

void FormEntryListViewController::accessoryButtonClicked(SGTableGrid* grid, qsizetype column,
                                                         qsizetype row)
{
    // 6.1
    if (column == kSGNotFound || row == kSGNotFound || row < 0 || row >= m_sortedFormEntries.size())
        return;
    const auto record = recordAtRow(row);
    // The same test as for showing the image, made again because the selection can have changed
    // since the button was drawn. The note and photo actions read the selected record, so it has
    // to be the clicked one.
    const qv::IndexSet rows = m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
    if (!record || rows.count() != 1 || rows.firstIndex() != row)
        return;
    // 6.2
    QList<std::shared_ptr<QVField>> fields;
    // Picks the list of fields the columns stand for: a saved search has its own, stored under its
    // ID, and otherwise the record's own form supplies its "columns" list. A search without a form
    // leaves the list empty, and the range check below then ends the click.
    if (const auto search = m_selection ? m_selection->selectedSearch() : nullptr) {
        if (const auto form = search->form())
            fields = form->fieldsForList(search->documentID(), false, false);
    } else if (const auto form = record->form()) {
        fields = form->fieldsForList(QStringLiteral("columns"), false, false);
    }
    if (column < 0 || column >= fields.size())
        return;
    const auto field = fields[column];
    const QString type = field->fieldType();
    const QVariant value = record->valueForField(field);
    // 6.3
    if (type == u"note") {
        editNoteValueForField(field);
    } else if (type == u"email") {
        if (isText(value))
            openURLFromAccessory(FieldValueCodec::mailURLFromValue(value.toString()));
    } else if (type == u"web_site") {
        if (isText(value))
            openURLFromAccessory(FieldValueCodec::webURLFromValue(value.toString()));
    } else if (type == u"photo") {
        viewPhotoForField(field);
    } else if (type == u"date" || type == u"date_time" || type == u"time") {
        QVariantMap request;
        request.insert(QStringLiteral("button"), QVariant::fromValue(static_cast<QObject*>(grid)));
        request.insert(QStringLiteral("buttonRect"),
                       m_presentation ? m_presentation->frameOfCell(column, row) : QRectF());
        request.insert(QStringLiteral("field"), field->documentID());
        // An empty field gets a map holding the current UTC time under "date", so the popover has
        // a moment to start from. It goes only into the request; the record is not changed here.
        request.insert(QStringLiteral("fieldValue"),
                       value.isValid() && !value.isNull()
                           ? value
                           : QVariant(QVariantMap{{QStringLiteral("date"),
                                                   QDateTime::currentDateTimeUtc()}}));
        request.insert(QStringLiteral("tableCellIndex"), qint64(column));
        if (const auto pane = recordPane())
            pane->showDatePopover(request);
    } else if (type == u"phone") {
        // Unlike the mail and web branches this takes a number stored as such, since toString()
        // converts it. Trimming serves only the test: a value of blanks is not dialled, and
        // another is passed on as stored.
        if (!value.toString().trimmed().isEmpty())
            AppKitUtilities::dialPhoneNumber(value.toString());
    }
}

void FormEntryListViewController::editNoteValueForField(const std::shared_ptr<QVField>& field)
{
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // Opens the editor after the current event. The selected record is read when the block runs,
    // not at the click, while the field is captured and stays the clicked one.
    qv::DispatchQueue::main().async([weak, field] {
        const auto list = weak.lock();
        if (!list || !list->m_selection)
            return;
        if (const auto pane = list->recordPane())
            pane->showNoteFieldEditor(list->m_selection->selectedFormEntry(), field);
    });
}

void FormEntryListViewController::viewPhotoForField(const std::shared_ptr<QVField>& field)
{
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    if (!record || !field)
        return;
    // A second click on the same photo field brings its viewer forward instead of opening another.
    // For a different record or field the new viewer takes the old one's place in m_mediaViewer.
    if (m_mediaViewer && m_mediaViewer->record() == record && m_mediaViewer->field() == field) {
        m_mediaViewer->makeKeyAndOrderFront();
        return;
    }
    const auto& factory = mediaViewerFactory();
    if (!factory)
        return;
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // The closing callback holds the list weakly: the list holds the viewer, and a strong capture
    // would have the two keep each other alive.
    m_mediaViewer = factory(record, field, imageItemsForField(field), [weak] {
        if (auto list = weak.lock())
            list->m_mediaViewer.reset();
    });
    // The factory may decline and return null.
    if (m_mediaViewer)
        m_mediaViewer->makeKeyAndOrderFront();
}

QVariantList FormEntryListViewController::imageItemsForField(const std::shared_ptr<QVField>& field)
{
    return imageItemsForRecord(m_selection ? m_selection->selectedFormEntry() : nullptr, field,
                               thumbnailFolder());
}

// Gives one item per readable entry, in the field's order. An item has a fileURL only if its
// preview file exists, so callers must expect items without one. Uses only its arguments, and an
// empty folder means that no previews are made or looked for.
QVariantList FormEntryListViewController::imageItemsForRecord(const std::shared_ptr<QVFormEntry>& record,
                                                              const std::shared_ptr<QVField>& field,
                                                              const QString& folder)
{
    QVariantList items;
    if (!record || !field)
        return items;
    const QVariant value = record->valueForField(field);
    // Only a variant list counts; a single string or a QStringList gives no items.
    if (value.typeId() != QMetaType::QVariantList)
        return items;
    for (const QVariant& entry : value.toList()) {
        QVariantMap item;
        QString name;
        QString cacheName;
        QString mime;
        if (entry.typeId() == QMetaType::QVariantMap) {
            item = entry.toMap();
            name = item.value(QStringLiteral("filename")).toString();
            // Previews are named by digest where there is one, so two photos with the same
            // filename but different digests do not share a file.
            cacheName = item.value(QStringLiteral("digest")).toString();
            mime = item.value(QStringLiteral("mimetype")).toString();
            if (cacheName.isEmpty())
                cacheName = name;
        } else if (isText(entry)) {
            name = cacheName = entry.toString();
            item.insert(QStringLiteral("filename"), name);
        } else {
            // Entries that are neither a map nor a string are dropped, so the result can be
            // shorter than the field's list, and its indexes need not match.
            continue;
        }
        // A missing or generic type is treated as JPEG, which also settles the extension below.
        if (mime.isEmpty() || mime == u"application/octet-stream")
            mime = QStringLiteral("image/jpeg");
        const QString extension = mime == u"image/png" ? QStringLiteral("png")
                                  : mime == u"image/gif" ? QStringLiteral("gif")
                                  : mime == u"image/heic" ? QStringLiteral("heic")
                                  : mime == u"image/tiff" ? QStringLiteral("tiff")
                                                          : QStringLiteral("jpg");
        // Slashes in the name become underscores so that they cannot point into subfolders. For
        // example, digest "ab/cd" with type image/png gives "prev-ab_cd.png" in the folder.
        const QString file =
            folder.isEmpty() ? QString()
                             : folder + QStringLiteral("/prev-") +
                                   QString(cacheName + u'.' + extension).replace(u'/', u'_');
        if (!file.isEmpty() && !QFileInfo::exists(file)) {
            // Previews are at most 400 points on the longer side, made once.
            if (auto source = record->createImageSourceForPhotoNamed(name)) {
                // Applies the orientation stored with the photo while reading; the preview is
                // saved from the bare pixels and could otherwise lie on its side.
                source->setAutoTransform(true);
                QImage image = source->read();
                // An image that cannot be read leaves no file behind, so the next call tries
                // again.
                if (!image.isNull()) {
                    // Keeping the aspect ratio, 4000 by 3000 becomes 400 by 300. A 300 by 200
                    // image passes the test unscaled, so small photos are never enlarged.
                    if (image.width() > 400 || image.height() > 400)
                        image = image.scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    QDir().mkpath(folder);
                    // The format is named explicitly because save() would otherwise choose it from
                    // the suffix: everything but PNG is written as JPEG data, also under a gif,
                    // heic or tiff name.
                    const QByteArray format = extension == u"png" ? "PNG" : "JPEG";
                    image.save(file, format.constData());
                }
            }
        }
        // Asked again, since making the preview above can have failed; the item is then listed
        // without a URL.
        if (!file.isEmpty() && QFileInfo::exists(file))
            item.insert(QStringLiteral("fileURL"), QUrl::fromLocalFile(file));
        items.append(item);
    }
    return items;
}

// True only while the last selected row equals m_previousSelectedRow, with -1 standing for no
// selection. With row 7 selected and 3 remembered it is false, so the button does not open.
bool FormEntryListViewController::popupButtonShouldPopup() const
{
    const qv::IndexSet rows = m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
    const qsizetype selected = rows.isEmpty() ? -1 : rows.lastIndex();
    return selected == m_previousSelectedRow;
}

bool FormEntryListViewController::levelIndicatorShouldEdit() const
{
    return popupButtonShouldPopup();
}


/*
 * Renames, deletes, sorts and searches the photos of the field. Renaming takes two steps:
 * renamePhoto opens the title field for typing, and performRename checks the text and applies it.
 * Rename, delete and sort change m_imageItems, set it in the record with writeValue and then call
 * saveRecord, which on failure has already rebuilt the items from the record. A search sets only
 * m_filtered and leaves the stored list alone.
 */
#include "media/QVMediaViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "media/MediaBrowserItems.h"
#include "media/PhotoActions.h"
#include "media/PhotoCacheEviction.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QLineEdit>


// Makes the window's title field editable and fills in the stored name. performRename locks the
// field again; without a title field both do nothing.
void QVMediaViewController::renamePhoto()
{
    if (!m_titleField)
        return;
    m_titleField->setReadOnly(false);
    m_titleField->setFrame(true);
    if (!m_selectedItem.isEmpty())
        m_titleField->setText(m_selectedItem.value(MediaBrowserItems::kFileName).toString());
    m_titleField->selectAll();
    m_titleField->setFocus();
}

void QVMediaViewController::performRename()
{
    if (!m_titleField)
        return;
    // Locked before the checks, so that each early return below leaves the field read-only. Those
    // returns also put the old name back.
    m_titleField->setReadOnly(true);
    m_titleField->setFrame(false);
    m_titleField->deselect();
    const QString oldName = m_selectedItem.value(MediaBrowserItems::kFileName).toString();
    const QString newName = m_titleField->text().trimmed();
    if (!m_record || !m_record->hasAttachment(oldName)) {
        m_titleField->setText(oldName);
        return;
    }
    // Compared with all attachment names of the record, not just this field's photos, since they
    // share one set of names.
    switch (MediaBrowserItems::checkRename(oldName, newName, m_record->attachmentNames())) {
    case MediaBrowserItems::Rename::Unchanged:
        m_titleField->setText(oldName);
        return;
    case MediaBrowserItems::Rename::Taken:
        // Another photo or file of the record has that name: its content would be replaced.
        reportFailure(qv::localized("The photo could not be renamed."),
                      qv::localized("Another attachment of this record is already named “%1”. Choose a different name.")
                          .arg(newName));
        m_titleField->setText(oldName);
        return;
    case MediaBrowserItems::Rename::Accepted:
        break;
    }
    const QString contentType = m_record->attachmentContentType(oldName);
    // Content that cannot be read here (not yet arrived from another device) would be stored
    // empty under the new name while the name that finds it goes.
    QVError readError;
    const QByteArray content = m_record->attachmentContent(oldName, &readError);
    if (readError.isSet()) {
        reportFailure(qv::localized("The photo could not be renamed."), readError.message());
        m_titleField->setText(oldName);
        return;
    }
    // A name another field lists too keeps its attachment for that field.
    if (!m_record->hasPhotoWithSameName(oldName, m_field) &&
        !m_record->isAttachmentNamedByOtherFields(oldName, m_field))
        m_record->removeAttachment(oldName);
    // Type and bytes were read before the old attachment was removed. If another field still lists
    // the old name, the record now holds the content under both names.
    m_record->setAttachment(newName, contentType, content);
    // Entries are found by equality, so the search must come before m_selectedItem gets the new
    // name.
    const qsizetype index = m_imageItems.indexOf(QVariant(m_selectedItem));
    QVariantMap renamed = m_selectedItem;
    renamed.insert(MediaBrowserItems::kFileName, newName);
    if (index >= 0)
        m_imageItems[index] = renamed;
    // The search result holds its own copies of the entries and needs the new name too.
    if (m_filtered) {
        const qsizetype filteredIndex = m_filtered->indexOf(QVariant(m_selectedItem));
        if (filteredIndex >= 0)
            (*m_filtered)[filteredIndex] = renamed;
    }
    m_selectedItem = renamed;
    setTitle(newName);
    writeValue();
    // After a failed save the items have been rebuilt, so index no longer applies.
    if (!saveRecord(qv::localized("The photo could not be renamed.")))
        return;
    reloadStrip();
    // The strip counts rows in the shown list: a photo at index 7 of all photos may be row 1 of a
    // search. Not found (-1) becomes row 0.
    const qsizetype at = m_filtered ? m_filtered->indexOf(QVariant(renamed)) : index;
    selectRowScrolling(int(std::max<qsizetype>(at, 0)), false);
    updateTopImageAfterSelectionChange();
}

// The deletion is passed on as a callback, so it need not have happened when this returns.
void QVMediaViewController::deleteBackward()
{
    PhotoActions::confirmDeletion(databaseDocument().get(), windowForSheets(), this,
                                  [this] { deletePhoto(); });
}

// Removes the selected entries from this field, and their attachments from the record unless
// another field still uses them.
void QVMediaViewController::deletePhoto()
{
    view();
    if (m_imageItems.isEmpty()) {
        m_imageItems.clear();
        setMainImage(placeholderImage(), true);
        return;
    }
    if (!m_record || !m_field)
        return;
    m_record->setGridPreviewImage(QImage());
    const QList<int> rows = selectedRows();
    const int first = rows.isEmpty() ? -1 : rows.first();
    const QVariantList& shown = shownItems();
    // The entries are copied first because removing shifts positions: with rows 1 and 2 selected,
    // once row 1 is gone, position 2 holds what was row 3.
    QVariantList doomed;
    for (const int row : rows)
        if (row < shown.size())
            doomed.append(shown.at(row));
    QStringList cacheKeys;
    for (const QVariant& item : std::as_const(doomed)) {
        const QString name = MediaBrowserItems::nameOf(item);
        // A name another field lists too keeps its attachment for that field.
        if (m_record->hasPhotoWithSameName(name, m_field) ||
            m_record->isAttachmentNamedByOtherFields(name, m_field))
            continue;
        // The keys are collected while the record still has the attachment, but used only after a
        // successful save, so a failed deletion leaves the cached pictures in place.
        cacheKeys += PhotoCacheEviction::cacheKeys(item, *m_record);
        m_record->removeAttachment(name);
    }
    for (const QVariant& item : std::as_const(doomed)) {
        m_imageItems.removeOne(item);
        if (m_filtered)
            m_filtered->removeOne(item);
    }
    // A search left without photos is ended, and the strip shows the remaining ones instead of
    // nothing.
    if (m_filtered && m_filtered->isEmpty())
        m_filtered.reset();
    writeValue();
    if (saveRecord(qv::localized("The photos could not be deleted.")))
        if (const auto document = databaseDocument())
            PhotoCacheEviction::forgetCachedPictures(*document, *m_record, cacheKeys);
    reloadStrip();
    // first is -1 when nothing was selected. A negative result selects no row, and the update
    // below then shows the placeholder.
    const int next = MediaBrowserItems::selectionAfterDelete(first, int(shownItems().size()));
    if (next >= 0) {
        selectRowScrolling(next, false);
        m_strip->scrollToTop();
    }
    updateTopImageAfterSelectionChange();
    postPhotosChanged();
}

// The sorted order is written to the record, so it lasts beyond this view.
void QVMediaViewController::sortImages(bool ascending)
{
    m_imageItems = QVPhotoStorage::sortedEntries(m_imageItems, ascending);
    writeValue();
    if (!saveRecord(qv::localized("The photos could not be sorted.")))
        return;
    reloadStrip();
    // Selects the photo shown before at its new position, or row 0 if it is not found.
    if (!shownItems().isEmpty())
        selectRowScrolling(std::max<int>(0, int(shownItems().indexOf(QVariant(m_selectedItem)))), false);
}

// m_filtered without a value means that no search is on. The shown photo stays selected if it is
// among the matches, otherwise the first match is taken.
void QVMediaViewController::searchFieldDidStartSearching(const QString& text)
{
    m_filtered = MediaBrowserItems::matching(m_imageItems, text);
    reloadStrip();
    const qsizetype at = m_filtered ? m_filtered->indexOf(QVariant(m_selectedItem)) : -1;
    if (!shownItems().isEmpty())
        selectRowScrolling(int(std::max<qsizetype>(at, 0)), false);
    // Needed for a search without matches: no row gets selected then, and this call brings up the
    // placeholder.
    updateTopImageAfterSelectionChange();
}

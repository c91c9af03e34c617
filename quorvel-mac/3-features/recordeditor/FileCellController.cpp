/*
 * Runs the record editor's row for a field that holds files, either as one file with its own
 * buttons or as an embedded list when the field is multi-enabled. The list object exists only in
 * the second case, and its presence selects which cell is built. Both kinds of row add files
 * through copySelectedFileToAttachments() and remove them through detatchFile(). Each of these
 * changes the record's attachments and the field's value together, then saves and reloads the row.
 * An attachment is dropped only when no other field of the record names it, because attachments
 * are shared across the record.
 */
#include "recordeditor/FileCellController.h"

#include "recordeditor/AttachmentCopyOpener.h"

#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVAttachmentFile.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "media/MediaRowLogic.h"
#include "recordeditor/RecordEditViewController.h"
#include "utilities/Utilities.h"
#include "widgets/QVButton.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <list>

namespace {

// Tries the type's own theme icon, then its generic one, then the style's plain file icon. For
// application/pdf the first name tried is application-pdf. A type the MIME database does not know
// skips both theme lookups.
QIcon fileRowIcon(const QString& mimeType, const QStyle* style)
{
    QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForName(mimeType);
    QIcon icon = type.isValid() ? QIcon::fromTheme(type.iconName()) : QIcon();
    if (icon.isNull() && type.isValid())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = style->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

} // namespace

FileCellController::FileCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    // The choice is made once, here: the other methods mostly test m_files, so a field that
    // becomes multi-enabled later gets no list in this controller.
    if (isMultiEnabled()) {
        m_files = FileAttachmentsViewController::create();
        m_files->setDatabaseDocument(databaseDocument());
        m_files->setField(m_field);
        m_files->setDelegate(this);
    }
}

FileCellController::~FileCellController()
{
    // Runs while m_files still exists, since members are destroyed only after this body.
    releaseCellViews();
}

bool FileCellController::isMultiEnabled() const
{
    // A row without a field counts as single, as does a field whose setting is unset.
    return m_field && m_field->valueForKey(QStringLiteral("multiEnabled")).toBool();
}

void FileCellController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    QVBaseCellController::setFormEntry(record);
    if (m_files)
        m_files->setRecord(record);
}

QWidget* FileCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    // Read before the base call, so it tells whether a table was already known when this call came
    // in.
    const bool first = !m_aTableView;
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (first && m_files) {
        m_files->setParentTableView(table);
        m_files->setParentTableCellIndex(m_tableCellIndex);
        m_files->setDatabaseDocument(databaseDocument());
    }
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    if (m_files) {
        auto* cell = makeDataCell(QStringLiteral("MultiFileDataCell"));
        auto* container = new QWidget;
        auto* pin = new QHBoxLayout(container);
        pin->setContentsMargins(0, 0, 0, 0);
        // The list belongs to the row, not to the cell: it moves into each new cell.
        pin->addWidget(m_files->view());
        cell->multiFileTableViewContainer = container;
        cell->layout()->addWidget(container);
        // Hands over the record each time a data cell is built, so the list in the new cell is
        // filled from the record's present files.
        m_files->setRecord(m_formEntry);
        return cell;
    }
    auto* cell = makeDataCell(QStringLiteral("FileDataCell"));
    auto* icon = new QToolButton;
    icon->setObjectName(QStringLiteral("fileButton"));
    icon->setIconSize(QSize(32, 32));
    icon->setAutoRaise(true);
    icon->setToolTip(qv::localized("Open"));
    auto* name = new QLabel;
    name->setObjectName(QStringLiteral("fileName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* choose = new QPushButton(qv::localized("Choose…"));
    auto* remove = new QPushButton(qv::localized("Delete…"));
    cell->fileButton = icon;
    cell->detailTextLabel = name;
    cell->showTextButton = choose;
    cell->deleteButton = remove;
    // The stretch given to the name needs a box layout, so makeDataCell() has to supply a
    // QHBoxLayout; the cast does not check it.
    auto* layout = static_cast<QHBoxLayout*>(cell->layout());
    layout->addWidget(icon);
    layout->addWidget(name, 1);
    layout->addWidget(choose);
    layout->addWidget(remove);

    // Without a record the list is empty, so a non-empty name below also proves that m_formEntry
    // is set.
    const QVariantList list = m_formEntry ? QVPhotoStorage::photoEntries(m_formEntry->valueForField(m_field))
                                          : QVariantList();
    const QString shown = list.isEmpty() ? QString() : QVPhotoStorage::entryName(list.first());
    if (!shown.isEmpty() && m_formEntry->hasAttachment(shown)) {
        icon->setIcon(fileRowIcon(m_formEntry->attachmentContentType(shown), icon->style()));
        name->setText(shown);
        remove->setEnabled(true);
        icon->setEnabled(true);
    } else {
        // Reached for an empty value and also for an entry whose attachment is absent. If the
        // value names a.pdf but the record has no such attachment, a.pdf is shown greyed, with
        // opening and deleting disabled while choosing stays possible.
        name->setText(shown.isEmpty() ? qv::localized("No file") : shown);
        name->setEnabled(false);
        remove->setEnabled(false);
        icon->setEnabled(false);
    }
    connect(icon, &QToolButton::clicked, this, &FileCellController::viewFile);
    connect(choose, &QPushButton::clicked, this, &FileCellController::accessoryButtonAction);
    connect(remove, &QPushButton::clicked, this, &FileCellController::deleteAction);
    return cell;
}

std::optional<double> FileCellController::heightOfRow(QTableView* table, int row)
{
    if (!m_field)
        return std::nullopt;
    if (!isMultiEnabled())
        return QVBaseCellController::heightOfRow(table, row);
    // Aliases are kept by the document, not in the field's value, so they are counted separately.
    // Without a record both counts stay 0.
    int files = 0, aliases = 0;
    if (m_formEntry) {
        files = int(m_field->attachmentFilesForFormEntry(m_formEntry).size());
        if (const auto document = databaseDocument())
            aliases = int(document->attachmentAliasesForFormEntry(m_formEntry, m_field).size());
    }
    return MediaRowLogic::fileRowHeight(true, files, aliases, 0);
}

void FileCellController::accessoryButtonAction()
{
    if (auto* editor = parentViewController())
        editor->setActiveCellController(this);
    FileChooserRequest request;
    request.prompt = qv::localized("Choose");
    request.parent = windowForAlerts();
    // The panel's answer can come after the row is gone, so the callback holds a guarded pointer
    // instead of this.
    QPointer<FileCellController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        qInfo("file selected: %s", qPrintable(urls.first().toString()));
        self->copySelectedFileToAttachments(urls.first());
    });
}

bool FileCellController::copySelectedFileToAttachments(const QUrl& url, QVRefusedFiles* refused)
{
    if (!m_formEntry || !m_field)
        return false;
    const QUrl file = url.adjusted(QUrl::NormalizePathSegments);
    const QFileInfo info(file.toLocalFile());
    const QVariant value = m_formEntry->valueForField(m_field);
    // A value of another type counts as an empty list and is replaced by a list once the file is
    // stored.
    const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    // Attachments are the record's, shared by its fields: a name another field uses is not
    // this file's to overwrite.
    const QString name = MediaRowLogic::attachmentNameForFile(info.fileName(), list, m_formEntry->attachmentNames());
    QVariantMap entry = MediaRowLogic::fileEntry(info);
    // The entry takes the name chosen above, which may differ from the file's own, so that the
    // value and the stored attachment agree.
    entry.insert(QStringLiteral("filename"), name);
    QVError error;
    // The tests run in order, so storing is attempted only for a local, regular file; a folder
    // stops at isFile(). The field's value is untouched until storing succeeds, so a refusal
    // leaves it as it was.
    if (!file.isLocalFile() || !info.isFile() ||
        !m_formEntry->setAttachmentFromFile(name, entry.value(QStringLiteral("mimetype")).toString(),
                                            info.absoluteFilePath(), &error)) {
        // A file larger than the store can keep is refused before it is read.
        const QString reason = QVAttachmentFile::failureReason(info.fileName(), error);
        // A caller handling several files passes a collector and gets the reasons gathered there;
        // without one the user is told at once.
        if (refused)
            refused->add(info.fileName(), reason);
        else
            reportFailure(qv::localized("The file could not be attached."), reason);
        return false;
    }
    QString replaced;
    const QVariantList updated = MediaRowLogic::listWithFileEntry(list, entry, isMultiEnabled(), &replaced);
    // The file shown before goes with its entry, unless another entry or another field still
    // names it.
    if (!replaced.isEmpty() && !MediaRowLogic::namedAfterFirstEntry(updated, replaced) &&
        !m_formEntry->isAttachmentNamedByOtherFields(replaced, m_field))
        m_formEntry->removeAttachment(replaced);
    m_formEntry->setValue(updated, m_field);
    // The attachments have already changed by now. Going back to the old list could leave an entry
    // naming one that was just removed.
    keepValueThroughCancel();
    const bool saved = saveRecordReportingFailure();
    // Runs whether or not the save succeeded, so the row shows what the record now holds.
    reloadRow();
    return saved;
}

void FileCellController::viewFile()
{
    // An empty name stands for the first entry, the one a single-file cell shows.
    openFileNamed({});
}

void FileCellController::openFileNamed(const QString& wanted)
{
    if (!m_formEntry || !m_field)
        return;
    const QVariantList list = QVPhotoStorage::photoEntries(m_formEntry->valueForField(m_field));
    QString name = wanted;
    if (name.isEmpty() && !list.isEmpty())
        name = QVPhotoStorage::entryName(list.first());
    // A name without a stored attachment is passed over silently; only a failed opening is
    // reported.
    if (name.isEmpty() || !m_formEntry->hasAttachment(name))
        return;
    if (const auto failure = AttachmentCopyOpener::openAttachment(*m_formEntry, name))
        reportFailure(failure->title, failure->details);
}

void FileCellController::deleteAction()
{
    // The removal is handed over as a callback and passes no name, so it acts on the first entry.
    confirmDeletion(qv::localized("Delete File?"), qv::localized("This operation cannot be undone."),
                    {qv::localized("Delete"), qv::localized("Cancel")}, 0,
                    QStringLiteral("DeleteFilesAlertSuppress"), [this] { detatchFile(); });
}

// With a name, removes the copy entries of that name; without one, only the first entry. A value
// that is not a list is left alone.
void FileCellController::detatchFile(const QString& wanted)
{
    if (!m_formEntry || !m_field)
        return;
    const QVariant value = m_formEntry->valueForField(m_field);
    if (value.typeId() != QMetaType::QVariantList)
        return;
    QVariantList list = value.toList();
    int index = -1;
    // Stops at the first match. An empty name matches at 0 straight away, while an empty list or
    // an unknown name leaves index at -1.
    for (int i = 0; i < list.size() && index < 0; ++i)
        if (wanted.isEmpty() || QVPhotoStorage::entryName(list.at(i)) == wanted)
            index = i;
    if (index >= 0) {
        const QString name = QVPhotoStorage::entryName(list.at(index));
        if (wanted.isEmpty()) {
            // An unnamed removal leaves an entry in place when its attachment is absent, so the
            // sizes compared below stay equal and nothing is saved.
            if (m_formEntry->hasAttachment(name))
                list.removeAt(index);
        } else {
            // Every copy entry of the name goes, so none is left naming a removed attachment.
            list.removeIf([&](const QVariant& entry) {
                // Alias entries survive even under the same name: a copy, an alias and another
                // copy, all named a.pdf, shrink from three entries to the one alias.
                return QVPhotoStorage::entryName(entry) == name &&
                       !entry.toMap().value(QStringLiteral("isalias")).toBool();
            });
        }
        // value still holds the old list, since list is a separate copy, so a differing size means
        // that something was removed.
        if (list.size() != value.toList().size()) {
            m_formEntry->setValue(list, m_field);
            if (m_formEntry->hasAttachment(name) &&
                !m_formEntry->isAttachmentNamedByOtherFields(name, m_field))
                m_formEntry->removeAttachment(name);
            keepValueThroughCancel();
            saveRecordReportingFailure();
        }
    }
    // Reached even when no entry matched, which brings the row back in line with the record.
    reloadRow();
}

void FileCellController::reloadRow()
{
    if (auto* editor = parentViewController()) {
        // The list gets the record before its row is reloaded, and heights are settled last
        // because the number of files may have changed. Without an editor none of this happens.
        if (m_files)
            m_files->setRecord(m_formEntry);
        editor->reloadDataForRow(m_tableCellIndex);
        editor->resizeRows();
    }
}

void FileCellController::fileListNeedsRemeasure()
{
    // Only the heights are taken anew; the row is not reloaded and the list is not filled again
    // from here.
    if (auto* editor = parentViewController())
        editor->resizeRows();
}

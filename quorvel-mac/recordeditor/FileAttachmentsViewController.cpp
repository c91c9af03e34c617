/*
 * Shows the files of one record field in a list, both copies stored in the record and aliases kept
 * as bookmark files in the document's attachments folder, and lets the user add, open, save and
 * delete them. The owner sets the field, document and delegate, then setRecord() fills the list,
 * whose items carry the data later actions need. Aliases are handled here, while adding and
 * detaching copies is left to the delegate. An opened copy is watched, and a changed one goes back
 * to the delegate as if it had been dropped. After a change to the aliases the list is built again
 * and the delegate told.
 */
#include "recordeditor/FileAttachmentsViewController.h"

#include "app/AlertPresenter.h"
#include "app/FileChooser.h"
#include "app/QVDatabaseDocument.h"
#include "app/browser/FileManagerReveal.h"
#include "mainwindow/MainWindowController.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/AttachmentCopyOpener.h"
#include "recordeditor/MediaRowLogic.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace {

// One factory for the whole process, created empty on first use. Returning a reference lets
// create() read it and setFactory() replace it.
FileAttachmentsViewController::Factory& fileAttachmentsFactory()
{
    static FileAttachmentsViewController::Factory factory;
    return factory;
}

// What each list item carries: the plain name without the "(alias)" suffix of its label, true for
// a stored copy or false for an alias, and the URL, which is empty for copies.
constexpr int kFileListNameRole = Qt::UserRole;
constexpr int kFileListCopyRole = Qt::UserRole + 1;
constexpr int kFileListURLRole = Qt::UserRole + 2;

const QString& fileListDeleteSuppressKey()
{
    static const QString key = QStringLiteral("DeleteFileAlertSuppress");
    return key;
}

// The item's own name: a folder's URL may end in "/".
QString fileListItemName(const QUrl& url)
{
    return QFileInfo(url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toLocalFile())
        .fileName();
}

} // namespace

// An empty factory counts as false, so the plain controller is made unless setFactory() has put
// another in place.
std::unique_ptr<FileAttachmentsViewController> FileAttachmentsViewController::create()
{
    if (const auto& factory = fileAttachmentsFactory())
        return factory();
    return std::make_unique<FileAttachmentsViewController>();
}

// Affects later create() calls only. An empty factory brings the plain controller back.
void FileAttachmentsViewController::setFactory(Factory factory)
{
    fileAttachmentsFactory() = std::move(factory);
}

FileAttachmentsViewController::FileAttachmentsViewController() = default;

FileAttachmentsViewController::~FileAttachmentsViewController()
{
    delete m_watcher;
    delete m_view;
}

QWidget* FileAttachmentsViewController::view()
{
    // Built on first request and then reused, so other methods can call view() just to be sure the
    // widgets exist.
    if (m_view)
        return m_view;
    // Drops on the view are answered by this controller, in didDragFileURLs() and
    // didDragFilenames().
    auto* dropView = new QVFileDropView;
    dropView->setDelegate(this);
    m_view = dropView;
    m_view->setObjectName(QStringLiteral("FileAttachmentsView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_list = new QListWidget;
    m_list->setIconSize(QSize(32, 32));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list, 1);
    auto* tools = new QHBoxLayout;
    m_add = new QPushButton(qv::localized("Add File…"));
    m_add->setToolTip(qv::localized("Store a copy of a file in the record"));
    m_link = new QPushButton(qv::localized("Link…"));
    m_link->setToolTip(qv::localized("Keep an alias of a file or folder; the original stays where it is"));
    m_open = new QPushButton(qv::localized("Open"));
    m_save = new QPushButton(qv::localized("Save…"));
    m_save->setToolTip(qv::localized("Save copies into a folder, or show an alias's original"));
    m_remove = new QPushButton(qv::localized("Delete…"));
    for (QPushButton* button : {m_add, m_link, m_open, m_save, m_remove})
        tools->addWidget(button);
    tools->addStretch(1);
    layout->addLayout(tools);
    // The delegate is looked up when the button is clicked, so it may be set or changed after the
    // view is built.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->chooseFile();
    });
    connect(m_link, &QPushButton::clicked, this, &FileAttachmentsViewController::addAlias);
    connect(m_open, &QPushButton::clicked, this, &FileAttachmentsViewController::openFile);
    // The activated item is ignored: openFile() works on the whole selection, just as the Open
    // button does.
    connect(m_list, &QListWidget::itemActivated, this, [this] { openFile(); });
    connect(m_save, &QPushButton::clicked, this, &FileAttachmentsViewController::showFile);
    connect(m_remove, &QPushButton::clicked, this, &FileAttachmentsViewController::deleteFile);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { refreshButtons(); });
    refreshButtons();
    return m_view;
}

// Runs after every selection change and every refill of the list. The null checks let it run
// before the view is built. Adding needs a record, a field and a delegate, linking needs an alias
// folder instead of the delegate, and the rest need a selection.
void FileAttachmentsViewController::refreshButtons()
{
    const bool any = m_list && !m_list->selectedItems().isEmpty();
    const bool hasRecord = m_record && m_field;
    if (m_add)
        m_add->setEnabled(hasRecord && m_delegate);
    if (m_link)
        m_link->setEnabled(hasRecord && !aliasFolderPath().isEmpty());
    if (m_open)
        m_open->setEnabled(any);
    if (m_save)
        m_save->setEnabled(any);
    if (m_remove)
        m_remove->setEnabled(any);
}

// Returns values, not list items, so callers may rebuild the list while they work through the
// result.
QList<FileAttachmentsViewController::SelectedFile> FileAttachmentsViewController::selectedFiles() const
{
    QList<SelectedFile> files;
    if (!m_list)
        return files;
    // In list order, whatever order they were picked in.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (item->isSelected())
            files.append({item->data(kFileListNameRole).toString(), !item->data(kFileListCopyRole).toBool(),
                          item->data(kFileListURLRole).toUrl()});
    }
    return files;
}

// Empty when the document is gone or the record or field is not set; callers take an empty path to
// mean that aliases are not available.
QString FileAttachmentsViewController::aliasFolderPath() const
{
    const auto document = m_document.lock();
    return document && m_record && m_field ? document->attachmentsFolderPathForField(m_field, m_record)
                                           : QString();
}

// Prefers the document's main window; the window holding this view is the fallback, and null is
// returned if there is no view either.
QWidget* FileAttachmentsViewController::windowForAlerts() const
{
    if (const auto document = m_document.lock())
        if (MainWindowController* controller = document->mainWindowController())
            if (QWidget* window = controller->window())
                return window;
    return m_view ? m_view->window() : nullptr;
}

void FileAttachmentsViewController::reportFailure(const QString& message, const QString& details) const
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = details;
    request.sheetParent = windowForAlerts();
    AlertPresenter::shared()->present(request, {});
}

// Rebuilds the list without losing the selection. The prefix keeps a copy and an alias of the same
// name apart: with both called "a.pdf", the keys are "c:a.pdf" and "a:a.pdf", and only the one
// that was selected is selected again.
void FileAttachmentsViewController::refreshFiles()
{
    QSet<QString> selected;
    for (const SelectedFile& file : selectedFiles())
        selected.insert((file.alias ? QStringLiteral("a:") : QStringLiteral("c:")) + file.name);
    // Setting the same record again clears the list and reads its entries anew, so the selection
    // has to be collected before this.
    setRecord(m_record);
    for (int row = 0; m_list && row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const QString key = (item->data(kFileListCopyRole).toBool() ? QStringLiteral("c:") : QStringLiteral("a:")) +
                            item->data(kFileListNameRole).toString();
        item->setSelected(selected.contains(key));
    }
}

void FileAttachmentsViewController::addAlias()
{
    if (!m_record || !m_field)
        return;
    FileChooserRequest request;
    request.prompt = qv::localized("Choose");
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.parent = windowForAlerts();
    // The panel may answer after this controller is gone; the guarded pointer is then null and
    // nothing is linked. It is tested again for each file, as linking one calls out to the
    // delegate. The first file that fails ends the loop, so the user gets one alert and not one
    // per file.
    QPointer<FileAttachmentsViewController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        for (const QUrl& url : urls)
            if (!self || !self->linkFile(url))
                break;
    });
}

// Writes a bookmark of the file or folder into the alias folder under a name not yet used there.
// Returns false without an alert if the record, field or alias folder is missing, and after an
// alert for the other failures.
bool FileAttachmentsViewController::linkFile(const QUrl& url)
{
    const QString folder = aliasFolderPath();
    if (!m_record || !m_field || folder.isEmpty())
        return false;
    // A folder's URL such as "/data/plans/" loses its final slash here, so that a name can be
    // taken from it.
    const QUrl file = url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    const QString name = fileListItemName(file);
    if (!file.isLocalFile() || name.isEmpty() || !QFileInfo::exists(file.toLocalFile())) {
        reportFailure(qv::localized("The alias could not be made."),
                      qv::localized("“%1” could not be found.").arg(name.isEmpty() ? url.toString() : name));
        return false;
    }
    // The document gives no folder for identifiers that are not its own, so this one stays
    // inside the package.
    if (!QDir().mkpath(folder)) {
        reportFailure(qv::localized("The alias of “%1” could not be made.").arg(name),
                      qv::localized("The folder “%1” could not be made.").arg(folder));
        return false;
    }
    const QByteArray bookmark = Utilities::bookmarkFromURL(file);
    // An alias of the same name is another file: this one gets a name of its own.
    const QDir aliases(folder);
    // The file's own name is kept if it is free. Otherwise the extension is set aside and the base
    // made unique, so the alias keeps its file type: "report.pdf" splits into "report" and ".pdf",
    // and "archive.tar.gz" into "archive.tar" and ".gz".
    QString aliasName = name;
    if (aliases.exists(name)) {
        const QFileInfo info(name);
        // ".profile" is all name, no extension.
        const QString extension = info.suffix().isEmpty() || name == QStringLiteral(".") + info.suffix()
                                      ? QString()
                                      : QStringLiteral(".") + info.suffix();
        const QString base = extension.isEmpty() ? name : name.chopped(extension.size());
        QStringList taken;
        for (const QString& existing : aliases.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                         QDir::Hidden | QDir::System)) {
            taken.append(existing);
            // For names with the same extension the bare base is listed too, because
            // uniqueString() is given the base alone: an existing "report.pdf" adds both
            // "report.pdf" and "report".
            if (!extension.isEmpty() && existing.endsWith(extension))
                taken.append(existing.chopped(extension.size()));
        }
        // The folder itself has the last word. A candidate that exists there is rejected, and its
        // base is already in the list for the next round.
        do {
            aliasName = Utilities::uniqueString(base, taken, true) + extension;
            taken.append(aliasName.chopped(extension.size()));
        } while (aliases.exists(aliasName));
    }
    QFile out(aliases.filePath(aliasName));
    // The bookmark is tested first, so no file is created when there is nothing to write. NewOnly
    // makes the open fail if the name has been taken since the check above, so an existing file is
    // not overwritten.
    if (bookmark.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        out.write(bookmark) != bookmark.size()) {
        // The error text is taken before remove(), which resets the file's error state.
        const QString reason = bookmark.isEmpty() ? qv::localized("Only files on this computer can be linked.")
                                                  : out.errorString();
        out.remove();
        reportFailure(qv::localized("The alias of “%1” could not be made.").arg(name), reason);
        return false;
    }
    // Closing flushes the buffered bookmark to disk before the list is read again and the delegate
    // is told.
    out.close();
    refreshFiles();
    if (m_delegate)
        m_delegate->fileListChanged();
    return true;
}

// Asks first, unless the document's defaults say the question is suppressed; that choice is
// therefore kept per document.
void FileAttachmentsViewController::deleteFile()
{
    if (selectedFiles().isEmpty())
        return;
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (defaults && defaults->boolForKey(fileListDeleteSuppressKey())) {
        moveToTrash();
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Do you want to delete the selected file?");
    request.informativeText =
        qv::localized("This cannot be undone. Deleting an alias will not delete the original file.");
    request.buttons = {qv::localized("Delete File"), qv::localized("Cancel")};
    request.showsSuppressionButton = true;
    request.sheetParent = windowForAlerts();
    QPointer<FileAttachmentsViewController> self(this);
    // The answer may come after the controller is gone, hence the guarded pointer. The selection
    // is read again by moveToTrash() when the answer arrives.
    AlertPresenter::shared()->present(request, [self, defaults](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        self->moveToTrash();
        // Stored only after a confirmed deletion: ticking the box and then cancelling leaves the
        // question on.
        if (response.suppressed && defaults)
            defaults->setBool(true, fileListDeleteSuppressKey());
    });
}

// Deletes the selected files: copies are detached by the delegate, while alias files are removed
// from disk outright, without passing through a trash folder. The loop runs over a list taken
// beforehand, so it does not depend on the list widget staying unchanged.
void FileAttachmentsViewController::moveToTrash()
{
    if (!m_record || !m_field)
        return;
    const QString folder = aliasFolderPath();
    for (const SelectedFile& file : selectedFiles()) {
        if (!file.alias) {
            if (m_delegate)
                m_delegate->detachAttachedFile(file.name);
            continue;
        }
        // Only the alias file goes; what it points to is never touched.
        const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(MediaRowLogic::plainFileName(file.name));
        QFile aliasFile(path);
        // An alias file that is already gone counts as deleted, so its entry in the value is still
        // cleared. The link test is needed because exists() follows symbolic links and is false
        // for one whose target is missing.
        if (path.isEmpty() || ((aliasFile.exists() || QFileInfo(path).isSymLink()) && !aliasFile.remove())) {
            reportFailure(qv::localized("Error deleting alias"),
                          path.isEmpty() ? qv::localized("The record has no alias folder.") : aliasFile.errorString());
            break; // the rows not deleted stay listed
        }
        // An entry the value kept for an alias goes with it; a copy of the same name stays.
        const QVariant value = m_record->valueForField(m_field);
        // Only a list can hold entries for aliases; any other value is left as it is.
        if (value.typeId() != QMetaType::QVariantList)
            continue;
        QVariantList list = value.toList();
        const qsizetype before = list.size();
        // An entry goes only if it is a map, has this name and is marked as an alias. With a copy
        // and an alias both called "a.pdf", the copy's entry lacks the mark and stays.
        list.removeIf([&](const QVariant& entry) {
            const QVariantMap map = entry.toMap();
            return entry.typeId() == QMetaType::QVariantMap &&
                   map.value(QStringLiteral("filename")).toString() == file.name &&
                   map.value(QStringLiteral("isalias")).toBool();
        });
        // Nothing was removed, so the record is neither changed nor saved.
        if (list.size() == before)
            continue;
        m_record->setValue(list, m_field);
        // Saved once per alias whose entry was removed. A failed save is reported, but the loop
        // goes on, as the alias file is already gone.
        QVError error;
        if (!m_record->save(&error))
            reportFailure(qv::localized("The record could not be saved."), error.message());
    }
    // Reached after an early break too, so the list shows what was really deleted.
    refreshFiles();
    if (m_delegate)
        m_delegate->fileListChanged();
}

// Reads the bookmark stored under this name and opens what it points to. A missing folder, an
// unreadable alias file and an original that no longer exists all end in the same alert.
bool FileAttachmentsViewController::openAliasNamed(const QString& name)
{
    const QString folder = aliasFolderPath();
    QFile aliasFile(folder.isEmpty() ? QString() : QDir(folder).filePath(MediaRowLogic::plainFileName(name)));
    const QUrl target = !folder.isEmpty() && aliasFile.open(QIODevice::ReadOnly)
                            ? Utilities::urlFromBookmark(aliasFile.readAll())
                            : QUrl();
    // Existence is checked for local files only; any other valid URL goes straight to the
    // workspace.
    if (!target.isValid() || (target.isLocalFile() && !QFileInfo::exists(target.toLocalFile()))) {
        reportFailure(qv::localized("“%1” could not be opened.").arg(name),
                      qv::localized("The original of the alias could not be found."));
        return false;
    }
    const auto workspace = qv::Workspace::shared();
    if (workspace->openURL(target) || workspace->openURL(target))
        return true;
    // With no application to open it, showing the original in the file manager still counts as
    // success.
    if (FileManagerReveal::reveal(target))
        return true;
    reportFailure(qv::localized("“%1” could not be opened.").arg(name),
                  qv::localized("No application is set up to open files of this kind."));
    return false;
}

// Works through the whole selection; a file that fails is reported and the next one is still
// tried. Aliases open their original, copies open as a separate file whose path comes back in
// "opened".
void FileAttachmentsViewController::openFile()
{
    if (!m_record)
        return;
    for (const SelectedFile& file : selectedFiles()) {
        if (file.alias) {
            // The original belongs to the user: its changes are not copied into the record.
            openAliasNamed(file.name);
            continue;
        }
        QString opened;
        if (!m_record->hasAttachment(file.name)) {
            reportFailure(qv::localized("“%1” could not be opened.").arg(file.name),
                          qv::localized("Its content is not on this computer."));
            continue;
        }
        if (const auto failure = AttachmentCopyOpener::openAttachment(*m_record, file.name, &opened))
            reportFailure(failure->title, failure->details);
        else
            watchOpenedCopy(opened);
    }
}

// Remembers the time and size of the copy as it was handed over, the baseline for telling a real
// edit from other signals. There is one watcher, so a new call ends the watch on the copy opened
// before.
void FileAttachmentsViewController::watchOpenedCopy(const QString& path)
{
    delete m_watcher;
    m_watchedPath = path;
    const QFileInfo info(path);
    m_watchedModified = info.lastModified();
    m_watchedSize = info.size();
    m_watcher = new QFileSystemWatcher(this);
    // The folder as well: an editor that saves by renaming a new file onto the copy ends the
    // watch of the file itself.
    m_watcher->addPath(path);
    m_watcher->addPath(info.absolutePath());
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { watchedFileMayHaveChanged(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { watchedFileMayHaveChanged(); });
}

void FileAttachmentsViewController::watchedFileMayHaveChanged()
{
    if (m_watchedPath.isEmpty() || !m_watcher)
        return;
    const QFileInfo info(m_watchedPath);
    // An editor that replaces the file may leave it missing for a moment. Nothing is done then;
    // the folder's watch signals again when the new file appears.
    if (!info.isFile())
        return;
    // A file that was removed or renamed over drops out of the watcher, so its path is added again
    // once it is back.
    if (!m_watcher->files().contains(m_watchedPath))
        m_watcher->addPath(m_watchedPath);
    // The folder's signal also fires for other files in it, and one save can raise several
    // signals. Only a different time or size counts as a change.
    if (info.lastModified() == m_watchedModified && info.size() == m_watchedSize)
        return;
    // The new baseline is set before the delegate is called, so another signal for the same save
    // finds nothing changed and does not attach the file twice.
    m_watchedModified = info.lastModified();
    m_watchedSize = info.size();
    if (m_delegate)
        m_delegate->attachDroppedFile(QUrl::fromLocalFile(m_watchedPath));
}

// A single selected alias with a valid URL is shown in the file manager. Any other selection asks
// for a folder and saves the stored copies there; aliases among them are left out, since the
// record holds no content for them.
void FileAttachmentsViewController::showFile()
{
    const QList<SelectedFile> files = selectedFiles();
    if (files.size() == 1 && files.first().alias && files.first().fileURL.isValid()) {
        if (!FileManagerReveal::reveal(files.first().fileURL))
            reportFailure(qv::localized("“%1” could not be shown.").arg(files.first().name),
                          qv::localized("No file manager is available."));
        return;
    }
    QStringList names;
    for (const SelectedFile& file : files)
        if (!file.alias)
            names.append(file.name);
    FileChooserRequest request;
    request.prompt = files.size() > 1 ? qv::localized("Save Files") : qv::localized("Save File");
    request.message = qv::localized("Select a folder to save the selected files to:");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    request.parent = windowForAlerts();
    QPointer<FileAttachmentsViewController> self(this);
    // The names are captured by value, so a selection changed while the panel is open does not
    // alter what is saved.
    FileChooser::shared()->beginOpenPanel(request, [self, names](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        const QString folder = urls.first().toLocalFile();
        qInfo("file selected: %s", qPrintable(folder));
        const QStringList failed = self->saveCopies(names, folder);
        if (!failed.isEmpty())
            self->reportFailure(qv::localized("Some files could not be saved."), failed.join(QStringLiteral("\n")));
    });
}

// Returns one line for each file that could not be saved, and an empty list on success. Without a
// record every name is returned as failed.
QStringList FileAttachmentsViewController::saveCopies(const QStringList& names, const QString& folder) const
{
    QStringList failed;
    if (!m_record)
        return names;
    for (const QString& name : names) {
        if (!m_record->hasAttachment(name))
            continue;
        // A stored name comes from peers: only its base name is used, inside the folder.
        const QString plain = MediaRowLogic::plainFileName(name);
        QVError error;
        const QByteArray data = m_record->attachmentContent(name, &error);
        // QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed
        // write leaves an existing file of that name as it was.
        QSaveFile out(QDir(folder).filePath(plain));
        // The tests run from left to right and stop at the first failure, so nothing is opened
        // without a folder, a name and readable content. Empty data alone is no failure, as the
        // attachment may be an empty file; it counts only together with an error message.
        if (folder.isEmpty() || plain.isEmpty() || (data.isEmpty() && !error.message().isEmpty()) ||
            !out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            failed.append(QStringLiteral("%1: %2").arg(plain.isEmpty() ? name : plain,
                                                       error.message().isEmpty() ? out.errorString() : error.message()));
    }
    return failed;
}

// Fills the list with the record's stored copies first and the aliases from the document after
// them. A null record, or no field, leaves the list empty with the buttons updated to match. The
// field and document must be set before this call, since both are read here.
void FileAttachmentsViewController::setRecord(const std::shared_ptr<QVFormEntry>& record)
{
    m_record = record;
    // Called for its effect: it creates m_list if the view has not been requested yet.
    view();
    m_list->clear();
    if (!record || !m_field) {
        refreshButtons();
        return;
    }
    QMimeDatabase mimes;
    const auto addItem = [&](const QString& name, const QString& mimeType, bool attached, const QUrl& url) {
        QIcon icon = QIcon::fromTheme(mimes.mimeTypeForName(mimeType).iconName());
        // A theme without an icon for the type, or an unknown type, falls back to the style's
        // general file icon.
        if (icon.isNull())
            icon = m_list->style()->standardIcon(QStyle::SP_FileIcon);
        auto* item = new QListWidgetItem(icon, attached ? name : qv::localized("%1 (alias)").arg(name));
        item->setData(kFileListNameRole, name);
        item->setData(kFileListCopyRole, attached);
        item->setData(kFileListURLRole, url);
        item->setToolTip(attached ? qv::localized("A copy stored in the record")
                                  : qv::localized("An alias: the original stays where it is"));
        m_list->addItem(item);
    };
    for (const QVariant& entry : QVPhotoStorage::photoEntries(record->valueForField(m_field))) {
        const QString name = QVPhotoStorage::entryName(entry);
        // An entry marked as an alias names no attachment: the alias folder lists aliases.
        if (name.isEmpty() || entry.toMap().value(QStringLiteral("isalias")).toBool())
            continue;
        addItem(name, entry.toMap().value(QStringLiteral("mimetype")).toString(), true, QUrl());
    }
    // Without a document the stored copies are still listed; only the aliases are missing.
    if (const auto document = m_document.lock())
        for (const QVariant& alias : document->attachmentAliasesForFormEntry(record, m_field)) {
            const QVariantMap map = alias.toMap();
            addItem(map.value(QStringLiteral("filename")).toString(),
                    map.value(QStringLiteral("mimetype")).toString(), false,
                    map.value(QStringLiteral("fileURL")).toUrl());
        }
    refreshButtons();
}

void FileAttachmentsViewController::didDragFileURLs(const QList<QUrl>& urls, bool)
{
    // The files are removed once this returns: each is stored before the next.
    for (const QUrl& url : urls)
        if (!m_delegate || !m_delegate->attachDroppedFile(url))
            break;
}

// Does the same as didDragFileURLs() for plain paths, which are turned into file URLs first. The
// first file the delegate refuses ends the loop, and files stored before it stay.
void FileAttachmentsViewController::didDragFilenames(const QStringList& paths, bool)
{
    for (const QString& path : paths)
        if (!m_delegate || !m_delegate->attachDroppedFile(QUrl::fromLocalFile(path)))
            break;
}

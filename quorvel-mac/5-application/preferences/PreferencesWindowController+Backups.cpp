// The backups section of the preferences window: when to back up, how many to keep, where,
// and the backups already there.
#include "preferences/PreferencesWindowController.h"

#include "base/AlertPresenter.h"
#include "base/DocumentBackups.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/Workspace.h"
#include "mainwindow/MainWindowController.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

namespace {

// The folder is kept twice in the document's defaults: as a plain path, and as bookmark data that
// is resolved back to a URL.
const QString kFolderKey = QStringLiteral("backups-folder");
const QString kBookmarkKey = QStringLiteral("backups-folder-bookmark");

// The path as it is on disk where it exists (links resolved), else cleaned.
QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString& path, const QString& folder)
{
    const QString p = comparablePath(path);
    const QString f = comparablePath(folder);
    // The added slash keeps apart siblings that share a prefix: /a/Notes2 isn't inside /a/Notes,
    // while /a/Notes/b and /a/Notes itself are.
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

} // namespace

// Builds and connects the controls but reads no settings: setupBackupsFolder fills in the path and
// reloadBackupFiles the table. The box is returned without a parent, and the widgets in it are its
// children.
QWidget* PreferencesWindowController::buildBackupsBox()
{
    auto* box = new QGroupBox(qv::localized("Backups"));
    auto* grid = new QGridLayout(box);
    m_backupOnQuitButton = new QCheckBox(qv::localized("Back up when quitting"), box);
    grid->addWidget(m_backupOnQuitButton, 0, 0, 1, 2);

    auto* keepRow = new QHBoxLayout;
    keepRow->addWidget(new QLabel(qv::localized("Keep the latest"), box));
    // A count below one would make the pruning at quit delete every backup.
    m_keepLatestBackupsTextField = new QSpinBox(box);
    m_keepLatestBackupsTextField->setRange(1, 999);
    m_keepLatestBackupsTextField->setValue(30);
    keepRow->addWidget(m_keepLatestBackupsTextField);
    keepRow->addWidget(new QLabel(qv::localized("backups"), box));
    keepRow->addStretch(1);
    grid->addLayout(keepRow, 0, 2, 1, 2);

    grid->addWidget(new QLabel(qv::localized("Folder:"), box), 1, 0);
    m_backupsPathControl = new QLineEdit(box);
    // A typed path would skip the check in setBackupsFolder, which the Choose button goes through.
    m_backupsPathControl->setReadOnly(true);
    m_backupsPathControl->setMinimumWidth(260);
    grid->addWidget(m_backupsPathControl, 1, 1, 1, 2);
    auto* choose = new QPushButton(qv::localized("Choose..."), box);
    connect(choose, &QPushButton::clicked, this, &PreferencesWindowController::selectBackupFolder);
    grid->addWidget(choose, 1, 3);

    // reloadBackupFiles fills columns 0, 1 and 2 in the order of these headers.
    m_aTableView = new QTableWidget(0, 3, box);
    m_aTableView->setHorizontalHeaderLabels(
        {qv::localized("Backup"), qv::localized("Created"), qv::localized("Size")});
    m_aTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_aTableView->verticalHeader()->hide();
    m_aTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_aTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_aTableView->setMinimumHeight(120);
    connect(m_aTableView, &QTableWidget::itemSelectionChanged, this,
            &PreferencesWindowController::tableViewSelectionDidChange);
    grid->addWidget(m_aTableView, 2, 0, 1, 4);

    auto* buttons = new QHBoxLayout;
    m_backupNowButton = new QPushButton(qv::localized("Back Up Now"), box);
    connect(m_backupNowButton, &QPushButton::clicked, this, &PreferencesWindowController::backup);
    auto* show = new QPushButton(qv::localized("Show Backups"), box);
    connect(show, &QPushButton::clicked, this, &PreferencesWindowController::showBackupFiles);
    m_restoreButton = new QPushButton(qv::localized("Restore..."), box);
    // Nothing is selected yet; tableViewSelectionDidChange enables the button once a row matches a
    // backup.
    m_restoreButton->setEnabled(false);
    connect(m_restoreButton, &QPushButton::clicked, this, [this] {
        // Read at the time of the click, so it follows the latest selection. The window restores
        // nothing itself: it posts the URL, made from the folder shown and the selected name, for
        // an observer to act on.
        const QString name = m_selectedBackup.value(QStringLiteral("filename")).toString();
        if (name.isEmpty())
            return;
        qv::NotificationCenter::defaultCenter().post(
            QStringLiteral("QVRestoreBackupNotification"), nullptr,
            {{QStringLiteral("backupURL"),
              QUrl::fromLocalFile(QDir(m_backupsFolderPath).filePath(name))}});
    });
    buttons->addWidget(m_backupNowButton);
    buttons->addWidget(show);
    buttons->addStretch(1);
    buttons->addWidget(m_restoreButton);
    grid->addLayout(buttons, 3, 0, 1, 4);
    return box;
}

// Picks the folder to show: the stored path, or the default when there is none, when the bookmark
// no longer leads to a directory, or when the path lies in the package. m_backupsFolderUnstored
// records that what is shown differs from what is stored, for storeShownBackupsFolder to act on.
void PreferencesWindowController::setupBackupsFolder()
{
    // Only shown here: a folder repaired or filled in by default is stored when the window is
    // closed with Done, or when backing up at quit needs it, never merely by opening the window.
    m_backupsFolderUnstored = false;
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    const QString fallback = QVConstants::backupsFolderPath();
    if (!defaults) {
        // Without a document there is nowhere to store a folder, so the default is shown and the
        // flag stays false.
        m_backupsFolderPath = fallback;
        m_backupsPathControl->setText(m_backupsFolderPath);
        return;
    }
    m_backupsFolderPath = defaults->objectForKey(kFolderKey).toString();
    if (m_backupsFolderPath.isEmpty()) {
        m_backupsFolderPath = fallback;
        m_backupsFolderUnstored = true;
    }
    const QByteArray bookmark = defaults->dataForKey(kBookmarkKey);
    const QString packagePath = document->fileURL().toLocalFile();
    bool revert = false;
    // Only a bookmark that is present and fails to lead to a directory causes a revert, for
    // instance after the folder was deleted. The resolved location is just tested; the path shown
    // remains the stored one.
    if (!bookmark.isEmpty()) {
        const QUrl resolved = Utilities::securityScopedUrlFromBookmark(bookmark);
        revert = !resolved.isLocalFile() || !QFileInfo(resolved.toLocalFile()).isDir();
    }
    // A folder inside the package (stored by an older version, or by a peer) would put every
    // backup into the next one.
    if (!packagePath.isEmpty() && isInside(m_backupsFolderPath, packagePath))
        revert = true;
    if (revert) {
        m_backupsFolderPath = fallback;
        m_backupsFolderUnstored = true;
    } else if (bookmark.isEmpty()) {
        // The path is kept but has no bookmark yet, so it is flagged and the next store makes one.
        m_backupsFolderUnstored = true;
    }
    m_backupsPathControl->setText(m_backupsFolderPath);
}

// Writes only when setupBackupsFolder has flagged the folder, and clears the flag, so a second
// call does nothing.
void PreferencesWindowController::storeShownBackupsFolder()
{
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!m_backupsFolderUnstored || !defaults)
        return;
    m_backupsFolderUnstored = false;
    // Comes before the bookmark is made, so that there is a folder on disk to make it from. mkpath
    // also succeeds when the folder already exists.
    QDir().mkpath(m_backupsFolderPath);
    defaults->setObject(m_backupsFolderPath, kFolderKey);
    defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(m_backupsFolderPath)),
                      kBookmarkKey);
}

// Returns true once the path and bookmark have been handed to the defaults. Without a document, or
// with an empty folder, it returns false silently; for a folder inside the document it also shows
// an alert. In each of these cases the earlier folder stays in use.
bool PreferencesWindowController::setBackupsFolder(const QString& folder)
{
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults || folder.isEmpty())
        return false;
    const QString path = QDir::cleanPath(folder);
    if (isInside(path, document->fileURL().toLocalFile())) {
        AlertRequest request;
        request.messageText = qv::localized("Backups can’t be kept inside the document.");
        request.informativeText =
            qv::localized("Choose a folder outside “%1”: each backup would otherwise hold every "
                          "earlier one.")
                .arg(document->displayName());
        request.sheetParent = m_window;
        AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
        return false;
    }
    defaults->setObject(path, kFolderKey);
    // Path and bookmark are both written here, so a repair still waiting from setupBackupsFolder
    // is dropped.
    m_backupsFolderUnstored = false;
    m_backupsFolderPath = path;
    defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(path)),
                      kBookmarkKey);
    m_backupsPathControl->setText(path);
    // The watcher is tied to the old path, so it is replaced. Starting again also fills the table
    // from the new folder.
    stopWatchingBackupsFolder();
    startWatchingBackupsFolder();
    return true;
}

void PreferencesWindowController::selectBackupFolder()
{
    FileChooserRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.message = qv::localized("Locate a folder for your backups:");
    request.prompt = qv::localized("Choose");
    request.directoryURL = QUrl::fromLocalFile(m_backupsFolderPath);
    request.parent = m_window;
    // The panel answers later, perhaps after this controller is gone; the guarded pointer then
    // turns the answer into a no-op. An empty list leaves the folder as it was.
    QPointer<PreferencesWindowController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (self && !urls.isEmpty() && urls.first().isLocalFile())
            self->setBackupsFolder(urls.first().toLocalFile());
    });
}

QString PreferencesWindowController::backupFileNameForDate(const QDateTime& date) const
{
    auto document = m_databaseDocument.lock();
    // fileName() keeps the extension: /a/b.c gives b.c. Without a document the name passed on is
    // empty.
    const QString package = document ? QFileInfo(document->fileURL().toLocalFile()).fileName() : QString();
    return DocumentBackups::backupFileName(package, date);
}

// Needs a document whose window controller is a MainWindowController; otherwise it returns before
// touching the disk.
void PreferencesWindowController::backup()
{
    auto document = m_databaseDocument.lock();
    auto* main = qobject_cast<MainWindowController*>(document ? document->mainWindowController() : nullptr);
    if (!main)
        return;
    const QString name = backupFileNameForDate(qv::Scheduler::current().now());
    // setupBackupsFolder doesn't create the folder it shows, so it may not exist until now.
    QDir().mkpath(m_backupsFolderPath);
    // A second backup within the same second gets its own name rather than replacing the first.
    const QUrl target = Utilities::uniqueFileURL(QUrl::fromLocalFile(QDir(m_backupsFolderPath).filePath(name)));
    // The table is read again whether or not the backup succeeded. This matters most when the
    // folder was missing earlier: startWatchingBackupsFolder then made no watcher, and this query
    // is what brings the new file into the table.
    QPointer<PreferencesWindowController> self(this);
    // Started here, on the main thread: the window and its sheets are the main thread's.
    main->startBackup(target, m_window, [self](bool) {
        if (self)
            self->queryFoundStuff();
    });
}

// Goes by the stored bookmark, not the path shown, and does nothing unless it leads to an existing
// directory.
void PreferencesWindowController::showBackupFiles()
{
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const QUrl folder = Utilities::securityScopedUrlFromBookmark(defaults->dataForKey(kBookmarkKey));
    if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir())
        qv::Workspace::shared()->openURL(folder);
}

void PreferencesWindowController::startWatchingBackupsFolder()
{
    // A missing folder can't be watched, so the table is just emptied. Watching begins only if
    // this is called again once the folder exists.
    if (!QFileInfo(m_backupsFolderPath).isDir()) {
        queryFoundStuff();
        return;
    }
    m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{m_backupsFolderPath});
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
            &PreferencesWindowController::queryFoundStuff);
    // The watcher reports only later changes, so the present contents are read here. Connecting
    // first means that a change made during the reading still leads to another query.
    queryFoundStuff();
}

void PreferencesWindowController::stopWatchingBackupsFolder()
{
    // Destroying the watcher also ends its connection; the table keeps its last contents.
    m_watcher.reset();
}

// Replaces the whole list on each call, then rebuilds the table from it, so that table row n
// stands for entry n of m_backupFiles.
void PreferencesWindowController::queryFoundStuff()
{
    m_backupFiles = QFileInfo(m_backupsFolderPath).isDir()
                        ? Utilities::backupFilesFromURL(QUrl::fromLocalFile(m_backupsFolderPath))
                        : QVariantList();
    reloadBackupFiles();
}

void PreferencesWindowController::reloadBackupFiles()
{
    if (!m_aTableView)
        return;
    // The selection is remembered by file name because rows can shift: if the selected backup was
    // in row 1 and a new file now takes row 0, it is found again in row 2.
    const QString selected = m_selectedBackup.value(QStringLiteral("filename")).toString();
    // Clearing and refilling would otherwise run the selection handler on a half-filled table.
    const QSignalBlocker blocker(m_aTableView);
    // This drops the selection too but keeps the headers, so a backup that has vanished leaves
    // nothing selected.
    m_aTableView->clearContents();
    m_aTableView->setRowCount(int(m_backupFiles.size()));
    int reselect = -1;
    for (int row = 0; row < m_backupFiles.size(); ++row) {
        const QVariantMap entry = m_backupFiles.at(row).toMap();
        const QString name = entry.value(QStringLiteral("filename")).toString();
        m_aTableView->setItem(row, 0, new QTableWidgetItem(name));
        m_aTableView->setItem(
            row, 1,
            new QTableWidgetItem(QLocale().toString(
                entry.value(QStringLiteral("creationDate")).toDateTime().toLocalTime(),
                QLocale::ShortFormat)));
        m_aTableView->setItem(row, 2, new QTableWidgetItem(entry.value(QStringLiteral("filesize")).toString()));
        if (name == selected)
            reselect = row;
    }
    if (reselect >= 0)
        m_aTableView->selectRow(reselect);
    // Signals are still blocked, so the handler is called by hand. It takes the entry from the new
    // list and sets the Restore button to match.
    tableViewSelectionDidChange();
}

void PreferencesWindowController::tableViewSelectionDidChange()
{
    const QList<QTableWidgetItem*> items = m_aTableView->selectedItems();
    int row = -1;
    // One selected row yields an item for each column, and several rows can be selected at once.
    // The lowest one in the table wins: rows 1 and 3 give 3.
    for (QTableWidgetItem* item : items)
        row = qMax(row, item->row());
    // With no selection row stays -1, which gives an empty map and so disables Restore.
    m_selectedBackup = row >= 0 && row < m_backupFiles.size() ? m_backupFiles.at(row).toMap() : QVariantMap();
    m_restoreButton->setEnabled(!m_selectedBackup.isEmpty());
}

/*
 * Lists the files of one record field, copies stored in the record together with aliases kept as
 * bookmark files in a folder, and lets the user add, open, save and delete them. setRecord builds
 * the view, restores the sort and fills the table. The name column's item roles then tell the
 * actions, through selectedFiles, what each row stands for. Attaching and detaching copies goes
 * through the delegate, while alias files are written and removed here, after which refreshFiles
 * rebuilds the list. An opened copy is watched on disk and handed back to the delegate when it
 * changes.
 */
#include "recordeditor/FileAttachmentsViewController.h"

#include "model/QVAttachmentFile.h"

#include "widgets/QVAdaptiveToolsRow.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "base/FileManagerReveal.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/AttachmentCopyOpener.h"
#include "media/MediaRowLogic.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"
#include "widgets/QVTableView.h"

#include "docstore/model/JSONDate.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"
#include "foundation/Workspace.h"
#include "widgets/FilteredObject.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QLocale>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace {

// A static inside the function is built at its first use, so a factory can be set during program
// start-up whatever the order of initialization. It stays empty until setFactory is called.
FileAttachmentsViewController::Factory& fileAttachmentsFactory()
{
    static FileAttachmentsViewController::Factory factory;
    return factory;
}

// Set on the name column's item only. The name role holds the bare name, since an alias is
// displayed as "plan.pdf (alias)". The copy role is true for a stored copy, so readers that want
// to know about an alias negate it.
constexpr int kFileListNameRole = Qt::UserRole;
constexpr int kFileListCopyRole = Qt::UserRole + 1;
constexpr int kFileListURLRole = Qt::UserRole + 2;

// The table's columns: the icon ("FileIcon"), then the entry keys the others show and sort by.
enum FileListColumn
{
    kFileListIconColumn,
    kFileListNameColumn,
    kFileListKindColumn,
    kFileListSizeColumn,
    kFileListCreatedColumn,
    kFileListColumnCount
};

// The result is both the entry key to sort by and the value saved as the sort key. The icon column
// gives an empty string, which the header's click handler takes as "cannot be sorted by".
QString fileListColumnKey(int column)
{
    switch (column) {
    case kFileListNameColumn: return QStringLiteral("filename");
    case kFileListKindColumn: return QStringLiteral("kind");
    case kFileListSizeColumn: return QStringLiteral("filesize");
    case kFileListCreatedColumn: return QStringLiteral("creationdate");
    default: return {};
    }
}

// Saved keys compare plainly (numbers by value); names by default as a file browser does.
int fileListCompare(const QVariantMap& a, const QVariantMap& b, const QString& key, bool browserOrder)
{
    const QVariant left = a.value(key);
    const QVariant right = b.value(key);
    // As text, "1000" would come before "200". An entry without a size reads as 0 and sorts with
    // the empty files.
    if (key == u"filesize")
        return left.toLongLong() < right.toLongLong() ? -1 : left.toLongLong() > right.toLongLong() ? 1 : 0;
    if (browserOrder)
        return StringExtensions::localizedStandardCompare(left.toString(), right.toString());
    // Plain comparison goes by character code: "Zebra" comes before "apple", and "file10" before
    // "file2".
    return QString::compare(left.toString(), right.toString());
}

const QString& fileListDeleteSuppressKey()
{
    static const QString key = QStringLiteral("DeleteFileAlertSuppress");
    return key;
}

// The item's own name: a folder's URL may end in "/".
QString fileListItemName(const QUrl& url)
{
    // Without the stripping, "/docs/plans/" would give an empty name instead of "plans".
    return QFileInfo(url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toLocalFile())
        .fileName();
}

} // namespace

// A factory that has been set decides which object is made; otherwise it is this class itself.
// Callers own the result either way.
std::unique_ptr<FileAttachmentsViewController> FileAttachmentsViewController::create()
{
    if (const auto& factory = fileAttachmentsFactory())
        return factory();
    return std::make_unique<FileAttachmentsViewController>();
}

void FileAttachmentsViewController::setFactory(Factory factory)
{
    // Passing an empty factory brings the default of create() back.
    fileAttachmentsFactory() = std::move(factory);
}

FileAttachmentsViewController::FileAttachmentsViewController() = default;

// The watcher is also a child of this object; deleting it here takes it off the list of children,
// so it is not deleted twice. The view is made without a parent and so is deleted here, before the
// model that its table shows, which goes later with the children.
FileAttachmentsViewController::~FileAttachmentsViewController()
{
    delete m_watcher;
    delete m_view;
}

QWidget* FileAttachmentsViewController::view()
{
    // Built once, at the first call. Until then the table, model and buttons do not exist, which
    // is why methods that can run earlier test for them.
    if (m_view)
        return m_view;
    auto* dropView = new QVFileDropView;
    dropView->setDelegate(this);
    m_view = dropView;
    m_view->setObjectName(QStringLiteral("FileAttachmentsView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // A table does not own the model it shows, so the model gets this object as its parent.
    m_model = new QStandardItemModel(0, kFileListColumnCount, this);
    m_model->setHorizontalHeaderLabels({QString(), qv::localized("Name"), qv::localized("Kind"),
                                        qv::localized("Size"), qv::localized("Date Created")});
    // This column's header shows no text, so its name is kept as data.
    m_model->horizontalHeaderItem(kFileListIconColumn)->setData(QStringLiteral("FileIcon"), Qt::UserRole);
    m_table = new QVTableView;
    m_table->setObjectName(QStringLiteral("fileListTable"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setIconSize(QSize(24, 24));
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(28);
    auto* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setSectionResizeMode(kFileListIconColumn, QHeaderView::Fixed);
    header->resizeSection(kFileListIconColumn, 34);
    header->setSectionResizeMode(kFileListNameColumn, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // The resize is caught on the viewport because fitColumns measures the viewport, whose width
    // leaves out the frame and scroll bar.
    m_table->viewport()->installEventFilter(this);
    layout->addWidget(m_table, 1);
    m_add = new QPushButton(qv::localized("Add File…"));
    m_add->setToolTip(qv::localized("Store a copy of a file in the record"));
    m_link = new QPushButton(qv::localized("Link…"));
    m_link->setToolTip(qv::localized("Keep an alias of a file or folder; the original stays where it is"));
    m_open = new QPushButton(qv::localized("Open"));
    m_save = new QPushButton(qv::localized("Save…"));
    m_save->setToolTip(qv::localized("Save copies into a folder, or show an alias's original"));
    m_remove = new QPushButton(qv::localized("Delete…"));
    // Beside the inspector the list may be narrow: the buttons take two lines, or show as
    // icons, rather than be cut.
    const QStyle* look = QApplication::style();
    m_add->setIcon(look->standardIcon(QStyle::SP_FileIcon));
    m_link->setIcon(look->standardIcon(QStyle::SP_FileLinkIcon));
    m_open->setIcon(look->standardIcon(QStyle::SP_DialogOpenButton));
    m_save->setIcon(look->standardIcon(QStyle::SP_DialogSaveButton));
    m_remove->setIcon(look->standardIcon(QStyle::SP_TrashIcon));
    m_tools = new QVAdaptiveToolsRow({m_add, m_link, m_open, m_save, m_remove});
    m_tools->setObjectName(QStringLiteral("fileListTools"));
    layout->addWidget(m_tools);
    // The delegate is looked up at the click, so one set after the view was built is used.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->chooseFile();
    });
    connect(m_link, &QPushButton::clicked, this, &FileAttachmentsViewController::addAlias);
    connect(m_open, &QPushButton::clicked, this, &FileAttachmentsViewController::openFile);
    connect(m_table, &QTableView::doubleClicked, this, [this] { openFile(); });
    connect(m_table, &QVTableView::doubleAction, this, [this] { openFile(); });
    connect(m_save, &QPushButton::clicked, this, &FileAttachmentsViewController::showFile);
    connect(m_remove, &QPushButton::clicked, this, &FileAttachmentsViewController::deleteFile);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { refreshButtons(); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        const QString key = fileListColumnKey(column);
        // A click moves the header's arrow by itself. For a column without a key the arrow is put
        // back on the column that really orders the list.
        if (key.isEmpty()) {
            applySortIndicator();
            return;
        }
        // A second click on the same column turns the order round, and another column starts
        // ascending: Size, Size, Kind gives ascending, descending, ascending.
        sortBy(key, key == m_sortKey ? !m_sortAscending : true);
    });
    // setIsPrinting only stores the flag while there is no table, so it is applied again now that
    // the table exists.
    setIsPrinting(m_isPrinting);
    applySortIndicator();
    refreshButtons();
    return m_view;
}

// Runs after each fill and each change of selection. Adding needs a delegate to do the work and
// linking needs a folder for the alias; the other three buttons need only a selected row.
void FileAttachmentsViewController::refreshButtons()
{
    const bool any = m_table && m_table->selectionModel()->hasSelection();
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

// Gives names and URLs by value instead of row indexes, so the result stays usable after the table
// has been filled again.
QList<FileAttachmentsViewController::SelectedFile> FileAttachmentsViewController::selectedFiles() const
{
    QList<SelectedFile> files;
    if (!m_table)
        return files;
    // In list order, whatever order they were picked in.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_table->selectionModel()->isRowSelected(row, {}))
            continue;
        const QStandardItem* item = m_model->item(row, kFileListNameColumn);
        // The copy role is negated here because SelectedFile holds whether the row is an alias.
        files.append({item->data(kFileListNameRole).toString(), !item->data(kFileListCopyRole).toBool(),
                      item->data(kFileListURLRole).toUrl()});
    }
    return files;
}

int FileAttachmentsViewController::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

QString FileAttachmentsViewController::rowName(int row) const
{
    // The model gives a null item for a row out of range, so such a row has an empty name here and
    // counts as no alias in rowIsAlias.
    const QStandardItem* item = m_model ? m_model->item(row, kFileListNameColumn) : nullptr;
    return item ? item->data(kFileListNameRole).toString() : QString();
}

bool FileAttachmentsViewController::rowIsAlias(int row) const
{
    const QStandardItem* item = m_model ? m_model->item(row, kFileListNameColumn) : nullptr;
    return item && !item->data(kFileListCopyRole).toBool();
}

void FileAttachmentsViewController::setRowSelected(int row, bool selected)
{
    if (!m_table || row < 0 || row >= m_model->rowCount())
        return;
    // Select and Deselect without Clear leave the other rows as they are, so calls add up. The
    // Rows flag widens the index in column 0 to the whole row.
    m_table->selectionModel()->select(m_model->index(row, 0), (selected ? QItemSelectionModel::Select
                                                                        : QItemSelectionModel::Deselect) |
                                                                   QItemSelectionModel::Rows);
}

// May be called before the view exists; view() then applies the stored flag. On paper scroll bars
// and buttons are of no use, so both are hidden.
void FileAttachmentsViewController::setIsPrinting(bool printing)
{
    m_isPrinting = printing;
    if (!m_table)
        return;
    const Qt::ScrollBarPolicy bars = printing ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_table->setHorizontalScrollBarPolicy(bars);
    m_table->setVerticalScrollBarPolicy(bars);
    m_tools->setVisible(!printing);
}

bool FileAttachmentsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: it goes on to the base class, so the table still handles its own
    // resize.
    if (qv::isFilteredViewport(watched, m_table) && event->type() == QEvent::Resize)
        fitColumns();
    return QObject::eventFilter(watched, event);
}

void FileAttachmentsViewController::fitColumns()
{
    // The name keeps most of a narrow list: the date goes first, then the kind.
    auto* header = m_table->horizontalHeader();
    // Widths come from sample texts in the table's font plus 16 pixels of margin, so they follow
    // the font size. Say name needs 100, kind 120, size 80 and date 110. With 320 left beside the
    // icon, all four (410) do not fit but the first three (300) do: the date is hidden, and the
    // name stretches to 120. Below 300 the kind goes as well, and below 180 the size.
    const int width = m_table->viewport()->width();
    const QFontMetrics metrics(m_table->font());
    const int kind = metrics.horizontalAdvance(QStringLiteral("plain text document")) + 16;
    const int size = metrics.horizontalAdvance(QStringLiteral("1,000 bytes")) + 16;
    const int created = metrics.horizontalAdvance(QStringLiteral("12/31/26 12:00 PM")) + 16;
    const int name = metrics.horizontalAdvance(QStringLiteral("A file name.pdf")) + 16;
    const int rest = width - header->sectionSize(kFileListIconColumn);
    const bool showCreated = rest >= name + kind + size + created;
    const bool showKind = rest >= name + kind + size;
    const bool showSize = rest >= name + size;
    header->setSectionHidden(kFileListCreatedColumn, !showCreated);
    header->setSectionHidden(kFileListKindColumn, !showKind);
    header->setSectionHidden(kFileListSizeColumn, !showSize);
    // A hidden section remembers the size given here and uses it when it is shown again.
    header->resizeSection(kFileListKindColumn, kind);
    header->resizeSection(kFileListSizeColumn, size);
    header->resizeSection(kFileListCreatedColumn, created);
}

void FileAttachmentsViewController::restoreSort()
{
    // The defaults come first because this object may have shown another record or field before.
    // Without a saved sort they stand, and m_sortSaved stays false, which selects the file
    // browser's order for names.
    m_sortKey = QStringLiteral("filename");
    m_sortAscending = true;
    m_sortSaved = false;
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults || !m_field || m_field->documentID().isEmpty())
        return;
    // The key holds the field's ID and no record's, so one sort order serves the field in all
    // records of the document.
    const QVariantMap saved = defaults->dictionaryForKey(QStringLiteral("filesort-") + m_field->documentID());
    const QString key = saved.value(QStringLiteral("sortKey")).toString();
    if (key.isEmpty())
        return;
    m_sortKey = key;
    // A saved sort without a direction counts as ascending.
    m_sortAscending = saved.value(QStringLiteral("direction"), true).toBool();
    m_sortSaved = true;
}

void FileAttachmentsViewController::sortBy(const QString& key, bool ascending)
{
    m_sortKey = key;
    m_sortAscending = ascending;
    // Set even if there are no defaults to write to: from the user's first choice on, names
    // compare plainly. The three members must be set before the refill below, which sorts by them.
    m_sortSaved = true;
    const auto document = m_document.lock();
    if (const auto defaults = document ? document->documentDefaults() : nullptr;
        defaults && m_field && !m_field->documentID().isEmpty())
        defaults->setDictionary({{QStringLiteral("direction"), ascending}, {QStringLiteral("sortKey"), key}},
                                QStringLiteral("filesort-") + m_field->documentID());
    fillTableKeepingSelection();
}

void FileAttachmentsViewController::fillTableKeepingSelection()
{
    // Filling removes every row and the selection with it, so the selected files are noted first
    // and found again afterwards. Name and kind are both compared because a copy and an alias may
    // share a name; a file that is gone is simply not selected.
    const QList<SelectedFile> selected = selectedFiles();
    fillTable();
    for (int row = 0; row < rowCount(); ++row)
        for (const SelectedFile& file : selected)
            if (file.name == rowName(row) && file.alias == rowIsAlias(row))
                setRowSelected(row, true);
}

void FileAttachmentsViewController::applySortIndicator()
{
    if (!m_table)
        return;
    // A saved key may match none of the columns. The column then stays -1, for which the header
    // shows no arrow.
    int column = -1;
    for (int c = 0; c < kFileListColumnCount; ++c)
        if (fileListColumnKey(c) == m_sortKey)
            column = c;
    m_table->horizontalHeader()->setSortIndicator(column, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Waits a second before asking the delegate to measure the list again. The delegate is tested when
// the time is up, not when the wait starts, as it may have been cleared meanwhile.
void FileAttachmentsViewController::scheduleParentRemeasure()
{
    qv::after(std::chrono::milliseconds(1000), this, [this] {
        if (m_delegate)
            m_delegate->fileListNeedsRemeasure();
    });
}

// Empty when the document is gone, when no record or field is set, or when the document itself
// gives no folder. Callers take an empty path as "aliases are not possible here" and must not
// build file paths from it.
QString FileAttachmentsViewController::aliasFolderPath() const
{
    const auto document = m_document.lock();
    return document && m_record && m_field ? document->attachmentsFolderPathForField(m_field, m_record)
                                           : QString();
}

// Prefers the document's main window; the window holding this list serves when the document or its
// window is gone.
QWidget* FileAttachmentsViewController::windowForAlerts() const
{
    if (const auto document = m_document.lock())
        if (DocumentWindow* controller = document->mainWindowController())
            if (QWidget* window = controller->window())
                return window;
    return m_view ? m_view->window() : nullptr;
}

void FileAttachmentsViewController::reportFailure(const QString& message, const QString& details) const
{
    AlertPresenter::presentWarning(message, details, windowForAlerts());
}

void FileAttachmentsViewController::refreshFiles()
{
    // fillTable uses the model and table without testing them, so the view has to exist first.
    view();
    fillTableKeepingSelection();
    scheduleParentRemeasure();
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
    // The panel answers later, when this object may be gone; the weak pointer is tested again
    // before each file.
    QPointer<FileAttachmentsViewController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        // Stops at the first file that fails, so one message is shown and not a series. Of three
        // files with the second failing, the first stays linked and the third is not tried.
        for (const QUrl& url : urls)
            if (!self || !self->linkFile(url))
                break;
    });
}

// Writes a bookmark of the file into the field's alias folder, making the folder if needed.
// Returns false without a message when there is no record, field or folder; the other failures are
// reported here, so callers need not do it.
bool FileAttachmentsViewController::linkFile(const QUrl& url)
{
    const QString folder = aliasFolderPath();
    if (!m_record || !m_field || folder.isEmpty())
        return false;
    // The trailing slash of a folder has to go before the name is taken and the bookmark is made.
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
    QString aliasName = name;
    if (aliases.exists(name)) {
        // Only the last suffix counts as the extension: "report.pdf" splits into "report" and
        // ".pdf", "a.tar.gz" into "a.tar" and ".gz".
        const QFileInfo info(name);
        // ".profile" is all name, no extension.
        const QString extension = info.suffix().isEmpty() || name == QStringLiteral(".") + info.suffix()
                                      ? QString()
                                      : QStringLiteral(".") + info.suffix();
        const QString base = extension.isEmpty() ? name : name.chopped(extension.size());
        QStringList taken;
        // Hidden and system entries are listed too, the latter including broken symbolic links,
        // since their names are just as much in use.
        for (const QString& existing : aliases.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                         QDir::Hidden | QDir::System)) {
            taken.append(existing);
            // The search works on names without the extension, so "report.pdf" must also be listed
            // as "report" to count as taken.
            if (!extension.isEmpty() && existing.endsWith(extension))
                taken.append(existing.chopped(extension.size()));
        }
        // The folder is asked again for each candidate, because the file system may treat names as
        // equal that differ as text, for example in case. Adding the rejected name to the list
        // makes the next round come up with another one.
        do {
            aliasName = Utilities::uniqueString(base, taken, true) + extension;
            taken.append(aliasName.chopped(extension.size()));
        } while (aliases.exists(aliasName));
    }
    QFile out(aliases.filePath(aliasName));
    if (bookmark.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        out.write(bookmark) != bookmark.size()) {
        const QString reason = bookmark.isEmpty() ? qv::localized("Only files on this computer can be linked.")
                                                  : out.errorString();
        out.remove();
        reportFailure(qv::localized("The alias of “%1” could not be made.").arg(name), reason);
        return false;
    }
    // Closing writes out the buffered bytes before refreshFiles has the alias folder read again.
    out.close();
    refreshFiles();
    if (m_delegate)
        m_delegate->fileListChanged();
    return true;
}

void FileAttachmentsViewController::deleteFile()
{
    if (selectedFiles().isEmpty())
        return;
    const auto document = m_document.lock();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Do you want to delete the selected file?");
    request.informativeText =
        qv::localized("This cannot be undone. Deleting an alias will not delete the original file.");
    request.buttons = {qv::localized("Delete File"), qv::localized("Cancel")};
    request.sheetParent = windowForAlerts();
    // The answer may come after this object is gone. The selection is read again in moveToTrash,
    // so what is deleted is what is selected when the user confirms.
    QPointer<FileAttachmentsViewController> self(this);
    // Confirming can be turned off under the suppress key, which is kept in the document's
    // defaults; without a document there are none to pass.
    AlertPresenter::confirmUnlessSuppressed(
        request, document ? document->documentDefaults() : nullptr, fileListDeleteSuppressKey(),
        [self] {
            if (!self)
                return false;
            self->moveToTrash();
            return true;
        });
}

// Deletes the selected rows, each kind in its own way: the delegate detaches a copy, while an
// alias loses its file and then any entry for it in the field's value. Alias files are removed
// outright rather than put in a trash.
void FileAttachmentsViewController::moveToTrash()
{
    if (!m_record || !m_field)
        return;
    const QString folder = aliasFolderPath();
    // The loop runs over its own list of names, so it does not matter if the delegate refills the
    // table while detaching a copy.
    for (const SelectedFile& file : selectedFiles()) {
        if (!file.alias) {
            if (m_delegate)
                m_delegate->detachAttachedFile(file.name);
            continue;
        }
        // Only the alias file goes; what it points to is never touched.
        const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(MediaRowLogic::plainFileName(file.name));
        // exists() follows symbolic links and is false for a broken one, hence the extra test. A
        // file already missing is no error: the entry in the value is still cleared below.
        QFile aliasFile(path);
        if (path.isEmpty() || ((aliasFile.exists() || QFileInfo(path).isSymLink()) && !aliasFile.remove())) {
            reportFailure(qv::localized("Error deleting alias"),
                          path.isEmpty() ? qv::localized("The record has no alias folder.") : aliasFile.errorString());
            break; // the rows not deleted stay listed
        }
        // An entry the value kept for an alias goes with it; a copy of the same name stays.
        const QVariant value = m_record->valueForField(m_field);
        if (value.typeId() != QMetaType::QVariantList)
            continue;
        QVariantList list = value.toList();
        const qsizetype before = list.size();
        // With a copy and an alias both named "a.pdf" in the list, only the entry marked isalias
        // is removed. Entries that are not maps are left alone.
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
        QVError error;
        // A failed save is reported but does not stop the loop, as the alias file itself is
        // already gone.
        if (!m_record->save(&error))
            reportFailure(qv::localized("The record could not be saved."), error.message());
    }
    // Reached after an early break too, so the list shows what was really deleted.
    refreshFiles();
    if (m_delegate)
        m_delegate->fileListChanged();
}

bool FileAttachmentsViewController::openAliasNamed(const QString& name)
{
    const QString folder = aliasFolderPath();
    // The name is cut to a plain file name so that the path cannot lead out of the alias folder.
    QFile aliasFile(folder.isEmpty() ? QString() : QDir(folder).filePath(MediaRowLogic::plainFileName(name)));
    const QUrl target = !folder.isEmpty() && aliasFile.open(QIODevice::ReadOnly)
                            ? Utilities::urlFromBookmark(aliasFile.readAll())
                            : QUrl();
    // Only a local target can be checked for existence; any other valid URL is passed on to be
    // opened.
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
        // Checked first so that a missing content gets a message of its own; the loop then goes on
        // with the next file.
        if (!m_record->hasAttachment(file.name)) {
            reportFailure(qv::localized("“%1” could not be opened.").arg(file.name),
                          qv::localized("Its content is not on this computer."));
            continue;
        }
        // A returned value means failure; otherwise "opened" holds the path of the copy made for
        // the outside application, which is watched so that edits come back into the record.
        if (const auto failure = AttachmentCopyOpener::openAttachment(*m_record, file.name, &opened))
            reportFailure(failure->title, failure->details);
        else
            watchOpenedCopy(opened);
    }
}

void FileAttachmentsViewController::watchOpenedCopy(const QString& path)
{
    // There is one watcher for one path, so opening another copy ends the watch of the one before.
    delete m_watcher;
    m_watchedPath = path;
    const QFileInfo info(path);
    // Time and size are noted before the watch starts, as the state that later signals are
    // compared with.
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
    // While an editor replaces the file it may be missing for a moment. The folder's signal comes
    // again when the new file is in place.
    if (!info.isFile())
        return;
    // The watcher drops a path whose file was removed or renamed, so the new file under the same
    // name has to be added again.
    if (!m_watcher->files().contains(m_watchedPath))
        m_watcher->addPath(m_watchedPath);
    // The folder also signals changes to other files in it. Size is compared as well as time
    // because two saves can fall within one step of the file system's clock.
    if (info.lastModified() == m_watchedModified && info.size() == m_watchedSize)
        return;
    // Noted before the delegate is called: file and folder both signal the same save, and the
    // second signal must find nothing new.
    m_watchedModified = info.lastModified();
    m_watchedSize = info.size();
    if (m_delegate)
        m_delegate->attachDroppedFile(QUrl::fromLocalFile(m_watchedPath));
}

void FileAttachmentsViewController::showFile()
{
    const QList<SelectedFile> files = selectedFiles();
    // A single alias with a known original is shown in the file manager instead of being saved. In
    // any other selection aliases are left out and only copies are saved.
    if (files.size() == 1 && files.first().alias && files.first().fileURL.isValid()) {
        if (!FileManagerReveal::reveal(files.first().fileURL))
            reportFailure(qv::localized("“%1” could not be shown.").arg(files.first().name),
                          qv::localized("No file manager is available."));
        return;
    }
    // The names are gathered before the panel opens, so a selection changed meanwhile does not
    // alter what is saved.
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

// Goes on after a failure and returns one "name: reason" text for each file that could not be
// written. Without a record the names themselves come back, all as failed.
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
        // QSaveFile writes to a temporary file and puts it in place only at commit, so a failed
        // write leaves an existing file of that name as it was; a successful one replaces it.
        QSaveFile out(QDir(folder).filePath(plain));
        // Empty data fails only when reading gave an error; a file that really is empty is saved
        // as such. In the reason, a read error takes precedence over the write error.
        if (folder.isEmpty() || plain.isEmpty() || (data.isEmpty() && !error.message().isEmpty()) ||
            !out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            failed.append(QStringLiteral("%1: %2").arg(plain.isEmpty() ? name : plain,
                                                       error.message().isEmpty() ? out.errorString() : error.message()));
    }
    return failed;
}

// The view must exist and the sort be restored before the fill, which uses both. The selection is
// not carried over, since the rows now belong to another record. The sort and the files also
// depend on the field and document set at this moment.
void FileAttachmentsViewController::setRecord(const std::shared_ptr<QVFormEntry>& record)
{
    m_record = record;
    view();
    restoreSort();
    fillTable();
}

// Rebuilds the whole table from the record: gathers copies and aliases in m_files, sorts them,
// then makes one model row for each. Without a record or field the table ends up empty. The
// selection is lost, so callers wanting to keep it go through fillTableKeepingSelection.
void FileAttachmentsViewController::fillTable()
{
    m_files.clear();
    if (m_record && m_field) {
        for (const QVariant& entry : m_field->attachmentFilesForFormEntry(m_record)) {
            const QVariantMap map = entry.toMap();
            // An entry marked as an alias names no attachment: the alias folder lists aliases.
            if (map.value(QStringLiteral("filename")).toString().isEmpty() ||
                map.value(QStringLiteral("isalias")).toBool())
                continue;
            m_files.append(map);
        }
        // Aliases need the document, which knows their folder; once it is gone only copies are
        // listed.
        if (const auto document = m_document.lock())
            m_files.append(document->attachmentAliasesForFormEntry(m_record, m_field));
    }
    // Applies only until a sort has been chosen or restored; after that names compare plainly too.
    const bool browserOrder = !m_sortSaved && m_sortKey == u"filename";
    std::stable_sort(m_files.begin(), m_files.end(), [&](const QVariant& a, const QVariant& b) {
        const int order = fileListCompare(a.toMap(), b.toMap(), m_sortKey, browserOrder);
        // Descending tests for "greater" instead of reversing the sorted list, so entries that
        // compare equal keep their loaded order, copies before aliases, in both directions.
        return m_sortAscending ? order < 0 : order > 0;
    });
    // Removing the rows keeps the column headers, which clearing the model would drop as well.
    m_model->removeRows(0, m_model->rowCount());
    QMimeDatabase mimes;
    const QLocale locale;
    for (const QVariant& file : m_files) {
        const QVariantMap entry = file.toMap();
        const bool attached = !entry.value(QStringLiteral("isalias")).toBool();
        const QString name = entry.value(QStringLiteral("filename")).toString();
        const QMimeType type = mimes.mimeTypeForName(entry.value(QStringLiteral("mimetype")).toString());
        // The icon is sought from the exact type to the general one. A system without an icon
        // theme has neither, and the style's file icon fills in.
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (icon.isNull())
            icon = m_table->style()->standardIcon(QStyle::SP_FileIcon);
        auto* iconItem = new QStandardItem(icon, QString());
        auto* nameItem = new QStandardItem(attached ? name : qv::localized("%1 (alias)").arg(name));
        nameItem->setData(name, kFileListNameRole);
        if (!attached) {
            QFont italic = m_table->font();
            italic.setItalic(true);
            nameItem->setFont(italic);
        }
        nameItem->setData(attached, kFileListCopyRole);
        // showFile uses this URL to show an alias's original in the file manager.
        nameItem->setData(entry.value(QStringLiteral("fileURL")).toUrl(), kFileListURLRole);
        const QString tip = attached ? qv::localized("A copy stored in the record")
                                     : qv::localized("An alias: the original stays where it is");
        // The kind stored in the entry wins; the description of the MIME type stands in when there
        // is none.
        QString kind = entry.value(QStringLiteral("kind")).toString();
        if (kind.isEmpty())
            kind = type.comment();
        auto* kindItem = new QStandardItem(attached ? kind : qv::localized("Alias"));
        QString size = entry.value(QStringLiteral("filesizedesc")).toString();
        // An entry without any size leaves the cell blank instead of showing zero bytes.
        if (size.isEmpty() && entry.contains(QStringLiteral("filesize")))
            size = locale.formattedDataSize(entry.value(QStringLiteral("filesize")).toLongLong());
        auto* sizeItem = new QStandardItem(size);
        sizeItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A missing or unreadable date leaves the cell blank; a valid one is shown in local time.
        const QDateTime created = docstore::JSONDate::fromText(entry.value(QStringLiteral("creationdate")).toString());
        auto* createdItem = new QStandardItem(created.isValid() ? locale.toString(created.toLocalTime(), QLocale::ShortFormat)
                                                                : QString());
        for (QStandardItem* item : {iconItem, nameItem, kindItem, sizeItem, createdItem})
            item->setToolTip(tip);
        // The order of the items must match FileListColumn, as the other methods find cells by
        // those numbers. The model takes ownership of the items.
        m_model->appendRow({iconItem, nameItem, kindItem, sizeItem, createdItem});
    }
    // The sort may have been restored or changed since the last fill, and the record may be
    // another one, so arrow and buttons are brought up to date together with the rows.
    applySortIndicator();
    refreshButtons();
}

void FileAttachmentsViewController::didDragFileURLs(const QList<QUrl>& urls, bool)
{
    // The files are removed once this returns: each is stored before the next.
    attachDroppedFiles(urls);
}

void FileAttachmentsViewController::didDragFilenames(const QStringList& paths, bool)
{
    // Paths become file URLs so that both kinds of drop share the same attaching and reporting.
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    attachDroppedFiles(urls);
}

void FileAttachmentsViewController::attachDroppedFiles(const QList<QUrl>& urls)
{
    // Each file is attached or refused on its own; one message names every refused file.
    QVRefusedFiles refused;
    // The delegate adds a file it refuses to the shared list, so the loop goes on with the next
    // one.
    for (const QUrl& url : urls)
        if (m_delegate)
            m_delegate->attachDroppedFile(url, &refused);
    if (!refused.isEmpty())
        reportFailure(refused.message(qv::localized("The file could not be attached."),
                                      qv::localized("%1 files could not be attached.")),
                      refused.text());
}

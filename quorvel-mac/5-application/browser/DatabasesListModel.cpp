/*
 * Presents the rows of a folder listing to a view and fills in a row's details only when they are
 * asked for. data() takes a row from info(), which caches it; a size or count not yet known is
 * measured on a background queue, and measured() then drops the cached row and signals a change,
 * so the view can ask again and find the value in the shared cache. Row 0 is the parent folder and
 * is answered before any of this.
 */
#include "browser/DatabasesListModel.h"

#include "browser/BrowserFileOperations.h"
#include "browser/DatabasesListLogic.h"
#include "browser/DocumentInfoViewController.h"
#include "foundation/DispatchQueue.h"
#include "sync/CloudKitManager.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

// Cached rows are keyed by row number, so they can't outlive the list they were made for.
// Measurements under way go on and find their row again by path.
void DatabasesListModel::setFiles(const QList<QUrl>& files)
{
    beginResetModel();
    m_files = files;
    m_rows.clear();
    endResetModel();
}

void DatabasesListModel::setCloudDocumentIDs(const QSet<QString>& ids)
{
    if (ids == m_cloudDocumentIDs)
        return;
    m_cloudDocumentIDs = ids;
    // Whether a row awaits its download depends on these identifiers, so cached rows are dropped
    // and made again on the next request.
    m_rows.clear();
    if (!m_files.isEmpty())
        emit dataChanged(index(0), index(int(m_files.size()) - 1));
}

int DatabasesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QIcon DatabasesListModel::iconForItem(const QString& path)
{
    // Icons are looked up by kind once: a theme or style lookup decodes image files, far too
    // slow to repeat for every row of a large folder. Main thread only. Kept until the process
    // ends and never destroyed: icon engines must not outlive the application object.
    static auto* byKind = new QHash<QString, QIcon>;
    // make runs only when the kind is not in the table yet, so callers can pass a costly lookup.
    const auto cached = [](const QString& kind, const auto& make) {
        auto it = byKind->find(kind);
        if (it == byKind->end())
            it = byKind->insert(kind, make());
        return *it;
    };
    // The icon chosen in the info pane (one file per item, so never cached by kind), else a
    // package's emoji, else the desktop theme's icon for the item's kind.
    const QImage custom = DocumentInfoViewController::customIconForURL(QUrl::fromLocalFile(path));
    if (!custom.isNull())
        return QIcon(QPixmap::fromImage(custom));
    if (DatabasesListLogic::isPackage(path)) {
        const QString emoji = Utilities::emojiForURL(QUrl::fromLocalFile(path));
        if (!emoji.trimmed().isEmpty()) {
            return cached(QStringLiteral("emoji:") + emoji, [&] {
                QPixmap pixmap(96, 96);
                pixmap.fill(Qt::transparent);
                QPainter painter(&pixmap);
                QFont font = painter.font();
                font.setPixelSize(72);
                painter.setFont(font);
                painter.drawText(pixmap.rect(), Qt::AlignCenter, emoji);
                return QIcon(pixmap);
            });
        }
        return cached(QStringLiteral("package"), [] {
            const QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-quorvel"));
            return themed.isNull() ? qApp->style()->standardIcon(QStyle::SP_FileIcon) : themed;
        });
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return cached(QStringLiteral("mime:") + type.name(), [&] {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (icon.isNull())
            icon = qApp->style()->standardIcon(QStyle::SP_DirIcon);
        return icon;
    });
}

// Returns the cached details of a row, made on first use. The reference points into m_rows, whose
// entries setFiles, setCloudDocumentIDs and measured remove, so it must not be kept across those
// calls.
const DatabasesListModel::RowInfo& DatabasesListModel::info(int row) const
{
    auto it = m_rows.find(row);
    if (it != m_rows.end())
        return *it;
    RowInfo info;
    const QString path = m_files.at(row).toLocalFile();
    info.name = DatabasesListLogic::displayName(m_files.at(row));
    // The listing holds folders only, so the name tells a package without another look at disk.
    info.folder = QFileInfo(path).suffix() != DatabasesListLogic::packageExtension;
    QString provider;
    if (info.folder) {
        // An unknown count leaves the subtitle empty for now and asks for a measurement, which
        // drops this cached row when done.
        if (const auto count = BrowserFileOperations::cachedFolderItemCount(path))
            info.subtitle = DatabasesListLogic::itemsCountLabel(*count);
        else
            measure(path, true);
    } else {
        if (const auto size = BrowserFileOperations::cachedSizeText(path))
            info.subtitle = *size;
        else
            measure(path, false);
        if (const auto settings = Utilities::propertiesForFileAtURL(m_files.at(row))) {
            info.locked = settings->value(QStringLiteral("encrypted")).toBool();
            provider = DatabasesListLogic::syncProviderOf(*settings);
            info.cloudDownload = DatabasesListLogic::awaitsCloudStore(
                path, *settings, m_cloudDocumentIDs,
                CloudKitManager::isDownloadIncomplete(settings->value(QStringLiteral("QVDocID")).toString()));
        }
    }
    // Until the size arrives, a synced package names its service alone.
    info.subtitle = info.subtitle.isEmpty() && !provider.isEmpty()
                        ? DatabasesListLogic::syncProviderLabel(provider)
                        : DatabasesListLogic::subtitle(info.subtitle, provider);
    return *m_rows.insert(row, info);
}

void DatabasesListModel::measure(const QString& path, bool folder) const
{
    // A path is measured once at a time, however often its row is rebuilt meanwhile.
    if (m_measuring.contains(path))
        return;
    m_measuring.insert(path);
    // The model may be destroyed while the work is queued. The pointer is guarded and tested only
    // back on the main queue, where a null value means there is nobody left to tell.
    QPointer<DatabasesListModel> self(const_cast<DatabasesListModel*>(this));
    qv::DispatchQueue::global().async([self, path, folder] {
        // Fills the shared cache; the row reads it from there.
        if (folder)
            BrowserFileOperations::folderItemCount(path);
        else
            BrowserFileOperations::sizeText(path);
        qv::DispatchQueue::main().async([self, path] {
            if (self)
                self->measured(path);
        });
    });
}

void DatabasesListModel::measured(const QString& path)
{
    m_measuring.remove(path);
    // The row is looked up again because the list may have changed since. A path no longer listed
    // gives -1, and row 0, the parent, is left alone.
    const qsizetype row = m_files.indexOf(QUrl::fromLocalFile(path));
    if (row > 0) {
        m_rows.remove(int(row));
        const QModelIndex index = this->index(int(row));
        emit dataChanged(index, index, {SubtitleRole, Qt::DisplayRole});
    }
    // The path was taken out above, so the set is empty once the last measurement has come back,
    // also when its row is gone.
    if (m_measuring.isEmpty())
        emit measuringFinished();
}

QVariant DatabasesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const int row = index.row();
    if (role == UrlRole)
        return m_files.at(row);
    if (role == ParentRowRole)
        return row == 0;
    if (row == 0)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("..")) : QVariant();
    const RowInfo& r = info(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return r.name;
    case Qt::DecorationRole:
        // Made only for the rows the view draws.
        if (r.icon.isNull())
            const_cast<RowInfo&>(r).icon = iconForItem(m_files.at(row).toLocalFile());
        return r.icon;
    case SubtitleRole:
        return r.subtitle;
    case LockedRole:
        return r.locked;
    case IsFolderRole:
        return r.folder;
    case CloudDownloadRole:
        return r.cloudDownload;
    default:
        return {};
    }
}

Qt::ItemFlags DatabasesListModel::flags(const QModelIndex& index) const
{
    // An invalid index stands for the empty area of the view, which must allow drops for one to be
    // offered there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    // The parent row takes drops, but can be neither selected nor dragged.
    if (index.row() > 0)
        flags |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return flags;
}

QStringList DatabasesListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* DatabasesListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    // Row 0 is skipped here too, so the parent folder is not dragged along with a selection.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() > 0 && index.row() < m_files.size())
            urls.append(m_files.at(index.row()));
    // The caller takes over this object; with no usable index it holds an empty list.
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

/*
 * Feeds the browser's list with one row per URL, where row 0 stands for the parent folder and
 * shows "..". setFiles() replaces the list; data() then asks info() for a row's name, icon and
 * subtitle, which are read from disk on first use and kept until the next setFiles(). Rows leave
 * by drag as a list of URLs, and the parent row is kept out of selection and dragging.
 */
#include "app/browser/DatabasesListModel.h"

#include "app/browser/BrowserFileOperations.h"
#include "app/browser/DatabasesListLogic.h"
#include "app/browser/DocumentInfoViewController.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

void DatabasesListModel::setFiles(const QList<QUrl>& files)
{
    // The first URL must be the parent folder's. The cache is keyed by row number, so it has to go
    // with the old list: otherwise row 3 would show the details of the file that used to be there.
    beginResetModel();
    m_files = files;
    m_rows.clear();
    endResetModel();
}

int DatabasesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QIcon DatabasesListModel::iconForItem(const QString& path)
{
    // The icon chosen in the info pane, else a package's emoji, else the desktop theme's
    // icon for the item's kind.
    const QImage custom = DocumentInfoViewController::customIconForURL(QUrl::fromLocalFile(path));
    if (!custom.isNull())
        return QIcon(QPixmap::fromImage(custom));
    if (DatabasesListLogic::isPackage(path)) {
        const QString emoji = Utilities::emojiForURL(QUrl::fromLocalFile(path));
        if (!emoji.trimmed().isEmpty()) {
            QPixmap pixmap(96, 96);
            // A new pixmap has undefined contents, so it is cleared first. The 72-pixel emoji
            // centred in 96 pixels leaves roughly 12 on each side.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            QFont font = painter.font();
            font.setPixelSize(72);
            painter.setFont(font);
            painter.drawText(pixmap.rect(), Qt::AlignCenter, emoji);
            return QIcon(pixmap);
        }
        const QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-quorvel"));
        if (!themed.isNull())
            return themed;
        return qApp->style()->standardIcon(QStyle::SP_FileIcon);
    }
    // Tries the exact type's icon, then the generic one for its family, and last the style's
    // folder icon, so a theme lacking the first two still gives a picture.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = qApp->style()->standardIcon(QStyle::SP_DirIcon);
    return icon;
}

// The row must be within m_files; data() checks that first. The reference points into the cache
// and must not be kept past setFiles().
const DatabasesListModel::RowInfo& DatabasesListModel::info(int row) const
{
    auto it = m_rows.find(row);
    if (it != m_rows.end())
        return *it;
    RowInfo info;
    const QString path = m_files.at(row).toLocalFile();
    info.name = DatabasesListLogic::displayName(m_files.at(row));
    // Whatever is not a package is treated as a folder and gets an item count instead of a size.
    info.folder = !DatabasesListLogic::isPackage(path);
    QString provider;
    if (info.folder) {
        info.subtitle = DatabasesListLogic::itemsCountLabel(BrowserFileOperations::folderItemCount(path));
    } else {
        info.subtitle = BrowserFileOperations::sizeText(path);
        // Without readable settings the provider stays empty and the lock state keeps its default.
        if (const auto settings = Utilities::propertiesForFileAtURL(m_files.at(row))) {
            info.locked = settings->value(QStringLiteral("encrypted")).toBool();
            provider = DatabasesListLogic::syncProviderOf(*settings);
        }
    }
    info.subtitle = DatabasesListLogic::subtitle(info.subtitle, provider);
    info.icon = iconForItem(path);
    return *m_rows.insert(row, info);
}

QVariant DatabasesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const int row = index.row();
    // Answered before the parent row is singled out, so row 0 gives its URL too.
    if (role == UrlRole)
        return m_files.at(row);
    if (role == ParentRowRole)
        return row == 0;
    // Returns before info(), so the parent folder's details are never read from disk.
    if (row == 0)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("..")) : QVariant();
    const RowInfo& r = info(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return r.name;
    case Qt::DecorationRole:
        return r.icon;
    case SubtitleRole:
        return r.subtitle;
    case LockedRole:
        return r.locked;
    case IsFolderRole:
        return r.folder;
    default:
        return {};
    }
}

Qt::ItemFlags DatabasesListModel::flags(const QModelIndex& index) const
{
    // An invalid index is the empty space around the rows, which still accepts drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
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
    // With four files and rows 0, 2 and 5 passed in, only row 2's URL is dragged: 0 is the parent
    // and 5 is past the end.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() > 0 && index.row() < m_files.size())
            urls.append(m_files.at(index.row()));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

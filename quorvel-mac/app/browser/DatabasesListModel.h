/*
 * Presents a list of file URLs to a view as rows with names, subtitles, icons and lock or folder
 * flags. The URLs are the source data, while what a row displays sits apart in a cache that const
 * reads can fill. Drags and drops are both offered as moves.
 */
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtGui/QIcon>

// The rows of a browser list for a QListView: row 0 is the parent folder, then the files.
class DatabasesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles
    {
        SubtitleRole = Qt::UserRole + 1,
        LockedRole,
        IsFolderRole,
        UrlRole,
        ParentRowRole,
    };
    using QAbstractListModel::QAbstractListModel;

    void setFiles(const QList<QUrl>& files);
    const QList<QUrl>& files() const { return m_files; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    static QIcon iconForItem(const QString& path);

private:
    struct RowInfo
    {
        QString name;
        QString subtitle;
        QIcon icon;
        bool locked = false;
        bool folder = false;
    };
    const RowInfo& info(int row) const;

    QList<QUrl> m_files;
    // Keyed by row number, not by URL, so an entry describes the right file only while the rows
    // keep their order.
    mutable QHash<int, RowInfo> m_rows;
};

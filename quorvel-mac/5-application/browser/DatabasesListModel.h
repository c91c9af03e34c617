#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QIcon>

// The rows of a browser list for a QListView: row 0 is the parent folder, then the files.
// Package sizes and folder item counts are measured on the global queue; a row shows its
// subtitle without them until they arrive, then changes. Main thread only.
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
        // A cloud-synced document known to the documents zone whose store has not arrived.
        CloudDownloadRole,
    };
    using QAbstractListModel::QAbstractListModel;

    void setFiles(const QList<QUrl>& files);
    const QList<QUrl>& files() const { return m_files; }
    // The identifiers of the documents the cloud documents zone lists.
    void setCloudDocumentIDs(const QSet<QString>& ids);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    static QIcon iconForItem(const QString& path);
    // True while measurements of shown rows are still on their way.
    bool isMeasuring() const { return !m_measuring.isEmpty(); }

signals:
    // Every measurement asked for so far has arrived.
    void measuringFinished();

private:
    struct RowInfo
    {
        QString name;
        QString subtitle;
        QIcon icon;
        bool locked = false;
        bool folder = false;
        bool cloudDownload = false;
    };
    const RowInfo& info(int row) const;
    void measure(const QString& path, bool folder) const;
    void measured(const QString& path);

    QList<QUrl> m_files;
    mutable QHash<int, RowInfo> m_rows;
    mutable QSet<QString> m_measuring;
    QSet<QString> m_cloudDocumentIDs;
};

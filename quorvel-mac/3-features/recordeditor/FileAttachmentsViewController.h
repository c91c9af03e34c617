#pragma once

#include "media/QVFileDropView.h"
#include "widgets/QVTableView.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class QWidget;

// What the file list asks of the row it lives in.
class QVRefusedFiles;

class FileAttachmentsDelegate
{
public:
    virtual ~FileAttachmentsDelegate() = default;
    virtual void chooseFile() = 0;
    // Removes the attached copy `name` from the value and the record, without asking (the
    // list asked once for its whole selection).
    virtual void detachAttachedFile(const QString& name) = 0;
    // Attaches a dropped file; false when it could not be stored, its reason then added to
    // `refused` (or told at once without one).
    virtual bool attachDroppedFile(const QUrl& url, QVRefusedFiles* refused = nullptr) = 0;
    // The list's aliases changed (the value did not): the host may need to grow or shrink.
    virtual void fileListChanged() {}
    // A second after the list was filled again: its row should take the list's new height.
    virtual void fileListNeedsRemeasure() {}
};

// The files of a record's field that holds several: the attached files (value entries) and
// the file aliases kept beside the document, with tools to add, link, open, save and delete;
// files dropped on the list are attached. The table shows each file's icon, name, kind, size
// and creation date; a click on a column's header sorts by it, and the sort is kept per field
// in the document's settings ("filesort-" and the field's identifier). The copy opened last is watched, and its saved
// edits come back into the record. Failures are told on the document's window. Made through `FileAttachmentsViewController::create()`,
// whose factory the media views install.
class FileAttachmentsViewController : public QObject, public QVFileDropDelegate
{
    Q_OBJECT
public:
    FileAttachmentsViewController();
    ~FileAttachmentsViewController() override;

    virtual QWidget* view();
    virtual void setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document)
    {
        m_document = document;
    }
    virtual void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    // Lists the record's files of the field.
    virtual void setRecord(const std::shared_ptr<QVFormEntry>& record);
    virtual void setParentTableView(QTableView* table) { m_parentTable = table; }
    virtual void setParentTableCellIndex(int index) { m_parentIndex = index; }
    void setDelegate(FileAttachmentsDelegate* delegate) { m_delegate = delegate; }

    QVTableView* tableView() const { return m_table; }
    // The rows as shown: the entry's name and kind, in the table's order.
    int rowCount() const;
    QString rowName(int row) const;
    bool rowIsAlias(int row) const;
    void setRowSelected(int row, bool selected);

    // The list's order: an entry key ("filename", "kind", "filesize", "creationdate") and its
    // direction. Without a saved choice: by name, as a file browser orders names.
    QString sortKey() const { return m_sortKey; }
    bool sortAscending() const { return m_sortAscending; }
    // Sorts by `key` and keeps the choice for the field.
    void sortBy(const QString& key, bool ascending);

    // A printed list shows neither tools nor scroll bars.
    void setIsPrinting(bool printing);
    bool isPrinting() const { return m_isPrinting; }

    // Asks for files or folders and keeps an alias of each beside the document.
    void addAlias();
    // Keeps an alias of `url` under its name, made unique among the record's aliases; the
    // record's value is not touched. False (the user was told why) when it could not be kept.
    bool linkFile(const QUrl& url);
    // Asks (unless "DeleteFileAlertSuppress"), then deletes the selected entries.
    void deleteFile();
    void moveToTrash();
    // Opens the selected entries with the desktop's application for them.
    void openFile();
    // One selected alias is shown in the file manager; otherwise the selected copies are
    // saved into a chosen folder.
    void showFile();
    // Writes the record's attachments `names` into `folder`, each under its plain base name.
    // The names that could not be written.
    QStringList saveCopies(const QStringList& names, const QString& folder) const;
    // Lists the record's files again, keeping the selection where the names remain.
    void refreshFiles();
    // The file whose edits are brought back (empty: none).
    QString watchedFilePath() const { return m_watchedPath; }

    // QVFileDropDelegate: dropped files are stored as copies in the record.
    void fileDragDidStartWithItemCount(unsigned) override {}
    void fileDragDidExit() override {}
    void didDragFileURLs(const QList<QUrl>& urls, bool createAlias) override;
    void didDragFilenames(const QStringList& paths, bool createAlias) override;

    using Factory = std::function<std::unique_ptr<FileAttachmentsViewController>()>;
    static std::unique_ptr<FileAttachmentsViewController> create();
    static void setFactory(Factory factory);

protected:
    FileAttachmentsDelegate* m_delegate = nullptr;
    std::weak_ptr<QVDatabaseDocument> m_document;
    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVFormEntry> m_record;
    QPointer<QTableView> m_parentTable;
    int m_parentIndex = -1;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void refreshButtons();
    void fitColumns();
    void restoreSort();
    void fillTable();
    // Fills the table again with the same files selected as before.
    void fillTableKeepingSelection();
    void applySortIndicator();
    // Tells the record editor's table, a second later, that the list's row may have changed
    // height (the list has grown or shrunk by then).
    void scheduleParentRemeasure();
    struct SelectedFile
    {
        QString name;
        bool alias = false;
        QUrl fileURL;
    };
    QList<SelectedFile> selectedFiles() const;
    QString aliasFolderPath() const;
    bool openAliasNamed(const QString& name);
    void watchOpenedCopy(const QString& path);
    void watchedFileMayHaveChanged();
    void attachDroppedFiles(const QList<QUrl>& urls);
    void reportFailure(const QString& message, const QString& details) const;
    QWidget* windowForAlerts() const;

    QPointer<QWidget> m_view;
    QPointer<QVTableView> m_table;
    QStandardItemModel* m_model = nullptr;
    QVariantList m_files;
    QString m_sortKey = QStringLiteral("filename");
    bool m_sortAscending = true;
    bool m_sortSaved = false;
    bool m_isPrinting = false;
    QWidget* m_tools = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_link = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_remove = nullptr;
    QPointer<QFileSystemWatcher> m_watcher;
    QString m_watchedPath;
    QDateTime m_watchedModified;
    qint64 m_watchedSize = -1;
};

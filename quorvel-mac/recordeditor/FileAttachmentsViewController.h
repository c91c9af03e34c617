#pragma once

#include "media/QVFileDropView.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QListWidget>

#include <functional>
#include <memory>

class QListWidget;
class QPushButton;
class QTableView;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class QWidget;

// What the file list asks of the row it lives in.
class FileAttachmentsDelegate
{
public:
    virtual ~FileAttachmentsDelegate() = default;
    virtual void chooseFile() = 0;
    virtual void openAttachedFile(const QString& name) = 0;
    virtual void removeAttachedFile(const QString& name) = 0;
    // Attaches a dropped file; false (the user was told why) when it could not be stored.
    virtual bool attachDroppedFile(const QUrl& url) = 0;
};

// The files of a record's field that holds several: the attached files (value entries) and
// the file aliases kept beside the document, with tools to add, open and remove; files
// dropped on the list are attached. Made through `FileAttachmentsViewController::create()`,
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

    QListWidget* list() const { return m_list; }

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
    void refreshButtons();

    QPointer<QWidget> m_view;
    QPointer<QListWidget> m_list;
    QPushButton* m_add = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_remove = nullptr;
};

#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "recordeditor/FileAttachmentsViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QIcon>
#include <QtGui/QTransform>

#include <memory>

class QLineEdit;
class QToolButton;

// A file field on a layout. A field of several files shows the file list (pinned over the
// item in record mode, painted from an off-screen copy elsewhere); a field of one file shows
// the file's name with its icon (opens the file), a delete button and a choose button. Files
// are stored as attachments of the record and each change is saved at once; a failure is
// told on the document's window.
class FileLayoutItem : public FieldLayoutItem, public FileAttachmentsDelegate
{
    Q_OBJECT
public:
    explicit FileLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~FileLayoutItem() override;

    QString className() const override { return QStringLiteral("FileLayoutItem"); }
    bool takesKeyboard() const override { return true; }
    bool isMultiEnabled() const;

    // The name of the file shown (the first entry's); empty for none.
    QString shownFileName() const;
    // The icon of the shown file's type; a generic file icon when the theme has none.
    QIcon fileIcon() const;
    // Whether the shown file's content is here to be opened.
    bool isShownFileLocal() const;

    // Where the parts of the one-file form lie, in page points.
    QRectF nameRect() const;
    QRectF iconRect() const;
    QRectF deleteRect() const;
    QRectF chooseRect() const;

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;

    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    // A list of several files takes files dropped on it as the page shows it, its live list
    // made or not, and stores or refuses each as a drop on the live list does.
    bool takesDroppedFiles() const override { return isEditable() && isMultiEnabled(); }
    void dropFiles(const QStringList& paths) override;
    FileAttachmentsViewController* fileAttachmentsController() const { return m_files.get(); }
    QLineEdit* nameField() const { return m_nameField; }
    QToolButton* fileButton() const { return m_fileButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    QToolButton* viewFileButton() const { return m_viewFileButton; }

    // "Choose" on the document's window, then copySelectedFileToAttachments.
    void accessoryClicked();
    // Attaches the file: in a field of one file it takes the place of the file shown (whose
    // attachment goes), in a field of several it refreshes the entry of the same name or is
    // added. Saves; false (the user told) on failure.
    bool copySelectedFileToAttachments(const QUrl& url, QVRefusedFiles* refused = nullptr);
    // Opens the shown file from a private copy; programs and launchers are refused.
    void viewFile();
    // Asks (unless "DetatchFileAlertSuppress"), then detatchFile.
    void deleteAction();
    // Removes the file `name` (the shown one when empty) and its attachment and saves; in a
    // field of one file the whole value goes. False when nothing was removed.
    bool detatchFile(const QString& name = {});

    // FileAttachmentsDelegate
    void chooseFile() override { accessoryClicked(); }
    void openAttachedFile(const QString& name);
    void detachAttachedFile(const QString& name) override { detatchFile(name); }
    bool attachDroppedFile(const QUrl& url, QVRefusedFiles* refused = nullptr) override
    {
        return copySelectedFileToAttachments(url, refused);
    }

protected:
    void discardEditingViews() override;

private:
    void confirmRemoval(const QString& name);
    void paintFileList(QPainter& painter, const QRectF& frame, bool printing);
    QWidget* windowForSheets() const;

    std::unique_ptr<FileAttachmentsViewController> m_files;
    QPointer<QWidget> m_container;
    QPointer<QLineEdit> m_nameField;
    QPointer<QToolButton> m_fileButton;
    QPointer<QToolButton> m_deleteButton;
    QPointer<QToolButton> m_viewFileButton;
};

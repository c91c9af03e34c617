#pragma once

#include "recordeditor/FileAttachmentsViewController.h"
#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QUrl>

#include <memory>

// The row of file fields. A field of one file shows that file's icon and name with buttons
// to choose, open and delete it; a field of several hosts the file list. Files are stored as
// attachments of the record, each change saved at once and kept when the edit is cancelled.
// Files are opened from a private copy, and programs, scripts and launchers are never handed
// to the desktop.
class FileCellController : public QVBaseCellController, public FileAttachmentsDelegate
{
    Q_OBJECT
public:
    explicit FileCellController(const RowControllerArguments& arguments);
    ~FileCellController() override;

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return false; }

    bool isMultiEnabled() const;
    FileAttachmentsViewController* fileAttachmentsController() const { return m_files.get(); }

    // Choose a file (one) and attach it.
    void accessoryButtonAction();
    // Attaches the file at `url`; false (the user told why) when it could not be stored.
    bool copySelectedFileToAttachments(const QUrl& url, QVRefusedFiles* refused = nullptr);
    // Opens the first attached file with the desktop's application for it.
    void viewFile();
    // Asks, then removes the first file.
    void deleteAction();
    // Removes the file `name` (every copy entry of it; the first file when empty) from the
    // value and the record.
    void detatchFile(const QString& name = {});

    // FileAttachmentsDelegate
    void chooseFile() override { accessoryButtonAction(); }
    void detachAttachedFile(const QString& name) override { detatchFile(name); }
    // Opens the attached file `name` from a private copy.
    void openAttachedFile(const QString& name) { openFileNamed(name); }
    void fileListChanged() override { reloadRow(); }
    void fileListNeedsRemeasure() override;
    bool attachDroppedFile(const QUrl& url, QVRefusedFiles* refused = nullptr) override
    {
        return copySelectedFileToAttachments(url, refused);
    }

private:
    void openFileNamed(const QString& name);
    void reloadRow();

    std::unique_ptr<FileAttachmentsViewController> m_files;
};

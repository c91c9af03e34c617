#pragma once

#include "base/QVDatabaseDocument.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class DataRecoveryOutlineModel;
class MainWindowController;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTreeView;
namespace qv {
class Progress;
}

// The "Recover Deleted Items" sheet: scans the document's store for deleted forms, fields,
// layouts, records, pick lists and categories, lists them by form, previews the selected one
// and restores the chosen ones in one transaction. The controller lives as long as its
// window (a child of it). Main thread; the scan runs on the document's transaction queue.
class DataRecoveryWindowController : public QObject
{
    Q_OBJECT
public:
    explicit DataRecoveryWindowController(const std::shared_ptr<QVDatabaseDocument>& document,
                                          QWidget* parentWindow = nullptr);
    ~DataRecoveryWindowController() override;

    // Makes the main window's "Recover Deleted Items" command open this sheet.
    static void registerSheet();

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const
    {
        return m_databaseDocument.lock();
    }
    // The sheet, built on first use; building it starts the scan.
    QDialog* window();

    QTreeView* outlineView() const { return m_outlineView; }
    QTextEdit* contentTextView() const { return m_contentTextView; }
    QProgressBar* activityIndicator() const { return m_activityIndicator; }
    QLabel* scanningLabel() const { return m_scanningLabel; }
    QPushButton* recoverButton() const { return m_recoverButton; }
    DataRecoveryOutlineModel* outlineModel() const { return m_model; }
    const QVDatabaseDocument::RecoveryItems& deletedItems() const { return m_deletedItems; }
    const std::shared_ptr<qv::Progress>& progress() const { return m_progress; }
    bool isScanning() const { return m_scanning; }

    // Cancels the scan and ends the sheet.
    void cancelWindow();
    // Restores the selected rows; failures stay listed and are named in one alert.
    void recoverSelectedDocument();

signals:
    // The scan's result is shown.
    void scanFinished();

private:
    void windowDidLoad();
    void showScanResult(const QVDatabaseDocument::RecoveryItems& items);
    void selectionDidChange();

    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    QPointer<QWidget> m_parentWindow;
    QPointer<QDialog> m_window;
    QTreeView* m_outlineView = nullptr;
    QTextEdit* m_contentTextView = nullptr;
    QProgressBar* m_activityIndicator = nullptr;
    QLabel* m_scanningLabel = nullptr;
    QPushButton* m_recoverButton = nullptr;
    DataRecoveryOutlineModel* m_model = nullptr;
    QVDatabaseDocument::RecoveryItems m_deletedItems;
    std::shared_ptr<qv::Progress> m_progress;
    bool m_scanning = false;
};

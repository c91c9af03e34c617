#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVDoubleClickImageView;

// The browser's info pane for the selected package or folder: name, icon, size, dates,
// encryption and identifier, read from the file system and the package's settings file
// without opening the document. Renames the item and sets or clears its icon, which is kept
// as the hidden image ".quorvel-icon.png" inside the package or folder. Main thread.
class DocumentInfoViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit DocumentInfoViewController(QObject* parent = nullptr);

    static inline const QString customIconFileName = QStringLiteral(".quorvel-icon.png");
    static constexpr int kIconSide = 128;
    static constexpr int kMaximumIconSide = 1024;
    // The icon chosen for an item, or a null image.
    static QImage customIconForURL(const QUrl& url);
    // Decodes an image file within a memory limit; a null image when it cannot be read.
    static QImage readImageFile(const QString& path);

    QUrl fileURL() const { return m_fileURL; }
    // Fills the pane afresh (nothing is cached); an empty URL shows the "No Selection" tab.
    void setFileURL(const QUrl& url);

    // Actions.
    void changeFileName();   // the rename toggle: starts renaming, or ends it and renames
    void chooseIconAction(); // double click on the icon
    void dropIconAction(const QUrl& imageFile);
    void clearIcon();

    bool isRenaming() const;

    // Outlets.
    QStackedWidget* infoTabView() const { return m_infoTabView; }
    QLineEdit* filenameTextField() const { return m_filenameTextField; }
    QToolButton* editFilenameButton() const { return m_editFilenameButton; }
    QPushButton* clearIconButton() const { return m_clearIconButton; }
    QVDoubleClickImageView* fileIconImageView() const { return m_fileIconImageView; }
    QLabel* fileSizeTextField() const { return m_fileSizeTextField; }
    QLabel* dateCreatedTextField() const { return m_dateCreatedTextField; }
    QLabel* dateModifiedTextField() const { return m_dateModifiedTextField; }
    QLabel* dateLastOpenedTextField() const { return m_dateLastOpenedTextField; }
    QLabel* encryptionStatusTextField() const { return m_encryptionStatusTextField; }
    QLabel* documentIDTextField() const { return m_documentIDTextField; }

signals:
    // The item's icon was set or cleared (the list shows it too).
    void iconChanged(const QUrl& url);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void beginRenaming();
    void endRenaming();
    void showCurrentName();
    void showIcon();
    bool writeCustomIcon(const QImage& image);
    void showError(const QString& message, const QString& informative);
    bool isPackage() const;

    QUrl m_fileURL;
    QStackedWidget* m_infoTabView = nullptr;
    QLineEdit* m_filenameTextField = nullptr;
    QToolButton* m_editFilenameButton = nullptr;
    QPushButton* m_clearIconButton = nullptr;
    QVDoubleClickImageView* m_fileIconImageView = nullptr;
    QLabel* m_fileSizeTextField = nullptr;
    QLabel* m_dateCreatedTextField = nullptr;
    QLabel* m_dateModifiedTextField = nullptr;
    QLabel* m_dateLastOpenedTextField = nullptr;
    QLabel* m_encryptionStatusTextField = nullptr;
    QLabel* m_documentIDTextField = nullptr;
};

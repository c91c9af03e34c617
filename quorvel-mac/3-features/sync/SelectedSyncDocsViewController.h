#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

#include <memory>

class DeviceInfoViewController;
class QVPeer;
class SyncDocsBrowserViewController;

// The Nearby page of the Sync pane: the devices this document pulls from, with their online
// state, adding (the browser sheet) and removing them, and the document's sync password,
// which every device syncing the document must share. The document is served to nearby
// devices only while a password is set. Main thread.
class SelectedSyncDocsViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit SelectedSyncDocsViewController(QObject* parent = nullptr);
    ~SelectedSyncDocsViewController() override;

    const QList<std::shared_ptr<QVPeer>>& peers() const { return m_peers; }
    const QString& passwordCurrent() const { return m_passwordCurrent; }
    const QString& passwordNew() const { return m_passwordNew; }
    const QString& passwordRetype() const { return m_passwordRetype; }
    void setPasswordCurrent(const QString& value);
    void setPasswordNew(const QString& value);
    void setPasswordRetype(const QString& value);
    bool arePasswordsEqual() const { return m_arePasswordsEqual; }
    bool isCurrentPasswordEqualToStored() const { return m_isCurrentPasswordEqualToStored; }

    QTableWidget* peersTableView() const { return m_peersTableView; }
    QLabel* helpBoxLabel() const { return m_helpBoxLabel; }
    QLabel* servingLabel() const { return m_servingLabel; }
    QPushButton* setPasswordButton() const { return m_setPasswordButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QDialog* passwordCreateSheet() const { return m_passwordCreateSheet; }
    QDialog* passwordEditSheet() const { return m_passwordEditSheet; }
    SyncDocsBrowserViewController* browser() const { return m_browser; }
    QDialog* browserSheet() const { return m_browserSheet; }
    // The name other devices list this computer by.
    DeviceInfoViewController* thisDeviceInfo() const { return m_thisDeviceInfo; }

    void showSharedDocuments();
    void removePeerAction();
    void setPasswordAction();
    void savePassword();
    void clearPassword();
    void cancelPasswordSheet();
    void handlePeerOnlineStatusUpdated();
    // The list and the notes again from the peer manager and the document.
    void reloadPeers();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QDialog* makePasswordSheet(bool edit);
    void updateEncryptionKeyCurrentEqualToStored();
    void updateEncryptionKeyEquality();
    void endPasswordSheets();
    void refreshServingNote();
    bool checkCurrentPassword();

    QList<std::shared_ptr<QVPeer>> m_peers;
    QString m_passwordCurrent, m_passwordNew, m_passwordRetype;
    bool m_arePasswordsEqual = false;
    bool m_isCurrentPasswordEqualToStored = false;

    QPointer<QTableWidget> m_peersTableView;
    QPointer<QLabel> m_helpBoxLabel;
    QPointer<QLabel> m_servingLabel;
    QPointer<QPushButton> m_setPasswordButton, m_addButton, m_removeButton;
    QPointer<QDialog> m_passwordCreateSheet, m_passwordEditSheet, m_browserSheet;
    QList<QPointer<QLineEdit>> m_passwordFields;
    QList<QPointer<QPushButton>> m_saveButtons;
    SyncDocsBrowserViewController* m_browser = nullptr;
    DeviceInfoViewController* m_thisDeviceInfo = nullptr;
};

// The sheet listing the devices that serve this document nearby and are not chosen yet;
// Select chooses the selected one and pulls from it at once.
class SyncDocsBrowserViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit SyncDocsBrowserViewController(QObject* parent = nullptr);
    const QList<std::shared_ptr<QVPeer>>& peers() const { return m_peers; }
    bool hasSelectedRows() const { return m_hasSelectedRows; }
    QTableWidget* peersTableView() const { return m_peersTableView; }
    QPushButton* selectButton() const { return m_selectButton; }
    // Why no device can be found (no mDNS daemon running ...); hidden when the search works.
    QLabel* problemLabel() const { return m_problemLabel; }
    void reloadPeers();
    void selectAction();
    void cancelAction();
    void tableViewSelectionDidChange();

signals:
    // 1 after Select, 0 after Cancel.
    void sheetEnded(int response);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QList<std::shared_ptr<QVPeer>> m_peers;
    bool m_hasSelectedRows = false;
    QPointer<QTableWidget> m_peersTableView;
    QPointer<QPushButton> m_selectButton;
    QPointer<QLabel> m_problemLabel;
};

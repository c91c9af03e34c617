// The shipped browser: a document known only to the cloud documents zone shows the download
// marker once the list hears "QVSyncDocumentsUpdatedNotification", and Send hands a zip of a
// document to the e-mail composer (here a stub xdg-email on PATH).
#include "ShippedAppFixture.h"

#include "base/QVAppNotifications.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"
#include "cloud/LocalCloudService.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "mail/MailComposer.h"
#include "Screenshots.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>

// Both tests drive the browser of the running app through list(), using packages they write into
// the documents folder themselves: a directory holding only a DocumentProperties.plist. Each opens
// the sample and closes all documents before looking at the list, so the sample is a row there and
// not an open document. The first test also changes process-wide state (QV_CLOUD_FOLDER, PATH and
// the shared mail composer), which its body resets once the steps that need it are over.
class BrowserCloudAndSend : public ShippedAppFixture
{
protected:
    DatabasesListViewController* list() const
    {
        return app()->documentBrowser()->databaseDocumentsViewController()->databasesListViewController();
    }
};

TEST_F(BrowserCloudAndSend, ACloudOnlyDocumentIsMarkedAndADocumentIsSentThroughTheComposer)
{
    qvtest::TempDir cloud, stubs;
    // This one ID ties the three places together: QVDocID in the package, the suffix of its
    // sync-provider key, and the name of the cloud record.
    const QString id = QStringLiteral("db-00000000000000000000000000000007");
    // Listed by another device, with an empty package here awaiting its store.
    const QString away = QDir(DocumentsFolder::path()).filePath(QStringLiteral("Away.quorvel"));
    QDir().mkpath(away);
    const QVariantMap settings{{QStringLiteral("QVDocID"), id},
                               {QStringLiteral("sync-provider") + id, QStringLiteral("cloudkit")}};
    const QString plist = QDir(away).filePath(QStringLiteral("DocumentProperties.plist"));
    ASSERT_TRUE(qv::PropertyList::writeFile(plist, settings, qv::PropertyList::Format::Xml));
    // A second service over the same folder, under another device name, plays the computer that
    // uploaded the document.
    auto other = qv::LocalCloudService::make(cloud.path(), QStringLiteral("other-device"));
    qv::CloudRecord record(QStringLiteral("QVDocument"), id, QStringLiteral("Documents"));
    record.setObject(QStringLiteral("name"), QStringLiteral("Away.quorvel"));
    record.setAsset(QStringLiteral("plist"), plist);
    qv::CloudError cloudError;
    // The zone is saved first because the record goes into it.
    other->saveRecordZone(QStringLiteral("Documents"), &cloudError);
    other->modifyRecords(QStringLiteral("Documents"), {record}, {}, qv::CloudSavePolicy::AllKeys, true, {}, &cloudError);
    ASSERT_FALSE(cloudError.isSet()) << cloudError.message().toStdString();
    openSample();
    QVDocumentController::shared().closeAllDocuments();
    drain();

    // Set once the record is in the folder and before the notification is posted, so the listing
    // it sets off finds the record.
    qputenv("QV_CLOUD_FOLDER", cloud.path().toUtf8());
    DatabasesListViewController* browserList = list();
    ASSERT_TRUE(browserList);
    bool listed = false;
    // Connected before the post, so a listing that finishes at once is not missed.
    auto connection = QObject::connect(browserList, &DatabasesListViewController::cloudDocumentsListed,
                                       [&] { listed = true; });
    qv::NotificationCenter::defaultCenter().post(QVAppNotifications::syncDocumentsUpdated);
    ASSERT_TRUE(waitFor([&] { return listed; }, 10000));
    QObject::disconnect(connection);
    auto* table = browserList->view()->findChild<QListView*>();
    ASSERT_TRUE(table);
    const int awayRow = int(browserList->files().indexOf(QUrl::fromLocalFile(away)));
    const int sampleRow = int(browserList->files().indexOf(sampleURL()));
    // indexOf gives -1 for a package that is not listed; the check also refuses row 0, so another
    // row has to come first.
    ASSERT_GT(awayRow, 0);
    ASSERT_GT(sampleRow, 0);
    EXPECT_TRUE(table->model()->index(awayRow, 0).data(DatabasesListModel::CloudDownloadRole).toBool());
    // The sample is the counter-check: the mark must not appear on a document whose store is here.
    EXPECT_FALSE(table->model()->index(sampleRow, 0).data(DatabasesListModel::CloudDownloadRole).toBool());
    saveLightAndDarkScreenshots(app()->documentBrowser()->window(), QStringLiteral("e2e-browser-cloud"));
    qunsetenv("QV_CLOUD_FOLDER");

    // Send the sample: the stub receives "--attach <zip>".
    const QString log = stubs.filePath(QStringLiteral("args.txt"));
    QFile stub(stubs.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // The text goes to a .tmp file that is then renamed, so the log exists only once it is
    // complete and can be read as soon as it appears. The single arg() fills all three %1 places;
    // $1 and $2 are left for the shell.
    stub.write(QStringLiteral("#!/bin/sh\necho \"$1 $2\" > '%1.tmp'\nmv '%1.tmp' '%1'\n").arg(log).toUtf8());
    // Closed before it is run: this flushes the script, and Linux refuses to execute a file still
    // open for writing.
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The stub's folder comes first, so its xdg-email is found before an installed one; the system
    // folders stay because the script needs mv.
    qputenv("PATH", (stubs.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    // No bus here: a desktop portal of the machine running the tests must not open a composer.
    qv::MailComposer::setShared(std::make_shared<qv::DesktopMailComposer>(QString()));
    browserList->selectRow(int(browserList->files().indexOf(sampleURL())));
    // Two flags, so that a refused send ends the wait at once and is reported as such, not as a
    // timeout.
    bool sent = false, done = false;
    connection = QObject::connect(browserList, &DatabasesListViewController::documentSent, [&](bool ok) {
        done = true;
        sent = ok;
    });
    browserList->sendDocument();
    // EXPECT and not ASSERT: after a timeout the disconnect below must still run, as the lambda
    // writes to locals of this test.
    EXPECT_TRUE(waitFor([&] { return done; }, 15000));
    QObject::disconnect(connection);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(log); }, 10000));
    QFile args(log);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(args.readAll()).trimmed();
    // With a sample named X.quorvel the line reads "--attach <folder>/X.quorvel.zip".
    EXPECT_TRUE(line.startsWith(QStringLiteral("--attach "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(sampleURL().fileName() + QStringLiteral(".zip"))) << line.toStdString();
    qputenv("PATH", oldPath);
    qv::MailComposer::setShared(nullptr);
    QDir(away).removeRecursively();
}

// The browser with a local, a cloud-only and a locked document, and the delete question for a
// cloud-synced one with its "Also delete from iCloud" button, in light and dark.
TEST_F(BrowserCloudAndSend, DeleteQuestionAndLockedRowScreens)
{
    openSample();
    QVDocumentController::shared().closeAllDocuments();
    drain();
    // EXPECT is used inside because a gtest ASSERT returns without a value, which a lambda
    // returning the path cannot do.
    const auto makePackage = [](const QString& name, const QVariantMap& settings) {
        const QString path = QDir(DocumentsFolder::path()).filePath(name);
        QDir().mkpath(path);
        EXPECT_TRUE(qv::PropertyList::writeFile(QDir(path).filePath(QStringLiteral("DocumentProperties.plist")),
                                                settings, qv::PropertyList::Format::Xml));
        return path;
    };
    const QString lockedID = QStringLiteral("db-00000000000000000000000000000008");
    const QString locked = makePackage(QStringLiteral("Private.quorvel"),
                                       {{QStringLiteral("QVDocID"), lockedID}, {QStringLiteral("encrypted"), true}});
    const QString cloudID = QStringLiteral("db-00000000000000000000000000000009");
    const QString synced = makePackage(QStringLiteral("Shared.quorvel"),
                                       {{QStringLiteral("QVDocID"), cloudID},
                                        {QStringLiteral("sync-provider") + cloudID, QStringLiteral("cloudkit")}});
    DatabasesListViewController* browserList = list();
    ASSERT_TRUE(browserList);
    // The packages were written behind the list's back, so it has to read the folder again before
    // their rows can be looked up.
    browserList->refreshFilesListForURL(browserList->folderURL());
    drain();
    auto* table = browserList->view()->findChild<QListView*>();
    ASSERT_TRUE(table);
    const int lockedRow = int(browserList->files().indexOf(QUrl::fromLocalFile(locked)));
    ASSERT_GT(lockedRow, 0);
    EXPECT_TRUE(table->model()->index(lockedRow, 0).data(DatabasesListModel::LockedRole).toBool());
    QWidget* browserWindow = app()->documentBrowser()->window();
    saveLightAndDarkScreenshots(browserWindow, QStringLiteral("e2e-browser-locked-row"));

    // The question has to be a real QMessageBox to be found and photographed, so a widget
    // presenter takes over until the end of the test.
    const auto widgetAlerts = std::make_shared<WidgetAlertPresenter>();
    ScopedAlertPresenter shownAlerts(widgetAlerts);
    browserList->selectRow(int(browserList->files().indexOf(QUrl::fromLocalFile(synced))));
    browserList->confirmDeletion();
    drain();
    QMessageBox* question = nullptr;
    // findChildren sees only descendants, so this pass finds a box that has a parent widget; the
    // second pass covers a box that is itself a parentless top-level widget. Hidden boxes are
    // passed over in both.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QMessageBox* box : top->findChildren<QMessageBox*>())
            if (box->isVisible())
                question = box;
    if (!question)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                question = box;
    ASSERT_TRUE(question);
    QStringList buttons;
    for (QAbstractButton* button : question->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Also delete from iCloud"))) << buttons.join(", ").toStdString();
    saveLightAndDarkScreenshots(question, QStringLiteral("e2e-browser-delete-question"));
    // Rejecting stands for Cancel, so the synced package must still be in its place afterwards.
    question->reject();
    drain();
    EXPECT_TRUE(QFileInfo(synced).isDir()) << "cancelled: nothing moved";
    QDir(locked).removeRecursively();
    QDir(synced).removeRecursively();
}

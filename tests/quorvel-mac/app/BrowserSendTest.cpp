// Sending a document from the browser: the package travels zipped to the desktop's e-mail
// composer, here the xdg-email fallback, played by a stub script on PATH.
#include "AppFixture.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "browser/DatabasesListViewController.h"
#include "mail/MailComposer.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

namespace {

// Every test starts with one closed package, Letters.quorvel, and a composer that has no bus. The
// tests then choose through PATH whether an xdg-email can be found.
class BrowserSendTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // PATH belongs to the whole process. Unless TearDown() puts it back, later tests would go
        // on searching this test's stub folder.
        oldPath = qgetenv("PATH");
        // No bus: the composer goes straight to the fallback.
        qv::MailComposer::setShared(std::make_shared<qv::DesktopMailComposer>(QString()));
        package = QUrl::fromLocalFile(docsPath(QStringLiteral("Letters.quorvel")));
        // Saving puts the package on disk, and closing it matters just as much, because sending an
        // open document is refused.
        auto document = QVDatabaseDocument::initWithFileURL(package);
        document->saveToURL(package, {});
        document->close();
        drainEvents();
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        qv::MailComposer::setShared(nullptr);
        AppFixture::TearDown();
    }
    // A stand-in for xdg-email that writes its arguments, one a line, to `log`.
    void installStub()
    {
        // The name has to be exactly xdg-email: the stub folder comes first on PATH below and so
        // hides one installed in /usr/bin.
        const QString script = stubs.filePath(QStringLiteral("xdg-email"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The arguments go to a .tmp file that is then renamed. The test waits for the log merely
        // to exist, and without the rename it could read a half-written one.
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"%1.tmp\"\nmv \"%1.tmp\" \"%1\"\n")
                       .arg(log())
                       .toUtf8());
        // Closed before it is run: this flushes the text, and Linux refuses to execute a file that
        // is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The stub itself needs the system's tools.
        qputenv("PATH", (stubs.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    }
    QString log() const { return stubs.filePath(QStringLiteral("args.txt")); }
    // Runs one send to its end and returns its outcome. The signal is connected before
    // sendDocument(), so one emitted during the call is caught too. After ten seconds without a
    // signal the test is marked as failed and false is returned.
    bool send(DatabasesListViewController& list)
    {
        bool done = false, sent = false;
        auto connection = QObject::connect(&list, &DatabasesListViewController::documentSent, [&](bool ok) {
            done = true;
            sent = ok;
        });
        list.sendDocument();
        EXPECT_TRUE(waitFor([&] { return done; }, 10000));
        // The lambda refers to this function's locals, so it must not stay connected to a list
        // that outlives the call.
        QObject::disconnect(connection);
        return sent;
    }

    QByteArray oldPath;
    QUrl package;
    qvtest::TempDir stubs;
};

TEST_F(BrowserSendTest, ADocumentIsZippedAndHandedToTheComposer)
{
    installStub();
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    EXPECT_FALSE(list.buttons().send) << "nothing selected, nothing to send";
    // The index in files() is also the row, since the parent row is part of that list.
    list.selectRow(int(list.files().indexOf(package)));
    EXPECT_TRUE(list.buttons().send);
    ASSERT_TRUE(send(list));
    // The signal does not tell that the script has finished, so its log is awaited separately.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(log()); }, 10000));
    QFile args(log());
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // echo ends the last argument with a newline too, which would otherwise add an empty third
    // entry.
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("--attach"));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("/Letters.quorvel.zip"))) << lines.at(1).toStdString();
    QFile zip(lines.at(1));
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    // "PK" is the signature at the start of a zip archive, so this tells a real archive from a
    // file that only has the extension.
    EXPECT_EQ(zip.read(2), QByteArray("PK"));
    EXPECT_TRUE(list.buttons().send);
}

TEST_F(BrowserSendTest, OpenDocumentsFoldersAndAMissingComposerAreRefusedAloud)
{
    QDir().mkpath(docsPath(QStringLiteral("Folder")));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    list.selectRow(int(list.files().indexOf(QUrl::fromLocalFile(docsPath(QStringLiteral("Folder"))))));
    EXPECT_FALSE(list.buttons().send);

    // No composer at all: the user is told, the log line is written.
    qputenv("PATH", stubs.path().toUtf8());
    list.selectRow(int(list.files().indexOf(package)));
    {
        qvtest::ExpectWarning logged(QStringLiteral("Can't share that kind of stuff, sorry!"));
        // The answer has to be queued before the call that raises the alert.
        alerts->enqueue(kAlertFirstButtonReturn);
        // A failed send must emit documentSent as well, with false; otherwise send() would run
        // into its timeout and fail the test.
        EXPECT_FALSE(send(list));
    }
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Letters could not be sent.")});

    // Open: refused before anything is zipped.
    installStub();
    alerts->clear();
    auto& controller = QVDocumentController::shared();
    // Being registered with the shared controller is enough to count as open; no window is made.
    auto document = controller.makeDocWithContentsOfURL(package, QVDatabaseDocument::documentType);
    controller.addDocument(document);
    alerts->enqueue(kAlertFirstButtonReturn);
    // Called directly, not through send(), so the test does not depend on documentSent for a
    // refusal. The stub is installed again, so a missing log means that nothing was handed over.
    list.sendDocument();
    drainEvents();
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Document is currently opened.")});
    EXPECT_FALSE(QFileInfo::exists(log()));
    controller.removeDocument(document);
    document->close();
}

} // namespace

namespace {

// Not about sending: the list keeps where the user scrolled to when a change on disk lists
// the folder again.
TEST_F(BrowserSendTest, TheScrollPositionSurvivesARefresh)
{
    // Forty folders are far more than 300 pixels can show, which gives the list something to
    // scroll. The numbers are padded to two digits, "Folder 00" to "Folder 39".
    for (int i = 0; i < 40; ++i)
        QDir().mkpath(docsPath(QStringLiteral("Folder %1").arg(i, 2, 10, QLatin1Char('0'))));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view()->resize(480, 300);
    list.view()->show();
    drainEvents();
    auto* table = list.view()->findChild<QListView*>();
    ASSERT_TRUE(table);
    const int middle = table->verticalScrollBar()->maximum() / 2;
    // A middle near 0 would prove nothing, as a list that jumped back to the top would pass as
    // well.
    ASSERT_GT(middle, 2);
    table->verticalScrollBar()->setValue(middle);
    // Sorts after the other folders, so no row above the visible part moves and the same scroll
    // value still shows the same rows.
    QDir().mkpath(docsPath(QStringLiteral("Folder 99")));
    list.refreshFilesListForURL(list.folderURL());
    drainEvents();
    // The controller's own record and the scroll bar are compared separately, as either could be
    // reset by the new listing.
    EXPECT_EQ(list.filesScrollPosition(), middle);
    EXPECT_EQ(table->verticalScrollBar()->value(), middle);
}

} // namespace

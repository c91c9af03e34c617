// Drops on the browser's list delivered as the window system delivers them, moves across file
// systems, and package sizes measured away from the main thread.
#include "AppFixture.h"
#include "base/QVAppNotifications.h"
#include "foundation/NotificationCenter.h"

#include "base/QVDatabaseDocument.h"
#include "browser/BrowserFileOperations.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListModel.h"
#include "browser/DatabasesListViewController.h"
#include "browser/DatabasesTableView.h"
#include "browser/DocumentInfoViewController.h"
#include "mainwindow/MainWindowController.h"
#include "Screenshots.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

class BrowserDragAndMoveTest : public AppFixture
{
protected:
    QUrl makePackage(const QString& folder, const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath(name + QStringLiteral(".quorvel")));
        auto document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, {});
        document->close();
        drainEvents();
        return url;
    }

    // Drags `urls` over the list to the middle of `row` (onto it) or its top edge (between
    // rows) and lets go there, as the window system would. True when the drop was taken.
    static bool dropOnList(DatabasesTableView* table, const QList<QUrl>& urls, int row, bool onto)
    {
        QMimeData data;
        data.setUrls(urls);
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        const QPoint at = onto ? rect.center() : QPoint(rect.center().x(), rect.top() + 1);
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table->viewport(), &move);
        const bool hovered = move.isAccepted();
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table->viewport(), &drop);
        EXPECT_EQ(hovered, drop.isAccepted()) << "the hover and the drop must agree";
        return drop.isAccepted();
    }
};

TEST_F(BrowserDragAndMoveTest, DropsFromOutsideGoWhereTheyLand)
{
    QTemporaryDir elsewhere;
    QDir().mkpath(docsPath(QStringLiteral("Archive")));
    makePackage(docsPath(), QStringLiteral("Home"));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view()->resize(500, 400);
    list.view()->show();
    auto* table = list.view()->findChild<DatabasesTableView*>();
    ASSERT_TRUE(table);
    const auto rowOf = [&](const QString& name) {
        return int(list.files().indexOf(QUrl::fromLocalFile(docsPath(name))));
    };

    // Onto a folder row: into that folder.
    const QUrl trip = makePackage(elsewhere.path(), QStringLiteral("Trip"));
    EXPECT_TRUE(dropOnList(table, {trip}, rowOf(QStringLiteral("Archive")), true));
    EXPECT_TRUE(QFileInfo(docsPath(QStringLiteral("Archive/Trip.quorvel"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(trip.toLocalFile()));
    drainEvents();

    // Onto a package row: never into a package.
    const QUrl recipes = makePackage(elsewhere.path(), QStringLiteral("Recipes"));
    EXPECT_FALSE(dropOnList(table, {recipes}, rowOf(QStringLiteral("Home.quorvel")), true));
    EXPECT_TRUE(QFileInfo(recipes.toLocalFile()).isDir());
    EXPECT_FALSE(QFileInfo::exists(docsPath(QStringLiteral("Home.quorvel/Recipes.quorvel"))));

    // Between rows: into the shown folder, and the list shows it.
    EXPECT_TRUE(dropOnList(table, {recipes}, rowOf(QStringLiteral("Home.quorvel")), false));
    EXPECT_TRUE(QFileInfo(docsPath(QStringLiteral("Recipes.quorvel"))).isDir());
    drainEvents();
    EXPECT_GT(rowOf(QStringLiteral("Recipes.quorvel")), 0);

    // Anything but one package is refused: a plain file, or two packages at once.
    QFile plain(QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(dropOnList(table, {QUrl::fromLocalFile(plain.fileName())}, rowOf(QStringLiteral("Archive")), true));
    const QUrl a = makePackage(elsewhere.path(), QStringLiteral("A"));
    const QUrl b = makePackage(elsewhere.path(), QStringLiteral("B"));
    EXPECT_FALSE(dropOnList(table, {a, b}, rowOf(QStringLiteral("Archive")), true));
    EXPECT_TRUE(QFileInfo(a.toLocalFile()).isDir());

    // An open document stays where its window expects it.
    auto& controller = QVDocumentController::shared();
    auto document = controller.makeDocWithContentsOfURL(a, QVDatabaseDocument::documentType);
    controller.addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    EXPECT_FALSE(dropOnList(table, {a}, rowOf(QStringLiteral("Archive")), true));
    EXPECT_TRUE(QFileInfo(a.toLocalFile()).isDir());
    document->mainWindowController()->close();
    drainEvents();

    // What the list itself hands out when a row is dragged: its item as a file URL.
    std::unique_ptr<QMimeData> dragged(
        table->model()->mimeData({table->model()->index(rowOf(QStringLiteral("Archive")), 0)}));
    EXPECT_EQ(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(docsPath(QStringLiteral("Archive")))});
}

// A folder on another file system than the fixture's, or empty when there is none.
QString otherFileSystemFolder(const QString& besides)
{
    struct stat here{}, shm{};
    if (::stat(QFile::encodeName(besides).constData(), &here) != 0)
        return {};
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        return {};
    return QStringLiteral("/dev/shm");
}

TEST_F(BrowserDragAndMoveTest, AMoveAcrossFileSystemsRemovesTheSourceOnlyAfterAFullCopy)
{
    const QString other = otherFileSystemFolder(docsPath());
    if (other.isEmpty())
        GTEST_SKIP() << "no second file system to move across";
    QTemporaryDir away(other + QStringLiteral("/quorvel-move-XXXXXX"));
    ASSERT_TRUE(away.isValid());

    // A whole package arrives with every file, and only then is the original gone.
    const QUrl package = makePackage(away.path(), QStringLiteral("Trip"));
    QFile extra(package.toLocalFile() + QStringLiteral("/Attachments/photo.jpg"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.write(QByteArray(200000, 'p'));
    extra.close();
    QVError error;
    ASSERT_TRUE(BrowserFileOperations::moveItem(package, QUrl::fromLocalFile(docsPath()), &error))
        << error.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(package.toLocalFile()));
    EXPECT_EQ(QFileInfo(docsPath(QStringLiteral("Trip.quorvel/Attachments/photo.jpg"))).size(), 200000);
    auto moved = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(docsPath(QStringLiteral("Trip.quorvel"))));
    EXPECT_TRUE(moved);

    // A copy that cannot finish (a pipe cannot be copied) leaves the source whole and no
    // partial copy behind.
    const QUrl broken = makePackage(away.path(), QStringLiteral("Broken"));
    const QString pipe = broken.toLocalFile() + QStringLiteral("/Attachments/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QStringList before = QDir(broken.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_FALSE(BrowserFileOperations::moveItem(broken, QUrl::fromLocalFile(docsPath()), &error));
    EXPECT_FALSE(error.message().isEmpty());
    EXPECT_EQ(QDir(broken.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(QFileInfo::exists(pipe));
    EXPECT_FALSE(QFileInfo::exists(docsPath(QStringLiteral("Broken.quorvel"))));
    EXPECT_TRUE(QDir(docsPath()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral(".moving")).isEmpty());
}

TEST_F(BrowserDragAndMoveTest, SizesAndCountsArriveFromTheBackgroundAndFollowChanges)
{
    BrowserFileOperations::clearMeasurements();
    QDir().mkpath(docsPath(QStringLiteral("Projects/one")));
    QDir().mkpath(docsPath(QStringLiteral("Projects/two")));
    const QUrl trip = makePackage(docsPath(), QStringLiteral("Trip"));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    auto* model = list.view()->findChild<DatabasesTableView*>()->model();
    const auto subtitleOf = [&](const QUrl& url) {
        return model->index(int(list.files().indexOf(url)), 0).data(DatabasesListModel::SubtitleRole).toString();
    };
    const QUrl projects = QUrl::fromLocalFile(docsPath(QStringLiteral("Projects")));

    // Asking for a row does not measure it on the spot.
    subtitleOf(trip);
    subtitleOf(projects);
    EXPECT_TRUE(static_cast<DatabasesListModel*>(model)->isMeasuring());
    ASSERT_TRUE(waitFor([&] { return subtitleOf(projects) == QStringLiteral("2 items"); }));
    ASSERT_TRUE(waitFor([&] { return !subtitleOf(trip).isEmpty(); }));
    EXPECT_EQ(BrowserFileOperations::cachedFolderItemCount(projects.toLocalFile()), 2);
    // The list and the info pane tell one size of a closed document, in one unit.
    DocumentInfoViewController pane;
    pane.setFileURL(trip);
    EXPECT_EQ(subtitleOf(trip), pane.fileSizeTextField()->text());

    // A changed folder is measured again.
    QThread::msleep(20); // a modification time later than the first
    QDir().mkpath(docsPath(QStringLiteral("Projects/three")));
    EXPECT_FALSE(BrowserFileOperations::cachedFolderItemCount(projects.toLocalFile()));
    list.refreshFilesListForURL(list.folderURL());
    subtitleOf(projects);
    ASSERT_TRUE(waitFor([&] { return subtitleOf(projects) == QStringLiteral("3 items"); }));

    // A document's store grows inside its package, which keeps its own date; once the document
    // closes, its size is measured again.
    const QString before = subtitleOf(trip);
    const QStringList inside =
        QDir(trip.toLocalFile()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(inside.isEmpty());
    QFile grown(QDir(trip.toLocalFile()).filePath(inside.first() + QStringLiteral("/grown.bin")));
    ASSERT_TRUE(grown.open(QIODevice::WriteOnly));
    grown.write(QByteArray(3 * 1000 * 1000, 'x'));
    grown.close();
    EXPECT_EQ(subtitleOf(trip), before) << "no measuring while the document is open";
    qv::NotificationCenter::defaultCenter().post(QVAppNotifications::databaseDocumentClosed,
                                                 nullptr, {});
    EXPECT_TRUE(waitFor([&] { return subtitleOf(trip) != before && !subtitleOf(trip).isEmpty(); }))
        << before.toStdString() << " stays";
}

TEST_F(BrowserDragAndMoveTest, TheBrowserFollowsADarkPalette)
{
    QDir().mkpath(docsPath(QStringLiteral("Projects")));
    makePackage(docsPath(), QStringLiteral("Trip"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 42, 46));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 32, 35));
    dark.setColor(QPalette::AlternateBase, QColor(45, 47, 50));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 52, 56));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    dark.setColor(QPalette::Mid, QColor(80, 80, 85));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(110, 110, 115));
    for (const bool isDark : {false, true}) {
        DatabaseDocumentsWindowController browser;
        if (isDark)
            browser.window()->setPalette(dark);
        browser.window()->resize(820, 560);
        browser.showWindow();
        auto* list = browser.databaseDocumentsViewController()->databasesListViewController();
        ASSERT_TRUE(list);
        // The first look asks for the sizes; the picture is taken once they are in.
        browser.window()->grab();
        waitFor([&] { return !static_cast<DatabasesListModel*>(
                                  list->view()->findChild<DatabasesTableView*>()->model())->isMeasuring(); });
        const QImage image = browser.window()->grab().toImage();
        qvtest::saveScreenshot(image, isDark ? QStringLiteral("browser-dark") : QStringLiteral("browser-light"));
        // The list's rows take the palette: a dark ground with light names in the dark one.
        auto* table = list->view()->findChild<DatabasesTableView*>();
        const QRect row = table->visualRect(table->model()->index(1, 0));
        const QImage rows = table->viewport()->grab(row).toImage();
        int light = 0, darkPixels = 0;
        for (int y = 0; y < rows.height(); ++y)
            for (int x = 0; x < rows.width(); ++x) {
                const int l = rows.pixelColor(x, y).lightness();
                light += l > 180;
                darkPixels += l < 70;
            }
        if (isDark) {
            EXPECT_GT(darkPixels, rows.width() * rows.height() / 2);
            EXPECT_GT(light, 20); // the name
            list->selectRow(2);
            list->showDocumentInfo();
            qvtest::saveScreenshot(browser.window()->grab().toImage(), QStringLiteral("browser-dark-info"));
        } else {
            EXPECT_GT(light, rows.width() * rows.height() / 2);
        }
    }
}

} // namespace

// Renaming a document in the browser's info pane, as a user at the window does it: the renamed
// document stays selected wherever its new name sorts it, so the pane, Delete and Duplicate go
// on acting on it and not on the document that moved into its old row.
#include "RealDisplayFixture.h"

#include "Screenshots.h"
#include "TestSupport.h"
#include "base/DocumentsFolder.h"
#include "base/QVDocumentController.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "browser/DocumentInfoViewController.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

class BrowserRenameRows : public RealDisplayFixture
{
protected:
    DatabaseDocumentsViewController* browser() const
    {
        return app()->documentBrowser()->databaseDocumentsViewController();
    }
    DatabasesListViewController* list() const { return browser()->databasesListViewController(); }
    static QUrl documentNamed(const QString& name)
    {
        return QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath(name + QStringLiteral(".quorvel")));
    }
    // A real click on the row of `url` in the browser's list.
    bool clickRowOf(const QUrl& url)
    {
        auto* table = list()->view()->findChild<QListView*>();
        const int row = int(list()->files().indexOf(url));
        if (!table || row <= 0)
            return false;
        const QModelIndex index = table->model()->index(row, 0);
        table->scrollTo(index);
        input().settle(100);
        input().click(table->viewport(), table->visualRect(index).center());
        return waitFor([&] { return list()->selectedURL() == url; }, 3000);
    }
};

// Each row renames the document selected at one place of the list to a name that sorts it
// elsewhere (or keeps its place); the list, the pane and the buttons then follow the renamed one.
TEST_F(BrowserRenameRows, TheRenamedDocumentStaysSelected)
{
    ASSERT_TRUE(openSampleWindow());
    // Several documents to sort among, made as the browser's Duplicate makes them.
    for (const char* name : {"Beta", "Delta", "Gamma"}) {
        QVError error;
        ASSERT_TRUE(Utilities::duplicateDocument(sampleURL(), QString::fromLatin1(name), &error))
            << error.description().toStdString();
    }
    QVDocumentController::shared().closeAllDocuments();
    drain();
    app()->documentBrowser()->showWindow();
    QWidget* window = app()->documentBrowser()->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->isActiveWindow(); }, 5000));
    list()->refreshFilesListForURL(list()->folderURL());
    input().settle(300);

    const struct
    {
        const char* from;
        const char* to;
    } cases[] = {
        {"Beta", "Zeta"},   // from near the top to the end: "Delta" takes its old row
        {"Zeta", "Alpha"},  // from the end to the top
        {"Gamma", "Gammas"}, // keeps its row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const QUrl from = documentNamed(QString::fromLatin1(c.from));
        const QUrl to = documentNamed(QString::fromLatin1(c.to));
        ASSERT_TRUE(clickRowOf(from));
        const int oldRow = list()->selectedRow();
        if (browser()->isInfoPaneCollapsed())
            input().click(findByText<QPushButton>(list()->view(), QStringLiteral("Info")));
        ASSERT_TRUE(waitFor([&] { return !browser()->isInfoPaneCollapsed(); }, 3000));
        DocumentInfoViewController* pane = browser()->documentInfoViewController();
        ASSERT_TRUE(waitFor([&] { return pane->fileURL() == from; }, 3000));
        input().click(pane->editFilenameButton());
        ASSERT_TRUE(waitFor([&] { return pane->isRenaming() && pane->filenameTextField()->hasFocus(); }, 3000));
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromLatin1(c.to));
        input().key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return QFileInfo(to.toLocalFile()).isDir(); }, 5000)) << "renamed";
        input().settle(800); // the folder watcher lists the folder again meanwhile
        EXPECT_EQ(list()->selectedURL(), to) << "selected at row " << list()->selectedRow() << ", was "
                                             << oldRow;
        EXPECT_EQ(pane->fileURL(), to);
        EXPECT_EQ(pane->filenameTextField()->text(), QString::fromLatin1(c.to));
        const auto buttons = list()->buttons();
        EXPECT_TRUE(buttons.remove && buttons.duplicate);
    }
    qvtest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                           QStringLiteral("browser-rename"));
}

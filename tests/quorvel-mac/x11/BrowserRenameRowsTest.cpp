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

// A name the pane refuses (one another document has, one beginning with a period) is told, and
// nothing is lost: both documents stay with their contents, the one being renamed stays selected
// under its name. A rename typed straight after the refusal then goes through and keeps it
// selected.
TEST_F(BrowserRenameRows, ARefusedNameLosesNothingAndTheNextRenameGoesThrough)
{
    ASSERT_TRUE(openSampleWindow());
    for (const char* name : {"Kilo", "Lima"}) {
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

    const QUrl kilo = documentNamed(QStringLiteral("Kilo"));
    const QUrl lima = documentNamed(QStringLiteral("Lima"));
    const auto contents = [](const QUrl& url) {
        return QDir(url.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QStringList kiloHeld = contents(kilo);
    const QStringList limaHeld = contents(lima);
    ASSERT_FALSE(kiloHeld.isEmpty());

    const struct
    {
        const char* typed;
        const char* told;
    } cases[] = {
        {"Lima", "The item couldn’t be renamed."},
        {"Lima.quorvel", "The item couldn’t be renamed."},
        {".Kilo", "The name “.Kilo” cannot be used."},
    };
    ASSERT_TRUE(clickRowOf(kilo));
    if (browser()->isInfoPaneCollapsed())
        input().click(findByText<QPushButton>(list()->view(), QStringLiteral("Info")));
    ASSERT_TRUE(waitFor([&] { return !browser()->isInfoPaneCollapsed(); }, 3000));
    DocumentInfoViewController* pane = browser()->documentInfoViewController();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        alerts->clear();
        ASSERT_TRUE(waitFor([&] { return pane->fileURL() == kilo; }, 3000));
        input().click(pane->editFilenameButton());
        ASSERT_TRUE(waitFor([&] { return pane->isRenaming() && pane->filenameTextField()->hasFocus(); }, 3000));
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromUtf8(c.typed));
        input().key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !alerts->messages().isEmpty(); }, 3000)) << "the refusal is told";
        EXPECT_EQ(alerts->messages().first(), QString::fromUtf8(c.told));
        input().settle(500);
        EXPECT_EQ(contents(kilo), kiloHeld);
        EXPECT_EQ(contents(lima), limaHeld);
        EXPECT_EQ(list()->selectedURL(), kilo);
        EXPECT_EQ(pane->fileURL(), kilo);
        EXPECT_EQ(pane->filenameTextField()->text(), QStringLiteral("Kilo"));
    }
    // Straight after a refusal, a name that is free.
    const QUrl mike = documentNamed(QStringLiteral("Mike"));
    input().click(pane->editFilenameButton());
    ASSERT_TRUE(waitFor([&] { return pane->isRenaming() && pane->filenameTextField()->hasFocus(); }, 3000));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("Mike"));
    input().key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(mike.toLocalFile()).isDir(); }, 5000));
    input().settle(800);
    EXPECT_EQ(contents(mike), kiloHeld);
    EXPECT_EQ(contents(lima), limaHeld);
    EXPECT_EQ(list()->selectedURL(), mike);
    EXPECT_EQ(pane->fileURL(), mike);
}

// Document windows as the program opens them on this run's laptop screen: a second one inside
// the screen and titled as the browser lists it, and a damaged store told as damage whatever
// another program left in its place.
#include "RealDisplayFixture.h"

#include "DarkPalette.h"

#include "base/AlertPresenter.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Manager.h"
#include "location/LocationManager.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

class WorkspaceRows : public RealDisplayFixture
{
protected:
    QString storePath(const QUrl& package) const
    {
        const auto settings = Utilities::propertiesForFileAtURL(package);
        const QString id =
            settings ? settings->value(QVUserDefaults::docIDKey).toString() : QString();
        return docstore::Manager(package.toLocalFile()).databasePath(id);
    }

    static QByteArray digestOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    }

    // Every file of the package, by its path inside it, with the digest of its bytes.
    static QMap<QString, QByteArray> packageDigests(const QUrl& package)
    {
        QMap<QString, QByteArray> digests;
        const QDir root(package.toLocalFile());
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            digests.insert(root.relativeFilePath(path), digestOf(path));
        }
        return digests;
    }

    void closeAll()
    {
        QVDocumentController::shared().closeAllDocuments();
        document.reset();
        drain();
    }
};

// What other programs leave of a document that never had a password: its first page zeroed or
// random, or the file cut short. Each is told as damage with Restore and Recover, opens no
// password screen, and keeps its bytes.
TEST_F(WorkspaceRows, ADamagedStoreIsToldAsDamageWithRestoreAndRecover)
{
    qvtest::ExpectWarning logged{QStringLiteral("Error opening Quorvel database")};
    qvtest::ExpectWarning damagedWhileOpen{QStringLiteral("store is damaged")};
    struct Case
    {
        const char* name;
        const char* command; // run by the shell with the store's path as $1
    };
    const Case cases[] = {
        {"first page zeroed", "dd if=/dev/zero of=\"$1\" bs=4096 count=1 conv=notrunc status=none"},
        {"first page random",
         "dd if=/dev/urandom of=\"$1\" bs=4096 count=1 conv=notrunc status=none"},
        {"cut short", "truncate -s $(( $(stat -c %s \"$1\") / 8192 * 4096 )) \"$1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(sampleURL().toLocalFile()).removeRecursively();
        ASSERT_TRUE(openSampleWindow());
        // Enough records that the store has pages well past its first.
        ASSERT_TRUE(addContacts(300));
        closeAll();
        const QString store = storePath(sampleURL());
        ASSERT_FALSE(QFile::exists(store + "-wal")) << "the closed store was checkpointed";
        ASSERT_GT(QFileInfo(store).size(), 64 * 1024);
        QProcess damage;
        damage.start("sh", {"-c", c.command, "sh", store});
        ASSERT_TRUE(damage.waitForFinished(10000));
        ASSERT_EQ(damage.exitCode(), 0) << damage.readAllStandardError().toStdString();
        const QMap<QString, QByteArray> damaged = packageDigests(sampleURL());

        alerts->clear();
        alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel
        app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
        ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 10000))
            << "no alert at all";
        const AlertRequest report = alerts->requests().first();
        EXPECT_TRUE(report.messageText.endsWith("is damaged and cannot be opened."))
            << report.messageText.toStdString();
        EXPECT_EQ(report.buttons, (QStringList{"Restore from Backup...", "Recover...", "Cancel"}));
        auto opened = QVDocumentController::shared().documentForURL(sampleURL());
        EXPECT_FALSE(opened && opened->documentIsLocked())
            << "no password screen for a document without one";
        closeAll();
        EXPECT_EQ(packageDigests(sampleURL()), damaged) << "the damaged package is left as found";
    }
}

// A store of random bytes, which cannot be told from an encrypted one, opens on the password
// screen; its Restore or Recover gives the damaged-document alert, which says nothing was
// written to it, and nothing was: every file of the package, its settings too, is as found.
TEST_F(WorkspaceRows, ARandomStoreIsLeftByteForByteAsFound)
{
    ASSERT_TRUE(openSampleWindow());
    closeAll();
    const QString store = storePath(sampleURL());
    QProcess damage;
    damage.start("sh", {"-c", "head -c $(stat -c %s \"$1\") /dev/urandom > \"$1\"", "sh", store});
    ASSERT_TRUE(damage.waitForFinished(10000));
    ASSERT_EQ(damage.exitCode(), 0) << damage.readAllStandardError().toStdString();
    const QMap<QString, QByteArray> before = packageDigests(sampleURL());
    ASSERT_TRUE(before.contains(QVUserDefaults::fileName));

    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel
    app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
    document = QVDocumentController::shared().documentForURL(sampleURL());
    ASSERT_TRUE(document && window());
    ASSERT_TRUE(waitFor([&] { return qvWindow()->isVisible() && window()->isShowingLockedView(); }, 5000));
    input().settle(300);
    QPushButton* both = window()->masterKeyEntryViewController()->damagedDocumentButton();
    ASSERT_TRUE(both && both->isVisible());
    input().click(both);
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 5000));
    EXPECT_TRUE(alerts->requests().first().informativeText.contains("Nothing has been written to it."))
        << alerts->requests().first().informativeText.toStdString();
    document.reset();
    closeAll();
    EXPECT_EQ(packageDigests(sampleURL()), before) << "the package is left byte for byte as it was";
}

// A second document, named with a slash in the browser, opens in a window of its own wholly
// inside the screen's free area, titled as the browser lists it.
TEST_F(WorkspaceRows, ASecondDocumentWindowOpensInsideTheScreen)
{
    ASSERT_TRUE(openSampleWindow());
    QVWindow* first = qvWindow();
    QVError error;
    ASSERT_TRUE(Utilities::duplicateDocument(sampleURL(), QStringLiteral("Team:Plans"), &error))
        << error.description().toStdString();
    const QUrl second =
        QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath("Team:Plans.quorvel"));
    ASSERT_TRUE(QFileInfo(second.toLocalFile()).isDir());
    app()->delegate()->openDatabaseDoc(second, {}, {});
    auto other = QVDocumentController::shared().documentForURL(second);
    ASSERT_TRUE(waitFor(
        [&] {
            other = QVDocumentController::shared().documentForURL(second);
            auto* controller =
                other ? qobject_cast<MainWindowController*>(other->mainWindowController())
                      : nullptr;
            return controller && controller->window()->isVisible() &&
                   controller->window()->isActiveWindow();
        },
        8000));
    input().settle(300);
    QVWindow* window = qobject_cast<MainWindowController*>(other->mainWindowController())->window();
    ASSERT_NE(window, first);
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(screenArea().contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "×"
        << frame.height() << " on " << screenArea().width() << "×" << screenArea().height();
    EXPECT_NE(frame.topLeft(), first->frameGeometry().topLeft())
        << "not hiding the first window's title";
    for (const QString& problem : windowProblems(window))
        ADD_FAILURE() << problem.toStdString();
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Team/Plans")))
        << window->windowTitle().toStdString();
    window->close();
    drain();
}

// With the sidebar and the form inspector open, at the size the window opens with, every view
// mode leaves the record's values room to be read and hides no control behind a sideways
// scroll bar; the window never grows by itself.
TEST_F(WorkspaceRows, EveryViewModeIsUsableBesideTheSidebarAndTheInspector)
{
    ASSERT_TRUE(openSampleWindow());
    const QSize opened = qvWindow()->size();
    choose(sample.contactsID);
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    const auto sidewaysBars = [&] {
        QStringList shown;
        for (auto* area : qvWindow()->findChildren<QAbstractScrollArea*>())
            if (area->isVisible() && area->horizontalScrollBar()->isVisible())
                shown << (area->objectName().isEmpty()
                              ? QString::fromLatin1(area->metaObject()->className())
                              : area->objectName());
        return shown;
    };
    const QList<std::pair<int, const char*>> modes{{Qt::Key_1, "single-column list"},
                                                   {Qt::Key_2, "multi-column list"},
                                                   {Qt::Key_3, "calendar"},
                                                   {Qt::Key_4, "map"},
                                                   {Qt::Key_5, "photo grid"}};
    for (const auto& [key, mode] : modes) {
        SCOPED_TRACE(mode);
        input().key(key, Qt::ControlModifier);
        input().settle(400);
        if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
            QProcess::execute("import",
                              {"-window", "root",
                               qEnvironmentVariable("QV_SCREENSHOT_DIR") + "/workspace-" +
                                   QString::fromLatin1(mode).replace(u' ', u'-') + ".png"});
        EXPECT_EQ(qvWindow()->size(), opened) << "the window grew";
        const QStringList bars = sidewaysBars();
        EXPECT_TRUE(bars.isEmpty()) << "sideways scroll bars: " << bars.join(u", ").toStdString();
        if (auto* table = qvWindow()->findChild<QTableView*>(QStringLiteral("RecordEditTable"));
            table && table->isVisible()) {
            EXPECT_GE(table->columnWidth(1), 200) << "the values' column";
        }
        for (const QString& problem : windowProblems(qvWindow()))
            ADD_FAILURE() << problem.toStdString();
    }
}

// The map's locate button while it locates, beside the sidebar and the inspector: "Stop
// Locating" is whole, and the button keeps one width as locating starts and stops, so the
// controls beside it do not move.
TEST_F(WorkspaceRows, TheMapsLocateButtonFitsStopLocatingAndKeepsItsWidth)
{
    // The desktop's positioning service answers or fails when it likes (at once under Xvfb, late
    // on a busy machine); a manager that never answers holds the button in its locating state.
    qv::LocationManager::setFactory([] { return std::make_unique<qv::FakeLocationManager>(); });
    const auto restore = qScopeGuard([] { qv::LocationManager::setFactory({}); });
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    // A form whose map was never moved opens it at the user's position, so locating starts.
    input().key(Qt::Key_4, Qt::ControlModifier);
    QToolButton* locate = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* button : qvWindow()->findChildren<QToolButton*>(QStringLiteral("locateMeButton")))
            if (button->isVisible())
                locate = button;
        return locate != nullptr;
    })) << "no locate button on the map";
    const QString stop = QStringLiteral("Stop Locating");
    const QString start = QStringLiteral("Locate Me");
    // Locating starts by itself, a moment after the map shows: a click meanwhile would stop it.
    ASSERT_TRUE(waitFor([&] { return locate->text() == stop; }, 10000)) << "the map did not start locating";
    input().settle(300);
    const int locatingWidth = locate->width();
    const QString shot = QStringLiteral("map-locating-%1x%2").arg(screenArea().width()).arg(screenArea().height());
    saveLightAndDarkScreenshots(qvWindow(), shot);
    // Among the window's problems: any button, this one too, narrower than its text.
    const auto fits = [&](const QString& state) {
        for (const QString& problem : windowProblems(qvWindow()))
            ADD_FAILURE() << state.toStdString() << ": " << problem.toStdString();
    };
    fits(QStringLiteral("locating"));

    input().click(locate);
    ASSERT_TRUE(waitFor([&] { return locate->text() == start; })) << "the press did not stop locating";
    input().settle(300);
    fits(QStringLiteral("stopped"));
    EXPECT_EQ(locate->width(), locatingWidth) << "the button changed width when locating stopped";

    input().click(locate);
    ASSERT_TRUE(waitFor([&] { return locate->text() == stop; })) << "the press did not start locating";
    input().settle(300);
    fits(QStringLiteral("locating again"));
    EXPECT_EQ(locate->width(), locatingWidth) << "the button changed width when locating started";
}

// The layout designer beside the sidebar and its inspector, at the size the window opens with:
// a canvas wide enough to work on, its tool strip whole, no sideways scroll bar.
TEST_F(WorkspaceRows, TheLayoutDesignerIsUsableBesideTheSidebarAndTheInspector)
{
    ASSERT_TRUE(openSampleWindow());
    const QSize opened = qvWindow()->size();
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Sheet"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(clickContactsLayoutTab(layout));
    input().key(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    input().settle(500);
    if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
        QProcess::execute("import",
                          {"-window", "root",
                           qEnvironmentVariable("QV_SCREENSHOT_DIR") + "/workspace-designer.png"});
    EXPECT_EQ(qvWindow()->size(), opened) << "the window grew";
    for (auto* area : qvWindow()->findChildren<QAbstractScrollArea*>())
        if (area->isVisible() && area->horizontalScrollBar()->isVisible() &&
            area->objectName() == "rightContentScroll")
            ADD_FAILURE() << "the workspace scrolls sideways";
    // Room to spare beside what the designer, the list and their tool strips need at least,
    // so a slightly wider font or a longer count does not push the workspace into scrolling.
    auto* right = qvWindow()->findChild<QScrollArea*>(QStringLiteral("rightContentScroll"));
    ASSERT_TRUE(right && right->widget());
    EXPECT_GE(right->viewport()->width() - right->widget()->minimumSizeHint().width(), 16);
    for (const QString& problem : windowProblems(qvWindow()))
        ADD_FAILURE() << problem.toStdString();
}

// The layout inspector, open on a form's layout, closes when the user chooses a form without
// layouts, where it could show nothing but "No Layout Selected".
TEST_F(WorkspaceRows, TheLayoutInspectorClosesOnAFormWithoutLayouts)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Sheet"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(clickContactsLayoutTab(layout));
    input().key(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return window()->layoutInspectorButton()->isChecked(); }));
    ASSERT_TRUE(fromStore<QVForm>(sample.projectsID)->layouts().isEmpty());
    choose(sample.projectsID);
    input().settle(300);
    EXPECT_FALSE(window()->layoutInspectorButton()->isChecked());
    QWidget* pane = qvWindow()->findChild<QWidget*>(QStringLiteral("inspectorPaneView"));
    ASSERT_TRUE(pane);
    EXPECT_TRUE(!pane->isVisible() || pane->width() == 0)
        << "the inspector still takes " << pane->width() << " px";
    const QLabel* none = findByText<QLabel>(qvWindow(), QStringLiteral("No Layout Selected"));
    EXPECT_FALSE(none && !none->visibleRegion().isEmpty()) << "\"No Layout Selected\" still shows";
}

// A store that cannot be told from an encrypted one (its settings say nothing of a password)
// opens on the password screen with Restore or Recover beside it; choosing that closes the
// window and gives the damaged-document choices.
TEST_F(WorkspaceRows, AStoreThatMayBeEncryptedOrDamagedOffersBoth)
{
    ASSERT_TRUE(openSampleWindow());
    closeAll();
    {
        const auto settings = Utilities::propertiesForFileAtURL(sampleURL());
        ASSERT_TRUE(settings);
        docstore::Manager manager(sampleURL().toLocalFile());
        auto db = manager.databaseNamed(settings->value(QVUserDefaults::docIDKey).toString());
        ASSERT_TRUE(db && db->changeEncryptionKey(QStringLiteral("pass")));
        manager.close();
    }
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel
    app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
    document = QVDocumentController::shared().documentForURL(sampleURL());
    ASSERT_TRUE(document && window());
    ASSERT_TRUE(
        waitFor([&] { return qvWindow()->isVisible() && window()->isShowingLockedView(); }, 5000));
    input().settle(300);
    if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
        QProcess::execute("import", {"-window", "root",
                                     qEnvironmentVariable("QV_SCREENSHOT_DIR") +
                                         "/workspace-locked-or-damaged.png"});
    QPushButton* both = window()->masterKeyEntryViewController()->damagedDocumentButton();
    ASSERT_TRUE(both && both->isVisible());
    for (const QString& problem : windowProblems(qvWindow()))
        ADD_FAILURE() << problem.toStdString();
    input().click(both);
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 5000));
    EXPECT_TRUE(
        alerts->requests().first().messageText.endsWith("is damaged and cannot be opened."));
    EXPECT_FALSE(QVDocumentController::shared().documentForURL(sampleURL())) << "the window closed";
    document.reset();
}

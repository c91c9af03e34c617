// Every window as the program opens it on the laptop screen this run has (1,280×720 or
// 1,366×768): never resized by the test first, its frame and its buttons on the screen, and
// the main window keeping the size it opened with through every view mode and a layout in both
// of its modes, and documents reopened together at a launch landing inside the screen.
#include "RealDisplayFixture.h"
#include "WindowManagerFrames.h"

#include "mainwindow/MainWindowCommands.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>

class WindowSizes : public RealDisplayFixture
{
protected:
    std::string sizeChange(QSize opened) const
    {
        const QSize now = qvWindow()->size();
        return QStringLiteral("opened %1×%2, now %3×%4")
            .arg(opened.width()).arg(opened.height()).arg(now.width()).arg(now.height()).toStdString();
    }

    // A layout "Sheet" of the contacts, shown by a click on its tab.
    void showLayoutByItsTab()
    {
        const auto contacts = fromStore<QVForm>(sample.contactsID);
        auto layout = newLayout(contacts, QStringLiteral("Sheet"));
        auto layouts = contacts->layouts();
        layouts.append(layout);
        contacts->setLayouts(layouts);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
        ASSERT_TRUE(clickContactsLayoutTab(layout));
    }

    // The designer's text strip above the canvas: each of its controls, the last alignment
    // button too, drawn whole (nothing of it clipped by the strip or the pane around it).
    QStringList stripProblems() const
    {
        QStringList problems;
        const QWidget* strip = qvWindow()->findChild<QWidget*>(QStringLiteral("TextInspectorView"));
        if (!strip || !strip->isVisible())
            return {QStringLiteral("the text strip is not shown")};
        QList<const QWidget*> controls;
        for (const QWidget* w : strip->findChildren<QWidget*>())
            if (w->isVisible() &&
                (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)))
                controls.append(w);
        if (controls.isEmpty() || !strip->findChild<QWidget*>(QStringLiteral("alignRightButton")))
            return {QStringLiteral("the text strip shows no controls")};
        for (const QWidget* control : controls)
            if (control->visibleRegion().boundingRect() != control->rect())
                problems << QStringLiteral("%1 shows %2 of its %3×%4")
                                .arg(control->objectName())
                                .arg(describe(control->visibleRegion().boundingRect()))
                                .arg(control->width())
                                .arg(control->height());
        return problems;
    }
    static QString describe(const QRect& r)
    {
        return QStringLiteral("%1×%2 at %3,%4")
            .arg(r.width())
            .arg(r.height())
            .arg(r.x())
            .arg(r.y());
    }
};

TEST_F(WindowSizes, TheMainWindowFitsAndNeverGrowsByItself)
{
    ASSERT_TRUE(openSampleWindow());
    const QSize opened = qvWindow()->size();
    for (const QString& problem : windowProblems(qvWindow()))
        ADD_FAILURE() << "as opened: " << problem.toStdString();

    // The form inspector opened by its button, then every view mode by its shortcut. Each
    // step is measured from the size the window opened with.
    QStringList grew;
    const auto measure = [&](const QString& step) {
        input().settle(300);
        if (qvWindow()->size() != opened) {
            grew << step + QStringLiteral(" (") + QString::fromStdString(sizeChange(opened)) + u')';
            qvWindow()->resize(opened);
            input().settle(200);
        }
        for (const QString& problem : windowProblems(qvWindow()))
            ADD_FAILURE() << step.toStdString() << ": " << problem.toStdString();
    };
    choose(sample.contactsID);
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    measure(QStringLiteral("the inspector"));
    const QList<std::pair<int, const char*>> modes{
        {Qt::Key_1, "single-column list"}, {Qt::Key_2, "multi-column list"}, {Qt::Key_3, "calendar"},
        {Qt::Key_4, "map"}, {Qt::Key_5, "photo grid"}, {Qt::Key_2, "multi-column list again"},
        {Qt::Key_1, "single-column list again"}};
    for (const auto& [key, mode] : modes) {
        input().key(key, Qt::ControlModifier);
        measure(QString::fromLatin1(mode));
    }
    expectSound(grew.isEmpty(), "the window keeps its size: it grew on " + grew.join(u", ").toStdString());
}

// Windows are fitted inside the screen as they open, however late the window manager frames
// them; a window the user then drags partly off the screen by its title bar stays where it was
// put, also past the looks the program takes after a window opens.
TEST_F(WindowSizes, AWindowDraggedPartlyOffTheScreenStaysThere)
{
    ASSERT_TRUE(openSampleWindow());
    // Placed by the program where it is, as a second document window or one reopened at its
    // place is: a window the program placed is the one a refit would move back.
    qvWindow()->move(qvWindow()->pos());
    input().settle(300);
    const QRect area = WindowManagerFrames::workArea();
    const QRect opened = WindowManagerFrames::frameOf(qvWindow());
    ASSERT_TRUE(area.contains(opened)) << WindowManagerFrames::describe(opened).toStdString();
    const QPoint titleBar(opened.center().x(), opened.top() + (qvWindow()->geometry().top() - opened.top()) / 2);
    const QPoint by(300, 120);
    input().drag(titleBar, titleBar + by);
    QRect dragged;
    ASSERT_TRUE(waitFor([&] { return (dragged = WindowManagerFrames::frameOf(qvWindow())).topLeft() != opened.topLeft(); }))
        << "the drag moved nothing";
    // The looks after a window opens, and the moves and activations that follow a drag.
    input().settle(2500);
    const QRect after = WindowManagerFrames::frameOf(qvWindow());
    EXPECT_EQ(after, dragged) << "dragged to " << WindowManagerFrames::describe(dragged).toStdString()
                              << ", then " << WindowManagerFrames::describe(after).toStdString();
    EXPECT_FALSE(area.contains(after)) << WindowManagerFrames::describe(after).toStdString();
}

TEST_F(WindowSizes, ALayoutInBothModesLeavesTheWindowsSize)
{
    ASSERT_TRUE(openSampleWindow());
    const QSize opened = qvWindow()->size();
    showLayoutByItsTab();
    input().settle(300);
    expectSound(qvWindow()->size() == opened,
                "the window keeps its size on a layout in record mode: " + sizeChange(opened));
    qvWindow()->resize(opened);
    input().settle(200);
    // Design mode through the layout inspector's shortcut, then back to record mode.
    for (const auto& [key, mode] : {std::pair{Qt::Key_2, "design"}, std::pair{Qt::Key_1, "record"}}) {
        input().key(key, Qt::ControlModifier | Qt::AltModifier);
        input().settle(300);
        expectSound(qvWindow()->size() == opened,
                    std::string("the window keeps its size on a layout in ") + mode + " mode: " + sizeChange(opened));
        qvWindow()->resize(opened);
        input().settle(200);
        for (const QString& problem : windowProblems(qvWindow()))
            ADD_FAILURE() << mode << " mode: " << problem.toStdString();
        if (std::string_view(mode) == "design") {
            ASSERT_TRUE(window()->layoutInspectorVisible()) << "the layout inspector is open";
            for (const QString& problem : stripProblems())
                ADD_FAILURE() << "design mode: " << problem.toStdString();
        }
    }
}

// Each window a menu item opens, as it opens: its frame and buttons on the screen, every tab
// of it too; Escape closes it.
TEST_F(WindowSizes, EveryWindowTheMenusOpenFitsTheScreen)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    struct Row
    {
        const char* menu;
        const char* item;
        int openIssue;
    };
    const QList<Row> rows{
        {"File", "Print...", 0},
        {"File", "Document Settings...", 0},
        {"File", "Export Records...", 0},
        {"Edit", "Find and Replace...", 0},
        {"Records", "Edit Categories...", 0},
        {"Records", "Edit Pick Lists...", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.menu) + " > " + row.item);
        const QList<QWidget*> before = shownWindows();
        ASSERT_TRUE(chooseMenuItem(qvWindow(), QString::fromLatin1(row.menu), QString::fromLatin1(row.item)));
        QWidget* opened = waitForNewWindow(before);
        ASSERT_TRUE(opened) << "no window opened";
        // Every page of a window of tabs or of panes (a tool bar of choices), each shown by a
        // click on its tab or its tool button.
        QList<std::pair<QString, QPoint>> pages; // a page's name and where to click for it
        for (QTabBar* bar : opened->findChildren<QTabBar*>())
            if (bar->isVisible() && pages.isEmpty())
                for (int tab = 0; tab < bar->count(); ++tab)
                    pages.append({bar->tabText(tab), bar->mapToGlobal(bar->tabRect(tab).center())});
        for (QToolBar* bar : opened->findChildren<QToolBar*>())
            if (bar->isVisible() && pages.isEmpty())
                for (QAction* action : bar->actions())
                    if (QWidget* button = bar->widgetForAction(action); button && action->isCheckable())
                        pages.append({stripMnemonic(action->text()), RealInput::centreOf(button)});
        if (pages.isEmpty())
            pages.append({QString(), QPoint()});
        QStringList problems;
        for (const auto& [name, at] : pages) {
            if (!at.isNull()) {
                input().click(at);
                input().settle(150);
            }
            for (const QString& problem : windowProblems(opened))
                problems << (name.isEmpty() ? problem : name + QStringLiteral(": ") + problem);
        }
        expectSound(problems.isEmpty(),
                    std::string(row.item) + " fits the screen as it opens: " + problems.join(u"; ").toStdString(),
                    row.openIssue);
        QPointer<QWidget> window = opened;
        input().key(Qt::Key_Escape);
        waitFor([&] { return !window || !window->isVisible(); });
        if (window && window->isVisible())
            window->close(); // not this row's concern: the next row needs the window free
        drain();
    }
}

// The record editor's media rows beside the open inspector, at the window's own size and in the
// photo grid: every button shows its whole text.
TEST_F(WindowSizes, TheMediaRowsShowTheirButtonsWhole)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    for (const auto& [type, name] : {std::pair{"photo", "Photos"}, std::pair{"file", "Papers"},
                                     std::pair{"drawing", "Sketch"}, std::pair{"signature", "Signed"}})
        addSavedField(contacts, QString::fromLatin1(type), QString::fromLatin1(name));
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    QStringList problems;
    for (const auto& [key, mode] : {std::pair{Qt::Key_1, "single-column list"}, std::pair{Qt::Key_5, "photo grid"}}) {
        input().key(key, Qt::ControlModifier);
        input().settle(400);
        for (const QString& problem : windowProblems(qvWindow()))
            problems << QString::fromLatin1(mode) + QStringLiteral(": ") + problem;
    }
    expectSound(problems.isEmpty(), "the media rows' buttons show whole: " + problems.join(u"; ").toStdString());
}

// Five documents open when the user quits with Ctrl+Q come back together at the next launch,
// every window's frame wholly inside the screen's free area as the window manager drew it. The
// shipped program runs twice, in a home of its own; the frames are read from the X server.
TEST_F(WindowSizes, DocumentsReopenedTogetherLandInsideTheScreen)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Made as the browser's New makes a document.
    QStringList packages;
    for (int i = 1; i <= 5; ++i) {
        const QUrl url = QUrl::fromLocalFile(home.filePath(QStringLiteral("Ledger %1.quorvel").arg(i)));
        auto made = QVDatabaseDocument::initWithFileURL(url);
        ASSERT_TRUE(made);
        QVError error;
        made->saveToURL(url, [&](const QVError& e) { error = e; });
        ASSERT_FALSE(error.isSet()) << error.description().toStdString();
        made->close();
        packages << url.toLocalFile();
    }
    drain();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, folder] : {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                       std::pair{"XDG_DATA_HOME", "/.local/share"},
                                       std::pair{"XDG_CACHE_HOME", "/.cache"}, std::pair{"XDG_RUNTIME_DIR", "/run"},
                                       std::pair{"TMPDIR", "/tmp"}}) {
        QDir().mkpath(home.path() + QLatin1String(folder));
        environment.insert(QString::fromLatin1(name), home.path() + QLatin1String(folder));
    }
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("QV_KEYCHAIN"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("QV_DISCOVERY"), QStringLiteral("memory"));
    const auto launch = [&](const QStringList& arguments) {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(QStringLiteral(QV_PROGRAM_PATH), arguments);
        EXPECT_TRUE(program->waitForStarted(10000));
        return program;
    };
    const auto documentWindows = [](const QProcess& program) {
        QList<unsigned long> found;
        for (unsigned long window : WindowManagerFrames::clientWindowsOfProcess(program.processId()))
            if (WindowManagerFrames::titleOf(window).startsWith(u"Ledger"))
                found << window;
        return found;
    };
    const auto quit = [&](QProcess& program) {
        // Ctrl+Q in the document window that has the focus, as a person quits.
        input().key(Qt::Key_Q, Qt::ControlModifier);
        const bool ended = waitFor([&] { return program.state() == QProcess::NotRunning; }, 60000);
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        return ended;
    };

    // The first launch opens the five as a file manager hands them over; Ctrl+Q quits.
    auto first = launch(packages);
    ASSERT_TRUE(waitFor([&] { return documentWindows(*first).size() == 5; }, 60000))
        << "five windows open: " << first->readAll().toStdString();
    input().settle(500);
    ASSERT_TRUE(quit(*first)) << "Ctrl+Q quits: " << first->readAll().toStdString();

    // The next launch reopens them together.
    auto again = launch({});
    QList<unsigned long> reopened;
    ASSERT_TRUE(waitFor([&] { return (reopened = documentWindows(*again)).size() == 5; }, 60000))
        << "the five reopen: " << again->readAll().toStdString();
    // Until the window manager has framed and placed each of them.
    QList<QRect> frames;
    waitFor([&] {
        QList<QRect> now;
        for (unsigned long window : reopened)
            now << WindowManagerFrames::frameOf(window);
        const bool settled = now == frames;
        frames = now;
        input().settle(300);
        return settled;
    }, 10000);
    if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
        QProcess::execute("import", {"-window", "root", qEnvironmentVariable("QV_SCREENSHOT_DIR") + "/reopened.png"});
    const QStringList problems = WindowManagerFrames::framesBeyondWorkArea(reopened);
    expectSound(problems.isEmpty(), "the reopened windows lie inside the screen: " + problems.join(u"; ").toStdString());
    EXPECT_TRUE(quit(*again)) << again->readAll().toStdString();
}

// The main window keeps what the user chose: a sheet opened and cancelled leaves the view
// mode, the shown record and the stored view settings as they were; the menus say what each
// command can do in each view; the list keeps its columns over a reopening.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "base/BuildNumber.h"
#include "layout/LayoutDisplayView.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordlist/FormEntryListPresentation.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTabBar>

namespace {

const QString kSelectedView = QStringLiteral("selected-view-");

} // namespace

class MainWindowStatesPathTest : public ShippedAppFixture
{
protected:
    // What a sheet must leave alone: the switcher's mode, the mode stored for the form, the
    // record shown and the one the list highlights.
    struct ViewState
    {
        int segment = -1;
        QString storedMode;
        QString record;
        QString highlighted;
        bool operator==(const ViewState&) const = default;
        friend void PrintTo(const ViewState& s, std::ostream* out)
        {
            *out << "mode " << s.segment << " stored \"" << s.storedMode.toStdString() << "\" record "
                 << s.record.toStdString() << " highlighted " << s.highlighted.toStdString();
        }
    };

    ViewState viewState() const
    {
        ViewState s;
        s.segment = window()->viewSwitcher()->currentIndex();
        if (const auto defaults = document->documentDefaults())
            s.storedMode = defaults->objectForKey(kSelectedView + sample.contactsID).toString();
        if (selection() && selection()->selectedFormEntry())
            s.record = selection()->selectedFormEntry()->documentID();
        s.highlighted = highlightedRecord();
        return s;
    }

    // The record of the row the list highlights; empty when it highlights none.
    QString highlightedRecord() const
    {
        auto* l = list();
        if (!l || !l->presentation() || l->presentation()->selectedRows().isEmpty())
            return {};
        const qsizetype row = l->presentation()->selectedRows().firstIndex();
        const auto& rows = l->sortedFormEntries();
        return row < rows.size() && rows[row].isRecord() ? rows[row].text : QString();
    }

    void showRecord(const QString& id)
    {
        selection()->setSelectedFormEntry(fromStore<QVFormEntry>(id));
        list()->selectSelectedRecord();
        drain();
    }

    bool cancelSheets()
    {
        bool any = false;
        for (QDialog* d : qvWindow()->findChildren<QDialog*>())
            if (d->isVisible()) {
                d->reject();
                any = true;
            }
        drain();
        return any;
    }

    QToolButton* toolbarButton(const QString& name) const
    {
        for (auto* b : qvWindow()->findChildren<QToolButton*>())
            if (b->accessibleName() == name)
                return b;
        return nullptr;
    }
};

TEST_F(MainWindowStatesPathTest, ACancelledSheetLeavesTheViewAndTheRecord)
{
    ASSERT_TRUE(openSample());
    qvWindow()->resize(1280, 720);
    choose(sample.contactsID);

    // Each way a sheet opens: by its command, by the toolbar's buttons, by the lock button of
    // a document without a password, and the archive's progress sheet.
    const QList<std::pair<QString, std::function<void()>>> sheets{
        {QStringLiteral("Document Settings"), [&] { perform(MainWindowCommands::showPreferencesWindow); }},
        {QStringLiteral("Edit Categories"), [&] { perform(MainWindowCommands::editCategories); }},
        {QStringLiteral("Edit Pick Lists"), [&] { perform(MainWindowCommands::editPickLists); }},
        {QStringLiteral("Import Records"), [&] { perform(MainWindowCommands::importRecords); }},
        {QStringLiteral("Recover Deleted Items"), [&] { perform(MainWindowCommands::recoverDeletedItems); }},
        {QStringLiteral("toolbar Pick Lists"), [&] { toolbarButton(QStringLiteral("Pick Lists"))->click(); }},
        {QStringLiteral("toolbar Categories"), [&] { toolbarButton(QStringLiteral("Categories"))->click(); }},
        {QStringLiteral("Lock without a password"), [&] { window()->lockAppToolbarButton()->click(); }},
        // Sync is off for the sample: the button opens the document's sync settings.
        {QStringLiteral("toolbar Sync"), [&] { window()->iCloudButton()->click(); }},
        {QStringLiteral("archive progress"), [&] { window()->windowWillBeginSheet(); }},
    };
    // From the multi-column list, the calendar and the single-column list (the first tab:
    // disabling it was what moved the switcher on).
    for (const int mode : {1, 2, 0}) {
        switch (mode) {
        case 0: window()->selectSingleColumnListView(); break;
        case 1: window()->selectMultiColumnListView(); break;
        default: window()->selectCalendarView(); break;
        }
        drain();
        if (mode != 2)
            showRecord(sample.contactIDs[2]);
        for (const auto& [name, open] : sheets) {
            SCOPED_TRACE(name.toStdString() + " from mode " + std::to_string(mode));
            const ViewState before = viewState();
            ASSERT_EQ(before.segment, mode);
            open();
            if (name == u"archive progress") {
                EXPECT_EQ(viewState(), before) << "while the sheet shows";
                window()->windowDidEndSheet();
                drain();
            } else {
                EXPECT_TRUE(cancelSheets()) << "no sheet came up";
            }
            EXPECT_EQ(viewState(), before);
            EXPECT_TRUE(window()->viewSwitcher()->isTabEnabled(mode)) << "the switcher is usable again";
        }
    }
}

// The menus' states in each view mode: the modes checked where they are the current one, the
// form inspector offered for a form and not for the alerts.
TEST_F(MainWindowStatesPathTest, MenuStatesFollowTheViewModeAndTheSelection)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    const QStringList modes{QStringLiteral("selectSingleColumnListView:"),
                            QStringLiteral("selectMultiColumnListView:"),
                            QStringLiteral("selectCalendarView:"), QStringLiteral("selectMapView:"),
                            QStringLiteral("selectPhotoGridView:")};
    for (int mode = 0; mode < modes.size(); ++mode) {
        SCOPED_TRACE(modes[mode].toStdString());
        ASSERT_TRUE(perform(modes[mode]));
        EXPECT_EQ(window()->viewSwitcher()->currentIndex(), mode);
        for (int other = 0; other < modes.size(); ++other) {
            const CommandState state = validate(modes[other]);
            EXPECT_TRUE(state.enabled) << modes[other].toStdString();
            EXPECT_TRUE(state.checkable);
            EXPECT_EQ(state.checked, other == mode) << modes[other].toStdString();
        }
        const CommandState inspector = validate(SidebarCommands::kSelectFormInspectorTab);
        EXPECT_TRUE(inspector.enabled && !inspector.hidden) << "Layout ▸ Form Inspector";
    }
    // The list's columns are offered where the list has columns.
    ASSERT_TRUE(perform(modes[0]));
    EXPECT_FALSE(validate(MainWindowCommands::showListColumns).enabled);
    ASSERT_TRUE(perform(modes[1]));
    EXPECT_TRUE(validate(MainWindowCommands::showListColumns).enabled);
    ASSERT_TRUE(perform(MainWindowCommands::showListColumns));
    ASSERT_TRUE(list()->fieldsPopover());
    EXPECT_TRUE(list()->fieldsPopover()->isVisible());
    list()->fieldsPopover()->close();

    // The View menu as the user sees it, in the multi-column list.
    {
        QMenu* menu = qvWindow()->menuNamed(QStringLiteral("View"));
        ASSERT_TRUE(menu);
        emit menu->aboutToShow(); // validated as when it opens
        const auto item = [menu](const QString& title) {
            for (QAction* a : menu->actions())
                if (a->text() == title)
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        ASSERT_TRUE(item(QStringLiteral("Calendar")) && item(QStringLiteral("Map")) &&
                    item(QStringLiteral("Photo Grid")) && item(QStringLiteral("Columns...")));
        EXPECT_TRUE(item(QStringLiteral("Multi-Column List"))->isChecked());
        EXPECT_FALSE(item(QStringLiteral("Calendar"))->isChecked());
        menu->adjustSize();
        saveLightAndDarkScreenshots(menu, QStringLiteral("mainwin-view-menu"));
    }

    // Ctrl+Alt+1 opens the form inspector, and again closes it.
    ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
    EXPECT_TRUE(window()->formInspectorButton()->isChecked());
    ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
    EXPECT_FALSE(window()->formInspectorButton()->isChecked());

    // The alerts list has no form to inspect.
    ASSERT_TRUE(perform(MainWindowCommands::viewMyForms));
    sidebar()->oOutlineView()->expandAll();
    choose(QStringLiteral("-alerts-"));
    ASSERT_EQ(selection()->originalSelectedForm()->documentID(), u"-alerts-");
    EXPECT_FALSE(validate(SidebarCommands::kSelectFormInspectorTab).enabled);
}

// A document whose form and saved search were made through the model: every field stays a
// column of the multi-column list after another field is given settings and the document is
// opened again.
TEST_F(MainWindowStatesPathTest, TheListKeepsItsColumnsAfterReopening)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto email = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Email"));
    email->setViewSettingsInfo({{QStringLiteral("columns"),
                                 QVariantMap{{QStringLiteral("sort"), 3}, {QStringLiteral("show"), true}}}});
    ASSERT_TRUE(email->save());
    contacts.reset();
    email.reset();
    const QUrl url = document->fileURL();
    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();

    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    drain();
    ASSERT_TRUE(list());
    QStringList columns;
    for (const auto& field : list()->fieldsWithoutSections())
        columns << field->name();
    EXPECT_EQ(columns, (QStringList{"Name", "City", "Age", "Email"}));
}

// A clicked alert shows its record among the alerts: at once when a window is open, and in
// the next window that opens when none was.
TEST_F(MainWindowStatesPathTest, AnActivatedAlertShowsItsRecordInTheAlertsList)
{
    ASSERT_TRUE(openSample());
    for (const QString& id : {sample.contactIDs[1], sample.contactIDs[3]}) {
        auto record = fromStore<QVFormEntry>(id);
        record->setAlertCount(1);
        ASSERT_TRUE(record->save());
    }
    const QUrl url = document->fileURL();
    const auto alertFor = [&](const QString& id) {
        return QVariantMap{{QStringLiteral("QVFormEntryId"), id},
                           {QStringLiteral("QVFormId"), sample.contactsID},
                           {QStringLiteral("QVFieldId"), sample.ageID}};
    };
    const auto showsAlertOf = [&](const QString& id) {
        return waitFor([&] {
            const auto s = selection();
            return s && s->originalSelectedForm() &&
                   s->originalSelectedForm()->documentID() == u"-alerts-" &&
                   s->selectedFormEntry() && s->selectedFormEntry()->documentID() == id &&
                   highlightedRecord() == id;
        });
    };

    choose(sample.projectsID);
    app()->delegate()->didActivateNotification(alertFor(sample.contactIDs[3]));
    EXPECT_TRUE(showsAlertOf(sample.contactIDs[3])) << "with the window open";

    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();
    app()->delegate()->didActivateNotification(alertFor(sample.contactIDs[1]));
    drain();
    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    EXPECT_TRUE(showsAlertOf(sample.contactIDs[1])) << "in the window opened after the click";

    // Shown once: the next window opens where the user left it.
    choose(sample.projectsID);
    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();
    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && selection());
    EXPECT_EQ(selection()->selectedForm()->documentID(), sample.projectsID);
}

// The record shown is the record the list highlights and the one "Selected records" prints:
// after "+" adds one, and after the shown record's title changes and moves it in the list.
TEST_F(MainWindowStatesPathTest, TheShownRecordStaysTheHighlightedOne)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    const auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(selection() && selection()->selectedFormEntry());
        const QString shown = selection()->selectedFormEntry()->documentID();
        EXPECT_EQ(highlightedRecord(), shown);
        const QList<qint64> rows = selection()->selectedRowIndexes();
        ASSERT_EQ(rows.size(), 1);
        const auto& listed = list()->sortedFormEntries();
        ASSERT_LT(rows[0], listed.size());
        EXPECT_EQ(listed[rows[0]].text, shown) << "the rows printed as the selected records";
        EXPECT_TRUE(validate(MainWindowCommands::printRecord).enabled);
    };
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "single-column list" : "multi-column list");
        if (mode == 0)
            window()->selectSingleColumnListView();
        else
            window()->selectMultiColumnListView();
        drain();
        showRecord(sample.contactIDs[2]);
        agree("chosen");

        ASSERT_TRUE(perform(MainWindowCommands::addRecord));
        waitFor([] { return false; }, 200);
        agree("added");

        // The editor names it: sorted by name, the record moves to the end of the list.
        auto record = selection()->selectedFormEntry();
        record->setValue(mode == 0 ? QStringLiteral("Zed") : QStringLiteral("Zoe"),
                         fromStore<QVField>(sample.nameID));
        ASSERT_TRUE(record->save());
        qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                     selection().get());
        waitFor([] { return false; }, 300);
        agree("renamed");
    }
}

// Every view mode fits a laptop screen with the forms list and the form inspector open: the
// window can be made 1,280 by 720, and switching views or opening panes never makes it grow.
TEST_F(MainWindowStatesPathTest, EveryViewFitsALaptopScreen)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
    ASSERT_TRUE(window()->formInspectorButton()->isChecked());
    const QStringList modes{QStringLiteral("single"), QStringLiteral("multi"),
                            QStringLiteral("calendar"), QStringLiteral("map"), QStringLiteral("photo")};
    const QStringList commands{QStringLiteral("selectSingleColumnListView:"),
                               QStringLiteral("selectMultiColumnListView:"),
                               QStringLiteral("selectCalendarView:"), QStringLiteral("selectMapView:"),
                               QStringLiteral("selectPhotoGridView:")};
    // Each mode, then each again after the map (whose minimum once stayed behind).
    const QList<int> order{0, 1, 2, 3, 4, 1, 0};
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768)}) {
        qvWindow()->resize(screen);
        drain();
        for (const int mode : order) {
            SCOPED_TRACE(modes[mode].toStdString() + " at " + std::to_string(screen.width()));
            ASSERT_TRUE(perform(commands[mode]));
            waitFor([] { return false; }, 150);
            const QSize minimum = qvWindow()->minimumSizeHint().expandedTo(qvWindow()->minimumSize());
            EXPECT_LE(minimum.width(), 1280);
            EXPECT_LE(minimum.height(), 720);
            EXPECT_EQ(qvWindow()->size(), screen) << "the window grew by itself";
            EXPECT_TRUE(window()->formInspectorButton()->isChecked());
            EXPECT_FALSE(window()->leftViewCollapsed());
            saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("mainwin-%1-%2")
                                                        .arg(modes[mode]).arg(screen.width()));
        }
    }
}

// The window keeps the size it opens at on a laptop screen, whatever the panes it shows: each
// view mode, a layout in record and design mode, and the form inspector.
TEST_F(MainWindowStatesPathTest, TheWindowKeepsTheSizeItOpensAtOnALaptopScreen)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    const QStringList commands{QStringLiteral("selectSingleColumnListView:"),
                               QStringLiteral("selectMultiColumnListView:"),
                               QStringLiteral("selectCalendarView:"), QStringLiteral("selectMapView:"),
                               QStringLiteral("selectPhotoGridView:")};
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768)}) {
        const QSize opening = MainWindowController::initialWindowSize(screen);
        SCOPED_TRACE("opened at " + std::to_string(opening.width()) + "x" + std::to_string(opening.height()));
        if (window()->formInspectorButton()->isChecked()) {
            ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
        }
        window()->selectSingleColumnListView();
        drain();
        qvWindow()->resize(opening);
        drain();
        const auto unchanged = [&](const char* what) {
            waitFor([] { return false; }, 150);
            EXPECT_EQ(qvWindow()->size(), opening) << what << ": the window changed its own size";
            if (qvWindow()->size() != opening) { // the next step starts from the opening size again
                qvWindow()->resize(opening);
                drain();
            }
        };
        choose(sample.contactsID);
        unchanged("the contacts");
        for (const QString& command : commands) {
            ASSERT_TRUE(perform(command));
            unchanged(command.toLatin1().constData());
        }
        ASSERT_TRUE(perform(commands.first()));
        ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
        ASSERT_TRUE(window()->formInspectorButton()->isChecked());
        unchanged("the form inspector");
        ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
        ASSERT_TRUE(showContactsLayoutTab(layout));
        ASSERT_TRUE(layoutPane());
        unchanged("a layout");
        ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
        ASSERT_TRUE(layoutPane()->canvas()->isDesignMode());
        unchanged("a layout in design mode");
        ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
        unchanged("the layout again in record mode");
    }
}

// The list's header and the window's title name the form shown: after it is renamed and
// after another form is chosen.
TEST_F(MainWindowStatesPathTest, TheHeaderFollowsTheFormsName)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    const auto header = [&] {
        auto* label = list() && list()->view() ? list()->view()->findChild<QLabel*>(QStringLiteral("formNameTextField"))
                                               : nullptr;
        return label ? label->text() : QString();
    };
    EXPECT_EQ(header(), u"Contacts");
    auto contacts = fromStore<QVForm>(sample.contactsID);
    contacts->setName(QStringLiteral("People"));
    ASSERT_TRUE(contacts->save());
    drain();
    EXPECT_EQ(header(), u"People");
    EXPECT_TRUE(qvWindow()->windowTitle().endsWith(u" - People")) << qvWindow()->windowTitle().toStdString();

    choose(sample.projectsID);
    EXPECT_EQ(header(), u"Projects");
    EXPECT_TRUE(qvWindow()->windowTitle().endsWith(u" - Projects"));
    // The form left behind no longer speaks for the header.
    contacts->setName(QStringLiteral("Friends"));
    ASSERT_TRUE(contacts->save());
    drain();
    EXPECT_EQ(header(), u"Projects");
    EXPECT_TRUE(qvWindow()->windowTitle().endsWith(u" - Projects"));
}

// Help opens the maker's pages on two social networks; the document browser names the
// version and the copyright and opens the web site.
TEST_F(MainWindowStatesPathTest, HelpAndTheBrowserOpenTheMakersPages)
{
    ASSERT_TRUE(openSample());
    for (const QString& id : {QStringLiteral("showMastodonPage:"), QStringLiteral("showLinkedInPage:")}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(validate(id).enabled);
        const qsizetype before = urls->openedURLs().size();
        ASSERT_TRUE(perform(id));
        ASSERT_EQ(urls->openedURLs().size(), before + 1);
        EXPECT_EQ(urls->openedURLs().last().scheme(), u"https");
        EXPECT_EQ(urls->openedURLs().last().path(), u"/quorvel");
    }

    ASSERT_TRUE(app()->performCommand(QVCommands::showDocumentBrowser));
    drain();
    QLabel* info = nullptr;
    QPushButton* website = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            info = info ? info : w->findChild<QLabel*>(QStringLiteral("appInfoLabel"));
            website = website ? website : w->findChild<QPushButton*>(QStringLiteral("visitQuorvelWebsiteButton"));
        }
    ASSERT_TRUE(info && website);
    // The version with the build it was made from.
    ASSERT_FALSE(quorvelBuildNumber().isEmpty());
    EXPECT_TRUE(info->text().contains(QStringLiteral("Version %1 (Build %2)")
                                          .arg(QCoreApplication::applicationVersion(), quorvelBuildNumber())))
        << info->text().toStdString();
    EXPECT_TRUE(info->text().contains(u"Copyright"));
    const qsizetype before = urls->openedURLs().size();
    website->click();
    ASSERT_EQ(urls->openedURLs().size(), before + 1);
    EXPECT_EQ(urls->openedURLs().last().host(), u"www.quorvel.com");
}

// The record editor's media rows with the form inspector open, at the window widths the
// program opens with on laptop screens and in the photo grid: every button is shown whole
// (with its title, or as an icon that keeps it as its tool tip), and nothing overlaps.
TEST_F(MainWindowStatesPathTest, TheMediaRowsShowTheirButtonsWholeBesideTheInspector)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Photos"));
    auto files = addSavedField(contacts, QStringLiteral("file"), QStringLiteral("Papers"));
    files->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(files->save());
    addSavedField(contacts, QStringLiteral("draw"), QStringLiteral("Sketch"));
    addSavedField(contacts, QStringLiteral("signature"), QStringLiteral("Signed"));
    struct Case
    {
        int width;
        int height;
        bool photoGrid;
    };
    for (const Case& c : {Case{1113, 720, false}, Case{1234, 720, false}, Case{1280, 720, false},
                          Case{1280, 720, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.photoGrid ? " photo grid" : ""));
        qvWindow()->resize(c.width, c.height);
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (c.photoGrid)
            window()->selectPhotoGridView();
        else
            window()->selectSingleColumnListView();
        ASSERT_TRUE(perform(SidebarCommands::kSelectFormInspectorTab));
        waitFor([] { return false; }, 150);
        const auto cells = qvWindow()->findChildren<QVPhotosCellView*>();
        ASSERT_FALSE(cells.isEmpty());
        QWidget* row = nullptr;
        for (QVPhotosCellView* cell : cells)
            if (cell->isVisible())
                row = cell;
        ASSERT_TRUE(row);
        QList<QAbstractButton*> buttons;
        for (const char* name : {"addPhotoButton", "cameraButton", "sortAscendingButton",
                                 "sortDescendingButton", "showDetailsButton"}) {
            auto* button = row->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            buttons.append(button);
        }
        for (QWidget* list : qvWindow()->findChildren<QWidget*>(QStringLiteral("fileListTools")))
            if (list->isVisible())
                for (QAbstractButton* button : list->findChildren<QAbstractButton*>())
                    buttons.append(button);
        EXPECT_GE(buttons.size(), 10) << "the photo row's and the file row's buttons";
        for (QAbstractButton* button : buttons) {
            const std::string name = (button->text().isEmpty() ? button->toolTip() : button->text()).toStdString();
            ASSERT_TRUE(button->isVisible()) << name;
            EXPECT_GE(button->width(), button->sizeHint().width()) << name << " is cut";
            const QRect shown(button->mapTo(qvWindow(), QPoint(0, 0)), button->size());
            QWidget* pane = button->parentWidget();
            while (pane && !qobject_cast<QAbstractScrollArea*>(pane))
                pane = pane->parentWidget();
            ASSERT_TRUE(pane);
            const QRect viewport(pane->mapTo(qvWindow(), QPoint(0, 0)), pane->size());
            EXPECT_TRUE(viewport.contains(shown.topLeft()) && viewport.right() >= shown.right())
                << name << " runs out of its pane";
            EXPECT_FALSE(button->toolTip().isEmpty()) << name;
        }
        // The drawing and signature rows: the empty picture's tools never cover the words
        // beside it.
        for (QLabel* words : qvWindow()->findChildren<QLabel*>()) {
            if (!words->isVisible() || (words->text() != u"No drawing" && words->text() != u"No signature"))
                continue;
            QWidget* view = words->parentWidget()->findChild<QWidget*>(QStringLiteral("drawingView"));
            ASSERT_TRUE(view);
            const QRect picture(view->mapTo(qvWindow(), QPoint(0, 0)), view->size());
            const QRect label(words->mapTo(qvWindow(), QPoint(0, 0)), words->size());
            EXPECT_FALSE(picture.intersects(label)) << words->text().toStdString();
            EXPECT_GE(words->width(), words->minimumSizeHint().width()) << words->text().toStdString();
        }
        saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("mainwin-media-rows-%1%2")
                                                    .arg(c.width)
                                                    .arg(c.photoGrid ? QStringLiteral("-grid") : QString()));
    }
}

// A search over all forms in the multi-column list shows each hit in its own form's columns,
// whichever form the selection moved to last.
TEST_F(MainWindowStatesPathTest, ASearchOverAllFormsShowsOnlyTheHeadingFormsHitsInItsColumns)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    drain();
    window()->searchField()->setText(QStringLiteral("ro")); // Bea of Rome, the Roof project
    emit window()->searchField()->returnPressed();
    drain();
    auto* all = qobject_cast<QPushButton*>(list()->searchAllButton());
    ASSERT_TRUE(all);
    all->click();
    drain();
    ASSERT_TRUE(list()->isSearchingAllForms());
    SGTableGrid* grid = list()->theTableGrid();
    ASSERT_TRUE(grid);
    const auto& rows = list()->sortedFormEntries();
    // The Contacts columns head the grid: the Contacts hit shows its name under them, the
    // Projects hit, which has none of them, shows nothing there.
    ASSERT_EQ(selection()->selectedForm()->documentID(), sample.contactsID);
    const qsizetype beaRow = FormEntryRowList::indexOfRecord(rows, sample.contactIDs[1]);
    const qsizetype roofRow = FormEntryRowList::indexOfRecord(rows, sample.projectIDs[0]);
    ASSERT_TRUE(beaRow >= 0 && roofRow >= 0);
    EXPECT_EQ(list()->objectValueForColumn(grid, 0, beaRow).toString(), QStringLiteral("Bea"));
    for (qsizetype c = 0; c < grid->numberOfColumns(); ++c)
        EXPECT_TRUE(list()->objectValueForColumn(grid, c, roofRow).toString().isEmpty()) << c;
}

/*
 * Exercises the tabbed inspector both on its own and inside a real main window. The standalone
 * tests give the controller a plain QObject as its window, hand it the fixture's document and a
 * selection, and drive it by notifications that name either the window or the document as sender.
 * The last test registers the controller's factory with MainWindowController before opening a
 * document, so the window builds the inspector itself, and clears the registration after the
 * window's cleanup.
 */
#include "FormDesignerFixture.h"

#include "../mainwindow/MainWindowFixture.h"

#include "base/QVStack.h"
#include "base/QVWindow.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "base/MainWindowNotifications.h"
#include "recordlist/RecordListNotifications.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace MWN = QVMainWindowNotifications;

namespace {

class InspectorHostTest : public FormDesignerFixture
{
protected:
    // Document and selection are set before the view() call here, so the tabs come up with a
    // selection already waiting. The fixture owns the controller: a second call destroys the first
    // one and leaves its returned pointer dangling.
    InspectorTabViewController* host(const std::shared_ptr<QVSelection>& selection)
    {
        hostController = std::make_unique<InspectorTabViewController>(&window);
        hostController->setDatabaseDocument(document);
        hostController->setSelection(selection);
        hostController->view()->resize(340, 620);
        return hostController.get();
    }

    // Declared before hostController and therefore destroyed after it, since the controller was
    // given this object's address.
    QObject window;
    std::unique_ptr<InspectorTabViewController> hostController;
};

} // namespace

TEST_F(InspectorHostTest, ASelectionSetBeforeLoadingReachesEveryTab)
{
    field("Price");
    auto selection = selectionFor(form);
    auto* h = host(selection);
    ASSERT_EQ(h->tabBar()->count(), 3);
    EXPECT_EQ(h->tabBar()->tabText(0), QStringLiteral("Form"));
    EXPECT_EQ(h->tabBar()->tabText(1), QStringLiteral("Fields"));
    EXPECT_EQ(h->tabBar()->tabText(2), QStringLiteral("Scripts"));
    EXPECT_EQ(h->formInspector()->selection(), selection);
    EXPECT_EQ(h->fieldInspector()->selection(), selection);
    EXPECT_EQ(names(h->fieldInspector()->fields()), (QStringList{"Price"}));
    EXPECT_FALSE(h->tabBar()->isCloseButtonShown(0));
    EXPECT_FALSE(h->tabBar()->dragTab(0, 2)) << "tabs stay in place";
    saveLightAndDarkScreenshots(h->view(), QStringLiteral("inspector-form-tab"));
    h->showPage(InspectorTabViewController::FieldsPage);
    h->fieldInspector()->selectRows({0});
    saveLightAndDarkScreenshots(h->view(), QStringLiteral("inspector-fields-tab"));
}

TEST_F(InspectorHostTest, FollowsOnlyItsOwnWindowAndDocument)
{
    auto* h = host(selectionFor(form));
    // A record change carries no selection: the top of the document's stack is taken.
    auto top = selectionFor(form);
    document->selectionStack()->push(top);
    // The sender of a record change is the document, while the form selection and script posts
    // below have a window as sender.
    center.post(RecordListNotifications::formEntrySelectionDidChange, document.get());
    EXPECT_EQ(h->selection(), top);
    EXPECT_EQ(h->fieldInspector()->selection(), top);

    auto carried = selectionFor(form);
    QObject otherWindow;
    // The payload is valid and only the sender differs, so a change of selection or page here
    // could come only from ignoring the sender.
    center.post(MWN::formSelectionDidChange, &otherWindow, {{"selection", QVariant::fromValue(carried)}});
    center.post(MWN::editScripts, &otherWindow);
    EXPECT_EQ(h->selection(), top) << "another window's post";
    EXPECT_EQ(h->currentPage(), InspectorTabViewController::FormPage);

    center.post(MWN::formSelectionDidChange, &window, {{"selection", QVariant::fromValue(carried)}});
    EXPECT_EQ(h->formInspector()->selection(), carried);
    center.post(MWN::editScripts, &window);
    EXPECT_EQ(h->currentPage(), InspectorTabViewController::ScriptsPage);
    EXPECT_EQ(h->tabBar()->currentIndex(), InspectorTabViewController::ScriptsPage);
}

// Ctrl+Down is also the window's Next Record: in the focused field list it moves the field.
TEST_F(InspectorHostTest, CtrlDownInTheListMovesTheFieldNotTheRecord)
{
    field("A");
    field("B");
    auto* tab = fieldsTab();
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->addWidget(tab->view());
    auto* nextRecord = new QAction(&top);
    nextRecord->setShortcut(QKeySequence(QStringLiteral("Ctrl+Down")));
    nextRecord->setShortcutContext(Qt::WindowShortcut);
    top.addAction(nextRecord);
    int nextRecordTriggered = 0;
    QObject::connect(nextRecord, &QAction::triggered, [&] { ++nextRecordTriggered; });
    top.show();
    // A WindowShortcut fires only in the active window, so the window is shown, activated and
    // exposed before any key is sent.
    QApplication::setActiveWindow(&top);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    tab->selectRows({0});
    tab->fieldsTableView()->setFocus();
    // Sent to the window handle, so Qt tries the key against the shortcuts before the focus widget
    // gets it. The list has to claim it first: A moves below B and the action's counter stays at
    // 0.
    QTest::keyClick(top.windowHandle(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(nextRecordTriggered, 0);
    EXPECT_EQ(storedOrder(), (QStringList{"B", "A"}));
    // Elsewhere the shortcut is the window's again.
    tab->searchField()->setFocus();
    QTest::keyClick(top.windowHandle(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(nextRecordTriggered, 1);
    // addWidget() made the view a child of top, which deletes its children when it goes out of
    // scope. Detaching the view first lets it outlive top.
    layout->removeWidget(tab->view());
    tab->view()->setParent(nullptr);
}

// The shipped wiring: the application registers the inspector, the window makes it.
class InspectorInWindowTest : public MainWindowFixture
{};

TEST_F(InspectorInWindowTest, TheWindowsFormTabIsTheInspectorHost)
{
    // Has to come before open(), because the window asks for its inspector through this
    // registration.
    MainWindowController::setInspectorFactory(QStringLiteral("form-tab"),
                                              &InspectorTabViewController::makeInspector);
    auto document = open(QStringLiteral("Pantry"));
    ASSERT_TRUE(document);
    auto* window = windowOf(document);
    ASSERT_TRUE(window && window->inspectorTabView());
    auto* host = qobject_cast<InspectorTabViewController*>(window->formInspectorController());
    ASSERT_TRUE(host);
    EXPECT_EQ(window->inspectorTabView()->widget(0), host->view());
    EXPECT_EQ(host->view()->objectName(), QStringLiteral("form-tab"));
    EXPECT_EQ(host->tabBar()->count(), 3);
    // A form with a few fields, shown in the window's inspector as the user sees it.
    auto form = document->modelFactory()->newModel<QVForm>();
    form->setName(QStringLiteral("Pantry Items"));
    QVForm::FieldList fields;
    const QStringList types{"text", "number", "date", "section", "check_mark", "rating"};
    for (const QString& type : types) {
        auto f = document->modelFactory()->newModel<QVField>();
        f->setFieldType(type);
        f->setName(type == u"section" ? QStringLiteral("Storage") : QVField::fieldTypeNames().value(type));
        f->setForm(form);
        // The size before the append is the field's index, so the six fields are numbered 0 to 5.
        f->setSortOrder(fields.size());
        fields.append(f);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    form->setFields(fields);
    auto selection = std::make_shared<QVSelection>();
    selection->setSelectedForm(form);
    host->setSelection(selection);
    window->showFormInspector();
    window->expandInspector();
    window->window()->resize(1100, 700);
    host->showPage(InspectorTabViewController::FieldsPage);
    host->fieldInspector()->selectRows({1});
    drain();
    saveLightAndDarkScreenshots(window->window(), QStringLiteral("window-with-fields-inspector"));
    // Goes the opposite way to showPage(): a change made on the tab bar must also change the
    // current page.
    host->tabBar()->setCurrentIndex(InspectorTabViewController::FormPage);
    EXPECT_EQ(host->currentPage(), InspectorTabViewController::FormPage);
    EXPECT_GT(host->formInspector()->categoriesPopupButton()->count(), 0);
    drain();
    saveLightAndDarkScreenshots(window->window(), QStringLiteral("window-with-form-inspector"));
    window->performCommand(QStringLiteral("editScriptsAction:"));
    EXPECT_EQ(host->currentPage(), InspectorTabViewController::ScriptsPage);
    // A QPointer turns null when its object is deleted, so it can still be checked once the raw
    // host pointer is dangling.
    QPointer<InspectorTabViewController> watched(host);
    window->windowCleanup();
    drain();
    EXPECT_TRUE(watched.isNull()) << "the window's cleanup releases the inspector";
    // The registration is static, so an empty factory is set to keep it from reaching later tests
    // in the same process.
    MainWindowController::setInspectorFactory(QStringLiteral("form-tab"), {});
}

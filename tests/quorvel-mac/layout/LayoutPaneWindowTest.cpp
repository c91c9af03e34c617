#include "../mainwindow/MainWindowFixture.h"

#include "DarkPalette.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewPane.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LayoutNotifications.h"
#include "mainwindow/workspace/WorkspaceNotifications.h"
#include "mainwindow/workspace/WorkspacePanes.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>

namespace N = QVLayoutNotifications;

class LayoutPaneWindowTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        WorkspacePanes::reset();
        LayoutViewPane::registerPane();
        document = open(QStringLiteral("Layouts"));
        ASSERT_TRUE(document);
        auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Books"));
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setName(QStringLiteral("Card"));
        // A printed layout keeps its stored page when its printer is unknown here.
        layout->setLayoutTarget(QStringLiteral("printer"));
        layout->setPageSize(QStringLiteral("{300, 200}"));
        for (int i = 0; i < 2; ++i) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(i == 0 ? QStringLiteral("TextLayoutItem") : QStringLiteral("ImageLayoutItem"));
            item->setName(i == 0 ? QStringLiteral("Title") : QStringLiteral("Picture"));
            item->setBounds({10, 10 + 60.0 * i, 150, 50});
            item->setLayout(layout);
            item->setSortOrder(i);
        }
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(factory->database()));
        layout->clearLayoutItems();

        WorkspacePaneContext context;
        context.document = document;
        context.mainWindowController = windowOf(document);
        pane = std::dynamic_pointer_cast<LayoutViewPane>(WorkspacePanes::makeLayoutPane(context));
        ASSERT_TRUE(pane);
        pane->setTheLayout(layout);
    }

    void TearDown() override
    {
        pane.reset();
        WorkspacePanes::reset();
        MainWindowFixture::TearDown();
    }

    void setDesigning(bool on)
    {
        document->documentDefaults()->setBool(on, QStringLiteral("layout-inspector-visible"));
        qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleLayoutInspector,
                                                     static_cast<QObject*>(windowOf(document)));
    }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<LayoutViewPane> pane;
};

TEST_F(LayoutPaneWindowTest, TheWorkspaceShowsALayoutThroughTheCanvasOnTheWindowsUndoStack)
{
    LayoutDisplayView* canvas = pane->canvas();
    ASSERT_EQ(canvas->layoutItemViews()->count(), 2);
    EXPECT_EQ(canvas->pageSize(), QSizeF(300, 200));
    QWidget* window = windowOf(document)->window();
    auto* stack = qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>());
    ASSERT_TRUE(stack);
    EXPECT_EQ(canvas->undoStack(), stack);

    // Record mode until the document's designer switch is on.
    EXPECT_FALSE(canvas->isDesignMode());
    setDesigning(true);
    EXPECT_TRUE(canvas->isDesignMode());
    pane->setMagnification(2);
    EXPECT_EQ(canvas->size(), QSize(600, 400));

    // A change undone through the window's commands, wherever the focus is.
    canvas->layoutItemViews()->at(0)->setFillColour(QStringLiteral("0xffff0000"));
    drain();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_TRUE(windowOf(document)->performCommand(QStringLiteral("undo:")));
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->fillColour(), u"0x00ffffff");
}

TEST_F(LayoutPaneWindowTest, OnlyThisWindowsPaperViewEmptiesTheSelection)
{
    LayoutDisplayView* canvas = pane->canvas();
    setDesigning(true);
    canvas->changeSelectionIndexes({0, 1});
    QObject otherWindow;
    qv::NotificationCenter::defaultCenter().post(N::clickedOutsideLayoutArea, &otherWindow);
    qv::NotificationCenter::defaultCenter().post(N::clickedOutsideLayoutArea);
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
    qv::NotificationCenter::defaultCenter().post(N::clickedOutsideLayoutArea,
                                                 static_cast<QObject*>(windowOf(document)));
    EXPECT_TRUE(canvas->selectionIndexes().isEmpty());
}

TEST_F(LayoutPaneWindowTest, PanelsAndAlertsOpenOnThisDocumentsWindow)
{
    LayoutDisplayView* canvas = pane->canvas();
    auto* picture = qobject_cast<ImageLayoutItem*>(canvas->layoutItemViews()->at(1));
    ASSERT_TRUE(picture);
    picture->selectImage();
    ASSERT_EQ(chooser->requests().size(), 1);
    EXPECT_EQ(chooser->requests().first().parent, windowOf(document)->window());

    // A look change that cannot be stored is told on this window, once for the gesture.
    qvtest::ExpectWarning warning(QStringLiteral("could not be saved"));
    document->modelFactory()->database()->close();
    canvas->layoutItemViews()->at(0)->setFillColour(QStringLiteral("0xff00ff00"));
    canvas->layoutItemViews()->at(0)->setStrokeColour(QStringLiteral("0xff00ff00"));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().sheetParent, windowOf(document)->window());
}

TEST_F(LayoutPaneWindowTest, ScreensOfThePaneWithRulers)
{
    document->documentDefaults()->setBool(true, QStringLiteral("layout-rulers-visible"));
    setDesigning(true);
    LayoutDisplayView* canvas = pane->canvas();
    auto* title = qobject_cast<LayoutItemView*>(canvas->layoutItemViews()->at(0));
    QTextCursor(title->contents()).insertText(QStringLiteral("Reading list"));
    drain();
    canvas->changeSelectionIndexes({0});
    canvas->beginEchoingMoveToRulers(title->bounds());
    QWidget* view = pane->paneView();
    view->resize(460, 300);
    view->show();
    drain();
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("horizontalRuler"))->isVisible());
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-pane-rulers"));
    canvas->stopEchoingMoveToRulers();
    // Leaving the designer hides the rulers and the selection.
    setDesigning(false);
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("horizontalRuler"))->isVisible());
    EXPECT_TRUE(canvas->selectionIndexes().isEmpty());
}

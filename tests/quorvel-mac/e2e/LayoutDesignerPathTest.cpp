/*
 * Drives the layout designer through menu commands, synthetic mouse and drop events and the
 * inspector's own widgets, then checks the outcome in the canvas's item views, the stored records
 * and the command states. Each test adds a layout to the Contacts form, saves it and shows its tab
 * before performing the layout inspector command, which switches design mode on and, when
 * performed again, off. The canvas lists the newest item first, so index 0 is whatever was just
 * created and older items move to higher indexes.
 */
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "base/QVDocumentController.h"
#include "layout/LayersViewController.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/ButtonLayoutItem.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/WorkspaceNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "foundation/NotificationCenter.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVScript.h"
#include "widgets/QVTabBar.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QStandardItemModel>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeView>

// The layout designer as a user meets it in the shipped program: the layout inspector's tools,
// fields and layers beside the canvas, the clipboard commands, and a script button.
TEST_F(ShippedAppFixture, TheLayoutDesignerDrawsDropsCopiesAndRunsAButtonScript)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto layout = newLayout(contacts, QStringLiteral("Sheet"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    auto script = factory->newModel<QVScript>();
    script->setForm(contacts);
    script->setName(QStringLiteral("Wave"));
    script->setCode(QStringLiteral("console.log('button pressed');"));
    auto scripts = contacts->formScripts();
    scripts.append(script);
    contacts->setFormScripts(scripts);
    // The layout and the script are attached to the form before this save, so the store holds all
    // of them by the time the tab is shown.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));
    auto* pane = layoutPane();
    ASSERT_TRUE(pane);
    LayoutDisplayView* canvas = pane->canvas();

    // The layout tab of the inspector is the layout inspector, not a placeholder.
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    drain();
    ASSERT_TRUE(canvas->isDesignMode());
    auto* inspector = window()->findChild<LayoutPropertiesTabViewController*>();
    ASSERT_TRUE(inspector) << "the shipped window makes the layout inspector";
    auto* tabView = qvWindow()->findChild<QStackedWidget*>(QStringLiteral("inspectorTabView"));
    ASSERT_TRUE(tabView);
    EXPECT_EQ(tabView->currentWidget(), inspector->view());
    EXPECT_TRUE(inspector->splitViewContainerView()->isVisibleTo(inspector->view()));
    // The list has one row for each field of the form, which is what lets the drag below pick
    // fields by row number.
    ASSERT_EQ(inspector->fieldsModel()->rowCount(), int(contacts->fields().size()));

    // The rectangle tool, then a drag on the page.
    inspector->toolsGroup()->button(3)->click();
    // Asks the canvas for its transform on every call, so a page point still maps correctly after
    // the canvas has moved or been resized, as it may when the inspector is hidden near the end.
    auto at = [canvas](QPointF page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };
    QTest::mousePress(canvas, Qt::LeftButton, {}, at({40, 40}));
    QTest::mouseMove(canvas, at({120, 90}));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at({190, 90}));
    drain();
    ASSERT_EQ(canvas->layoutItemViews()->count(), 1);
    LayoutItemView* rect = canvas->layoutItemViews()->at(0);
    EXPECT_EQ(rect->className(), u"RectangleLayoutItem");
    // The drag runs from x = 40 to x = 190, 150 across; the looser bound leaves room for the
    // canvas to adjust the edges.
    EXPECT_GT(rect->bounds().width(), 100);
    // Read from the store, not from the model. Nothing here saves after the drag, so this shows
    // that drawing the item also stored it.
    EXPECT_EQ(storedBody(rect->layoutItem()->documentID()).value(QStringLiteral("objectType")).toString(),
              u"RectangleLayoutItem");
    EXPECT_EQ(validate(QStringLiteral("undo:")).title, u"Undo Create Rectangle");
    EXPECT_EQ(inspector->selectedTool(), 0) << "the tool goes back to the arrow";
    EXPECT_TRUE(inspector->isShowingGraphicProperties());

    // Two fields dragged from the list onto the page: each with its label, one undo step.
    QMimeData fields;
    fields.setData(LayoutDisplayView::fieldsMimeType(), inspector->fieldsDragDataForRows({0, 1}, {8, 10}));
    const QPointF dropAt = at({200, 150});
    // The events hold only a pointer to the mime data, so fields must outlive both of them. The
    // enter event goes first, as in a real drag, and has to be accepted before the drop means
    // anything.
    QDragEnterEvent enter(dropAt.toPoint(), Qt::CopyAction, &fields, Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(dropAt, Qt::CopyAction, &fields, Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &drop);
    drain();
    // The rectangle plus two fields with a label each: 1 + 2 × 2 = 5.
    ASSERT_EQ(canvas->layoutItemViews()->count(), 5);
    EXPECT_TRUE(canvas->layoutItemViews()->at(0)->isFieldItem());
    EXPECT_EQ(inspector->layersViewController()->model()->rowCount(), 5);

    // Copy, paste and delete from the menu commands.
    canvas->changeSelectionIndexes({4});
    // The rectangle was made first, so after the drop it is the last of the five, at index 4, and
    // that is what gets copied.
    ASSERT_TRUE(perform(QStringLiteral("copy:")));
    ASSERT_TRUE(validate(QStringLiteral("paste:")).enabled);
    ASSERT_TRUE(perform(QStringLiteral("paste:")));
    ASSERT_EQ(canvas->layoutItemViews()->count(), 6);
    // The pasted copy comes in at index 0, offset by 10 points right and down so that it does not
    // hide the original.
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->bounds().topLeft(), rect->bounds().topLeft() + QPointF(10, 10));
    ASSERT_TRUE(perform(QStringLiteral("delete:")));
    EXPECT_EQ(canvas->layoutItemViews()->count(), 5);
    // The count goes 6, 5 and back to 6, so undo reverses the delete alone and leaves the paste in
    // place.
    ASSERT_TRUE(perform(QStringLiteral("undo:")));
    EXPECT_EQ(canvas->layoutItemViews()->count(), 6);

    // A script button, its script chosen in the inspector.
    inspector->selectTool(6);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({40, 300}));
    drain();
    // The new button is at index 0; the cast gives null if the click made some other kind of item.
    auto* button = qobject_cast<ButtonLayoutItem*>(canvas->layoutItemViews()->at(0));
    ASSERT_TRUE(button);
    ASSERT_TRUE(inspector->isShowingButtonScript());
    // The row is looked up by the script's name, so the test does not depend on the menu's order.
    // The call that follows passes that row on to the inspector.
    inspector->scriptButton()->setCurrentIndex(inspector->scriptButton()->findText(QStringLiteral("Wave")));
    inspector->selectScript(inspector->scriptButton()->currentIndex());
    EXPECT_EQ(button->layoutItem()->name(), u"Wave");
    // The item takes the script's name for display, but what is stored is the script's document
    // ID.
    EXPECT_EQ(storedBody(button->layoutItem()->documentID()).value(QStringLiteral("buttonScript")).toString(),
              script->documentID());

    saveLightAndDarkScreenshots(window()->window(), QStringLiteral("layout-designer-button"));
    canvas->changeSelectionIndexes({});
    saveLightAndDarkScreenshots(window()->window(), QStringLiteral("layout-designer-fields"));
    inspector->tabBar()->setCurrentIndex(1);
    drain();
    saveLightAndDarkScreenshots(window()->window(), QStringLiteral("layout-designer-layers"));

    // Out of the designer, a click on the button runs its script on the record.
    document->documentDefaults()->setBool(false, QStringLiteral("layout-inspector-visible"));
    // The default is switched off before this is posted, so a handler that reads it finds the
    // inspector already marked hidden.
    qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleLayoutInspector,
                                                 static_cast<QObject*>(window()));
    drain();
    // Asserted, not expected, because a click made while still designing would say nothing about
    // running the script.
    ASSERT_FALSE(canvas->isDesignMode());
    ASSERT_TRUE(button->isEditable());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(button->bounds().center()));
    drain();
    // The text comes from the console.log call in the script's code, so finding it shows that the
    // script itself ran.
    EXPECT_TRUE(document->javaScriptConsolePlainText().contains(QStringLiteral("button pressed")));
}

// The Layout menu's toggles show a check mark while they are on, as their buttons do, and lose
// it when turned off: the menu item and the command's state agree.
TEST_F(ShippedAppFixture, TheLayoutMenusTogglesAreCheckedWhileOn)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Sheet"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));
    // Refreshes the commands first, so the check mark read is the current one. A missing action is
    // reported as a failure and read as unchecked, which avoids a null dereference.
    const auto menuItemChecked = [&](const QString& id) {
        qvWindow()->validateCommands();
        QAction* item = qvWindow()->actionForCommand(id);
        EXPECT_TRUE(item) << id.toStdString();
        return item && item->isCheckable() && item->isChecked();
    };
    ASSERT_FALSE(menuItemChecked(MainWindowCommands::selectLayoutInspectorTab));
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    ASSERT_TRUE(layoutPane()->canvas()->isDesignMode());
    EXPECT_TRUE(menuItemChecked(MainWindowCommands::selectLayoutInspectorTab));
    EXPECT_TRUE(validate(MainWindowCommands::selectLayoutInspectorTab).checked);

    // No starting state is assumed: each toggle is compared with its own earlier value and
    // performed twice, so it ends as it began. One that starts on reads true, false, true.
    for (const QString& id : {MainWindowCommands::toggleRulers, MainWindowCommands::toggleSnapToGrid,
                              MainWindowCommands::toggleTextInspector}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(validate(id).enabled);
        const bool before = menuItemChecked(id);
        EXPECT_EQ(validate(id).checked, before);
        ASSERT_TRUE(perform(id));
        EXPECT_EQ(menuItemChecked(id), !before) << "turned " << (before ? "off" : "on");
        EXPECT_EQ(validate(id).checked, !before);
        ASSERT_TRUE(perform(id));
        EXPECT_EQ(menuItemChecked(id), before);
    }

    // The same command that opened the inspector closes it, and its check mark has to follow.
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    EXPECT_FALSE(layoutPane()->canvas()->isDesignMode());
    EXPECT_FALSE(menuItemChecked(MainWindowCommands::selectLayoutInspectorTab));
}

// A window opened as it was left, designing a layout, shows the designer whole: the canvas in
// design mode and the inspector for that layout with its tools and its Fields and Layers tabs;
// turning the inspector off and on keeps showing the layout and its selected item.
TEST_F(ShippedAppFixture, TheDesignerReopensWithItsInspectorForTheLayout)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Sheet"));
    auto item = document->modelFactory()->newModel<QVLayoutItem>();
    item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
    item->setField(contacts->fieldWithId(sample.nameID));
    item->setName(QStringLiteral("Name"));
    item->setBounds({20, 20, 150, 30});
    item->setLayout(layout);
    item->setSortOrder(0);
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    // Copied out because the layout pointer is cleared before reopening; the ID is how the
    // reopened layout is recognised.
    const QString layoutID = layout->documentID();
    ASSERT_TRUE(showContactsLayoutTab(layout));
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    ASSERT_TRUE(layoutPane()->canvas()->isDesignMode());

    const QUrl url = document->fileURL();
    layout.reset();
    item.reset();
    // The document is closed, the fixture's pointer dropped and pending events run, in that order,
    // before the same file is opened again.
    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();
    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    // The fixture's document was cleared above, so it has to be looked up again before the
    // remaining steps use it.
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    // The layout may arrive after the window does, so this polls, testing the pane for null before
    // asking for its canvas.
    ASSERT_TRUE(waitFor([&] { return layoutPane() && layoutPane()->canvas()->theLayout(); }))
        << "the window opens on the layout it showed";
    ASSERT_EQ(layoutPane()->canvas()->theLayout()->documentID(), layoutID);
    LayoutDisplayView* canvas = layoutPane()->canvas();
    // No command has been performed since reopening, so design mode can only come from the
    // restored state.
    EXPECT_TRUE(canvas->isDesignMode());

    auto* inspector = window()->findChild<LayoutPropertiesTabViewController*>();
    ASSERT_TRUE(inspector);
    // A failed ASSERT in here leaves only the lambda, not the test; the trace text tells which of
    // the two calls failed.
    const auto expectInspectorForTheLayout = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(inspector->theLayout());
        EXPECT_EQ(inspector->theLayout()->documentID(), layoutID);
        EXPECT_TRUE(inspector->splitViewContainerView()->isVisible()) << "tools, Fields and Layers";
        EXPECT_FALSE(inspector->noLayoutSelectedView()->isVisible());
    };
    expectInspectorForTheLayout("reopened");

    canvas->changeSelectionIndexes({0});
    drain();
    // Off, then on again. The canvas and inspector pointers found earlier are reused, so the same
    // objects must serve throughout.
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    EXPECT_FALSE(canvas->isDesignMode());
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    EXPECT_TRUE(canvas->isDesignMode());
    expectInspectorForTheLayout("off and on again");
}

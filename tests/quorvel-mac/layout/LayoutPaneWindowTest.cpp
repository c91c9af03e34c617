/*
 * Runs a layout pane inside a workspace window and checks its designer, its record mode and how it
 * renders. The base fixture stores a form with a small printed layout and hands that layout to a
 * pane built through the pane registry. The derived fixture swaps in a screen layout with five
 * fields and two records. The tests then act on the pane's canvas, inspector and mouse events, and
 * read results back from the models, the document defaults and the window's undo stack. Modes are
 * switched by writing a document default and then posting a notification for the window, in that
 * order.
 */
#include "../mainwindow/MainWindowFixture.h"

#include "DarkPalette.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layout/QVBorderView.h"
#include "layout/TextInspectorViewController.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LayoutNotifications.h"
#include "base/WorkspaceNotifications.h"
#include "base/WorkspacePanes.h"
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
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>

namespace LN = QVLayoutNotifications;

// Fixture for the designer: one open document, a form, and a layout of 300 by 200 points holding a
// text object at index 0 and a picture at index 1. Tests address the items by these indexes, so a
// change in their order or bounds affects click positions and snapping numbers further down.
class LayoutPaneWindowTest : public MainWindowFixture
{
protected:
    // The order matters: the base fixture brings up the window environment, the pane registry is
    // emptied and filled again, and the item types are registered before a layout is shown. The
    // pane comes last because its context needs both the open document and that document's window.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        WorkspacePanes::reset();
        LayoutViewController::registerPane();
        LayoutItemFactory::registerAllItems();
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
        // Item i sits at y = 10 + 60 * i. The title therefore covers x 10 to 160 and y 10 to 60,
        // the picture the same x range and y 70 to 120, with a gap of 10 points between them. The
        // drag and snap tests count on these edges.
        for (int i = 0; i < 2; ++i) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(i == 0 ? QStringLiteral("TextLayoutItem") : QStringLiteral("ImageLayoutItem"));
            item->setName(i == 0 ? QStringLiteral("Title") : QStringLiteral("Picture"));
            item->setBounds({10, 10 + 60.0 * i, 150, 50});
            item->setLayout(layout);
            item->setSortOrder(i);
        }
        // Everything is stored before the pane sees the layout, so the needsSave() checks in the
        // tests start from saved items.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(factory->database()));
        layout->clearLayoutItems();

        WorkspacePaneContext context;
        context.document = document;
        context.mainWindowController = windowOf(document);
        // The registry hands back a general pane, and the cast gives the tests the layout pane's
        // own interface. The assertion after it stops the set-up if something else was registered.
        pane = std::dynamic_pointer_cast<LayoutViewController>(WorkspacePanes::makeLayoutPane(context));
        ASSERT_TRUE(pane);
        pane->setTheLayout(layout);
    }

    // The pane goes first, as it was built with the document and window that the base fixture
    // tears down. The models held by the other members live on until the fixture object itself is
    // destroyed.
    void TearDown() override
    {
        pane.reset();
        WorkspacePanes::reset();
        MainWindowFixture::TearDown();
    }

    // Turns the designer on or off as the window does. The notification carries no on or off
    // value, so the default has to be written before the post. The sender is this document's
    // window controller, which is how a pane can tell its own window from another.
    void setDesigning(bool on)
    {
        document->documentDefaults()->setBool(on, QStringLiteral("layout-inspector-visible"));
        qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleLayoutInspector,
                                                     static_cast<QObject*>(windowOf(document)));
    }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<LayoutViewController> pane;
};

// Covers the path from the workspace to the canvas: the items are loaded, the page has its stored
// size, and the canvas records changes on the undo stack that the window publishes as a property.
// With a private stack the window's undo command would not reach the change.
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
    // The canvas widget grows with the scale: 300 by 200 points at 2 gives 600 by 400 pixels.
    pane->setMagnification(2);
    EXPECT_EQ(canvas->size(), QSize(600, 400));

    // A change undone through the window's commands, wherever the focus is.
    canvas->layoutItemViews()->at(0)->setFillColour(QStringLiteral("0xffff0000"));
    drain();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_TRUE(windowOf(document)->performCommand(QStringLiteral("undo:")));
    // The fixture sets no fill on the title, so undo has to bring back the item's initial fill and
    // not an empty string.
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->fillColour(), u"0x00ffffff");
}

TEST_F(LayoutPaneWindowTest, OnlyThisWindowsPaperViewEmptiesTheSelection)
{
    LayoutDisplayView* canvas = pane->canvas();
    setDesigning(true);
    canvas->changeSelectionIndexes({0, 1});
    // A bare QObject is enough to play another window, since what counts is the sender's identity.
    // The second post has no sender at all and must be ignored too, so both items are still
    // selected afterwards.
    QObject otherWindow;
    qv::NotificationCenter::defaultCenter().post(LN::clickedOutsideLayoutArea, &otherWindow);
    qv::NotificationCenter::defaultCenter().post(LN::clickedOutsideLayoutArea);
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
    qv::NotificationCenter::defaultCenter().post(LN::clickedOutsideLayoutArea,
                                                 static_cast<QObject*>(windowOf(document)));
    EXPECT_TRUE(canvas->selectionIndexes().isEmpty());
}

// Both the image chooser and the save alert need the right parent window, or they could open over
// another document. The fixture's chooser and alert objects record their requests, so the parent
// can be compared without a real dialog.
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
    // Closing the database makes the next saves fail. The two colour changes follow each other
    // with no drain() between them, so they count as one gesture and must give one alert, not two.
    // The expected warning is declared first because it has to be in place when the failure is
    // logged.
    document->modelFactory()->database()->close();
    canvas->layoutItemViews()->at(0)->setFillColour(QStringLiteral("0xff00ff00"));
    canvas->layoutItemViews()->at(0)->setStrokeColour(QStringLiteral("0xff00ff00"));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().sheetParent, windowOf(document)->window());
}

TEST_F(LayoutPaneWindowTest, ScreensOfThePaneWithRulers)
{
    // The ruler default is written before the designer opens, so the pane finds it already set
    // when it reacts to the switch.
    document->documentDefaults()->setBool(true, QStringLiteral("layout-rulers-visible"));
    setDesigning(true);
    LayoutDisplayView* canvas = pane->canvas();
    auto* title = qobject_cast<LayoutItemView*>(canvas->layoutItemViews()->at(0));
    QTextCursor(title->contents()).insertText(QStringLiteral("Reading list"));
    drain();
    canvas->changeSelectionIndexes({0});
    // Marks the title's bounds on the rulers as a running drag would, so the picture shows the
    // echo without mouse events. The matching stop call follows the screenshots.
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
    // The ruler must be hidden here and not destroyed: the lookup by object name is dereferenced
    // directly, so a deleted ruler would crash the test instead of failing it.
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("horizontalRuler"))->isVisible());
    EXPECT_TRUE(canvas->selectionIndexes().isEmpty());
}

// A form with a name, a required city, a masked code, a phone and a pick list shown as a
// combo box, laid out on a screen layout; two records.
class LayoutRecordPaneTest : public LayoutPaneWindowTest
{
protected:
    // Runs the designer fixture first, then replaces its layout with one for records. After this,
    // layout points to the new screen layout, while form and document are still the ones from the
    // base fixture.
    void SetUp() override
    {
        LayoutPaneWindowTest::SetUp();
        auto factory = document->modelFactory();
        // Links each field both ways, to the form and into the form's own list of fields, and
        // returns it so that extra properties can be set before the save.
        auto field = [&](const char* type, const char* name) {
            auto f = factory->newModel<QVField>();
            f->setFieldType(QString::fromLatin1(type));
            f->setName(QString::fromLatin1(name));
            f->setForm(form);
            form->addField(f);
            return f;
        };
        name = field("text", "Name");
        city = field("text", "City");
        city->setValueForKey(QStringLiteral("isRequired"), true);
        auto code = field("text", "Code");
        code->setValueForKey(QStringLiteral("isMasked"), true);
        auto phone = field("phone", "Phone");
        auto colour = field("text", "Colour");
        auto list = factory->newModel<QVPickList>();
        list->setDisplayAs(QStringLiteral("combo"));
        list->setValues({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
        colour->setToOne(QStringLiteral("pickList"), list);
        // A layout of its own, without the designer fixture's title and picture.
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setName(QStringLiteral("Person"));
        layout->setLayoutTarget(QStringLiteral("screen"));
        layout->setShowAccessoryControls(true);
        int row = 0;
        // Row r starts at y = 20 + 40 * r. Sort orders 10 + 2r and 11 + 2r interleave label and
        // field, so the canvas lists label, field, label, field. Index 0 is the Name label, 1 the
        // Name field and 3 the City field, which later tests rely on. Tab orders run from 1 to 5
        // and belong to the fields alone.
        for (const auto& f : {name, city, code, phone, colour}) {
            auto label = factory->newModel<QVLayoutItem>();
            label->setObjectType(QStringLiteral("TextLayoutItem"));
            label->setName(f->name());
            label->setBounds({20, 20 + 40.0 * row, 90, 30});
            label->setLayout(layout);
            label->setSortOrder(10 + 2 * row);
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
            item->setField(f);
            item->setBounds({110, 20 + 40.0 * row, 220, 31});
            item->setLayout(layout);
            item->setSortOrder(11 + 2 * row);
            item->setTabOrder(row + 1);
            ++row;
        }
        // The second record has an empty city and phone. The checks on the first character skip
        // such strings, so those fields get no value at all instead of a stored empty text. City
        // is required, so this record also shows a required field left blank.
        for (const auto& [n, c, p, k] : {std::tuple{"Ann", "Oslo", "+47 22 33 44 55", "Red"},
                                         std::tuple{"Bea", "", "", "Blue"}}) {
            auto r = factory->newModel<QVFormEntry>();
            r->setType(form->documentID());
            r->setForm(form);
            r->setValue(QString::fromLatin1(n), name);
            if (*c)
                r->setValue(QString::fromLatin1(c), city);
            r->setValue(QStringLiteral("4711"), code);
            if (*p)
                r->setValue(QString::fromLatin1(p), phone);
            r->setValue(QString::fromLatin1(k), colour);
            records.append(r);
        }
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(factory->database()));
        layout->clearLayoutItems();
        // The pane still shows the designer fixture's layout at this point. It is emptied first
        // and then given the record layout, which is now in the database.
        pane->setTheLayout(nullptr);
        pane->setTheLayout(layout);
        // The labels' words are their styled text.
        for (const auto& item : pane->canvas()->layoutItemViews()->items())
            if (!item->isFieldItem())
                QTextCursor(item->contents()).insertText(item->layoutItem()->name());
        // One selection object serves the whole test. show() changes the record inside it, so the
        // pane keeps the same pointer throughout.
        selection = std::make_shared<QVSelection>();
        pane->setSelection(selection);
    }

    // Shows record 0 (Ann) or 1 (Bea). The selection object stays the same and only its content
    // changes, so the pane is told explicitly through recordSelected(). The index must lie within
    // records.
    void show(int index)
    {
        selection->setSelectedFormEntry(records.at(index));
        pane->recordSelected(selection);
    }

    // Returns the field views in canvas order: Name, City, Code, Phone, Colour. The pointers are
    // borrowed from the canvas's item list, so fetch them again after the pane has been given a
    // layout.
    QList<LayoutItemView*> fieldItems() const
    {
        QList<LayoutItemView*> items;
        for (const auto& item : pane->canvas()->layoutItemViews()->items())
            if (item->isFieldItem())
                items.append(item.get());
        return items;
    }

    std::shared_ptr<QVField> name, city;
    QList<std::shared_ptr<QVFormEntry>> records;
    std::shared_ptr<QVSelection> selection;
};

TEST_F(LayoutRecordPaneTest, RecordsShowThroughTheSameItemViews)
{
    show(0);
    const QList<LayoutItemView*> first = fieldItems();
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first.at(0)->formEntry(), records.at(0));
    show(1);
    // Compares pointers, not contents: moving to another record must refill the existing views.
    // Views built anew for each record would fail here even if they looked the same.
    EXPECT_EQ(fieldItems(), first);
    EXPECT_EQ(first.at(0)->formEntry(), records.at(1));
    EXPECT_EQ(qobject_cast<TextFieldLayoutItem*>(first.at(0))->look(false).text, u"Bea");
    // Without "show-edit-button" a record is editable at once.
    EXPECT_TRUE(first.at(0)->isEditable());
}

TEST_F(LayoutRecordPaneTest, TheEditButtonRuleHoldsAlsoAfterTheDesigner)
{
    // With this default on, a record opens read-only until setIsEditing(true). The test goes
    // through closed, open and closed again before entering the designer, so a state wrongly
    // restored on leaving would show.
    document->documentDefaults()->setBool(true, QStringLiteral("show-edit-button"));
    pane->setIsEditing(false);
    show(0);
    EXPECT_FALSE(fieldItems().at(0)->isEditable());
    pane->setIsEditing(true);
    EXPECT_TRUE(fieldItems().at(0)->isEditable());
    pane->setIsEditing(false);

    // Leaving the designer clears its selection and tab orders, and makes nothing editable
    // that Edit has not opened.
    document->documentDefaults()->setInteger(1, QStringLiteral("tab-orders-visible"));
    setDesigning(true);
    EXPECT_FALSE(fieldItems().at(0)->isEditable());
    pane->canvas()->changeSelectionIndexes({0});
    setDesigning(false);
    EXPECT_TRUE(pane->canvas()->selectionIndexes().isEmpty());
    EXPECT_EQ(document->documentDefaults()->integerForKey(QStringLiteral("tab-orders-visible")), 0);
    EXPECT_FALSE(pane->canvas()->isShowingTabOrders());
    EXPECT_FALSE(fieldItems().at(0)->isEditable());
    // Being read-only must also keep the keyboard out: asking for focus is refused, not just the
    // typing.
    EXPECT_FALSE(pane->canvas()->focusFieldItem(fieldItems().at(0)));
}

TEST_F(LayoutRecordPaneTest, ThePageFitsThePaneAndFollowsTheZoom)
{
    show(0);
    QWidget* view = pane->paneView();
    view->resize(700, 500);
    view->show();
    drain();
    QVBorderView* paper = pane->borderView();
    ASSERT_TRUE(paper);
    EXPECT_EQ(pane->canvas()->parentWidget(), paper);
    EXPECT_EQ(paper->size(), pane->canvas()->size());
    // The items fit: the page is the pane's width and height.
    const QSize viewport = pane->scrollArea()->viewport()->size();
    // The last field ends at y = 20 + 4 * 40 + 31 = 211 and the fields reach x = 330, well inside
    // a view of 700 by 500. The page therefore takes its height from the viewport and not from the
    // items.
    EXPECT_EQ(paper->height(), viewport.height());
    // Zero is not used as a scale. It ends up as a zoom of 1.0, while 1.5 is taken as it is.
    pane->setMagnification(0);
    EXPECT_EQ(pane->canvas()->zoom(), 1.0);
    pane->setMagnification(1.5);
    EXPECT_EQ(pane->canvas()->zoom(), 1.5);
}

TEST_F(LayoutRecordPaneTest, ScreensOfARecordThroughALayout)
{
    show(1);
    QWidget* view = pane->paneView();
    view->resize(560, 300);
    view->show();
    drain();
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-record-pane"));

    // A field being typed into at 150 %.
    show(0);
    pane->setMagnification(1.5);
    LayoutItemView* first = fieldItems().at(0);
    ASSERT_TRUE(pane->canvas()->focusFieldItem(first));
    drain();
    // Qt reports focus only for a widget in the active window, and a test run may not get its
    // window activated. The second half lets the check pass in that case.
    EXPECT_TRUE(first->primaryControl()->hasFocus() || !view->window()->isActiveWindow());
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-record-zoomed-editor"));
    // Tab goes on to the next field, whose control is made then.
    first->doCommandBySelector(QStringLiteral("insertTab:"));
    drain();
    EXPECT_TRUE(fieldItems().at(1)->primaryControl());
}

TEST_F(LayoutRecordPaneTest, ScreensOfALandscapePageAndALabel)
{
    layout->setLayoutTarget(QStringLiteral("printer"));
    layout->setOrientation(QStringLiteral("landscape"));
    layout->setPageSize(QStringLiteral("{420, 595}"));
    // The layout object is the same as before, now with another target and page. Emptying the pane
    // first makes it take up that object afresh.
    pane->setTheLayout(nullptr);
    pane->setTheLayout(layout);
    show(0);
    QWidget* view = pane->paneView();
    view->resize(700, 520);
    view->show();
    drain();
    // The stored paper turned on its side, though its printer is not on this machine.
    EXPECT_EQ(pane->canvas()->pageSize(), QSizeF(595, 420));
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-landscape-page"));

    layout->setLayoutTarget(QStringLiteral("labels"));
    layout->setLabelUnits(QStringLiteral("mm"));
    // The label size is in millimetres and the page in points, 72 to the inch: 101.6 / 25.4 * 72 =
    // 288 and 50.8 / 25.4 * 72 = 144.
    layout->setLabelWidth(101.6);
    layout->setLabelHeight(50.8);
    layout->setValueForKey(QStringLiteral("labelShape"), QStringLiteral("ellipse"));
    pane->setTheLayout(nullptr);
    pane->setTheLayout(layout);
    show(0);
    drain();
    EXPECT_EQ(pane->canvas()->pageSize(), QSizeF(288, 144));
    EXPECT_EQ(pane->borderView()->viewShape(), u"ellipse");
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-label-page"));
}

// Guards the moment when a record changes under an open editor. The typed text has to be written
// to the old record before the same control is refilled from the new one; in the reverse order it
// would be lost or land in the wrong record.
TEST_F(LayoutRecordPaneTest, TextBeingTypedStaysWithItsRecordWhenAnotherIsShown)
{
    show(0);
    QWidget* view = pane->paneView();
    view->resize(560, 300);
    view->show();
    // The editor can report focus only in an active window, and the assertion below needs that
    // focus.
    QApplication::setActiveWindow(view);
    drain();
    LayoutItemView* first = fieldItems().at(0);
    ASSERT_TRUE(pane->canvas()->focusFieldItem(first));
    auto* edit = qobject_cast<TextFieldLayoutItem*>(first)->textField();
    ASSERT_TRUE(edit && edit->hasFocus());
    // Selecting everything makes the typed text replace "Ann" instead of joining it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Zed"));
    show(1);
    EXPECT_EQ(records.at(0)->valueForField(name).toString(), u"Zed");
    EXPECT_EQ(records.at(1)->valueForField(name).toString(), u"Bea");
    EXPECT_EQ(edit->text(), u"Bea");
    // Leaving the field now writes nothing over the second record.
    emit edit->editingFinished();
    EXPECT_EQ(records.at(1)->valueForField(name).toString(), u"Bea");
}

// --- The designer: in-place editing, the text inspector, alignment ---

TEST_F(LayoutPaneWindowTest, TextIsEditedInPlaceAndAPictureOpensItsChooser)
{
    setDesigning(true);
    LayoutDisplayView* canvas = pane->canvas();
    int started = 0, stopped = 0;
    QObject observer;
    auto& center = qv::NotificationCenter::defaultCenter();
    // The editing notifications are sent with the document as sender, unlike the toggles above,
    // which use the window controller. An observer registered for the window would count nothing
    // here.
    center.addObserver(&observer, LN::textStartedEditing, static_cast<QObject*>(document.get()),
                       [&](const qv::Notification& n) {
                           ++started;
                           EXPECT_EQ(n.userInfo.value(LN::selectedItemsKey).value<QObject*>(),
                                     canvas->layoutItemViews()->at(0));
                       });
    center.addObserver(&observer, LN::textStoppedEditing, static_cast<QObject*>(document.get()),
                       [&](const qv::Notification&) { ++stopped; });
    QWidget* view = pane->paneView();
    view->resize(460, 300);
    view->show();
    drain();
    // Turns page points into widget pixels through the canvas's own transform, so the click
    // positions can be written in layout coordinates.
    auto at = [canvas](const QPointF& page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };

    // A picture opens its chooser; no editor.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, at({85, 95}));
    EXPECT_EQ(chooser->requests().size(), 1);
    EXPECT_FALSE(canvas->editingView());

    // The text object gets its editor over it, on the canvas.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, at({85, 35}));
    QWidget* editor = canvas->editingView();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parentWidget(), canvas);
    EXPECT_EQ(canvas->editingItem(), canvas->layoutItemViews()->at(0));
    EXPECT_EQ(started, 1);
    QTest::keyClicks(editor, QStringLiteral("Reading list"));
    drain();

    // A press anywhere closes it: the object is named after its text, told once.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({250, 180}));
    EXPECT_FALSE(canvas->editingView());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->layoutItem()->name(), u"Reading list");
    // Stopping again with no editor open must do nothing, so the count stays at one.
    canvas->stopEditing();
    EXPECT_EQ(stopped, 1);
}

TEST_F(LayoutPaneWindowTest, ScreensOfTheDesignerWhileDraggingAndEditing)
{
    document->documentDefaults()->setBool(true, QStringLiteral("layout-rulers-visible"));
    document->documentDefaults()->setBool(true, QStringLiteral("text-inspector-visible"));
    setDesigning(true);
    // The text inspector follows the same pattern as the designer: its default was written above,
    // and this post makes the window's pane act on it.
    qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleTextInspector,
                                                 static_cast<QObject*>(windowOf(document)));
    LayoutDisplayView* canvas = pane->canvas();
    QTextCursor(canvas->layoutItemViews()->at(0)->contents()).insertText(QStringLiteral("Reading list"));
    drain();
    QWidget* view = pane->paneView();
    view->resize(760, 360);
    view->show();
    drain();
    ASSERT_TRUE(pane->textInspector()->view()->isVisible());

    // A drag of the picture to the page's centre: both centre guides and the ruler echo.
    canvas->changeSelectionIndexes({1});
    auto at = [canvas](const QPointF& page) { return canvas->canvasTransform().pageToWidget(page); };
    // Builds mouse events by hand so the drag can be held halfway for the screenshot. As Qt
    // defines it, a move has no causing button but the left one held, while a release names the
    // left button and has none held.
    auto send = [canvas](QEvent::Type type, const QPointF& p) {
        QMouseEvent e(type, p, canvas->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &e);
    };
    send(QEvent::MouseButtonPress, at({20, 80}));
    // The move shifts the picture by (64, 8), from (10, 70) to (74, 78), which puts its centre at
    // (149, 103). The page's centre is (150, 100), so the picture is 1 point off across and 3
    // down, near enough to snap on both axes.
    send(QEvent::MouseMove, at({84, 88}));
    drain();
    EXPECT_TRUE(canvas->snapGuides().middleHorizontal);
    EXPECT_TRUE(canvas->snapGuides().middleVertical);
    EXPECT_FALSE(canvas->rulerEchoedBounds().isNull());
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-designer-drag"));
    send(QEvent::MouseButtonRelease, at({84, 88}));
    EXPECT_FALSE(canvas->snapGuides().anyFlag());

    // The inspector for a picture (disabled) and for two items.
    canvas->changeSelectionIndexes({1});
    EXPECT_FALSE(pane->textInspector()->areControlsEnabled());
    saveLightAndDarkScreenshots(pane->textInspector()->view(), QStringLiteral("text-inspector-disabled"));
    // One text object in the selection is enough to enable the controls, even with a picture
    // beside it. The alignment buttons need the second item.
    canvas->changeSelectionIndexes({0, 1});
    EXPECT_TRUE(pane->textInspector()->areControlsEnabled());
    EXPECT_TRUE(pane->textInspector()->alignmentButton(QStringLiteral("alignLeft"))->isEnabled());
    saveLightAndDarkScreenshots(pane->textInspector()->view(), QStringLiteral("text-inspector-two-items"));

    // The text edited in place at zoom 2.
    pane->setMagnification(2);
    drain();
    canvas->changeSelectionIndexes({});
    ASSERT_TRUE(canvas->startEditingItem(canvas->layoutItemViews()->at(0)));
    drain();
    saveLightAndDarkScreenshots(view, QStringLiteral("layout-designer-editing-zoom2"));
    canvas->stopEditing();
}

// Follows one inspector through a field, a mixed selection and a single label. A field's style
// goes into the value properties of its layout item, a label's into its styled text. Either way
// the choice is also stored in the document defaults, under separate keys for field values and
// labels.
TEST_F(LayoutRecordPaneTest, TheTextInspectorStylesFieldValuesAndTextObjects)
{
    setDesigning(true);
    show(0);
    document->documentDefaults()->setBool(true, QStringLiteral("text-inspector-visible"));
    qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleTextInspector,
                                                 static_cast<QObject*>(windowOf(document)));
    LayoutDisplayView* canvas = pane->canvas();
    TextInspectorViewController* inspector = pane->textInspector();
    auto defaults = document->documentDefaults();
    LayoutItemView* label = canvas->layoutItemViews()->at(0);
    LayoutItemView* field = canvas->layoutItemViews()->at(1);
    ASSERT_TRUE(field->isFieldItem());

    canvas->changeSelectionIndexes({1});
    EXPECT_TRUE(inspector->areControlsEnabled());
    EXPECT_EQ(inspector->selectedLayoutItems(), QList<LayoutItemView*>{field});
    // A typed size: whole points in the item, as typed in the default.
    inspector->setSelectedFontSize(12.5);
    inspector->selectFontSize();
    EXPECT_EQ(field->layoutItem()->valueFontSize(), 12);
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("font_size_field_value")).toDouble(), 12.5);
    // Bold without a stored face leaves the value font alone.
    field->layoutItem()->setValueForKey(QStringLiteral("valueFontStyle"), QVariant());
    inspector->setTraitSegments(true, false);
    inspector->selectFontTrait();
    EXPECT_TRUE(field->layoutItem()->valueFontStyle().isEmpty());
    inspector->selectTextColour(QColor(200, 0, 0));
    EXPECT_FALSE(field->layoutItem()->valueColour().isEmpty());
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("font_colour_field_value")).toString(),
              field->layoutItem()->valueColour());
    saveLightAndDarkScreenshots(inspector->view(), QStringLiteral("text-inspector-field"));

    // A label and a field: the label's paragraph and the field's value are centred.
    canvas->changeSelectionIndexes({0, 1});
    // -1 means that no alignment segment is marked for the two items together. Segment 1 is the
    // centred one, and it must reach the field's value and the label's paragraph in one action.
    EXPECT_EQ(inspector->selectedAlignmentSegment(), -1);
    EXPECT_FALSE(inspector->isBold());
    inspector->setAlignmentSegment(1);
    inspector->selectAlignment();
    EXPECT_EQ(field->layoutItem()->valueAlignment(), u"center");
    EXPECT_EQ(label->contents()->firstBlock().blockFormat().alignment(), Qt::AlignHCenter);

    // A text object with nothing selected is restyled whole and sets the label defaults.
    canvas->changeSelectionIndexes({0});
    inspector->setSelectedFontSize(24);
    inspector->selectFontSize();
    QTextCursor first(label->contents());
    // A cursor's character format is that of the character before it, so position 1 reads the
    // first letter.
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().fontPointSize(), 24);
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("font_size_field_label")).toDouble(), 24);
    drain();
    EXPECT_FALSE(label->layoutItem()->needsSave());

    // An empty text object still gives its colour to the next label.
    QTextCursor all(label->contents());
    all.select(QTextCursor::Document);
    all.removeSelectedText();
    inspector->selectTextColour(QColor(0, 0, 200));
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("font_colour_field_label")).toString().isEmpty());
}

TEST_F(LayoutRecordPaneTest, AlignmentTakesTheFirstSelectedItemAsReferenceAsOneUndoStep)
{
    setDesigning(true);
    show(0);
    LayoutDisplayView* canvas = pane->canvas();
    QUndoStack* stack = canvas->undoStack();
    LayoutItemView* label = canvas->layoutItemViews()->at(0);
    // The field of the second row first, then the first label: the field is the reference.
    canvas->changeSelectionIndexes({3});
    EXPECT_FALSE(pane->canPerformItemCommand(QStringLiteral("makeSameWidth")));
    // Counts are compared before and after instead of with fixed numbers, because the stack
    // belongs to the window. A command that is not available must leave no empty step behind even
    // when it is called directly.
    const int steps = stack->count();
    pane->performItemCommand(QStringLiteral("makeSameWidth"));
    EXPECT_EQ(stack->count(), steps);
    canvas->changeSelectionIndexes({0, 3});
    ASSERT_TRUE(pane->canPerformItemCommand(QStringLiteral("alignLeft")));
    pane->performItemCommand(QStringLiteral("alignLeft"));
    // The label moves from x = 20 to the reference's 110, and one undo brings it back to 20.
    EXPECT_EQ(label->bounds().x(), 110);
    EXPECT_EQ(stack->undoText(), u"Align Left Edges");
    EXPECT_FALSE(label->layoutItem()->needsSave());
    // Again: nothing changes, no step.
    const int after = stack->count();
    pane->performItemCommand(QStringLiteral("alignLeft"));
    EXPECT_EQ(stack->count(), after);
    stack->undo();
    EXPECT_EQ(label->bounds().x(), 20);

    // Outside the designer the commands are off.
    setDesigning(false);
    EXPECT_FALSE(pane->canPerformItemCommand(QStringLiteral("alignLeft")));
}

TEST_F(LayoutPaneWindowTest, OnlyAScreenLayoutIsToldItsItemsMoved)
{
    setDesigning(true);
    LayoutDisplayView* canvas = pane->canvas();
    int moved = 0;
    QObject observer;
    qv::NotificationCenter::defaultCenter().addObserver(
        &observer, LN::layoutItemsMoved, static_cast<QObject*>(document.get()),
        [&](const qv::Notification&) { ++moved; });
    // Plays a complete drag in page coordinates: press at the start, a single move to the end,
    // release there. Each point is converted just before it is sent.
    auto drag = [canvas](const QPointF& from, const QPointF& to) {
        for (const auto& [type, p] : {std::pair{QEvent::MouseButtonPress, from}, std::pair{QEvent::MouseMove, to},
                                      std::pair{QEvent::MouseButtonRelease, to}}) {
            const QPointF w = canvas->canvasTransform().pageToWidget(p);
            QMouseEvent e(type, w, canvas->mapToGlobal(w), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &e);
        }
    };
    LayoutItemView* title = canvas->layoutItemViews()->at(0);
    canvas->changeSelectionIndexes({0});
    // The printed layout: resized (its bottom snapped to the picture's top 5 points away) and
    // saved, nothing told.
    drag({160, 60}, {180, 75});
    EXPECT_EQ(title->bounds().size(), QSizeF(170, 60));
    EXPECT_FALSE(title->layoutItem()->needsSave());
    EXPECT_EQ(moved, 0);
    // The target is changed on the live layout without setting it on the pane again, so it has to
    // be read when the drag ends. The second drag starts inside the title, away from its corners,
    // and is told once.
    layout->setLayoutTarget(QStringLiteral("screen"));
    drag({100, 30}, {120, 45});
    EXPECT_EQ(moved, 1);
}

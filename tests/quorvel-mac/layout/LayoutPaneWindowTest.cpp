#include "../mainwindow/MainWindowFixture.h"

#include "DarkPalette.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layout/QVBorderView.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "app/QVSelection.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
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
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

namespace LN = QVLayoutNotifications;

class LayoutPaneWindowTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        WorkspacePanes::reset();
        LayoutViewController::registerPane();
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
        pane = std::dynamic_pointer_cast<LayoutViewController>(WorkspacePanes::makeLayoutPane(context));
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
    std::shared_ptr<LayoutViewController> pane;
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
    qv::NotificationCenter::defaultCenter().post(LN::clickedOutsideLayoutArea, &otherWindow);
    qv::NotificationCenter::defaultCenter().post(LN::clickedOutsideLayoutArea);
    EXPECT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
    qv::NotificationCenter::defaultCenter().post(LN::clickedOutsideLayoutArea,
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

// A form with a name, a required city, a masked code, a phone and a pick list shown as a
// combo box, laid out on a screen layout; two records.
class LayoutRecordPaneTest : public LayoutPaneWindowTest
{
protected:
    void SetUp() override
    {
        LayoutPaneWindowTest::SetUp();
        auto factory = document->modelFactory();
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
        pane->setTheLayout(nullptr);
        pane->setTheLayout(layout);
        // The labels' words are their styled text.
        for (const auto& item : pane->canvas()->layoutItemViews()->items())
            if (!item->isFieldItem())
                QTextCursor(item->contents()).insertText(item->layoutItem()->name());
        selection = std::make_shared<QVSelection>();
        pane->setSelection(selection);
    }

    void show(int index)
    {
        selection->setSelectedFormEntry(records.at(index));
        pane->recordSelected(selection);
    }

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
    EXPECT_EQ(fieldItems(), first);
    EXPECT_EQ(first.at(0)->formEntry(), records.at(1));
    EXPECT_EQ(qobject_cast<TextFieldLayoutItem*>(first.at(0))->look(false).text, u"Bea");
    // Without "show-edit-button" a record is editable at once.
    EXPECT_TRUE(first.at(0)->isEditable());
}

TEST_F(LayoutRecordPaneTest, TheEditButtonRuleHoldsAlsoAfterTheDesigner)
{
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
    const QSize viewport = view->findChild<QScrollArea*>()->viewport()->size();
    EXPECT_EQ(paper->height(), viewport.height());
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

TEST_F(LayoutRecordPaneTest, TextBeingTypedStaysWithItsRecordWhenAnotherIsShown)
{
    show(0);
    QWidget* view = pane->paneView();
    view->resize(560, 300);
    view->show();
    QApplication::setActiveWindow(view);
    drain();
    LayoutItemView* first = fieldItems().at(0);
    ASSERT_TRUE(pane->canvas()->focusFieldItem(first));
    auto* edit = qobject_cast<TextFieldLayoutItem*>(first)->textField();
    ASSERT_TRUE(edit && edit->hasFocus());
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

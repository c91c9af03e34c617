/*
 * Drives the layers list and the layout inspector against a real window, checking the widgets and,
 * through the stored properties, what reached the database. The fixture registers the pane, item
 * and inspector factories before opening a document, saves a label layout with three items, then
 * posts one notification that ties the inspector to the layout, the selection and the pane. From
 * there the tests act on the inspector, its layers model or the pane's canvas and look at the
 * others, since the canvas and the list share one selection. Printers, panes and popup factories
 * are set through static calls, so the tests put back those that would disturb a later one.
 */
#include "../mainwindow/MainWindowFixture.h"

#include "base/QVSelection.h"
#include "layout/LayersViewController.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/LayoutItemFactory.h"
#include "base/WorkspaceNotifications.h"
#include "base/WorkspacePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPasteboard.h"
#include "printing/PrinterPapers.h"
#include "widgets/CWColorWell.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QMimeData>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace WSN = QVWorkspaceNotifications;

// The layers list and the layout inspector over a layout pane of a real window, with a fixed
// set of printers.
class LayersAndInspectorTest : public MainWindowFixture
{
protected:
    // A failed ASSERT here returns from SetUp at once and the test body is not run, but TearDown
    // still is, so it has to cope with a pane that was never made.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The order counts: choosing the printer target takes the first paper, Letter at 612 x
        // 792, and paper index 1 is A4.
        auto papers = std::make_shared<FixedPrinterPaperSource>();
        papers->addPrinter(QStringLiteral("Office Laser"),
                           {{QStringLiteral("Letter"), QStringLiteral("Letter"), QSizeF(612, 792)},
                            {QStringLiteral("A4"), QStringLiteral("A4"), QSizeF(595, 842)}});
        PrinterPapers::setSource(papers);
        // The registry is emptied first so that the pane made further down is the one registered
        // here; the cast to LayoutViewController relies on that.
        WorkspacePanes::reset();
        LayoutViewController::registerPane();
        LayoutItemFactory::registerAllItems();
        // Set before the document opens, because the inspector is looked up inside that document's
        // window afterwards.
        MainWindowController::setInspectorFactory(LayoutPropertiesTabViewController::kTabIdentifier,
                                                  &LayoutPropertiesTabViewController::makeInspector);
        document = open(QStringLiteral("Inspector"));
        ASSERT_TRUE(document);
        auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Books"));
        for (const char* name : {"Title", "Author", "Year"}) {
            auto field = factory->newModel<QVField>();
            field->setName(QString::fromLatin1(name));
            field->setFieldType(QStringLiteral("text"));
            field->setForm(form);
            form->addField(field);
        }
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setName(QStringLiteral("Card"));
        layout->setLayoutTarget(QStringLiteral("labels"));
        // The fixed printer offers no paper of this name, so a test can tell whether the inspector
        // kept it or replaced it with a printer paper.
        layout->setPageSizeName(QStringLiteral("Avery Sheet"));
        // The tests address items by position: index 0 is a plain shape, index 1 is the button
        // whose script the inspector shows.
        const char* kinds[] = {"RectangleLayoutItem", "ButtonLayoutItem", "CircleLayoutItem"};
        for (int i = 0; i < 3; ++i) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QString::fromLatin1(kinds[i]));
            item->setName(QStringLiteral("Item %1").arg(i));
            // The tops lie at 10, 60 and 110 with a height of 40, which leaves 10 between
            // neighbours, so the items do not overlap.
            item->setBounds({10, 10 + 50.0 * i, 120, 40});
            item->setLayout(layout);
            item->setSortOrder(i);
        }
        // Saved before the pane gets the layout, so the tests start from stored items and can
        // compare later edits with the database.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(factory->database()));
        layout->clearLayoutItems();
        selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setSelectedLayout(layout);

        WorkspacePaneContext context;
        context.document = document;
        context.mainWindowController = windowOf(document);
        // The registry hands out a general pane; the cast gives null for another kind, which the
        // next line catches before the canvas is used.
        pane = std::dynamic_pointer_cast<LayoutViewController>(WorkspacePanes::makeLayoutPane(context));
        ASSERT_TRUE(pane);
        pane->setTheLayout(layout);
        inspector = qobject_cast<LayoutPropertiesTabViewController*>(
            windowOf(document)->findChild<LayoutPropertiesTabViewController*>());
        ASSERT_TRUE(inspector) << "the window's layout tab is the layout inspector";
        // The window is the sender and the payload carries what the inspector works on. The layout
        // is wrapped as a ModelPtr and the pane as a QObject pointer, so a receiver has to ask for
        // those types and cast down itself.
        qv::NotificationCenter::defaultCenter().post(
            WSN::layoutViewSelected, windowOf(document),
            {{WSN::layoutKey, QVariant::fromValue(docstore::ModelPtr(layout))},
             {WSN::selectionKey, QVariant::fromValue(selection)},
             {WSN::layoutViewControllerKey, QVariant::fromValue<QObject*>(pane.get())}});
    }

    // The pane goes while the document and window still exist, and the static pane registry and
    // printer source are cleared so the next test does not inherit them.
    void TearDown() override
    {
        pane.reset();
        WorkspacePanes::reset();
        PrinterPapers::setSource(nullptr);
        MainWindowFixture::TearDown();
    }

    // Reads the properties from the database and not from the model object, so an expectation on
    // them shows that an edit was saved. It needs the id of a saved document.
    QVariantMap stored(const QString& id) { return document->modelFactory()->database()->document(id)->userProperties(); }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<QVSelection> selection;
    std::shared_ptr<LayoutViewController> pane;
    // Not owned: it is found among the window's children and is valid only as long as the window
    // is.
    LayoutPropertiesTabViewController* inspector = nullptr;
};

TEST_F(LayersAndInspectorTest, LayersReorderRenameLockAndShareTheCanvasSelection)
{
    LayersViewController* layers = inspector->layersViewController();
    LayersModel* model = layers->model();
    LayoutDisplayView* canvas = pane->canvas();
    ASSERT_EQ(model->rowCount(), 3);
    // Column 0 holds the name and column 1 the lock; the header's user role carries the column's
    // identifier.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::UserRole).toString(), LayersModel::kLockColumn);
    EXPECT_EQ(model->index(0, 1).data(Qt::ToolTipRole).toString(), u"Lock position of layout item.");
    EXPECT_FALSE(model->index(0, 0).data(Qt::ToolTipRole).isValid());

    // The last row dragged to the top is front-most; everything is renumbered and stored.
    const QString last = canvas->layoutItemViews()->at(2)->layoutItem()->documentID();
    // The caller owns the mime data and dropping does not take it over, hence the delete after the
    // drop.
    QMimeData* rows = model->mimeData({model->index(2, 0)});
    // Row and column -1 with a valid parent is Qt's form for a drop on an item. It is refused; the
    // next drop, at row 0 with no parent, means the gap above the first row.
    EXPECT_FALSE(model->canDropMimeData(rows, Qt::MoveAction, -1, -1, model->index(0, 0))); // onto a row
    ASSERT_TRUE(model->dropMimeData(rows, Qt::MoveAction, 0, 0, {}));
    delete rows;
    EXPECT_EQ(canvas->layoutItemViews()->at(0)->layoutItem()->documentID(), last);
    // Items 0, 1, 2 now stand as 2, 0, 1, so the moved one goes from sort order 2 to 0 and the
    // others from 0 and 1 to 1 and 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored(canvas->layoutItemViews()->at(i)->layoutItem()->documentID()).value(QStringLiteral("sortOrder")).toInt(), i);
    EXPECT_EQ(layout->layoutItems().first()->documentID(), last);
    // The dropped row ends up selected on the canvas as well as in the list.
    EXPECT_EQ(canvas->selectionIndexes(), QList<int>{0});
    EXPECT_EQ(layers->layersOutlineView()->selectionModel()->selectedRows().size(), 1);

    // Renaming and locking are stored.
    ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("Backdrop"), Qt::EditRole));
    // The lock is a check box in column 1, so it is set through the check state role and not the
    // edit role.
    ASSERT_TRUE(model->setData(model->index(1, 1), Qt::Checked, Qt::CheckStateRole));
    const QString id = canvas->layoutItemViews()->at(1)->layoutItem()->documentID();
    EXPECT_EQ(stored(id).value(QStringLiteral("name")).toString(), u"Backdrop");
    EXPECT_TRUE(stored(id).value(QStringLiteral("isPositionLocked")).toBool());

    // Selecting on the canvas selects the rows.
    canvas->changeSelectionIndexes({1, 2});
    EXPECT_EQ(layers->layersOutlineView()->selectionModel()->selectedRows().size(), 2);

    // The canvas's answer follows a selection made in the list, and rows that shift when an
    // item above them goes.
    layers->layersOutlineView()->selectionModel()->select(
        model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // ClearAndSelect replaces the two rows selected before, so the canvas must answer with row 0
    // alone and not with 0, 1 and 2.
    EXPECT_EQ(canvas->selectionIndexes(), QList<int>{0});
    const QString third = canvas->layoutItemViews()->at(2)->layoutItem()->documentID();
    canvas->changeSelectionIndexes({2});
    EXPECT_EQ(canvas->selectionIndexes(), QList<int>{2});
    // With index 2 selected, taking item 0 moves the selected item to index 1. The selection has
    // to stay with the item, so its id is compared and not its index.
    const auto taken = canvas->layoutItemViews()->takeItemAt(0);
    ASSERT_EQ(canvas->selectedItems().size(), 1);
    EXPECT_EQ(canvas->selectedItems().first()->layoutItem()->documentID(), third);
}

TEST_F(LayersAndInspectorTest, TheInspectorEditsThePageThemeAndPaneOfTheSelection)
{
    EXPECT_FALSE(inspector->noLayoutSelectedView()->isVisibleTo(inspector->view()));
    // A label sheet shows the labels segment and keeps its paper name.
    EXPECT_EQ(inspector->layoutTargetGroup()->checkedId(), 2);
    EXPECT_FALSE(inspector->labelDetailsBox()->isHidden());
    EXPECT_FALSE(inspector->chooseLabelButton()->isEnabled()); // no templates yet
    // Choosing the target that is already set keeps the paper name but still fills in the printer.
    inspector->selectLayoutTarget(2);
    EXPECT_EQ(layout->pageSizeName(), u"Avery Sheet");
    EXPECT_EQ(layout->printerName(), u"Office Laser");
    // The printer target takes the first paper of the first printer.
    inspector->selectLayoutTarget(1);
    EXPECT_EQ(stored(layout->documentID()).value(QStringLiteral("layoutTarget")).toString(), u"printer");
    EXPECT_EQ(layout->pageSizeName(), u"Letter");
    EXPECT_EQ(pane->canvas()->pageSize(), QSizeF(612, 792));
    inspector->selectLandscapeOrientation();
    // Landscape swaps the sides of the same paper: 612 x 792 becomes 792 x 612.
    EXPECT_EQ(pane->canvas()->pageSize(), QSizeF(792, 612));
    inspector->selectPaperSize(1);
    EXPECT_EQ(stored(layout->documentID()).value(QStringLiteral("pageSizeName")).toString(), u"A4");
    inspector->selectLayoutTarget(0);
    EXPECT_TRUE(inspector->printerNamesButton()->isEnabled() == false);

    // The theme: a colour is stored, a clear one removes it.
    EXPECT_EQ(inspector->numberOfColumnsInColorWell(nullptr), 6u);
    // No colour well is passed, so the number of columns and the colours have to come without
    // asking one.
    EXPECT_TRUE(inspector->colorAtColumn(nullptr, 0, 0).isValid());
    inspector->colorWellAction(QColor(200, 10, 10));
    EXPECT_FALSE(stored(layout->documentID()).value(QStringLiteral("selectedTheme")).toString().isEmpty());
    // This is a valid colour with alpha 0, unlike a default QColor. It must remove the key itself,
    // which is why the check is for its presence and not for an empty value.
    inspector->colorWellAction(QColor(0, 0, 0, 0));
    EXPECT_FALSE(stored(layout->documentID()).contains(QStringLiteral("selectedTheme")));

    // The pane follows the selection: a button shows its script, a shape not, none the layout.
    LayoutDisplayView* canvas = pane->canvas();
    canvas->changeSelectionIndexes({1});
    EXPECT_TRUE(inspector->isShowingGraphicProperties());
    EXPECT_TRUE(inspector->isShowingButtonScript());
    canvas->changeSelectionIndexes({0});
    EXPECT_TRUE(inspector->isShowingGraphicProperties());
    EXPECT_FALSE(inspector->isShowingButtonScript());
    canvas->changeSelectionIndexes({});
    EXPECT_FALSE(inspector->isShowingGraphicProperties());

    // Tools set the canvas's create tool; its end puts the arrow back.
    inspector->selectTool(3);
    // Tool 3 creates rectangles; tool 0 is the arrow, for which the class name is empty.
    EXPECT_EQ(canvas->selectedGraphicClass(), u"RectangleLayoutItem");
    inspector->selectTool(0);
    EXPECT_TRUE(canvas->selectedGraphicClass().isEmpty());

    // The fields list drags the identifiers of its selected rows in list order.
    ASSERT_EQ(inspector->fieldsModel()->rowCount(), 3);
    QStringList ids;
    QPoint hot;
    // Writes the drag data and reads it back, so the two sides must agree on the format, including
    // the hot spot.
    ASSERT_TRUE(LayoutDisplayView::readFieldsDragData(inspector->fieldsDragDataForRows({0, 1, 2}, {4, 6}), &ids, &hot));
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.first(), form->fields().first()->documentID());
    EXPECT_EQ(hot, QPoint(4, 6));
}

TEST_F(LayersAndInspectorTest, ALabelTemplateCopiesItsGeometryButNotTheFillOrder)
{
    // The right margin and print direction are given values that differ from the template's, so
    // the checks can show that 7 and vert survive the copy.
    layout->setValueForKey(QStringLiteral("labelRightMargin"), 7.0);
    layout->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("vert"));
    auto chosen = document->modelFactory()->newModel<QVFormLayout>();
    chosen->setValueForKey(QStringLiteral("labelColumns"), 3.0);
    chosen->setValueForKey(QStringLiteral("labelWidth"), 2.5);
    chosen->setValueForKey(QStringLiteral("labelRightMargin"), 1.0);
    // The capital is deliberate input: the layout is expected to answer in lower case.
    chosen->setValueForKey(QStringLiteral("orientation"), QStringLiteral("Landscape"));
    chosen->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("horiz"));
    inspector->updateLayout(*chosen);
    // The template's changes are dropped before the checks, which therefore read what the layout
    // itself holds.
    chosen->discardChanges();
    EXPECT_EQ(layout->labelColumns(), 3);
    EXPECT_EQ(layout->labelWidth(), 2.5);
    EXPECT_EQ(layout->orientation(), u"landscape");
    EXPECT_EQ(layout->labelRightMargin(), 7);
    EXPECT_EQ(layout->labelPrintDirection(), u"vert");

    // The editor popup is made afresh at every opening.
    int made = 0;
    // The factory is kept statically and the lambda refers to a local counter, so it must be
    // cleared before the test returns; a later opening would otherwise write to a counter that is
    // gone.
    LayoutPropertiesTabViewController::setLabelEditorFactory(
        [&made](LayoutPropertiesTabViewController&, QWidget*) -> QWidget* {
            ++made;
            return new QLabel(QStringLiteral("editor"));
        });
    inspector->showLabelEditor();
    inspector->showLabelEditor();
    EXPECT_EQ(made, 2);
    LayoutPropertiesTabViewController::setLabelEditorFactory({});
}

// A closing window takes its widgets down before the controllers that made them: the inspector
// then no longer points at its tab bar or colour well, and going later touches neither.
TEST_F(LayersAndInspectorTest, AnInspectorOutlivingItsWidgetsLetsGoOfThem)
{
    // Made without a window and held by a plain pointer, so that the test decides the order: the
    // view is deleted first, the controller last.
    auto* controller = new LayoutPropertiesTabViewController;
    QWidget* view = controller->view();
    ASSERT_TRUE(controller->tabBar());
    ASSERT_TRUE(controller->themeColourWell());
    delete view;
    EXPECT_FALSE(controller->tabBar());
    EXPECT_FALSE(controller->themeColourWell());
    delete controller;
}

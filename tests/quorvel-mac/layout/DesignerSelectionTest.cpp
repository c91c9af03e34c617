/*
 * Drives the layout designer in a real window with mouse, keyboard and drag events, and checks
 * what reaches the canvas, the stored documents and the undo stack. The fixture saves a form, a
 * layout with 19 items and one record, makes a layout pane for them and announces that pane to the
 * inspector by notification. Tests switch design mode on or off, show the pane if they need real
 * input, and take item views from the canvas by index, so the order in which items are made
 * matters. drain() is called between an action and the checks that depend on it.
 */
#include "../mainwindow/MainWindowFixture.h"

#include "base/QVSelection.h"
#include "layout/LayersViewController.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutRuler.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layout/TextInspectorViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "base/WorkspaceNotifications.h"
#include "base/WorkspacePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPasteboard.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/CWColorWell.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace WSN = QVWorkspaceNotifications;

// A designed layout holding one item of every kind, showing a record with a value in every
// field, in a real window with its layout inspector.
class DesignerSelectionTest : public MainWindowFixture
{
protected:
    // Builds and saves the models first, then makes the pane and finds the inspector that show
    // them. A failed ASSERT leaves this method at once; GoogleTest then skips the test body but
    // still runs TearDown, which therefore has to cope with a pane that was not made.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Panes, item makers and inspector factories are registered through static calls, so a
        // registration outlasts the test that made it. The pane registry is emptied here and again
        // in TearDown, so that one test's pane maker is not there for the next.
        WorkspacePanes::reset();
        LayoutViewController::registerPane();
        LayoutItemFactory::registerAllItems();
        MainWindowController::setInspectorFactory(LayoutPropertiesTabViewController::kTabIdentifier,
                                                  &LayoutPropertiesTabViewController::makeInspector);
        document = open(QStringLiteral("Designer"));
        ASSERT_TRUE(document);
        factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Orders"));
        layout = factory->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setName(QStringLiteral("Card"));
        layout->setLayoutTarget(QStringLiteral("printer"));
        // The lowest item, the button, starts at y 1090 and is 40 high, so it ends at 1130 on a
        // page of 1200. One more row of 60 would still fit, from 1150 to 1190; a second would not.
        layout->setPageSize(QStringLiteral("{600, 1200}"));
        record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);

        // Field kinds, each with a value drawn as text.
        const struct
        {
            const char* type;
            const char* name;
            QVariant value;
        } fields[] = {
            {"text", "Customer", QStringLiteral("Ada Lovelace")},
            {"number", "Price", 1234.5},
            {"note", "Remarks", QStringLiteral("Fragile")},
            {"check_mark", "Paid", true},
            {"date", "Due", QStringLiteral("2026-03-04T12:00:00.000Z")},
            {"email", "Mail", QStringLiteral("ada@example.org")},
            {"web_site", "Site", QStringLiteral("https://example.org")},
            {"rating", "Stars", 3},
            {"contact", "Contact", QVariantMap{{QStringLiteral("name"), QStringLiteral("Bea")}}},
            {"location", "Place", QVariantMap{{QStringLiteral("title"), QStringLiteral("Harbour")}}},
            {"file", "Invoice", QVariant()},
            {"photo", "Photo", QVariant()},
            {"draw", "Sketch", QVariant()},
        };
        // Rows are 60 apart and items 40 high, which leaves a gap of 20, so that a click on one
        // item's centre cannot hit its neighbour. The 13 fields start at y 10 to 730, the text at
        // 790 and the picture at 850.
        double y = 10;
        for (const auto& f : fields) {
            auto field = factory->newModel<QVField>();
            field->setName(QString::fromLatin1(f.name));
            field->setFieldType(QString::fromLatin1(f.type));
            field->setForm(form);
            form->addField(field);
            // Invoice, Photo and Sketch carry an invalid QVariant and are skipped here, so the
            // record holds values for ten of the thirteen fields.
            if (f.value.isValid())
                record->setValue(f.value, field);
            if (field->fieldType() == u"number")
                price = field;
            addItem(QStringLiteral("TextFieldLayoutItem"), {120, y, 220, 40}, field);
            y += 60;
        }
        // Drawing objects: a two-coloured text, a picture, a line and the shapes.
        auto text = addItem(QStringLiteral("TextLayoutItem"), {120, y, 220, 40});
        // "Total " fills characters 0 to 5 in red and "due" 6 to 8 in blue. Two colours in one
        // item are what reveal a selection that flattens the text to a single colour.
        QTextDocument words;
        QTextCursor cursor(&words);
        QTextCharFormat red, blue;
        red.setForeground(QColor(200, 0, 0));
        blue.setForeground(QColor(0, 0, 200));
        cursor.insertText(QStringLiteral("Total "), red);
        cursor.insertText(QStringLiteral("due"), blue);
        text->setAttributedTextValue(&words);
        y += 60;
        for (const char* kind : {"ImageLayoutItem", "LineLayoutItem", "RectangleLayoutItem", "CircleLayoutItem",
                                 "ButtonLayoutItem"}) {
            addItem(QString::fromLatin1(kind), {120, y, 100, 40});
            y += 60;
        }
        // Saving comes before the pane is made because body() and revision() look documents up in
        // the database, and tests compare against the revisions found there. Clearing the layout's
        // item list afterwards does not lose the stored items: the canvas still gets 19 views.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(factory->database()));
        layout->clearLayoutItems();
        selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setSelectedLayout(layout);
        selection->setSelectedFormEntry(record);

        WorkspacePaneContext context;
        context.document = document;
        context.mainWindowController = windowOf(document);
        pane = std::dynamic_pointer_cast<LayoutViewController>(WorkspacePanes::makeLayoutPane(context));
        ASSERT_TRUE(pane);
        pane->setTheLayout(layout);
        pane->recordSelected(selection);
        inspector = windowOf(document)->findChild<LayoutPropertiesTabViewController*>();
        ASSERT_TRUE(inspector);
        // Tells the inspector which layout, selection and pane controller to work with. The
        // controller travels as a plain QObject pointer, which keeps nothing alive; the fixture's
        // shared pointer has to hold the pane for as long as the inspector uses it.
        qv::NotificationCenter::defaultCenter().post(
            WSN::layoutViewSelected, windowOf(document),
            {{WSN::layoutKey, QVariant::fromValue(docstore::ModelPtr(layout))},
             {WSN::selectionKey, QVariant::fromValue(selection)},
             {WSN::layoutViewControllerKey, QVariant::fromValue<QObject*>(pane.get())}});
        canvas = pane->canvas();
        stack = canvas->undoStack();
        ASSERT_TRUE(stack);
    }

    void TearDown() override
    {
        // The pane goes first, while the window and document it was made for are still up; the
        // base class takes its turn last.
        pane.reset();
        WorkspacePanes::reset();
        MainWindowFixture::TearDown();
    }

    std::shared_ptr<QVLayoutItem> addItem(const QString& objectType, const QRectF& bounds,
                                          const std::shared_ptr<QVField>& field = nullptr)
    {
        // sortOrder rises by one with each call, and tests find views by that number: 0 to 12 are
        // the fields, 13 the text, 14 the picture, 15 the line, 16 the rectangle, 17 the circle
        // and 18 the button. A new kind belongs at the end, or the indexes in the tests shift. The
        // name is the field's, or else the object type, which the inspector test relies on.
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(objectType);
        item->setName(field ? field->name() : objectType);
        item->setBounds(bounds);
        item->setLayout(layout);
        item->setSortOrder(sortOrder++);
        if (field)
            item->setField(field);
        return item;
    }

    void setDesigning(bool on)
    {
        // The notification carries no on or off state, so the flag has to be in the document
        // defaults before it is posted.
        document->documentDefaults()->setBool(on, QStringLiteral("layout-inspector-visible"));
        qv::NotificationCenter::defaultCenter().post(WSN::toggleLayoutInspector,
                                                     static_cast<QObject*>(windowOf(document)));
        drain();
    }

    // The pane shown at a size the user could have, every item in reach of the pointer.
    void showPane(QSize size = {900, 1300})
    {
        QWidget* view = pane->paneView();
        view->resize(size);
        view->show();
        // The keyboard goes to the active window only.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view));
        drain();
    }

    // A click on the middle of the item, as the user gives it.
    void click(LayoutItemView* item)
    {
        // Bounds are in page coordinates and mouse events in widget pixels, hence the canvas
        // transform. For the first item, {120, 10, 220, 40}, the page point is (230, 30), wherever
        // zoom or margins put it in the widget.
        const QPointF page = item->bounds().center();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->canvasTransform().pageToWidget(page).toPoint());
        drain();
    }

    docstore::Database& database() { return *factory->database(); }
    // body() and revision() read the database, not the model objects, so they show what was really
    // saved. An unchanged revision means no write took place, even one that stored equal values.
    QVariantMap body(const QString& id) { return database().document(id)->userProperties(); }
    QString revision(const QString& id) { return database().document(id)->currentRevisionID(); }

    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<QVFormEntry> record;
    // The "number" field, second in the form, kept by SetUp for the test that drags two fields.
    std::shared_ptr<QVField> price;
    std::shared_ptr<QVSelection> selection;
    std::shared_ptr<LayoutViewController> pane;
    // Borrowed pointers: the inspector is found as a child of the window, the canvas comes from
    // the pane and the stack from the canvas. They are not to be used once TearDown has reset the
    // pane.
    LayoutPropertiesTabViewController* inspector = nullptr;
    LayoutDisplayView* canvas = nullptr;
    QUndoStack* stack = nullptr;
    int sortOrder = 0;
};

// Goes through all 19 items twice over: the click must leave revision, body, undo index and colour
// defaults as they were, and a colour picked afterwards must add one step that undo takes back
// completely.
TEST_F(DesignerSelectionTest, SelectingAnyItemStoresNothingAndAChosenColourIsOneUndoStep)
{
    setDesigning(true);
    showPane();
    TextInspectorViewController* strip = pane->textInspector();
    const auto defaults = document->documentDefaults();
    const QList<LayoutItemView*> items = canvas->layoutItemViews()->rawItems();
    ASSERT_EQ(items.size(), 19);
    for (LayoutItemView* item : items) {
        const QString id = item->layoutItem()->documentID();
        SCOPED_TRACE(item->className().toStdString() + " " + item->layoutItem()->name().toStdString());
        const QString before = revision(id);
        const QVariantMap stored = body(id);
        // The index is compared, not the count, because an undone command stays on the stack until
        // the next push drops it. Starting from 0, a pick moves the index to 1 and undo moves it
        // back to 0, ready for the next item.
        const int steps = stack->index();

        click(item);
        ASSERT_EQ(canvas->selectedItems(), QList<LayoutItemView*>{item});
        EXPECT_EQ(revision(id), before);
        EXPECT_EQ(body(id), stored);
        EXPECT_EQ(stack->index(), steps);
        EXPECT_FALSE(defaults->objectForKey(QStringLiteral("font_colour_field_value")).isValid());
        EXPECT_FALSE(defaults->objectForKey(QStringLiteral("font_colour_field_label")).isValid());

        CWColorWell* well = strip->colourWell();
        if (!well->isEnabled())
            continue; // shapes, pictures and photos have no text colour
        // The user's pick: one step, which gives back the exact body.
        well->setColor(QColor(0, 128, 0));
        drain();
        EXPECT_NE(body(id), stored);
        ASSERT_EQ(stack->index(), steps + 1);
        stack->undo();
        drain();
        EXPECT_EQ(body(id), stored);
        // A pick may leave its colour in these defaults, and undo is not relied on to clear them.
        // Left in place, they would fail the check for unset defaults at the next item.
        defaults->removeObjectForKey(QStringLiteral("font_colour_field_value"));
        defaults->removeObjectForKey(QStringLiteral("font_colour_field_label"));
    }
}

TEST_F(DesignerSelectionTest, ATwoColouredTextKeepsItsColoursWhenSelected)
{
    setDesigning(true);
    showPane();
    auto* text = qobject_cast<TextLayoutItem*>(canvas->layoutItemViews()->at(13));
    ASSERT_TRUE(text);
    click(text);
    // The well shows the first character's colour and writes nothing back.
    EXPECT_EQ(pane->textInspector()->shownColour(), QColor(200, 0, 0));
    const auto stored = text->layoutItem()->attributedTextValue();
    ASSERT_TRUE(stored);
    // QTextCursor::charFormat() gives the format of the character before the cursor. Position 2
    // therefore reads character 1, in the red "Total ", and position 8 reads character 7, in the
    // blue "due".
    QTextCursor at(stored.get());
    at.setPosition(2);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(200, 0, 0));
    at.setPosition(8);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(0, 0, 200));
}

TEST_F(DesignerSelectionTest, ValuesStoredInNoColourAreDrawnInTheDefaultOne)
{
    // Colours are stored as alpha, red, green, blue: 0xFF00FF00 is opaque green. An empty string
    // and "clear" give no colour at all, which leaves the choice to the default.
    EXPECT_EQ(FieldLayoutItem::textColourToDraw(QString()), std::nullopt);
    EXPECT_EQ(FieldLayoutItem::textColourToDraw(QStringLiteral("clear")), std::nullopt);
    EXPECT_EQ(FieldLayoutItem::textColourToDraw(QStringLiteral("0xFF00FF00")), QColor(0, 255, 0));

    // A text field item that a click once gave "clear" draws its value, as does a label made
    // while "clear" was the label colour.
    auto* field = qobject_cast<TextFieldLayoutItem*>(canvas->layoutItemViews()->at(0));
    ASSERT_TRUE(field);
    field->layoutItem()->setValueColour(QStringLiteral("clear"));
    EXPECT_EQ(field->look(false).textColour, std::nullopt);
    auto* label = qobject_cast<TextLayoutItem*>(canvas->layoutItemViews()->at(13));
    // Merging a foreground with alpha 0 over the whole document replaces both the red and the
    // blue, so any visible text must come from the default colour.
    QTextCursor all(label->contents());
    all.select(QTextCursor::Document);
    QTextCharFormat clear;
    clear.setForeground(QColor(0, 0, 0, 0));
    all.mergeCharFormat(clear);
    for (LayoutItemView* item : {static_cast<LayoutItemView*>(field), static_cast<LayoutItemView*>(label)}) {
        SCOPED_TRACE(item->className().toStdString());
        const QRectF bounds = item->bounds();
        QImage image(bounds.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter works in page coordinates, so the item's corner is moved to the image's
            // origin; the label, stored at y 790, would otherwise fall outside an image as high as
            // the item. The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            painter.translate(-bounds.topLeft());
            LayoutPaintContext printing;
            printing.printing = true;
            printing.record = record;
            item->paint(painter, printing);
        }
        // Text painted with a transparent colour would leave the white ground, grey 255, and a
        // count of 0. More than 20 pixels below 100 means that dark glyphs were drawn.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        EXPECT_GT(dark, 20);
    }
}

TEST_F(DesignerSelectionTest, DroppedFieldsAndPicturesLandOnTheGrid)
{
    setDesigning(true);
    showPane();
    document->documentDefaults()->setBool(true, QStringLiteral("snap-to-grid-enabled"));
    const QList<LayoutItemView*> before = canvas->layoutItemViews()->rawItems();
    // The point is off the grid on both axes, 437 leaving 7 and 263 leaving 3 when divided by 10,
    // so an origin that was not snapped would fail the checks below.
    const QPointF drop = canvas->canvasTransform().pageToWidget({437, 263});

    QMimeData fields;
    fields.setData(LayoutDisplayView::fieldsMimeType(),
                   LayoutDisplayView::fieldsDragData({form->fields().at(0)->documentID(), price->documentID()}, {3, 7}));
    // As a drag brings them: it enters, then drops.
    const auto dropOnCanvas = [&](QMimeData& data) {
        // Qt delivers a drop only to a widget that accepted the drag, but sendEvent() has no such
        // rule, so the test checks the acceptance itself. A failed ASSERT leaves only this lambda;
        // the test goes on and then fails on the number of items made.
        QDragEnterEvent enter(drop.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(canvas, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(drop, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(canvas, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    };
    dropOnCanvas(fields);
    const QString png = QDir(temp.path()).filePath(QStringLiteral("Dot.png"));
    QImage dot(8, 8, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(png));
    QMimeData picture;
    picture.setUrls({QUrl::fromLocalFile(png)});
    dropOnCanvas(picture);
    drain();

    QList<LayoutItemView*> made = canvas->layoutItemViews()->rawItems();
    // New items are told apart by address, so this counts on the earlier views surviving both
    // drops. A view that was rebuilt would be taken for a new one.
    made.removeIf([&before](LayoutItemView* item) { return before.contains(item); });
    ASSERT_EQ(made.size(), 5); // two fields, their labels, the picture
    for (LayoutItemView* item : made) {
        SCOPED_TRACE(item->className().toStdString());
        const QPointF origin = item->bounds().topLeft();
        EXPECT_EQ(std::fmod(origin.x(), 10), 0) << origin.x();
        EXPECT_EQ(std::fmod(origin.y(), 10), 0) << origin.y();
    }
}

TEST_F(DesignerSelectionTest, TheRulersStartWhereThePageDoesAfterEveryChangeAroundIt)
{
    setDesigning(true);
    // The pane is lower than the 1200-point page, which gives the vertical scroll bar a range for
    // the last step. The steps build on each other: zooming and scrolling are checked with rulers
    // and text strip shown and the pane narrowed.
    showPane({700, 500});
    QWidget* view = pane->paneView();
    const auto expectAligned = [&](const char* after) {
        SCOPED_TRACE(after);
        drain();
        // The offset is the distance from the canvas's origin to the ruler's start. With a ruler
        // at x 20 and the canvas scrolled to x -30, for example, it has to be 50.
        const QPoint origin = canvas->mapTo(view, QPoint(0, 0));
        EXPECT_EQ(pane->horizontalRuler()->offset(), pane->horizontalRuler()->x() - origin.x());
        EXPECT_EQ(pane->verticalRuler()->offset(), pane->verticalRuler()->y() - origin.y());
    };
    document->documentDefaults()->setBool(true, QStringLiteral("layout-rulers-visible"));
    pane->toggleRulers();
    expectAligned("showing the rulers");
    document->documentDefaults()->setBool(false, QStringLiteral("text-inspector-visible"));
    qv::NotificationCenter::defaultCenter().post(WSN::toggleTextInspector, static_cast<QObject*>(windowOf(document)));
    expectAligned("hiding the text strip");
    document->documentDefaults()->setBool(true, QStringLiteral("text-inspector-visible"));
    qv::NotificationCenter::defaultCenter().post(WSN::toggleTextInspector, static_cast<QObject*>(windowOf(document)));
    expectAligned("showing the text strip");
    view->resize(520, 500);
    expectAligned("the inspector taking room beside the pane");
    pane->setMagnification(2);
    expectAligned("zooming in");
    pane->scrollArea()->verticalScrollBar()->setValue(200);
    expectAligned("scrolling");
}

TEST_F(DesignerSelectionTest, TheTextEditorGrowsWithItsLines)
{
    setDesigning(true);
    showPane();
    auto* text = qobject_cast<TextLayoutItem*>(canvas->layoutItemViews()->at(13));
    ASSERT_TRUE(canvas->startEditingItem(text));
    auto* editor = qobject_cast<QTextEdit*>(canvas->editingView());
    ASSERT_TRUE(editor);
    // Ctrl+End puts the caret behind "due", so the three Returns make four lines, more than the
    // item's first height of 40 is meant for.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    for (const char* line : {"second line", "third line", "fourth line"}) {
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QString::fromLatin1(line));
        drain();
    }
    // Every line in view: the editor is as tall as its text and shows it from the top.
    const double textHeight = editor->document()->size().height();
    // The document's height is unscaled and the viewport's is in widget pixels, hence the zoom
    // factor; the 1 allows for rounding. The item's bounds are page units and are compared without
    // zoom.
    EXPECT_GE(editor->viewport()->height() + 1, textHeight * canvas->zoom());
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    EXPECT_GE(text->bounds().height(), textHeight);
}

TEST_F(DesignerSelectionTest, EveryKindOfItemHasAnIconInTheLayersList)
{
    // Only kinds that SetUp puts on the layout are covered, so a new kind needs an item there too.
    for (LayoutItemView* item : canvas->layoutItemViews()->rawItems()) {
        SCOPED_TRACE(item->className().toStdString());
        EXPECT_FALSE(item->icon().isNull());
    }
}

TEST_F(DesignerSelectionTest, AChosenPictureNamesTheItemInTheInspectorAndIsOneUndoStep)
{
    setDesigning(true);
    showPane();
    auto* picture = qobject_cast<ImageLayoutItem*>(canvas->layoutItemViews()->at(14));
    ASSERT_TRUE(picture);
    click(picture);
    auto* name = inspector->view()->findChild<QLineEdit*>(QStringLiteral("itemNameField"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), u"ImageLayoutItem");
    const QVariantMap stored = body(picture->layoutItem()->documentID());

    // A step before the picture's, which undo must leave alone.
    canvas->layoutItemViews()->at(16)->setFillColour(QStringLiteral("0xFFFF0000"));
    drain();
    // Read after drain(), so that the fill's step is already counted. Nothing has been undone yet,
    // so the picture's push can only raise the count.
    const int steps = stack->count();
    const QString png = QDir(temp.path()).filePath(QStringLiteral("Logo.png"));
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(png));
    // The answer is queued first because starting to edit a picture asks the chooser for a file.
    // The item then keeps the bare file name, and takes it as its own name too.
    chooser->enqueue({QUrl::fromLocalFile(png)});
    canvas->startEditingItem(picture);
    drain();
    EXPECT_EQ(picture->layoutItem()->imagePath(), u"Logo.png");
    EXPECT_EQ(name->text(), u"Logo.png");
    ASSERT_EQ(stack->count(), steps + 1);

    stack->undo();
    drain();
    EXPECT_EQ(picture->layoutItem()->imagePath(), stored.value(QStringLiteral("imagePath")).toString());
    EXPECT_EQ(name->text(), u"ImageLayoutItem");
    EXPECT_EQ(canvas->layoutItemViews()->at(16)->fillColour(), u"0xFFFF0000");
    stack->redo();
    drain();
    EXPECT_EQ(picture->layoutItem()->imagePath(), u"Logo.png");
}

TEST_F(DesignerSelectionTest, AnEditedTextFieldKeepsItsBorder)
{
    // With design mode off, a click on a field edits the record's value instead of selecting the
    // item.
    setDesigning(false);
    showPane();
    LayoutItemView* customer = canvas->layoutItemViews()->at(0);
    customer->layoutItem()->setIsDrawingStroke(true);
    customer->layoutItem()->setStrokeColour(QStringLiteral("0xFF000000"));
    customer->layoutItem()->setStrokeWidth(2);
    drain();
    const auto borderIsDrawn = [&] {
        const QImage shown = canvas->grab().toImage();
        // The middle of the left edge of the value's frame (4 points inside the bounds).
        const QRectF frame = customer->bounds().adjusted(4, 4, -4, -4);
        // For bounds {120, 10, 220, 40} the frame is {124, 14, 212, 32}, and the point read is
        // (125, 30), just inside the left edge where the 2-point black stroke lies.
        const QPoint edge = canvas->canvasTransform().pageToWidget(QPointF(frame.left() + 1, frame.center().y())).toPoint();
        return qGray(shown.pixel(edge)) < 80;
    };
    EXPECT_TRUE(borderIsDrawn()) << "before editing";
    click(customer);
    QLineEdit* edit = qobject_cast<TextFieldLayoutItem*>(customer)->textField();
    ASSERT_TRUE(edit);
    ASSERT_TRUE(edit->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    QTest::keyClicks(edit, QStringLiteral(" Byron"));
    click(canvas->layoutItemViews()->at(16)); // elsewhere: the edit ends
    // The typed text is expected behind the stored name, so the click must leave the caret at the
    // end. The second click, on the rectangle, takes the focus away and thereby writes the value
    // to the record.
    EXPECT_EQ(record->valueForField(form->fields().at(0)).toString(), u"Ada Lovelace Byron");
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_TRUE(borderIsDrawn()) << "after editing";
}

/*
 * Builds a layout of seven items on the contacts form and works it in the designer with simulated
 * clicks and keys. One fixture method makes the fields and items, saves them, shows the layout and
 * fills two values of the selected record; another turns design mode on and off. The first test
 * compares stored items before and after clicking each one, then looks for dark pixels where
 * values should be drawn. The second checks the window's size on two screens, takes screenshots
 * and types into the text object. Both open the sample, then make the layout, then ask for the
 * pane.
 */
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "layout/LayersViewController.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "layout/TextInspectorViewController.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"
#include "foundation/NotificationCenter.h"

#include <QtGui/QImage>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QTabBar>

namespace {

// Pixels dark enough to be text inside `rect` (widget pixels) of `image`.
int darkPixels(const QImage& image, const QRect& rect)
{
    int dark = 0;
    // Keeps each read within the image. A rectangle wholly outside becomes empty, its bottom lies
    // above its top, and the count stays 0.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 110;
    return dark;
}

} // namespace

// The designer as a user meets it: clicking through every item of a layout stores nothing, so
// every value is still drawn when the record is shown through the layout again; and the window
// keeps its size on a small screen with the designer, the inspector and the sidebar open.
class LayoutSelectionPathTest : public ShippedAppFixture
{
protected:
    // A layout of the contacts with an item for each field (and a currency and a check mark
    // field), a text object and a rectangle, shown in its tab.
    std::shared_ptr<QVFormLayout> makeLayout()
    {
        const auto contacts = fromStore<QVForm>(sample.contactsID);
        auto fee = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Fee"));
        // The format is set after the field was added, so the save of all models below has to
        // cover it.
        fee->setNumberFormatter(QStringLiteral("currency"));
        fee->setCurrencyCode(QStringLiteral("USD"));
        fee->setDecimalPlaces(2);
        auto member = addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("Member"));
        auto factory = document->modelFactory();
        auto layout = newLayout(contacts, QStringLiteral("Card"));
        auto layouts = contacts->layouts();
        layouts.append(layout);
        contacts->setLayouts(layouts);
        double y = 20;
        int order = 0;
        // Sort orders follow the order of the calls, starting at 0. An item without a field is
        // named after its type.
        const auto add = [&](const QString& type, const std::shared_ptr<QVField>& field, const QRectF& bounds) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setType(QStringLiteral("QVLayoutItem"));
            item->setObjectType(type);
            item->setName(field ? field->name() : type);
            item->setLayout(layout);
            item->setBounds(bounds);
            item->setSortOrder(order++);
            if (field)
                item->setField(field);
            return item;
        };
        // Fee and Member are already among these fields. Rows are 31 high and 45 apart, so 14 stay
        // free between them; after five fields y is 20 + 5 * 45 = 245, where the text object goes.
        for (const auto& field : contacts->fields()) {
            add(QStringLiteral("TextFieldLayoutItem"), field, {120, y, 220, 31});
            y += 45;
        }
        auto title = add(QStringLiteral("TextLayoutItem"), nullptr, {120, y, 220, 30});
        QTextDocument words;
        QTextCursor cursor(&words);
        QTextCharFormat red, blue;
        red.setForeground(QColor(200, 0, 0));
        blue.setForeground(QColor(0, 0, 200));
        cursor.insertText(QStringLiteral("Contact "), red);
        cursor.insertText(QStringLiteral("card"), blue);
        title->setAttributedTextValue(&words);
        // Ends at x 100, left of the column at 120, so a click on its centre (60, 60) meets no
        // other item.
        add(QStringLiteral("RectangleLayoutItem"), nullptr, {20, 20, 80, 80});
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers assert on the returned layout instead.
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
        if (!showContactsLayoutTab(layout))
            return nullptr;
        // The selection is asked for after the tab is shown. These values come after the first
        // save, hence the second one; without a selected record they are skipped.
        if (auto record = selection()->selectedFormEntry()) {
            record->setValue(1234.5, fee);
            record->setValue(true, member);
            EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
        }
        return layout;
    }

    void setDesigning(bool on)
    {
        if (on) {
            perform(MainWindowCommands::selectLayoutInspectorTab);
        } else {
            // The default is written before the notification is posted, so an observer that reads
            // it finds it already false.
            document->documentDefaults()->setBool(false, QStringLiteral("layout-inspector-visible"));
            qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::toggleLayoutInspector,
                                                         static_cast<QObject*>(window()));
        }
        drain();
    }
};

TEST_F(LayoutSelectionPathTest, ClickingEveryItemInTheDesignerLeavesEveryValueDrawn)
{
    ASSERT_TRUE(openSample());
    ASSERT_TRUE(makeLayout());
    LayoutViewController* pane = layoutPane();
    ASSERT_TRUE(pane);
    LayoutDisplayView* canvas = pane->canvas();
    setDesigning(true);
    ASSERT_TRUE(canvas->isDesignMode());

    // Taken once design mode is on, so a difference found later comes from the clicks and not from
    // entering the designer.
    QHash<QString, QVariantMap> bodies;
    const QList<LayoutItemView*> items = canvas->layoutItemViews()->rawItems();
    // Five field items, the text and the rectangle.
    ASSERT_EQ(items.size(), 7);
    for (LayoutItemView* item : items)
        bodies.insert(item->layoutItem()->documentID(), storedBody(item->layoutItem()->documentID()));
    const auto at = [canvas](QPointF page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };
    for (LayoutItemView* item : items) {
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at(item->bounds().center()));
        drain();
        // Exactly one item: each click replaces the selection and does not add to it.
        EXPECT_EQ(canvas->selectedItems(), QList<LayoutItemView*>{item});
    }
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        EXPECT_EQ(storedBody(it.key()), it.value()) << "a click changed " << it.key().toStdString();
    // The clicks must not leave an undo step either.
    EXPECT_FALSE(validate(QStringLiteral("undo:")).enabled);

    setDesigning(false);
    ASSERT_FALSE(canvas->isDesignMode());
    // Grabbed outside design mode, so marks of the designer cannot pass for text.
    const QImage shown = canvas->grab().toImage();
    for (LayoutItemView* item : canvas->layoutItemViews()->rawItems()) {
        if (!item->isFieldItem())
            continue;
        SCOPED_TRACE(item->layoutItem()->name().toStdString());
        // The margins keep an item's frame out of the count. At scale 1 an item of 220 by 31
        // leaves 204 by 19 to search.
        const QRect text = canvas->canvasTransform().pageToWidget().mapRect(item->bounds()).toAlignedRect().adjusted(8, 6, -8, -6);
        EXPECT_GT(darkPixels(shown, text), 15) << "the value is drawn";
    }
}

TEST_F(LayoutSelectionPathTest, TheDesignerFitsASmallScreenInLightAndDark)
{
    ASSERT_TRUE(openSample());
    ASSERT_TRUE(makeLayout());
    QWidget* main = window()->window();
    main->resize(1280, 720);
    drain();
    document->documentDefaults()->setBool(true, QStringLiteral("layout-rulers-visible"));
    setDesigning(true);
    layoutPane()->toggleRulers();
    drain();
    auto* inspector = window()->findChild<LayoutPropertiesTabViewController*>();
    ASSERT_TRUE(inspector);
    ASSERT_TRUE(inspector->view()->isVisible());
    // The larger size comes last and stays in force for the size check at the end of the test.
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768)}) {
        SCOPED_TRACE(screen.width());
        main->resize(screen);
        drain();
        // The designer, its inspector and the sidebar open: the window keeps its size.
        EXPECT_LE(main->minimumSizeHint().width(), 1280);
        // Both passes use 1280, the narrower screen's width, as the limit: a window needing 1300
        // would pass on the wide screen and still not fit the small one.
        EXPECT_LE(main->minimumWidth(), 1280);
        // Qt does not shrink a widget below its minimum size, so an equal size shows that the open
        // panels did not push the window larger.
        EXPECT_EQ(main->size(), screen);
        const QString name = QStringLiteral("layout-designer-%1").arg(screen.width());
        saveLightAndDarkScreenshots(main, name);
        LayoutDisplayView* canvas = layoutPane()->canvas();
        canvas->changeSelectionIndexes({0});
        drain();
        saveLightAndDarkScreenshots(main, name + QStringLiteral("-selected"));
        // Cleared so that the next pass takes its first screenshot without a selection.
        canvas->changeSelectionIndexes({});
    }
    inspector->tabBar()->setCurrentIndex(1);
    drain();
    saveLightAndDarkScreenshots(main, QStringLiteral("layout-designer-layers-list"));

    // A text object typed over three lines.
    LayoutDisplayView* canvas = layoutPane()->canvas();
    // Index 5 is the text object: the five field items hold 0 to 4 and the rectangle 6.
    LayoutItemView* title = canvas->layoutItemViews()->at(5);
    ASSERT_TRUE(canvas->startEditingItem(title));
    QWidget* editor = canvas->editingView();
    ASSERT_TRUE(editor);
    // Moves to the end of the text first, so the two new lines follow "Contact card" and do not
    // split it.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("second line"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("third line"));
    drain();
    saveLightAndDarkScreenshots(main, QStringLiteral("layout-designer-typing"));
    // Three lines of text must not have made the window grow.
    EXPECT_EQ(main->size(), QSize(1366, 768));
}

// The wheel over a layout's items as a user turns it: it scrolls the layout under the pointer
// and changes nothing stored, in record mode and in design mode.
#include "RealDisplayFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

class SubGridRows : public RealDisplayFixture
{
protected:
    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }
};

// A tall layout with one item of each kind that takes a value from a click or a choice: a
// pick list's pop-up and combo box, a check box, a check-box grid, a rating, a date and a
// number. Ten turns of the wheel down and ten back over each scroll the layout and store
// nothing, in record mode (also with the pop-up made live and the focus in another item) and
// in design mode.
TEST_F(SubGridRows, TheWheelOverALayoutsItemsScrollsItAndStoresNothing)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto factory = document->modelFactory();
    const QStringList sizeNames{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"),
                                QStringLiteral("XL")};
    auto size = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Size"));
    size->setToOne(QStringLiteral("pickList"), newPickList(QStringLiteral("popup"), sizeNames));
    auto fit = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Fit"));
    fit->setToOne(QStringLiteral("pickList"), newPickList(QStringLiteral("combo"), sizeNames));
    auto sizes = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Sizes"));
    sizes->setToOne(QStringLiteral("pickList"), newPickList(QStringLiteral("check"), sizeNames));
    auto done = addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("Done"));
    auto stars = addSavedField(contacts, QStringLiteral("rating"), QStringLiteral("Stars"));
    auto met = addSavedField(contacts, QStringLiteral("date"), QStringLiteral("Met"));
    auto hours = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Hours"));

    auto layout = newLayout(contacts, QStringLiteral("Tall"));
    layout->setPageSizeWidth(600);
    layout->setPageSizeHeight(2000);
    struct Placed
    {
        QString objectType;
        std::shared_ptr<QVField> field;
        QRectF bounds;
    };
    const QList<Placed> items{
        {QStringLiteral("TextFieldLayoutItem"),
         contacts->fieldWithId(sample.nameID),
         {40, 30, 220, 31}},
        {QStringLiteral("TextFieldLayoutItem"), size, {40, 240, 220, 31}},
        {QStringLiteral("TextFieldLayoutItem"), fit, {40, 450, 220, 31}},
        {QStringLiteral("PickListGridLayoutItem"), sizes, {40, 660, 200, 100}},
        {QStringLiteral("CheckmarkFieldLayoutItem"), done, {40, 870, 26, 28}},
        {QStringLiteral("RatingFieldLayoutItem"), stars, {40, 1080, 200, 30}},
        {QStringLiteral("DateFieldLayoutItem"), met, {40, 1290, 150, 31}},
        {QStringLiteral("NumberFieldLayoutItem"), hours, {40, 1500, 150, 31}},
    };
    qint64 order = 0;
    for (const Placed& placed : items) {
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(placed.objectType);
        item->setField(placed.field);
        item->setName(placed.field->name());
        item->setBounds(placed.bounds);
        item->setTabOrder(++order);
        item->setSortOrder(double(order));
        item->setLayout(layout);
        layout->insertObject(item, layout->layoutItems().size());
    }
    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    ann->setValue(QStringLiteral("M"), size);
    ann->setValue(QStringLiteral("L"), fit);
    ann->setValue(QStringLiteral("S"), sizes);
    ann->setValue(1, done);
    ann->setValue(3, stars);
    ann->setValue(QDateTime(QDate(2026, 3, 1), QTime(12, 0)), met);
    ann->setValue(7, hours);
    ASSERT_TRUE(storeAndShowContactsLayout(layout));
    LayoutViewController* pane = layoutPane();
    LayoutDisplayView* canvas = pane->canvas();
    QScrollBar* bar = pane->scrollArea()->verticalScrollBar();
    const QString recordID = selection()->selectedFormEntry()->documentID();
    ASSERT_EQ(recordID, sample.contactIDs[0]);
    const QVariantMap before = storedValues(recordID);
    ASSERT_EQ(before.value(size->documentID()), QStringLiteral("M"));

    // Each item brought into view by the layout's scroll bar, then the wheel turned over it.
    const auto wheelOverEachItem = [&](const char* when) {
        for (const Placed& placed : items) {
            SCOPED_TRACE(std::string(when) + ": " + placed.field->name().toStdString());
            bar->setValue(0);
            pane->scrollArea()->ensureVisible(0, int(placed.bounds.bottom()) + 20, 0, 40);
            input().settle(150);
            const QPoint at =
                canvas->mapToGlobal(canvas->canvasTransform()
                                        .pageToWidget(placed.bounds.center() + QPointF(0, 1))
                                        .toPoint());
            int lowest = bar->value(), highest = bar->value();
            for (int notches : {1, -1})
                for (int i = 0; i < 5; ++i) {
                    input().wheel(at, notches);
                    lowest = std::min(lowest, bar->value());
                    highest = std::max(highest, bar->value());
                }
            input().settle(200);
            EXPECT_GT(highest, lowest) << "the wheel scrolled the layout";
            EXPECT_EQ(storedValues(recordID), before) << "nothing was stored";
        }
    };
    ASSERT_GT(bar->maximum(), 0) << "the layout is taller than its pane";
    wheelOverEachItem("record mode");

    // The pop-up made live by a click and left by a click in the name, which keeps the focus.
    bar->setValue(0);
    input().settle(100);
    input().click(canvas->mapToGlobal(
        canvas->canvasTransform().pageToWidget(items[1].bounds.center()).toPoint()));
    input().settle(300);
    if (QApplication::activePopupWidget())
        input().key(Qt::Key_Escape);
    input().settle(200);
    input().click(canvas->mapToGlobal(
        canvas->canvasTransform().pageToWidget(items[0].bounds.center()).toPoint()));
    input().settle(300);
    wheelOverEachItem("live controls");
    for (QComboBox* box : canvas->findChildren<QComboBox*>()) {
        if (box->isVisible()) {
            EXPECT_TRUE(box->currentText() == u"M" || box->currentText() == u"L")
                << "a pop-up shows " << box->currentText().toStdString();
        }
    }

    input().click(window()->layoutInspectorButton());
    ASSERT_TRUE(waitFor([&] { return canvas->isDesignMode(); })) << "the button starts design mode";
    input().settle(300);
    wheelOverEachItem("design mode");
    input().click(window()->layoutInspectorButton());
    EXPECT_TRUE(waitFor([&] { return !canvas->isDesignMode(); }));
    EXPECT_EQ(storedValues(recordID), before);
}

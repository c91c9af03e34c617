/*
 * Checks field items at three levels: the look they compute from field, item, layout and value,
 * the pixels they paint from it, and the controls they make when a canvas gives them the focus.
 * The fixture turns a field into a stored layout item and a view on it, bound to the shared
 * record. Painting tests render such a view into an image, while editing tests put it on a canvas
 * that must first be made editable. Typed values then go through the control into the record and
 * on to the database, where the tests read them back.
 */
#include "LayoutFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "model/QVPickList.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Workspace.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

// Adds the field item makers and a current record to the layout fixture. Tests that need a value
// assign the record before calling itemFor(), which binds the view to whatever the record is at
// that moment.
class FieldItemsTest : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        LayoutItemFactory::registerFieldItems();
        // Accessories are switched on for each test, since a layout that hides them makes every
        // look report none, as the room test shows for a phone field.
        layout->setShowAccessoryControls(true);
    }
    void TearDown() override
    {
        // The makers are kept in a static registry. Replacing each with an empty one stops later
        // tests from getting field items they did not register.
        for (const QString& name : LayoutItemFactory::fieldItemClassNames())
            LayoutItemFactory::registerMaker(name, {});
        LayoutFixture::TearDown();
    }

    // A field of `type` on the layout, shown for `record`.
    std::shared_ptr<TextFieldLayoutItem> itemFor(const std::shared_ptr<QVField>& field,
                                                 const QRectF& bounds = {20, 20, 200, 31})
    {
        // The field is set on the stored item before the view is made from it. The record may
        // still be null here: the tests for bounds and tab order run without one, and the first of
        // them even paints.
        auto stored = addItem(QStringLiteral("TextFieldLayoutItem"), bounds, field->name());
        stored->setField(field);
        auto view = std::dynamic_pointer_cast<TextFieldLayoutItem>(
            LayoutItemFactory::createLayoutItemViewForLayoutItem(stored, nullptr));
        EXPECT_TRUE(view);
        view->setLayout(layout);
        view->setFormEntry(record);
        return view;
    }

    std::shared_ptr<QVFormEntry> makeRecord()
    {
        // Tied to the form both by type, which is the form's document ID, and by reference. It is
        // not saved here; tests that look in the database call saveAll() themselves.
        auto entry = newModel<QVFormEntry>();
        entry->setType(form->documentID());
        entry->setForm(form);
        return entry;
    }

    std::shared_ptr<QVPickList> listShownAs(const char* how)
    {
        // The tests use "combo" and "popup", which change the control itself, and "single" and
        // "multi", which keep a text field and may add a button to it.
        auto list = newModel<QVPickList>();
        list->setDisplayAs(QString::fromLatin1(how));
        list->setValues({QStringLiteral("Red"), QStringLiteral("Green")});
        return list;
    }

    QVariant storedValue(const std::shared_ptr<QVFormEntry>& entry, const std::shared_ptr<QVField>& field)
    {
        // Reads the saved document, where the values lie in a map keyed by the field's document
        // ID, and so tells a stored value from one that is only in memory.
        return stored(entry->documentID()).value(QStringLiteral("values")).toMap().value(field->documentID());
    }

    std::shared_ptr<QVFormEntry> record;
};

TEST_F(FieldItemsTest, BoundsAreWholePointsAndAnUnnamedItemTakesItsFieldsName)
{
    auto field = addField(QStringLiteral("text"), QStringLiteral("City"));
    auto view = itemFor(field);
    // The origin goes down and the size goes up: 20.6 becomes 20, 99.5 becomes 100 and 30.2
    // becomes 31, so the item does not get smaller than asked.
    view->setBounds({10.4, 20.6, 99.5, 30.2});
    EXPECT_EQ(view->bounds(), QRectF(10, 20, 100, 31));

    // It is painting that fills in the name, and only when it is empty: "City" comes from the
    // field at the first paint, while "Town" outlives the second.
    view->layoutItem()->setName({});
    QImage image(300, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    view->paint(painter, {});
    EXPECT_EQ(view->layoutItem()->name(), u"City");
    view->layoutItem()->setName(QStringLiteral("Town"));
    view->paint(painter, {});
    EXPECT_EQ(view->layoutItem()->name(), u"Town");
}

// Runs a table of field settings through look(), which decides control, accessory, border and text
// without painting. Each case gets a field of its own, so the values do not meet although the
// record is shared.
TEST_F(FieldItemsTest, TheLookOfTheField)
{
    record = makeRecord();
    using C = TextFieldLayoutItem::Control;
    using A = TextFieldLayoutItem::Accessory;
    const QColor red = TextFieldLayoutItem::requiredColour();
    struct Case
    {
        const char* name;
        const char* type;
        std::function<void(QVField&, QVLayoutItem&)> set;
        QVariant value;
        bool printing;
        C control;
        A accessory;
        bool drawsBorder;
        QColor border;
        QString text;
    };
    const QColor stroke(Qt::black);
    // A required field turns red only while it is empty, and spaces count as empty: "   " gives a
    // red border, 5 gives the ordinary stroke colour. In both cases the border is drawn although
    // the item's stroke is off.
    const std::function<void(QVField&, QVLayoutItem&)> required = [](QVField& f, QVLayoutItem&) {
        f.setValueForKey(QStringLiteral("isRequired"), true);
    };
    // Some rules show only by comparing rows. On paper a combo box becomes plain text and
    // accessories go, a dial button wins over a pick list button, and a masked value shows one
    // bullet for each character, so "abc" gives three. The required combo box reports red as its
    // border colour while drawsBorder stays false.
    const Case cases[] = {
        {"required, only spaces", "text", required, QStringLiteral("   "), false, C::TextField, A::None, true, red, "   "},
        {"required with a number", "text", required, 5, false, C::TextField, A::None, true, stroke, "5"},
        {"required combo box, stroke off", "text",
         [this](QVField& f, QVLayoutItem&) {
             f.setValueForKey(QStringLiteral("isRequired"), true);
             f.setToOne(QStringLiteral("pickList"), listShownAs("combo"));
         },
         {}, false, C::ComboBox, A::None, false, red, ""},
        {"combo box prints as text", "text",
         [this](QVField& f, QVLayoutItem&) { f.setToOne(QStringLiteral("pickList"), listShownAs("combo")); },
         QStringLiteral("Red"), true, C::TextField, A::None, false, stroke, "Red"},
        {"pop-up on screen", "text",
         [this](QVField& f, QVLayoutItem&) { f.setToOne(QStringLiteral("pickList"), listShownAs("popup")); },
         QStringLiteral("Red"), false, C::PopupButton, A::None, false, stroke, "Red"},
        {"masked prints hidden", "text",
         [](QVField& f, QVLayoutItem&) { f.setValueForKey(QStringLiteral("isMasked"), true); },
         QStringLiteral("abc"), true, C::TextField, A::None, false, stroke, "\u2022\u2022\u2022"},
        {"phone dials, even with a multi pick list", "phone",
         [this](QVField& f, QVLayoutItem&) { f.setToOne(QStringLiteral("pickList"), listShownAs("multi")); },
         {}, false, C::TextField, A::Dial, false, stroke, ""},
        {"single pick list button", "text",
         [this](QVField& f, QVLayoutItem&) { f.setToOne(QStringLiteral("pickList"), listShownAs("single")); },
         {}, false, C::TextField, A::PickList, false, stroke, ""},
        {"no accessory on paper", "phone", {}, {}, true, C::TextField, A::None, false, stroke, ""},
        {"stroke drawn when asked", "text",
         [](QVField&, QVLayoutItem& i) { i.setIsDrawingStroke(true); },
         QStringLiteral("x"), false, C::TextField, A::None, true, stroke, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = addField(QString::fromLatin1(c.type));
        auto view = itemFor(field);
        view->layoutItem()->setStrokeColour(QStringLiteral("0xff000000"));
        // The stroke is turned off before the case's own settings run, because the last case turns
        // it on again and would otherwise be overruled.
        view->layoutItem()->setIsDrawingStroke(false);
        // A case without settings holds an empty std::function, and calling that would throw.
        if (c.set)
            c.set(*field, *view->layoutItem());
        record->setValue(c.value, field);
        const auto look = view->look(c.printing);
        EXPECT_EQ(look.control, c.control);
        EXPECT_EQ(look.accessory, c.accessory);
        EXPECT_EQ(look.drawsBorder, c.drawsBorder);
        // Comparing rgb() leaves out alpha and the colour's internal form, which QColor's own
        // equality would take into account.
        EXPECT_EQ(look.borderColour.rgb(), c.border.rgb());
        EXPECT_EQ(look.text, c.text);
    }
}

// An item keeps what it paints from between paints; a change of the item, its field, the
// field's pick list, the layout or the value shows at the next paint exactly as a new item
// made after the change paints it.
TEST_F(FieldItemsTest, APaintedItemShowsEachLaterChangeAsANewItemWould)
{
    record = makeRecord();
    struct Case
    {
        const char* name;
        const char* type;
        std::function<void(const std::shared_ptr<QVField>&, QVLayoutItem&, QVFormEntry&)> change;
        bool printing;
    };
    // The layout is shared by the cases and its accessories are not switched on again, so a case
    // that counts on an accessory has to stand before "layout hides accessories".
    const Case cases[] = {
        {"field made required", "text",
         [](const std::shared_ptr<QVField>& f, QVLayoutItem&, QVFormEntry&) { f->setValueForKey(QStringLiteral("isRequired"), true); }, false},
        {"field masked", "text",
         [](const std::shared_ptr<QVField>& f, QVLayoutItem&, QVFormEntry&) { f->setValueForKey(QStringLiteral("isMasked"), true); }, false},
        {"pick list given", "text",
         [this](const std::shared_ptr<QVField>& f, QVLayoutItem&, QVFormEntry&) { f->setToOne(QStringLiteral("pickList"), listShownAs("combo")); },
         false},
        {"pick list shown another way", "text",
         [](const std::shared_ptr<QVField>& f, QVLayoutItem&, QVFormEntry&) {
             std::dynamic_pointer_cast<QVPickList>(f->toOne(QStringLiteral("pickList")))
                 ->setDisplayAs(QStringLiteral("popup"));
         },
         false},
        {"layout hides accessories", "phone",
         [this](const std::shared_ptr<QVField>&, QVLayoutItem&, QVFormEntry&) { layout->setShowAccessoryControls(false); }, false},
        {"item filled", "text",
         [](const std::shared_ptr<QVField>&, QVLayoutItem& i, QVFormEntry&) {
             i.setIsDrawingFill(true);
             i.setFillColour(QStringLiteral("0xff3080c0"));
         },
         false},
        {"item moved and widened", "text",
         [](const std::shared_ptr<QVField>&, QVLayoutItem& i, QVFormEntry&) { i.setBounds({40, 30, 150, 40}); }, true},
        {"bigger value font", "text",
         [](const std::shared_ptr<QVField>&, QVLayoutItem& i, QVFormEntry&) { i.setValueForKey(QStringLiteral("valueFontSize"), 20); },
         true},
        {"value right-aligned and coloured", "text",
         [](const std::shared_ptr<QVField>&, QVLayoutItem& i, QVFormEntry&) {
             i.setValueForKey(QStringLiteral("valueAlignment"), QStringLiteral("right"));
             i.setValueColour(QStringLiteral("0xffc03020"));
         },
         false},
        {"record value changed", "text",
         [](const std::shared_ptr<QVField>& f, QVLayoutItem&, QVFormEntry& r) { r.setValue(QStringLiteral("Another value"), f); },
         false},
    };
    // Paints at the item's own position, without moving the origin, so the image must hold every
    // case: {20, 20, 200, 31} reaches to 220 by 51 and the moved item, {40, 30, 150, 40}, to 190
    // by 70. The white ground makes whole images comparable.
    auto render = [](TextFieldLayoutItem& view, bool printing) {
        QImage image(240, 90, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        LayoutPaintContext context;
        context.printing = printing;
        view.paint(painter, context);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = addField(QString::fromLatin1(c.type));
        // This case changes a list the field already has and dereferences it, so the list must be
        // there before the first paint. It is recognised by its name, which has to be kept the
        // same here and in the table.
        if (QLatin1String(c.name) == QLatin1String("pick list shown another way"))
            field->setToOne(QStringLiteral("pickList"), listShownAs("combo"));
        record->setValue(QStringLiteral("A value"), field);
        auto shown = itemFor(field);
        // Without a stroke a required field's border appears only by being required.
        shown->layoutItem()->setIsDrawingStroke(false);
        // The first paint is needed even apart from the comparison: it lets the item store what it
        // paints from, which the change must then make invalid.
        const QImage before = render(*shown, c.printing);
        c.change(field, *shown->layoutItem(), *record);
        const QImage after = render(*shown, c.printing);
        // Guards against a change that cannot be seen; without it, an equal picture from the new
        // item would prove nothing.
        EXPECT_NE(after, before);
        // The new view is made on the same stored item. itemFor() would add a second item, without
        // the change just made.
        auto fresh = std::dynamic_pointer_cast<TextFieldLayoutItem>(
            LayoutItemFactory::createLayoutItemViewForLayoutItem(shown->layoutItem(), nullptr));
        ASSERT_TRUE(fresh);
        fresh->setLayout(layout);
        fresh->setFormEntry(record);
        EXPECT_EQ(after, render(*fresh, c.printing));
    }
}

TEST_F(FieldItemsTest, PaintedValueSitsByItsAlignmentInsideItsFrame)
{
    record = makeRecord();
    const QRectF bounds(0, 0, 200, 31);
    // The columns of the dark (text) pixels inside the item's text room, painted on white.
    const auto darkColumns = [&](TextFieldLayoutItem& view, QImage* shown = nullptr) {
        // The image is 20 pixels wider than the item's 200, and all its columns are searched, so
        // text running out of the item is found as well. Rows are limited to the text room. The
        // result is (-1, -1) if nothing dark was painted.
        QImage image(220, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            view.paint(painter, {});
        }
        const QRectF room = view.look(false).textRect;
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = int(room.top()); y < int(room.bottom()); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        if (shown)
            *shown = image;
        return std::pair(first, last);
    };
    const struct
    {
        const char* alignment;
        int side; // -1 left, 0 centred, 1 right
    } cases[] = {{"left", -1}, {"center", 0}, {"right", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto field = addField(QStringLiteral("text"));
        auto view = itemFor(field, bounds);
        view->layoutItem()->setValueForKey(QStringLiteral("valueAlignment"), QString::fromLatin1(c.alignment));
        record->setValue(QStringLiteral("Ab"), field);
        const QRectF room = view->look(false).textRect;
        const auto [first, last] = darkColumns(*view);
        // Rules out the -1 that stands for no dark pixel before the position is judged.
        ASSERT_GE(first, 0);
        // The 3 pixels leave room for the blank space that a font puts beside its glyphs. Only the
        // edge that the alignment fixes is tested, or for centred text the middle of the first and
        // last dark column.
        if (c.side < 0)
            EXPECT_NEAR(first, room.left(), 3);
        else if (c.side > 0)
            EXPECT_NEAR(last, room.right(), 3);
        else
            EXPECT_NEAR((first + last) / 2.0, room.center().x(), 3);
    }

    // A value wider than its room is cut, never drawn past it.
    auto wide = addField(QStringLiteral("text"));
    auto view = itemFor(wide, bounds);
    // Eighty wide letters cannot fit a 200-point item. Its text room ends at 193, as the next test
    // works out, so no dark column may lie beyond 195.
    record->setValue(QString(80, QLatin1Char('W')), wide);
    const auto [first, last] = darkColumns(*view);
    EXPECT_GE(first, 0);
    // (An antialiased edge may tint the pixel next to the room's last one.)
    EXPECT_LE(last, view->look(false).textRect.right() + 2);

    // A required field without a value is framed in red on all four sides.
    auto required = addField(QStringLiteral("text"));
    required->setValueForKey(QStringLiteral("isRequired"), true);
    auto empty = itemFor(required, bounds);
    QImage framed;
    // Called for the picture alone, which the second argument hands out; the columns are not used.
    darkColumns(*empty, &framed);
    const QRectF frame = empty->look(false).controlRect;
    // One point in the middle of each side. The right and bottom of a QRectF lie just past the
    // last pixel, hence the -1: a frame that ends at 196 has its last column at 195.
    const QPoint edges[] = {{int(frame.center().x()), int(frame.top())},
                            {int(frame.center().x()), int(frame.bottom()) - 1},
                            {int(frame.left()), int(frame.center().y())},
                            {int(frame.right()) - 1, int(frame.center().y())}};
    for (const QPoint& edge : edges)
        EXPECT_EQ(QColor(framed.pixel(edge)).rgb(), TextFieldLayoutItem::requiredColour().rgb())
            << edge.x() << "," << edge.y();
}

TEST_F(FieldItemsTest, RoomForAccessoriesAndAlignment)
{
    record = makeRecord();
    auto phone = itemFor(addField(QStringLiteral("phone")), {0, 0, 200, 31});
    // The text leaves the dial button's 21 points free, on screen and on paper alike.
    EXPECT_DOUBLE_EQ(phone->look(false).textRect.right(), 196 - 21 - 3);
    // The item is 200 wide and its frame ends 4 points inside, at 196. Taking off 21 for the
    // button and a margin of 3 gives 172. Paper shows no button but keeps its room, so the text
    // has the same width in both places; a field without an accessory gets up to 193.
    EXPECT_DOUBLE_EQ(phone->look(true).textRect.right(), 196 - 21 - 3);
    layout->setShowAccessoryControls(false);
    // The existing view follows the layout's switch at the next call of look(), with no need to
    // make it anew.
    EXPECT_EQ(phone->look(false).accessory, TextFieldLayoutItem::Accessory::None);
    auto text = itemFor(addField(QStringLiteral("text")), {0, 0, 200, 31});
    EXPECT_DOUBLE_EQ(text->look(false).textRect.right(), 196 - 3);

    const std::pair<const char*, Qt::Alignment> alignments[] = {
        {"", Qt::AlignLeft}, {"left", Qt::AlignLeft}, {"center", Qt::AlignHCenter},
        {"right", Qt::AlignRight}, {"justify", Qt::AlignJustify}, {"other", Qt::AlignJustify}};
    // An empty value counts as left, while an unknown word such as "other" falls through to
    // justified.
    for (const auto& [stored, alignment] : alignments)
        EXPECT_EQ(TextFieldLayoutItem::alignmentForValue(QString::fromLatin1(stored)), alignment) << stored;
}

// Follows a value from the keyboard to the database, then makes saving fail. The models are saved
// first so that the later failure can only come from the closed database.
TEST_F(FieldItemsTest, TypingWritesBackAndAFailedSaveIsToldOnceKeepingTheValue)
{
    auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    name->setValueForKey(QStringLiteral("autoCaps"), QStringLiteral("words"));
    auto city = addField(QStringLiteral("text"), QStringLiteral("City"));
    record = makeRecord();
    record->setValue(QStringLiteral("Ann"), name);
    ASSERT_TRUE(saveAll());

    LayoutDisplayView canvas;
    canvas.setTheLayout(layout);
    canvas.setPageSize({400, 300});
    auto first = itemFor(name, {20, 20, 200, 31});
    auto second = itemFor(city, {20, 60, 200, 31});
    canvas.setLayoutItemViews({first, second});
    canvas.setRecord(record);
    // Focus is refused while items are read-only, so this has to come before focusFieldItem().
    canvas.updateLayoutItemsEditState(true);
    // No widget exists before the focus arrives.
    EXPECT_FALSE(first->primaryControl());
    EXPECT_TRUE(canvas.findChildren<QLineEdit*>().isEmpty());

    ASSERT_TRUE(canvas.focusFieldItem(first.get()));
    auto* edit = first->textField();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), u"Ann");
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ann lee"));
    // With autoCaps set to "words" the control changes the letters as they are typed: "ann lee" is
    // already "Ann Lee" before anything is committed.
    EXPECT_EQ(edit->text(), u"Ann Lee");
    // Emitted by hand, since it is this signal that commits the text; no real change of focus is
    // needed.
    emit edit->editingFinished();
    EXPECT_EQ(storedValue(record, name).toString(), u"Ann Lee");

    // Tab from the first field makes the second's control and gives it the keyboard.
    canvas.handleForwardTab(first.get());
    ASSERT_TRUE(second->textField());

    // A save that fails is told once; the value stays in memory.
    qvtest::ExpectWarning warning(QStringLiteral("not saved"));
    // From here on a save cannot succeed. setText() does not emit editingFinished, so each of the
    // two signals below stands for one attempt to commit "Oslo", and only the first may bring up
    // an alert.
    db->close();
    second->textField()->setText(QStringLiteral("Oslo"));
    emit second->textField()->editingFinished();
    emit second->textField()->editingFinished();
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(record->valueForField(city).toString(), u"Oslo");
}

TEST_F(FieldItemsTest, ReadOnlyItemsOtherKindsAndTheDialButton)
{
    auto phone = addField(QStringLiteral("phone"), QStringLiteral("Phone"));
    auto age = addField(QStringLiteral("number"), QStringLiteral("Age"));
    record = makeRecord();
    record->setValue(QStringLiteral("+47 22 33 44 55"), phone);
    record->setValue(42, age);

    LayoutDisplayView canvas;
    canvas.setTheLayout(layout);
    canvas.setPageSize({400, 300});
    auto dial = itemFor(phone);
    // The field has to be on the stored item before the view is made, so a lambda called on the
    // spot prepares the item as the argument. The view is a TextFieldLayoutItem in C++ but reports
    // the stored class name.
    auto number = std::dynamic_pointer_cast<TextFieldLayoutItem>(LayoutItemFactory::createLayoutItemViewForLayoutItem(
        [&] {
            auto stored = addItem(QStringLiteral("NumberFieldLayoutItem"), {20, 60, 100, 31});
            stored->setField(age);
            return stored;
        }(),
        nullptr));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->className(), u"NumberFieldLayoutItem");
    number->setFormEntry(record);
    EXPECT_EQ(number->look(false).text, u"42");
    canvas.setLayoutItemViews({dial, number});
    canvas.setRecord(record);
    canvas.updateLayoutItemsEditState(true);
    // A kind without its own item yet shows its value and takes no typing.
    EXPECT_FALSE(canvas.focusFieldItem(number.get()));
    // Read-only records take no typing either.
    canvas.updateLayoutItemsEditState(false);
    // The same item is refused here and accepted two lines on, so it is the edit state that
    // decides and not the kind of item.
    EXPECT_FALSE(canvas.focusFieldItem(dial.get()));
    canvas.updateLayoutItemsEditState(true);
    ASSERT_TRUE(canvas.focusFieldItem(dial.get()));
    // Like the text control, the button is there once the item has received the focus.
    ASSERT_TRUE(dial->accessoryButton());

    // Put in place before the click, so that the URL is recorded instead of being handed to the
    // system. The scope lasts until the end of the test.
    auto urls = std::make_shared<qv::CapturingWorkspace>();
    qv::ScopedWorkspace scope(urls);
    dial->accessoryButton()->click();
    ASSERT_EQ(urls->openedURLs().size(), 1);
    EXPECT_EQ(urls->openedURLs().first().scheme(), u"tel");
}

TEST_F(FieldItemsTest, MaskedTextIsHiddenAgainAtEveryRefresh)
{
    auto secret = addField(QStringLiteral("text"), QStringLiteral("PIN"));
    secret->setValueForKey(QStringLiteral("isMasked"), true);
    record = makeRecord();
    record->setValue(QStringLiteral("1234"), secret);
    LayoutDisplayView canvas;
    canvas.setTheLayout(layout);
    canvas.setPageSize({400, 300});
    auto view = itemFor(secret);
    canvas.setLayoutItemViews({view});
    canvas.setRecord(record);
    canvas.updateLayoutItemsEditState(true);
    ASSERT_TRUE(canvas.focusFieldItem(view.get()));
    ASSERT_TRUE(view->showTextButton());
    view->showTextButton()->click();
    EXPECT_TRUE(view->textField()->showsText());
    // Focus moves to the canvas first, so the refresh meets a field that is no longer being
    // edited. It has to reset both the text and the button, or the two would disagree about what
    // is shown.
    canvas.setFocus();
    view->refresh();
    EXPECT_FALSE(view->textField()->showsText());
    EXPECT_FALSE(view->showTextButton()->isChecked());
}

TEST_F(FieldItemsTest, TabOrderPopoverStoresWholeNumbersOnly)
{
    auto field = addField(QStringLiteral("text"));
    auto view = itemFor(field);
    view->layoutItem()->setTabOrder(3);
    ASSERT_TRUE(saveAll());
    // Declared before the popover is made because showing a popup can draw this warning from the
    // platform plugin that runs without a screen.
    qvtest::ExpectWarning offscreen(QStringLiteral("This plugin does not support"));
    QWidget host;
    QWidget* popover = view->tabButtonAction(&host, {100, 100});
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->size(), QSize(45, 45));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    auto* number = popover->findChild<QLineEdit*>();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text(), u"3");

    // Text that is not a number keeps the order (0 would remove the tab stop).
    EXPECT_FALSE(view->tabOrderUpdated(QStringLiteral("seven")));
    EXPECT_EQ(view->layoutItem()->tabOrder(), 3);
    // An accepted number is saved at once, since the stored document already has 7 on the next
    // line. The popover goes away only after events have been processed, hence drain() before the
    // last check.
    EXPECT_TRUE(view->tabOrderUpdated(QStringLiteral("7")));
    EXPECT_EQ(stored(view->layoutItem()->documentID()).value(QStringLiteral("tabOrder")).toLongLong(), 7);
    drain();
    EXPECT_FALSE(view->tabOrderPopover());
}

TEST_F(FieldItemsTest, CompletionsListEachEarlierValueOnceInNumericOrder)
{
    auto field = addField(QStringLiteral("text"), QStringLiteral("Tag"));
    field->setValueForKey(QStringLiteral("useAutoComplete"), true);
    // The values give "Item 2" before "Item 10", because the digits are compared as numbers; plain
    // text order would put "Item 10" first. The repeated value appears once and the empty one not
    // at all.
    for (const char* tag : {"Item 10", "Item 2", "Item 10", ""}) {
        auto entry = makeRecord();
        entry->setValue(QString::fromLatin1(tag), field);
    }
    ASSERT_TRUE(saveAll());
    record = makeRecord();
    auto view = itemFor(field);
    EXPECT_EQ(view->setupCompletions(), (QStringList{"Item 2", "Item 10"}));
    // A number field that was not given the useAutoComplete flag offers nothing.
    auto number = itemFor(addField(QStringLiteral("number")));
    EXPECT_TRUE(number->setupCompletions().isEmpty());
}

// Calls the codec directly, without item or canvas. The field's type decides how a map is read: a
// contact shows its name and a location its title, while a text field shows nothing for a map.
// Empty list entries are left out before joining, so "a", "" and "b" become "a, b".
TEST_F(FieldItemsTest, DisplayTextOfEachKindAndEmptiness)
{
    struct Case
    {
        const char* name;
        const char* type;
        bool masked;
        QVariant value;
        QString text;
    };
    const Case cases[] = {
        {"text", "text", false, QStringLiteral("Oslo"), "Oslo"},
        {"nothing", "text", false, {}, ""},
        {"masked", "text", true, QStringLiteral("1234"), "\u2022\u2022\u2022\u2022"},
        {"contact", "contact", false, QVariantMap{{QStringLiteral("name"), QStringLiteral("Ann")}}, "Ann"},
        {"location title", "location", false, QVariantMap{{QStringLiteral("title"), QStringLiteral("Home")}}, "Home"},
        {"file list", "file", false,
         QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("a.pdf")}}}, "a.pdf"},
        {"a map shows nothing", "text", false, QVariantMap{{QStringLiteral("x"), 1}}, ""},
        {"a list joins", "text", false, QVariantList{QStringLiteral("a"), QString(), QStringLiteral("b")}, "a, b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = addField(QString::fromLatin1(c.type));
        field->setValueForKey(QStringLiteral("isMasked"), c.masked);
        EXPECT_EQ(FieldValueCodec::displayText(*field, c.value), c.text);
    }
}

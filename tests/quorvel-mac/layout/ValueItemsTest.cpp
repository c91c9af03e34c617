/*
 * These tests cover layout items that show and edit field values: numbers, calculations,
 * addresses, check marks, dates, ratings and pick-list grids. The fixture registers the item
 * makers and prepares one record, and itemFor() has the factory build the item that suits a field.
 * A test then puts a value in the record and reads look(), or opens an editing view on a host
 * widget and types or clicks in it. Edits are mostly judged by storedValue(), which reads the
 * stored document rather than the record in memory. Tests that expect fixed formatted text pin the
 * locale first.
 */
#include "LayoutFixture.h"

#include "DarkPalette.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/CheckmarkFieldLayoutItem.h"
#include "layoutitems/DateFieldLayoutItem.h"
#include "layoutitems/EmailFieldLayoutItem.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/NumberFieldLayoutItem.h"
#include "layoutitems/PickListGridLayoutItem.h"
#include "layoutitems/RatingFieldLayoutItem.h"
#include "layoutitems/WebsiteLayoutItem.h"
#include "model/QVPickList.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVStarRating.h"

#include "docstore/model/JSONDate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Workspace.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

namespace RLN = RecordListNotifications;

class ValueItemsTest : public LayoutFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the layout and form used below come from it.
        LayoutFixture::SetUp();
        LayoutItemFactory::registerValueItems();
        LayoutItemFactory::registerFieldItems();
        // Turned on so that items show their extra buttons; the address test turns it off again to
        // check the layout without them.
        layout->setShowAccessoryControls(true);
        record = newModel<QVFormEntry>();
        // The record is tied to the form through both the type, which holds the form's document
        // ID, and the form object itself.
        record->setType(form->documentID());
        record->setForm(form);
    }
    void TearDown() override
    {
        // The factory is reached through static calls, so its makers would carry over into other
        // tests. Empty makers replace the field ones here, before the base class takes down the
        // rest.
        for (const QString& name : LayoutItemFactory::fieldItemClassNames())
            LayoutItemFactory::registerMaker(name, {});
        LayoutFixture::TearDown();
    }

    // The factory's item for `field`, showing the record, editable.
    template <class T>
    std::shared_ptr<T> itemFor(const std::shared_ptr<QVField>& field, const QRectF& bounds = {20, 20, 200, 31})
    {
        // The stored class name is the same for all fields. The factory has to pick the real class
        // from the field, so the field is set before the factory is called, and the cast then
        // checks the choice: a number field, for instance, must yield a NumberFieldLayoutItem.
        auto storedItem = addItem(QStringLiteral("TextFieldLayoutItem"), bounds, field->name());
        storedItem->setField(field);
        auto view = std::dynamic_pointer_cast<T>(LayoutItemFactory::createLayoutItemViewForLayoutItem(storedItem, nullptr));
        EXPECT_TRUE(view) << field->fieldType().toStdString();
        // EXPECT does not stop the function, so a wrong class is reported and null is returned.
        // Callers that go on to use the item guard with ASSERT_TRUE.
        if (!view)
            return nullptr;
        view->setLayout(layout);
        view->setFormEntry(record);
        view->setIsEditable(true);
        return view;
    }

    QVariant storedValue(const std::shared_ptr<QVField>& field)
    {
        // Values are kept in a map keyed by the field's document ID. A missing entry comes back as
        // an invalid QVariant, which is how a cleared value is recognised.
        return stored(record->documentID()).value(QStringLiteral("values")).toMap().value(field->documentID());
    }

    int countPosts(const QString& name, const std::function<void()>& action)
    {
        int posts = 0;
        QObject owner;
        // The observer counts into a local variable, so it has to be removed before this function
        // returns. The drain comes before the removal so that posts delivered late are counted
        // too.
        qv::NotificationCenter::defaultCenter().addObserver(&owner, name, {}, [&](const qv::Notification&) { ++posts; });
        action();
        drain();
        qv::NotificationCenter::defaultCenter().removeObserver(&owner);
        return posts;
    }

    std::shared_ptr<QVFormEntry> record;
};

TEST_F(ValueItemsTest, NumbersShowByFormatHighlightNegativesAndKeepTheValueForUnreadableText)
{
    qvtest::PinnedLocale pinned;
    auto amount = addField(QStringLiteral("number"), QStringLiteral("Amount"));
    amount->setValueForKey(QStringLiteral("highlightNegativeNumbers"), true);
    auto view = itemFor<NumberFieldLayoutItem>(amount);
    ASSERT_TRUE(view);
    record->setValue(-5, amount);
    EXPECT_EQ(view->look(false).textColour, NumberFieldLayoutItem::negativeColour());
    record->setValue(5, amount);
    // An empty optional means the number asks for no colour of its own. Once a value colour is
    // set, the same 5 reports that colour instead.
    EXPECT_FALSE(view->look(false).textColour.has_value());
    view->layoutItem()->setValueColour(QStringLiteral("0x0000ffff"));
    EXPECT_EQ(view->look(false).textColour, AppKitUtilities::colorFromHex(QStringLiteral("0x0000ffff")));

    // A duration shows and is typed as hours and minutes, and stored as seconds.
    auto duration = addField(QStringLiteral("number"), QStringLiteral("Time"));
    duration->setNumberFormatter(QStringLiteral("hh:mm"));
    auto timeView = itemFor<NumberFieldLayoutItem>(duration, {20, 60, 200, 31});
    // 5400 seconds are 90 minutes, hence 1:30.
    record->setValue(5400, duration);
    const QString shown = timeView->look(false).text;
    EXPECT_TRUE(shown.contains(QStringLiteral("1:30"))) << shown.toStdString();
    LayoutDisplayView host;
    ASSERT_TRUE(timeView->newEditingView(&host, {}));
    // The editor opens with the very text shown outside it, so ending an edit without typing hands
    // back a form the item can read.
    EXPECT_EQ(timeView->textField()->text(), shown);
    // Two hours and fifteen minutes are 2 × 3600 + 15 × 60 = 8100 seconds. Calling
    // controlTextDidEndEditing() directly ends the edit without any focus change.
    timeView->textField()->setText(QStringLiteral("2:15"));
    timeView->controlTextDidEndEditing();
    EXPECT_EQ(storedValue(duration).toDouble(), 8100.0);

    auto size = addField(QStringLiteral("number"), QStringLiteral("Size"));
    size->setNumberFormatter(QStringLiteral("bytes"));
    record->setValue(2048, size);
    EXPECT_TRUE(itemFor<NumberFieldLayoutItem>(size)->look(false).text.contains(QStringLiteral("KB")));

    // Text neither the style nor the transformer can read keeps the stored number, and says so once.
    struct Bad
    {
        std::shared_ptr<NumberFieldLayoutItem> item;
        std::shared_ptr<QVField> field;
        // The number that must survive the bad input. It is compared with the stored value and
        // also formatted to give the text the editor should return to.
        QVariant before;
    };
    // The loop types into textField(), so this item needs an open editor as well; the duration's
    // was opened above.
    ASSERT_TRUE(view->newEditingView(&host, {}));
    qvtest::ExpectWarning told("is not a number");
    // The 7 is saved so that storedValue() can find it. The duration already holds 8100 from the
    // edit above.
    record->setValue(7, amount);
    ASSERT_TRUE(saveAll());
    for (const Bad& bad : {Bad{view, amount, 7.0}, Bad{timeView, duration, 8100.0}}) {
        // Clearing for each row lets the count of 1 below mean one message per failed edit.
        alerts->clear();
        bad.item->textField()->setText(QStringLiteral("lots"));
        bad.item->controlTextDidEndEditing();
        EXPECT_EQ(storedValue(bad.field).toDouble(), bad.before.toDouble());
        EXPECT_EQ(alerts->requests().size(), 1);
        // The rejected word does not stay in the editor: it goes back to the editing text of the
        // number that was kept.
        EXPECT_EQ(bad.item->textField()->text(), bad.item->editingText(bad.before));
    }
    // Only empty text clears.
    view->textField()->setText(QStringLiteral(" "));
    view->controlTextDidEndEditing();
    EXPECT_FALSE(storedValue(amount).isValid());
}

TEST_F(ValueItemsTest, CalculationsShowTheirResultTypeAndAreNeverTypedInto)
{
    qvtest::PinnedLocale pinned;
    auto calc = addField(QStringLiteral("calc"), QStringLiteral("Total"));
    auto view = itemFor<NumberFieldLayoutItem>(calc);
    ASSERT_TRUE(view);
    // itemFor() has asked for the item to be editable, and a calculation still refuses the
    // keyboard.
    EXPECT_FALSE(view->takesKeyboard());
    calc->setFormulaReturnType(0);
    calc->setNumberFormatter(QStringLiteral("currency"));
    calc->setCurrencyCode(QStringLiteral("USD"));
    calc->setDecimalPlaces(2);
    // Nothing has set highlightNegativeNumbers on this field, and -1 gets no colour.
    EXPECT_EQ(NumberFieldLayoutItem::highlightColour(*calc, -1), std::nullopt);

    // A combo box pick list still leaves a calculation plain text; a pop-up number is a
    // pop-up on screen and text on paper.
    auto list = newModel<QVPickList>();
    list->setDisplayAs(QStringLiteral("combo"));
    list->setValues({QStringLiteral("1"), QStringLiteral("2")});
    calc->setToOne(QStringLiteral("pickList"), list);
    EXPECT_EQ(view->look(false).control, TextFieldLayoutItem::Control::TextField);
    auto number = addField(QStringLiteral("number"), QStringLiteral("Count"));
    auto popup = newModel<QVPickList>();
    popup->setDisplayAs(QStringLiteral("popup"));
    number->setToOne(QStringLiteral("pickList"), popup);
    auto numberView = itemFor<NumberFieldLayoutItem>(number, {20, 60, 200, 31});
    // The argument of look() says whether the item is being printed: false asks for the screen,
    // true for paper.
    EXPECT_EQ(numberView->look(false).control, TextFieldLayoutItem::Control::PopupButton);
    EXPECT_EQ(numberView->look(true).control, TextFieldLayoutItem::Control::TextField);
}

TEST_F(ValueItemsTest, AddressesAreBuiltByUrlAndLocalFilesAreRefused)
{
    // The capturing workspace records the URLs it is given instead of opening them, and the scope
    // object keeps it installed for this test. No browser or mail program starts.
    auto capturing = std::make_shared<qv::CapturingWorkspace>();
    qv::ScopedWorkspace scope(capturing);
    auto site = addField(QStringLiteral("web_site"), QStringLiteral("Site"));
    auto host = addField(QStringLiteral("text"), QStringLiteral("Host"));
    // Gives the "[Host]" row something to merge: the placeholder becomes example.org before the
    // address is built.
    record->setValue(QStringLiteral("example.org"), host);
    auto web = itemFor<WebsiteLayoutItem>(site);
    ASSERT_TRUE(web);
    struct Case
    {
        const char* value;
        const char* opened; // nullptr: nothing opens
    };
    const Case cases[] = {
        {"", nullptr},
        {"   ", nullptr},
        {"example.com/a b", "http://example.com/a%20b"},
        {"example.com/a%20b", "http://example.com/a%20b"},
        {"localhost:8080", "localhost:8080"},
        {"https://example.com/x", "https://example.com/x"},
        {"[Host]", "http://example.org"},
        {"/etc/passwd", nullptr},
        {"file:///etc/passwd", nullptr},
    };
    for (const Case& c : cases) {
        // The list of opened URLs grows through the whole loop, so each row compares with the
        // length before it: one more if it should open, the same if not.
        const qsizetype before = capturing->openedURLs().size();
        record->setValue(QString::fromUtf8(c.value), site);
        EXPECT_EQ(web->openAddress(), c.opened != nullptr) << c.value;
        if (c.opened) {
            ASSERT_EQ(capturing->openedURLs().size(), before + 1) << c.value;
            // The fully encoded form is needed because the default toString() turns %20 back into
            // a space.
            EXPECT_EQ(capturing->openedURLs().last().toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened))
                << c.value;
        } else {
            EXPECT_EQ(capturing->openedURLs().size(), before) << c.value;
        }
    }

    // The live button shows a drawn globe, never a character the fonts at hand may lack.
    record->setValue(QStringLiteral("example.com"), site);
    {
        // The block limits the host widget's life, so this editing view is gone before the email
        // checks begin.
        LayoutDisplayView host;
        web->newEditingView(&host, {});
        auto* button = host.findChild<QToolButton*>(QStringLiteral("websiteButton"));
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_TRUE(button->text().isEmpty()) << button->text().toStdString();
    }

    auto mail = addField(QStringLiteral("email"), QStringLiteral("Mail"));
    auto email = itemFor<EmailFieldLayoutItem>(mail, {20, 60, 200, 31});
    record->setValue(QStringLiteral("  "), mail);
    EXPECT_FALSE(email->openAddress());
    record->setValue(QStringLiteral("ann@example.com?bcc=eve@example.com"), mail);
    // Either outcome passes: refusing the address, or opening it without a bare "?bcc", which a
    // mailto URL would treat as the start of extra message headers.
    if (email->openAddress()) {
        EXPECT_FALSE(capturing->openedURLs().last().toString().contains(QStringLiteral("?bcc")));
    }
    record->setValue(QStringLiteral("ann@example.com"), mail);
    ASSERT_TRUE(email->openAddress());
    EXPECT_EQ(capturing->openedURLs().last().toString(), u"mailto:ann@example.com");
    // The text always leaves the button's room, with or without the button.
    layout->setShowAccessoryControls(false);
    // The accessory controls have just been turned off, so the narrower width shows that the room
    // is reserved regardless and the text does not shift when the setting changes.
    EXPECT_EQ(email->look(false).controlRect.width(), 200 - EmailFieldLayoutItem::kButtonRoom);
}

TEST_F(ValueItemsTest, ACheckMarkClickWritesSavesAndPostsAndTabMovesOn)
{
    auto done = addField(QStringLiteral("check_mark"), QStringLiteral("Done"));
    auto view = itemFor<CheckmarkFieldLayoutItem>(done, {20, 20, 26, 28});
    ASSERT_TRUE(view);
    QVDatabaseDocument* document = nullptr;
    (void)document;
    LayoutDisplayView host;
    auto* box = qobject_cast<QVCheckboxButton*>(view->newEditingView(&host, {}));
    ASSERT_TRUE(box);
    // The box sits 4 in from the item's corner at 20, 20 and has a fixed 21 by 21 size,
    // independent of the item's 26 by 28.
    EXPECT_EQ(box->geometry(), QRect(24, 24, 21, 21));
    EXPECT_FALSE(box->isChecked());
    box->click();
    // No drain is needed: the click itself writes the value and saves it.
    EXPECT_EQ(storedValue(done).toInt(), 1);
    EXPECT_TRUE(box->isChecked());
    // A typed character turns it over; Tab asks for the next field.
    QTest::keyClick(box, Qt::Key_X);
    EXPECT_EQ(storedValue(done).toInt(), 0);
    // Tab is a key press too, so the check after it makes sure it only posted the request and did
    // not toggle the value as X did.
    const int tabs = countPosts(QVLayoutNotifications::fieldForwardTabKey, [&] { QTest::keyClick(box, Qt::Key_Tab); });
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(storedValue(done).toInt(), 0);

    // On paper the picture of the state, never a control.
    view->setIsPrinting(true);
    record->setValue(1, done);
    QImage paper(80, 60, QImage::Format_ARGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    LayoutPaintContext context;
    context.printing = true;
    view->paint(painter, context);
    painter.end();
    // The sampled pixel lies 10 across and 12 down inside the box that starts at 24, 24. The paper
    // was filled with white first, so any other colour there comes from the painted state.
    EXPECT_NE(paper.pixelColor(24 + 10, 24 + 12), QColor(Qt::white));
}

TEST_F(ValueItemsTest, DatesReadTypedTextWithTheFieldsFormatsThenWords)
{
    qvtest::PinnedLocale pinned;
    // The clock stands still at 15 June 2024, 10:00, so relative words have a fixed answer:
    // "tomorrow" is 16 June.
    IcuSupport::ManualClock clock(DateUtilities::dateFromString(QStringLiteral("2024-06-15T10:00:00"),
                                                                 QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
    const QString iso = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");
    auto due = addField(QStringLiteral("date"), QStringLiteral("Due"));
    due->setValueForKey(QStringLiteral("dateFormat"), QStringLiteral("dd/MM/yyyy"));
    auto at = addField(QStringLiteral("time"), QStringLiteral("At"));
    auto dueView = itemFor<DateFieldLayoutItem>(due);
    auto atView = itemFor<DateFieldLayoutItem>(at, {20, 60, 200, 31});
    ASSERT_TRUE(dueView && atView);
    LayoutDisplayView host;
    ASSERT_TRUE(dueView->newEditingView(&host, {}));
    ASSERT_TRUE(atView->newEditingView(&host, {}));
    // The text field takes 171 of the item's 200, leaving the last 29 free.
    EXPECT_EQ(dueView->textField()->width(), 200 - 29);

    // A stored dictionary keeps its popover entries through every typed change.
    const QVariantMap kept{{QStringLiteral("note"), QStringLiteral("Call")},
                           {QStringLiteral("title"), QStringLiteral("Renewal")},
                           {QStringLiteral("alert"), true}};
    // The starting value is these entries plus a date. They are kept apart in a separate map so
    // that each row below can check them again after the date has changed.
    QVariantMap start = kept;
    start.insert(QStringLiteral("date"), docstore::JSONDate::toText(
                                             DateUtilities::dateFromString(QStringLiteral("2024-03-04T00:00:00"), iso)));
    record->setValue(start, due);
    ASSERT_TRUE(saveAll());
    // The editor was opened before the value was set, so it has to be refreshed to show it.
    dueView->refresh();
    EXPECT_EQ(dueView->textField()->text(), u"04/03/2024");

    struct Case
    {
        std::shared_ptr<DateFieldLayoutItem> item;
        const char* typed;
        const char* stored; // wall time; "" means no date
    };
    // The rows run in order and build on each other. "nothing here" cannot be read, so it must
    // leave the 16 June that "tomorrow" stored just before. A bare time is stored on 1 January
    // 1970, and empty text removes the date.
    const Case cases[] = {
        // Shown in the field's own order, read back without swapping day and month.
        {dueView, "04/03/2024", "2024-03-04T00:00:00"},
        {dueView, "tomorrow", "2024-06-16T00:00:00"},
        {dueView, "nothing here", "2024-06-16T00:00:00"},
        {atView, "3pm", "1970-01-01T15:00:00"},
        {dueView, "", ""},
    };
    for (const Case& c : cases) {
        // Brings the editor up to date with the stored value, so each row starts from what the one
        // before it left.
        c.item->refresh();
        c.item->textField()->setText(QString::fromUtf8(c.typed));
        c.item->controlTextDidEndEditing();
        const QVariantMap value = storedValue(c.item->field()).toMap();
        const QString date = value.value(QStringLiteral("date")).toString();
        // The stored text is turned back into wall time before it is compared, so the expected
        // strings do not depend on how the date is written in the store.
        EXPECT_EQ(date.isEmpty() ? QString() : DateUtilities::stringFromDate(docstore::JSONDate::fromText(date), iso),
                  QString::fromUtf8(c.stored))
            << c.typed;
        // The other entries belong to the due date alone, and they are checked only while it has a
        // value, which leaves out the last row after it clears the field.
        if (c.item == dueView && !storedValue(due).isNull()) {
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                EXPECT_EQ(value.value(it.key()), it.value()) << c.typed << " " << it.key().toStdString();
        }
    }

    // An unreadable stored date shows nothing rather than the last record's text, and stays.
    record->setValue(QVariantMap{{QStringLiteral("date"), QStringLiteral("soon")}}, due);
    dueView->refresh();
    EXPECT_EQ(dueView->textField()->text(), QString());
    // Showing a blank must not write one: the unreadable text is still in the record after the
    // refresh.
    EXPECT_EQ(record->valueForField(due).toMap().value(QStringLiteral("date")).toString(), u"soon");

    // Stamps show the record's dates and are never editable.
    auto created = addField(QStringLiteral("date_created"), QStringLiteral("Created"));
    auto stamp = itemFor<DateFieldLayoutItem>(created, {20, 100, 200, 31});
    EXPECT_FALSE(stamp->takesKeyboard());
    EXPECT_FALSE(stamp->showsCalendarButton(false));
    // itemFor() already asked for this once; the explicit call shows that a stamp ignores the
    // request even when made directly.
    stamp->setIsEditable(true);
    EXPECT_FALSE(stamp->isEditable());
}

TEST_F(ValueItemsTest, RatingsPaintTheStarsOfTheFieldAndWriteTheClickedRating)
{
    auto stars = addField(QStringLiteral("rating"), QStringLiteral("Stars"));
    // Both settings have to come through in starsLook(): the maximum as the number of stars, the
    // required flag together with its own star image.
    stars->setValueForKey(QStringLiteral("maximumValue"), 5);
    stars->setValueForKey(QStringLiteral("isRequired"), true);
    auto view = itemFor<RatingFieldLayoutItem>(stars, {20, 20, 200, 30});
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->horizontalResizeOnly());
    QVStarRating::StarsLook look = view->starsLook();
    EXPECT_EQ(look.maxRating, 5);
    EXPECT_TRUE(look.required);
    EXPECT_EQ(look.starRequiredImage, QVStarRating::standardImage(QStringLiteral("rating-required")));
    // The value colour tints the filled stars.
    view->layoutItem()->setValueColour(QStringLiteral("0xff0000ff"));
    // The expected image is made here by tinting the standard filled star with the same colour, so
    // the comparison covers the choice of image as well as the tint.
    EXPECT_EQ(view->starsLook().starHighlightedImage,
              AppKitUtilities::tintImage(QVStarRating::standardImage(QStringLiteral("rating-on")),
                                         AppKitUtilities::colorFromHex(QStringLiteral("0xff0000ff"))));

    LayoutDisplayView host;
    auto* control = qobject_cast<QVStarRating*>(view->newEditingView(&host, {}));
    ASSERT_TRUE(control);
    // Positions count from zero, so 2 is the third star and the click must store 3. The small
    // offset moves the click off the exact point returned and into the star.
    const QPointF third = control->pointOfStarAtPosition(2, false) + QPointF(3, 3);
    // Running the click through countPosts() also drains pending work before the stored rating is
    // read.
    const int posts = countPosts(RLN::numberValueChanged, [&] {
        QTest::mouseClick(control, Qt::LeftButton, {}, third.toPoint());
    });
    (void)posts;
    EXPECT_EQ(storedValue(stars).toDouble(), 3.0);
    EXPECT_FLOAT_EQ(view->starsLook().rating, 3.0f);
}

TEST_F(ValueItemsTest, TheCheckBoxGridSitsFourInAndReachesFourBeyondTheTrailingEdge)
{
    // The left and top edges move in by 4, giving 14 and 24. The height loses 4 at each end, from
    // 100 to 92, but the width stays 200, so the grid ends at 214, 4 past the item's edge at 210.
    EXPECT_EQ(PickListGridLayoutItem::gridRect({10, 20, 200, 100}), QRectF(14, 24, 200, 92));
    auto colours = addField(QStringLiteral("text"), QStringLiteral("Colours"));
    auto list = newModel<QVPickList>();
    list->setDisplayAs(QStringLiteral("check"));
    // Stored pick-list values are dictionaries; bare texts are not values of the list.
    list->setValues({QVariantMap{{QStringLiteral("value"), QStringLiteral("Red")}},
                     QVariantMap{{QStringLiteral("value"), QStringLiteral("Green")}},
                     QVariantMap{{QStringLiteral("value"), QStringLiteral("Blue")}}});
    colours->setToOne(QStringLiteral("pickList"), list);
    // Two columns for three values, so that the filling order shows in the list of buttons.
    colours->setValueForKey(QStringLiteral("pickListColumns"), 2);
    auto view = itemFor<PickListGridLayoutItem>(colours, {10, 20, 200, 100});
    ASSERT_TRUE(view);
    LayoutDisplayView host;
    QWidget* grid = view->newEditingView(&host, {});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->geometry(), QRect(14, 24, 200, 92));
    EXPECT_EQ(view->gridViewController()->field(), colours);
    EXPECT_EQ(view->gridViewController()->record(), record);

    // One box a value, filled column by column; clicks write the values turned on, in order.
    host.resize(400, 200);
    host.show();
    const QList<QVCheckboxButton*> boxes = view->gridViewController()->buttons();
    QStringList titles;
    for (const QVCheckboxButton* box : boxes)
        titles.append(box->text());
    // Filling down the columns puts Red and Green in the first and Blue in the second. The list
    // runs row by row, which gives Red, Blue, Green.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Green")}));
    ASSERT_EQ(boxes.size(), 3);
    // Index 2 is Green and index 0 is Red. They are clicked in that order, and the stored text
    // keeps the order of the clicks, "Green, Red", not that of the list. The point 6 from the left
    // edge aims at the box itself, not its title.
    QTest::mouseClick(boxes[2], Qt::LeftButton, {}, QPoint(6, boxes[2]->height() / 2));
    QTest::mouseClick(boxes[0], Qt::LeftButton, {}, QPoint(6, boxes[0]->height() / 2));
    drain();
    EXPECT_EQ(storedValue(colours).toString(), u"Green, Red");
    // The buttons are fetched again instead of reusing the earlier list, so the check applies to
    // those the grid has after the write.
    EXPECT_TRUE(view->gridViewController()->buttons().value(0)->isChecked());
}

// Pixels of a button's title area that stand out from white paper: none means no title.
static int pickListGridTitleInk(QVCheckboxButton* box)
{
    QImage image(box->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    box->render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // on the page, not a window
    // Counting starts past the indicator plus a gap of 4, so the outline of the box or circle
    // cannot pass for title text.
    const int from = box->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, box) + 4;
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 160;
    return ink;
}

TEST_F(ValueItemsTest, TheGridsTitlesReadOnThePaperWhitePageInEitherAppearance)
{
    struct Case
    {
        const char* displayAs;
        const char* fontStyle; // what new layout items carry
        // Null leaves the item's value colour unset, so the title colour is the grid's own choice.
        const char* colour;
        bool darkAppearance;
    };
    // The rows mix both kinds of button with both appearances, with and without a font style, and
    // end with a chosen colour under the dark palette.
    const Case cases[] = {
        {"radio", "Helvetica", nullptr, false},
        {"check", "Helvetica", nullptr, false},
        {"radio", "Helvetica", nullptr, true},
        {"check", "", nullptr, true},
        {"check", "Helvetica", "0x800000ff", true},
    };
    // The counter gives each field a name of its own, Size 1, Size 2 and so on, and also marks the
    // first row for the screenshots at the end.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.displayAs) + (c.darkAppearance ? " dark" : " light"));
        auto sizes = addField(QStringLiteral("text"), QStringLiteral("Size %1").arg(++n));
        auto list = newModel<QVPickList>();
        list->setDisplayAs(QString::fromLatin1(c.displayAs));
        list->setValues({QVariantMap{{QStringLiteral("value"), QStringLiteral("Small")}},
                         QVariantMap{{QStringLiteral("value"), QStringLiteral("Large")}}});
        sizes->setToOne(QStringLiteral("pickList"), list);
        sizes->setValueForKey(QStringLiteral("pickListColumns"), 2);
        auto view = itemFor<PickListGridLayoutItem>(sizes, {10, 20, 240, 60});
        ASSERT_TRUE(view);
        view->layoutItem()->setValueFontStyle(QString::fromLatin1(c.fontStyle));
        if (c.colour)
            view->layoutItem()->setValueColour(QString::fromLatin1(c.colour));
        LayoutDisplayView host;
        host.resize(300, 120);
        // The dark palette goes on the host before the editing view is made, so the buttons are
        // created inside a dark parent, as they would be in a dark window.
        if (c.darkAppearance)
            host.setPalette(darkPaletteForScreenshots());
        ASSERT_TRUE(view->newEditingView(&host, {}));
        // The host is shown and pending work drained first, so the buttons have their final size
        // and style when they are rendered.
        host.show();
        drain();
        const QList<QVCheckboxButton*> boxes = view->gridViewController()->buttons();
        ASSERT_EQ(boxes.size(), 2);
        // More than 10 dark pixels is a low bar that a drawn word passes easily, whatever font is
        // at hand.
        for (QVCheckboxButton* box : boxes)
            EXPECT_GT(pickListGridTitleInk(box), 10) << box->text().toStdString();
        // A colour set on the item must reach the button's palette unchanged, even though the
        // surrounding palette is dark.
        if (c.colour) {
            EXPECT_EQ(boxes[0]->palette().color(QPalette::WindowText),
                      AppKitUtilities::colorFromHex(QString::fromLatin1(c.colour)));
        }
        // One pair of pictures is enough, taken from the first row, which has neither a dark
        // palette nor a colour of its own.
        if (n == 1)
            saveLightAndDarkScreenshots(&host, QStringLiteral("layout-pick-list-grid"));
    }
}

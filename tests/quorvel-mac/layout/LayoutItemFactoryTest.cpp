/*
 * Checks how a layout item is matched to a view class, how the view is then made, and whether a
 * class can be described without making its view. A table of field types runs through the choice
 * alone, which needs no maker. Creation is then tested with and without a maker registered for the
 * chosen class. The last test registers the application's makers, asks for a description from a
 * field and a property map, and holds it against a real view of the same item. Makers are
 * registered through static calls, so their order relative to creation matters.
 */
#include "LayoutFixture.h"

#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVNewLayoutItems.h"
#include "model/QVPickList.h"

#include <QtCore/QSet>

using Style = LayoutItemFactory::DateStyle;

namespace {

// One expected choice. The styles default to None, so only the date and time rows spell them out,
// and a row that leaves them off also asserts that no style was chosen.
struct FactoryRow
{
    const char* fieldType;
    // Written as {} this is an empty std::function, which the loop tests before calling. It takes
    // the base fixture because the derived one is declared further down.
    std::function<void(QVField&, LayoutFixture*)> setUp;
    const char* className;
    Style dateStyle = Style::None;
    Style timeStyle = Style::None;
};

} // namespace

// Adds pick lists to the common fixture, so that a text field can be given a list with a chosen
// display style.
class FactoryFixture : public LayoutFixture
{
public:
    std::shared_ptr<QVPickList> pickList(const QString& displayAs)
    {
        auto list = newModel<QVPickList>();
        list->setDisplayAs(displayAs);
        return list;
    }
};

TEST_F(FactoryFixture, FieldItemsFollowTheFieldType)
{
    auto barcode = [](QVField& f, LayoutFixture*) { f.setDisplayAsBarcode(true); };
    // Returns a set-up function. The inner lambda captures by value because it runs long after
    // this call has returned; the captured pointer stays valid since the rows pass string
    // literals.
    auto linkType = [](const char* type, bool join) {
        return [type, join](QVField& f, LayoutFixture*) {
            f.setLinkToFormType(QString::fromLatin1(type));
            if (join)
                f.setValueForKey(QStringLiteral("joinFromField"),
                                 QStringLiteral("fld-0123456789abcdef0123456789abcdef"));
        };
    };
    auto listShownAs = [](const char* how) {
        return [how](QVField& f, LayoutFixture* fixture) {
            // The downcast holds because the loop passes its own this, which is a FactoryFixture.
            // Reusing these rows from a test on another fixture would make it undefined.
            auto list = static_cast<FactoryFixture*>(fixture)->pickList(QString::fromLatin1(how));
            f.setToOne(QStringLiteral("pickList"), list);
        };
    };
    // Several rows pin precedence. A barcode wins over both text and web_site, check and radio
    // lists become a grid while popup stays a plain text field, and types without a class of their
    // own, such as audio or the empty type, end as text fields. For from_form the link decides:
    // toOne gives a form field, manyToMany a table, and toOne together with a join field gives
    // plain text.
    const FactoryRow rows[] = {
        {"text", barcode, "BarcodeFieldLayoutItem"},
        {"text", listShownAs("check"), "PickListGridLayoutItem"},
        {"text", listShownAs("radio"), "PickListGridLayoutItem"},
        {"text", listShownAs("popup"), "TextFieldLayoutItem"},
        {"text", {}, "TextFieldLayoutItem"},
        {"web_site", barcode, "BarcodeFieldLayoutItem"},
        {"web_site", {}, "WebsiteLayoutItem"},
        {"email", {}, "EmailFieldLayoutItem"},
        {"note", {}, "NoteFieldLayoutItem"},
        {"number", {}, "NumberFieldLayoutItem"},
        {"calc", barcode, "BarcodeFieldLayoutItem"},
        {"script", {}, "NumberFieldLayoutItem"},
        {"check_mark", {}, "CheckmarkFieldLayoutItem"},
        {"rating", {}, "RatingFieldLayoutItem"},
        {"photo", {}, "PhotoFieldLayoutItem"},
        {"date", {}, "DateFieldLayoutItem", Style::Medium, Style::None},
        {"date_time", {}, "DateFieldLayoutItem", Style::Medium, Style::Medium},
        {"time", {}, "DateFieldLayoutItem", Style::None, Style::Medium},
        {"date_created", {}, "DateFieldLayoutItem", Style::Medium, Style::Medium},
        {"date_modified", {}, "DateFieldLayoutItem", Style::Medium, Style::Medium},
        {"contact", {}, "ContactLayoutItem"},
        {"location", {}, "LocationLayoutItem"},
        {"file", {}, "FileLayoutItem"},
        {"draw", {}, "DrawFieldLayoutItem"},
        {"signature", {}, "DrawFieldLayoutItem"},
        {"from_form", linkType("toOne", false), "FormFieldLayoutItem"},
        {"section", {}, "LineLayoutItem"},
        {"table", {}, "TableFieldLayoutItem"},
        {"form", {}, "TableFieldLayoutItem"},
        {"from_form", linkType("manyToMany", false), "TableFieldLayoutItem"},
        {"from_form", linkType("join", true), "TableFieldLayoutItem"},
        {"from_form", linkType("toOne", true), "TextFieldLayoutItem"},
        {"phone", {}, "TextFieldLayoutItem"},
        {"audio", {}, "TextFieldLayoutItem"},
        {"", {}, "TextFieldLayoutItem"},
    };
    for (const FactoryRow& row : rows) {
        // Names the row in a failure message, for example "calc -> BarcodeFieldLayoutItem", since
        // the expectations below are shared by the whole table.
        SCOPED_TRACE(std::string(row.fieldType) + " -> " + row.className);
        auto field = addField(QString::fromLatin1(row.fieldType), QStringLiteral("F"));
        if (row.setUp)
            row.setUp(*field, this);
        // The item starts as a TextFieldLayoutItem in every row, so a number row that yields
        // NumberFieldLayoutItem shows that the field's type decides and not the class the item was
        // created with.
        auto item = addItem(QStringLiteral("TextFieldLayoutItem"), {0, 0, 100, 20});
        item->setField(field);
        const auto choice = LayoutItemFactory::classForLayoutItem(*item);
        EXPECT_EQ(choice.className, QString::fromLatin1(row.className));
        EXPECT_EQ(choice.dateStyle, row.dateStyle);
        EXPECT_EQ(choice.timeStyle, row.timeStyle);
    }
}

// Creation gives an empty result, not a substitute view, when the class has no maker or the item
// itself is null.
TEST_F(FactoryFixture, DrawingObjectsNeedAMakerForTheirClass)
{
    auto text = addItem(QStringLiteral("TextLayoutItem"), {0, 0, 100, 20});
    auto picture = addItem(QStringLiteral("ImageLayoutItem"), {0, 0, 100, 20});
    auto unknown = addItem(QStringLiteral("NoSuchLayoutItem"), {0, 0, 100, 20});
    auto line = addItem(QStringLiteral("LineLayoutItem"), {0, 0, 100, 20});

    auto madeText = LayoutItemFactory::createLayoutItemViewForLayoutItem(text, nullptr);
    // Fatal on failure, because the lines below dereference the view.
    ASSERT_TRUE(madeText);
    EXPECT_TRUE(dynamic_cast<TextLayoutItem*>(madeText.get()));
    EXPECT_EQ(madeText->layoutItem(), text);
    // The temporary that owns the view lives until the end of the full expression, so the cast
    // still reads a live object.
    EXPECT_TRUE(dynamic_cast<ImageLayoutItem*>(
        LayoutItemFactory::createLayoutItemViewForLayoutItem(picture, nullptr).get()));
    EXPECT_FALSE(LayoutItemFactory::createLayoutItemViewForLayoutItem(unknown, nullptr));
    EXPECT_EQ(LayoutItemFactory::createLayoutItemViewForLayoutItem(line, nullptr)->className(), u"LineLayoutItem");
    EXPECT_FALSE(LayoutItemFactory::createLayoutItemViewForLayoutItem(nullptr, nullptr));

    // A field item comes from the maker its field type names.
    auto field = addField(QStringLiteral("text"));
    auto fieldItem = addItem(QStringLiteral("TextFieldLayoutItem"), {0, 0, 100, 20});
    fieldItem->setField(field);
    // Must come before the registration below: it holds only while TextFieldLayoutItem has no
    // maker. The same item is tried again afterwards, so the maker is the only thing that differs
    // between the two results.
    EXPECT_FALSE(LayoutItemFactory::createLayoutItemViewForLayoutItem(fieldItem, nullptr));
    LayoutItemFactory::registerMaker(QStringLiteral("TextFieldLayoutItem"),
                                     [](const auto& item, const LayoutItemFactory::Choice&) {
                                         // The choice passed as the second argument is ignored
                                         // here, since a test item has no use for date styles.
                                         return std::make_unique<TestFieldItem>(item);
                                     });
    auto made = LayoutItemFactory::createLayoutItemViewForLayoutItem(fieldItem, nullptr);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isFieldItem());
}

// A drop or a paste takes an item's class, default size and the bounds it keeps from its
// class's description instead of making its view: each description must say what the view
// does, and making the view must change nothing the description leaves out.
TEST_F(FactoryFixture, DescriptionsSayWhatTheViewsDo)
{
    // As the application registers them.
    LayoutItemFactory::registerValueItems();
    // Registration has to precede the loop, because a class without a maker gives no view to
    // compare with its description.
    LayoutItemFactory::registerCompoundItems();
    LayoutItemFactory::registerMediaItems();
    LayoutItemFactory::registerFieldItems();

    // One item to build both ways. With a field type the item gets a field and objectType is not
    // read; without one, objectType names the drawing class.
    struct Kind
    {
        const char* fieldType; // empty: a drawing object
        const char* objectType;
        const char* name;
        std::function<void(QVField&)> setUp;
    };
    const auto barcode = [](QVField& f) { f.setDisplayAsBarcode(true); };
    // Captures the fixture because the pick list comes from its helper; the other set-up lambdas
    // need the field only.
    const auto checkboxes = [this](QVField& f) {
        f.setToOne(QStringLiteral("pickList"), pickList(QStringLiteral("check")));
    };
    const auto multiple = [](QVField& f) {
        f.setValueForKey(QStringLiteral("multiEnabled"), true);
    };
    const auto toOne = [](QVField& f) { f.setLinkToFormType(QStringLiteral("toOne")); };
    // The rows with an empty name exercise objects that may go without a description, and
    // NoSuchLayoutItem covers a class without a view. A new field class needs a row here, or the
    // closing check against fieldItemClassNames() fails.
    const Kind kinds[] = {
        {"text", "", "Name", {}},
        {"text", "", "Code", barcode},
        {"text", "", "Pick", checkboxes},
        {"web_site", "", "Site", {}},
        {"email", "", "Mail", {}},
        {"note", "", "Notes", {}},
        {"number", "", "Price", {}},
        {"calc", "", "Sum", {}},
        {"check_mark", "", "Done", {}},
        {"rating", "", "Stars", {}},
        {"photo", "", "Photo", {}},
        {"date", "", "Born", {}},
        {"time", "", "At", {}},
        {"contact", "", "Who", {}},
        {"location", "", "Where", {}},
        {"file", "", "File", {}},
        {"file", "", "Files", multiple},
        {"draw", "", "Sketch", {}},
        {"table", "", "Rows", {}},
        {"from_form", "", "Link", toOne},
        {"phone", "", "Phone", {}},
        {"section", "", "Part", {}},
        {"", "TextLayoutItem", "Label", {}},
        {"", "TextLayoutItem", "", {}},
        {"", "ImageLayoutItem", "Picture", {}},
        {"", "RectangleLayoutItem", "Box", {}},
        {"", "RectangleLayoutItem", "", {}},
        {"", "CircleLayoutItem", "Ring", {}},
        {"", "CircleLayoutItem", "", {}},
        {"", "ButtonLayoutItem", "Go", {}},
        {"", "ButtonLayoutItem", "", {}},
        {"", "LineLayoutItem", "Rule", {}},
        {"", "NoSuchLayoutItem", "Thing", {}},
    };
    // Fractions, nothing at all, below every minimum, far out and negative.
    const QRectF givens[] = {{10.3, 20.7, 33.2, 0.4},
                             {0, 0, 0, 0},
                             {-5.5, -3.25, 7.75, 9.5},
                             {123456.7, 0.1, 250.01, 175.99},
                             {40, 40, 150, 31}};
    // Collects the classes that really got a description. Without it, a description that went
    // missing would pass unnoticed through the early continue.
    QSet<QString> described;
    for (const Kind& kind : kinds) {
        // Joins the three texts into a trace label; the barcode row reads "text//Code".
        const QString what = QString::fromLatin1(kind.fieldType) + u'/' +
                             QString::fromLatin1(kind.objectType) + u'/' +
                             QString::fromLatin1(kind.name);
        SCOPED_TRACE(what.toStdString());
        // Stays null for drawing objects, and describeNewItem is then called with a null field.
        std::shared_ptr<QVField> field;
        if (*kind.fieldType) {
            field = addField(QString::fromLatin1(kind.fieldType), QStringLiteral("F"));
            if (kind.setUp)
                kind.setUp(*field);
        }
        auto item = newModel<QVLayoutItem>();
        item->setLayout(layout);
        if (field)
            item->setField(field);
        else
            item->setObjectType(QString::fromLatin1(kind.objectType));
        item->setName(QString::fromLatin1(kind.name));
        // Taken once the item is fully set up and before its view exists. It is both the input of
        // the description and the baseline that shows whether making the view altered the item.
        const QVariantMap before = item->storedProperties();
        const auto description = LayoutItemFactory::describeNewItem(field.get(), before);
        const auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, nullptr);
        if (!description) {
            // Left to a view: a line, an unnamed object, a class without a maker.
            EXPECT_TRUE(kind.fieldType == std::string("section") || !*kind.name || !view ||
                        view->className() == u"LineLayoutItem");
            // Both ways out of the loop body discard the item's changes, so this early exit needs
            // its own call.
            item->discardChanges();
            continue;
        }
        ASSERT_TRUE(view);
        described.insert(view->className());
        EXPECT_EQ(description->className, view->className());
        EXPECT_EQ(description->defaultSize, QSizeF(view->defaultWidth(), view->defaultHeight()));
        // Has to run before setBounds below, which changes the stored properties on purpose.
        EXPECT_EQ(item->storedProperties(), before) << "the view changed its item when made";
        for (const QRectF& given : givens) {
            // Works out the bounds without storing them; the view's answer to the same question is
            // compared before it is told to change.
            const QRectF kept = description->boundsAfterSetting(given);
            EXPECT_EQ(kept, view->boundsAfterSetting(given));
            // The bounds written into the item's properties are the ones the view stores.
            QVariantMap expected = before;
            // Starting from the baseline, only the four bounds keys are replaced, so the later
            // comparison also catches a view that touches some other property.
            ASSERT_TRUE(QVNewLayoutItems::setValues(
                expected, {{QStringLiteral("originX"), kept.x()},
                           {QStringLiteral("originY"), kept.y()},
                           {QStringLiteral("sizeWidth"), kept.width()},
                           {QStringLiteral("sizeHeight"), kept.height()}}));
            // Receives the raw rectangle and not the adjusted one, so the view must arrive at the
            // kept bounds by itself.
            view->setBounds(given);
            EXPECT_EQ(view->bounds(), kept);
            EXPECT_EQ(item->storedProperties(), expected);
            // The next rectangle is again compared with values built on the baseline, so the item
            // has to hold exactly that before the loop goes on.
            QVNewLayoutItems::holdExactly(*item, before);
        }
        item->discardChanges();
    }
    // Every class a field or a drawing object can have is described, but the line.
    for (const QString& name : LayoutItemFactory::fieldItemClassNames())
        EXPECT_TRUE(described.contains(name)) << name.toStdString();
    for (const char* name : {"TextLayoutItem", "ImageLayoutItem", "RectangleLayoutItem",
                             "CircleLayoutItem", "ButtonLayoutItem"})
        EXPECT_TRUE(described.contains(QString::fromLatin1(name))) << name;
}

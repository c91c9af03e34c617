#include "LayoutFixture.h"

#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVPickList.h"

using Style = LayoutItemFactory::DateStyle;

namespace {

struct FactoryRow
{
    const char* fieldType;
    std::function<void(QVField&, LayoutFixture*)> setUp;
    const char* className;
    Style dateStyle = Style::None;
    Style timeStyle = Style::None;
};

} // namespace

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
            auto list = static_cast<FactoryFixture*>(fixture)->pickList(QString::fromLatin1(how));
            f.setToOne(QStringLiteral("pickList"), list);
        };
    };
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
        SCOPED_TRACE(std::string(row.fieldType) + " -> " + row.className);
        auto field = addField(QString::fromLatin1(row.fieldType), QStringLiteral("F"));
        if (row.setUp)
            row.setUp(*field, this);
        auto item = addItem(QStringLiteral("TextFieldLayoutItem"), {0, 0, 100, 20});
        item->setField(field);
        const auto choice = LayoutItemFactory::classForLayoutItem(*item);
        EXPECT_EQ(choice.className, QString::fromLatin1(row.className));
        EXPECT_EQ(choice.dateStyle, row.dateStyle);
        EXPECT_EQ(choice.timeStyle, row.timeStyle);
    }
}

TEST_F(FactoryFixture, DrawingObjectsNeedAMakerForTheirClass)
{
    auto text = addItem(QStringLiteral("TextLayoutItem"), {0, 0, 100, 20});
    auto picture = addItem(QStringLiteral("ImageLayoutItem"), {0, 0, 100, 20});
    auto unknown = addItem(QStringLiteral("NoSuchLayoutItem"), {0, 0, 100, 20});
    auto line = addItem(QStringLiteral("LineLayoutItem"), {0, 0, 100, 20});

    auto madeText = LayoutItemFactory::createLayoutItemViewForLayoutItem(text, nullptr);
    ASSERT_TRUE(madeText);
    EXPECT_TRUE(dynamic_cast<TextLayoutItem*>(madeText.get()));
    EXPECT_EQ(madeText->layoutItem(), text);
    EXPECT_TRUE(dynamic_cast<ImageLayoutItem*>(
        LayoutItemFactory::createLayoutItemViewForLayoutItem(picture, nullptr).get()));
    EXPECT_FALSE(LayoutItemFactory::createLayoutItemViewForLayoutItem(unknown, nullptr));
    EXPECT_EQ(LayoutItemFactory::createLayoutItemViewForLayoutItem(line, nullptr)->className(), u"LineLayoutItem");
    EXPECT_FALSE(LayoutItemFactory::createLayoutItemViewForLayoutItem(nullptr, nullptr));

    // A field item comes from the maker its field type names.
    auto field = addField(QStringLiteral("text"));
    auto fieldItem = addItem(QStringLiteral("TextFieldLayoutItem"), {0, 0, 100, 20});
    fieldItem->setField(field);
    EXPECT_FALSE(LayoutItemFactory::createLayoutItemViewForLayoutItem(fieldItem, nullptr));
    LayoutItemFactory::registerMaker(QStringLiteral("TextFieldLayoutItem"),
                                     [](const auto& item, const LayoutItemFactory::Choice&) {
                                         return std::make_unique<TestFieldItem>(item);
                                     });
    auto made = LayoutItemFactory::createLayoutItemViewForLayoutItem(fieldItem, nullptr);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isFieldItem());
}

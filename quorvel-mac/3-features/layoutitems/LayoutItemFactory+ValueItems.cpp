// The items of fields shown as values a user types, ticks or picks: numbers, dates, e-mail
// and web addresses, check marks, ratings and pick-list grids.
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/CheckmarkFieldLayoutItem.h"
#include "layoutitems/DateFieldLayoutItem.h"
#include "layoutitems/EmailFieldLayoutItem.h"
#include "layoutitems/NumberFieldLayoutItem.h"
#include "layoutitems/PickListGridLayoutItem.h"
#include "layoutitems/RatingFieldLayoutItem.h"
#include "layoutitems/WebsiteLayoutItem.h"

// Each size is the default that describeNewItem() reports for the class without making a view, so
// it must agree with the view's own default.
void LayoutItemFactory::registerValueItems()
{
    registerFieldItem<NumberFieldLayoutItem>(QStringLiteral("NumberFieldLayoutItem"), 150, 31);
    // registerFieldItem() makes a view from the item alone, which would lose the styles. This
    // maker passes on those classForField() chose: a "time" field arrives with None for the date
    // and Medium for the time. The description is the same for all styles.
    registerMaker(
        QStringLiteral("DateFieldLayoutItem"),
        [](const auto& item, const Choice& choice) {
            return std::make_unique<DateFieldLayoutItem>(item, choice.dateStyle, choice.timeStyle);
        },
        describedAs(fieldItem(QStringLiteral("DateFieldLayoutItem"), 150, 31)));
    registerFieldItem<EmailFieldLayoutItem>(QStringLiteral("EmailFieldLayoutItem"), 180, 30);
    registerFieldItem<WebsiteLayoutItem>(QStringLiteral("WebsiteLayoutItem"), 250, 30);
    registerFieldItem<CheckmarkFieldLayoutItem>(QStringLiteral("CheckmarkFieldLayoutItem"), 26, 28);
    registerFieldItem<RatingFieldLayoutItem>(QStringLiteral("RatingFieldLayoutItem"), 200, 30);
    registerFieldItem<PickListGridLayoutItem>(QStringLiteral("PickListGridLayoutItem"), 200, 100);
}

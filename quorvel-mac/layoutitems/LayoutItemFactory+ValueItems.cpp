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

void LayoutItemFactory::registerValueItems()
{
    registerMaker(QStringLiteral("NumberFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<NumberFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("DateFieldLayoutItem"), [](const auto& item, const Choice& choice) {
        return std::make_unique<DateFieldLayoutItem>(item, choice.dateStyle, choice.timeStyle);
    });
    registerMaker(QStringLiteral("EmailFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<EmailFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("WebsiteLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<WebsiteLayoutItem>(item);
    });
    registerMaker(QStringLiteral("CheckmarkFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<CheckmarkFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("RatingFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<RatingFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("PickListGridLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<PickListGridLayoutItem>(item);
    });
}

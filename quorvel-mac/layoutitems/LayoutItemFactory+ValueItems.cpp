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

// Registers one maker for each class name that classForLayoutItem can give for these fields. The
// two numbers in each description are a width and a height, and changing them here does not alter
// the defaults a view sets in its own constructor.
void LayoutItemFactory::registerValueItems()
{
    // Shared by number, calc and script fields when they are not shown as barcodes.
    registerMaker(
        QStringLiteral("NumberFieldLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<NumberFieldLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("NumberFieldLayoutItem"), 150, 31)));
    // The one maker here that uses the Choice: a single class covers dates, times and both
    // together. A "date" field arrives as Medium and None, a "time" field as None and Medium.
    registerMaker(
        QStringLiteral("DateFieldLayoutItem"),
        [](const auto& item, const Choice& choice) {
            return std::make_unique<DateFieldLayoutItem>(item, choice.dateStyle, choice.timeStyle);
        },
        describedAs(fieldItem(QStringLiteral("DateFieldLayoutItem"), 150, 31)));
    // The same 180 x 30 that the EmailFieldLayoutItem constructor sets as its default size.
    registerMaker(
        QStringLiteral("EmailFieldLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<EmailFieldLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("EmailFieldLayoutItem"), 180, 30)));
    registerMaker(
        QStringLiteral("WebsiteLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<WebsiteLayoutItem>(item); },
        describedAs(fieldItem(QStringLiteral("WebsiteLayoutItem"), 250, 30)));
    registerMaker(
        QStringLiteral("CheckmarkFieldLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<CheckmarkFieldLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("CheckmarkFieldLayoutItem"), 26, 28)));
    registerMaker(
        QStringLiteral("RatingFieldLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<RatingFieldLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("RatingFieldLayoutItem"), 200, 30)));
    // Reached from a text field whose pick list is shown as check boxes or radio buttons, provided
    // the field is not displayed as a barcode.
    registerMaker(
        QStringLiteral("PickListGridLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<PickListGridLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("PickListGridLayoutItem"), 200, 100)));
}

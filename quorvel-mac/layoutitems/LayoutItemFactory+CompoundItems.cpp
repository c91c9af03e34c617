// The field items that show something beyond one value: contacts, locations, linked records,
// tables of records and barcodes.
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/BarcodeFieldLayoutItem.h"
#include "layoutitems/ContactLayoutItem.h"
#include "layoutitems/FormFieldLayoutItem.h"
#include "layoutitems/LocationLayoutItem.h"
#include "layoutitems/TableFieldLayoutItem.h"

// The names have to match those classForLayoutItem returns, letter for letter. registerFieldItems
// gives a listed name that has no maker when it runs a plain text field, so a misspelt one would
// show up as text and not as an error.
void LayoutItemFactory::registerCompoundItems()
{
    registerMaker(
        QStringLiteral("ContactLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<ContactLayoutItem>(item); },
        describedAs(fieldItem(QStringLiteral("ContactLayoutItem"), 180, 30)));
    registerMaker(
        QStringLiteral("LocationLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<LocationLayoutItem>(item); },
        describedAs(fieldItem(QStringLiteral("LocationLayoutItem"), 180, 30)));
    // Chosen for a "from_form" field without a "joinFromField" value, unless its link is
    // many-to-many; those go to the table below.
    registerMaker(
        QStringLiteral("FormFieldLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<FormFieldLayoutItem>(item); },
        describedAs(fieldItem(QStringLiteral("FormFieldLayoutItem"), 350, 150)));
    registerMaker(
        QStringLiteral("TableFieldLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<TableFieldLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("TableFieldLayoutItem"), 350, 150)));
    // Chosen by the field's barcode option and not by a type of its own: text, web site, number,
    // calc and script fields can all end up here.
    registerMaker(
        QStringLiteral("BarcodeFieldLayoutItem"),
        [](const auto& item, const Choice&) {
            return std::make_unique<BarcodeFieldLayoutItem>(item);
        },
        describedAs(fieldItem(QStringLiteral("BarcodeFieldLayoutItem"), 250, 175)));
}

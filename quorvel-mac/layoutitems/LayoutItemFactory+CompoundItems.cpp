// The field items that show something beyond one value: contacts, locations, linked records,
// tables of records and barcodes.
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/BarcodeFieldLayoutItem.h"
#include "layoutitems/ContactLayoutItem.h"
#include "layoutitems/FormFieldLayoutItem.h"
#include "layoutitems/LocationLayoutItem.h"
#include "layoutitems/TableFieldLayoutItem.h"

void LayoutItemFactory::registerCompoundItems()
{
    registerMaker(QStringLiteral("ContactLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<ContactLayoutItem>(item);
    });
    registerMaker(QStringLiteral("LocationLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<LocationLayoutItem>(item);
    });
    registerMaker(QStringLiteral("FormFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<FormFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("TableFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<TableFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("BarcodeFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<BarcodeFieldLayoutItem>(item);
    });
}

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
    registerFieldItem<ContactLayoutItem>(QStringLiteral("ContactLayoutItem"), 180, 30);
    registerFieldItem<LocationLayoutItem>(QStringLiteral("LocationLayoutItem"), 180, 30);
    registerFieldItem<FormFieldLayoutItem>(QStringLiteral("FormFieldLayoutItem"), 350, 150);
    registerFieldItem<TableFieldLayoutItem>(QStringLiteral("TableFieldLayoutItem"), 350, 150);
    registerFieldItem<BarcodeFieldLayoutItem>(QStringLiteral("BarcodeFieldLayoutItem"), 250, 175);
}

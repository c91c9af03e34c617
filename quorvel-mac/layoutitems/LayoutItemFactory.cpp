/*
 * Turns a layout item into a view in two steps: classForLayoutItem picks a class name from the
 * item or its field, and a table shared by the whole process maps that name to a maker. The
 * register methods fill the table and have to run before views are created, because a name without
 * a maker gives null and not a substitute view. Splitting the choice from the making lets a class
 * be replaced by registering its name again.
 */
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/ButtonLayoutItem.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LineLayoutItem.h"
#include "layoutitems/ShapeLayoutItems.h"
#include "layoutitems/LayoutItemView.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVField.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"

#include <QtCore/QHash>

namespace {

// The table is built on first use, so a maker can be registered during static initialisation
// without depending on the order in which source files are initialised.
QHash<QString, LayoutItemFactory::Maker>& makers()
{
    static QHash<QString, LayoutItemFactory::Maker> table;
    return table;
}

using Style = LayoutItemFactory::DateStyle;

LayoutItemFactory::Choice named(const char* name, Style date = Style::None,
                                Style time = Style::None)
{
    return {QString::fromLatin1(name), date, time};
}

} // namespace

// Decides on the class name only; whether a maker exists for it is checked at creation. In the
// branches that look at it, the barcode option outranks the field's type.
LayoutItemFactory::Choice LayoutItemFactory::classForLayoutItem(const QVLayoutItem& item)
{
    const auto field = item.field();
    // An item without a field is a drawing object, and its object type already is the class name.
    if (!field)
        return {item.objectType()};

    const QString type = field->fieldType();
    const bool barcode = field->displayAsBarcode();
    if (type == u"text") {
        if (barcode)
            return named("BarcodeFieldLayoutItem");
        // Reached only when the field is not a barcode, so a barcode field with a check-box list
        // still shows a barcode. Other kinds of pick list stay in a text field.
        const auto pickList = field->pickList();
        if (pickList && (pickList->isCheckboxes() || pickList->isRadioButtons()))
            return named("PickListGridLayoutItem");
        return named("TextFieldLayoutItem");
    }
    if (type == u"web_site")
        return named(barcode ? "BarcodeFieldLayoutItem" : "WebsiteLayoutItem");
    if (type == u"email")
        return named("EmailFieldLayoutItem");
    if (type == u"note")
        return named("NoteFieldLayoutItem");
    if (type == u"number" || type == u"calc" || type == u"script")
        return named(barcode ? "BarcodeFieldLayoutItem" : "NumberFieldLayoutItem");
    if (type == u"check_mark")
        return named("CheckmarkFieldLayoutItem");
    if (type == u"rating")
        return named("RatingFieldLayoutItem");
    if (type == u"photo")
        return named("PhotoFieldLayoutItem");
    // The styles tell the shared date class which parts to show: a "date" has no time part, a
    // "time" has no date part, and the three kinds between them have both.
    if (type == u"date")
        return named("DateFieldLayoutItem", Style::Medium, Style::None);
    if (type == u"date_time" || type == u"date_created" || type == u"date_modified")
        return named("DateFieldLayoutItem", Style::Medium, Style::Medium);
    if (type == u"time")
        return named("DateFieldLayoutItem", Style::None, Style::Medium);
    if (type == u"contact")
        return named("ContactLayoutItem");
    if (type == u"location")
        return named("LocationLayoutItem");
    if (type == u"file")
        return named("FileLayoutItem");
    if (type == u"draw" || type == u"signature")
        return named("DrawFieldLayoutItem");
    // A section is drawn with the line object, so its maker comes from registerDrawingObjects and
    // not from the field items.
    if (type == u"section")
        return named("LineLayoutItem");
    if (type == u"table" || type == u"form")
        return named("TableFieldLayoutItem");
    // Many-to-many gives a table with or without a join field. Without a join field the other link
    // types give FormFieldLayoutItem, even "join". With one, "join" gives a table and the
    // remaining types a text field.
    if (type == u"from_form") {
        const QString linkType = field->linkToFormType();
        const bool hasJoin =
            !field->storedValue(QStringLiteral("joinFromField")).toString().isEmpty();
        if (!hasJoin && linkType != u"manyToMany")
            return named("FormFieldLayoutItem");
        if (linkType == u"manyToMany" || linkType == u"join")
            return named("TableFieldLayoutItem");
        return named("TextFieldLayoutItem");
    }
    // A field type not named above is still shown, as plain text.
    return named("TextFieldLayoutItem");
}

// Registering a name again replaces its maker, and an empty maker removes the name, after which
// items of that class get no view.
void LayoutItemFactory::registerMaker(const QString& className, Maker maker)
{
    if (maker)
        makers().insert(className, std::move(maker));
    else
        makers().remove(className);
}

bool LayoutItemFactory::hasMaker(const QString& className)
{
    return makers().contains(className);
}

// The names are the object types that classForLayoutItem passes through unchanged for items
// without a field.
void LayoutItemFactory::registerDrawingObjects()
{
    registerMaker(QStringLiteral("TextLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<TextLayoutItem>(item);
    });
    registerMaker(QStringLiteral("ImageLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<ImageLayoutItem>(item);
    });
    registerMaker(QStringLiteral("LineLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<LineLayoutItem>(item);
    });
    registerMaker(QStringLiteral("RectangleLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<RectangleLayoutItem>(item);
    });
    registerMaker(QStringLiteral("CircleLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<CircleLayoutItem>(item);
    });
    registerMaker(QStringLiteral("ButtonLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<ButtonLayoutItem>(item);
    });
}

// Holds the names classForLayoutItem can return for a field, except LineLayoutItem, which is a
// drawing object. A new field class has to be added here too, or it has no text-field fallback.
QStringList LayoutItemFactory::fieldItemClassNames()
{
    return {QStringLiteral("TextFieldLayoutItem"),     QStringLiteral("BarcodeFieldLayoutItem"),
            QStringLiteral("PickListGridLayoutItem"),  QStringLiteral("WebsiteLayoutItem"),
            QStringLiteral("EmailFieldLayoutItem"),    QStringLiteral("NoteFieldLayoutItem"),
            QStringLiteral("NumberFieldLayoutItem"),   QStringLiteral("CheckmarkFieldLayoutItem"),
            QStringLiteral("RatingFieldLayoutItem"),   QStringLiteral("PhotoFieldLayoutItem"),
            QStringLiteral("DateFieldLayoutItem"),     QStringLiteral("ContactLayoutItem"),
            QStringLiteral("LocationLayoutItem"),      QStringLiteral("FileLayoutItem"),
            QStringLiteral("DrawFieldLayoutItem"),     QStringLiteral("TableFieldLayoutItem"),
            QStringLiteral("FormFieldLayoutItem")};
}

// Makes sure that the listed field classes can all be created. It can run before or after the
// specialised makers are registered: earlier ones are kept, and later ones overwrite the fallback.
void LayoutItemFactory::registerFieldItems()
{
    registerMaker(QStringLiteral("TextFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<TextFieldLayoutItem>(item);
    });
    for (const QString& name : fieldItemClassNames()) {
        // A kind with its own item keeps it.
        if (hasMaker(name))
            continue;
        // The name is captured by value, because the maker outlives this loop. It is passed on so
        // that the view keeps the class name it stands for.
        registerMaker(name, [name](const auto& item, const Choice&) {
            return std::make_unique<TextFieldLayoutItem>(item, false, name);
        });
    }
}

// Gives null for a null item, an empty class name or a class without a maker, so callers have to
// test the result before using it.
std::shared_ptr<LayoutItemView>
LayoutItemFactory::createLayoutItemViewForLayoutItem(const std::shared_ptr<QVLayoutItem>& item,
                                                     QVDatabaseDocument* document)
{
    if (!item)
        return nullptr;
    const Choice choice = classForLayoutItem(*item);
    const auto it = makers().constFind(choice.className);
    if (choice.className.isEmpty() || it == makers().constEnd())
        return nullptr;
    std::shared_ptr<LayoutItemView> view = (*it)(item, choice);
    // The view gets its document only after its constructor has run, so constructors cannot rely
    // on it. The pointer is handed on as it came, null included.
    if (view)
        view->setDatabaseDocument(document);
    return view;
}

/*
 * Chooses the view class for a stored layout item, makes the view, and can describe a new item's
 * size and bounds without making one. A static table, filled by the register functions, maps a
 * class name to its maker and optional describer. Both paths first turn the field or stored type
 * into a Choice through classForField(), then look its name up in that table. Registration must
 * therefore come first, as an unregistered name gives no view and no description. Each description
 * repeats what its view does, so the two have to change together.
 */
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/ButtonLayoutItem.h"
#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/LayoutItemView.h"
#include "layoutitems/LineLayoutItem.h"
#include "layoutitems/ShapeLayoutItems.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVField.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"

#include <QtCore/QHash>

#include <cmath>

namespace {

// The describer may be empty; the class can then be made but describeNewItem() answers nothing for
// it.
struct FactoryRegistration
{
    LayoutItemFactory::Maker maker;
    LayoutItemFactory::Describer describer;
};

QHash<QString, FactoryRegistration>& makers()
{
    // Created at the first call, so a registration works however early it runs. There is no lock,
    // which is why use stays on one thread.
    static QHash<QString, FactoryRegistration> table;
    return table;
}

using Style = LayoutItemFactory::DateStyle;

LayoutItemFactory::Choice named(const char* name, Style date = Style::None,
                                Style time = Style::None)
{
    return {QString::fromLatin1(name), date, time};
}

} // namespace

// Answers for a view that does not exist yet, so each case has to match the setBounds() of the
// views registered with it.
QRectF LayoutItemFactory::Description::boundsAfterSetting(const QRectF& given) const
{
    QRectF kept = given;
    switch (bounds) {
    case Bounds::AsGiven:
        break;
    // Rounds the edges outward, not the size: (10.4, 5.6) with 100 x 30 becomes (10, 5) with 101 x
    // 31. Rounding the width alone would leave 100 and cut off the right edge at 110.4.
    case Bounds::Integral: {
        const double left = std::floor(given.left());
        const double top = std::floor(given.top());
        kept = QRectF(left, top, std::ceil(given.right()) - left, std::ceil(given.bottom()) - top);
        break;
    }
    // The same growth as ImageLayoutItem::constrainedBounds(): the top left corner stays and only
    // a side that is too short changes.
    case Bounds::AtLeast:
        if (kept.width() < minimumSize.width())
            kept.setWidth(minimumSize.width());
        if (kept.height() < minimumSize.height())
            kept.setHeight(minimumSize.height());
        break;
    }
    return QVLayoutItem::storedBounds(kept);
}

LayoutItemFactory::Choice LayoutItemFactory::classForLayoutItem(const QVLayoutItem& item)
{
    // The local shared pointer keeps the field alive while classForField() uses the bare one. With
    // a field present the stored object type is ignored.
    const auto field = item.field();
    return classForField(field.get(), field ? QString() : item.objectType());
}

LayoutItemFactory::Choice LayoutItemFactory::classForField(const QVField* field,
                                                           const QString& objectType)
{
    // The stored type is passed on unchecked, even when empty or unknown; the lookup in the table
    // rejects it later.
    if (!field)
        return {objectType};

    const QString type = field->fieldType();
    // Heeded only for text, web, number, calc and script fields. For text it also wins over a pick
    // list.
    const bool barcode = field->displayAsBarcode();
    if (type == u"text") {
        if (barcode)
            return named("BarcodeFieldLayoutItem");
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
    if (type == u"date")
        return named("DateFieldLayoutItem", Style::Medium, Style::None);
    // The style pair is the only difference between the date kinds: date and time here, the date
    // alone above, the time alone below.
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
    // The one field type shown by a drawing object's class. That class has no describer, so such a
    // field is never described in advance.
    if (type == u"section")
        return named("LineLayoutItem");
    if (type == u"table" || type == u"form")
        return named("TableFieldLayoutItem");
    // Without a join field, each link type but "manyToMany" is a form. "manyToMany" is a table
    // with or without a join field, and "join" is one only with it. Any other link that has a join
    // field is shown as text.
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
    // An unknown field type still gets an item, as plain text.
    return named("TextFieldLayoutItem");
}

// Registering a name again replaces both its maker and its describer.
void LayoutItemFactory::registerMaker(const QString& className, Maker maker, Describer describer)
{
    if (maker)
        makers().insert(className, {std::move(maker), std::move(describer)});
    else
        makers().remove(className);
}

bool LayoutItemFactory::hasMaker(const QString& className)
{
    return makers().contains(className);
}

LayoutItemFactory::Description
LayoutItemFactory::fieldItem(const QString& className, double defaultWidth, double defaultHeight)
{
    return {className, QSizeF(defaultWidth, defaultHeight), Description::Bounds::Integral, {}};
}

// The description is held by the describer itself and copied out at each call, so the caller's
// object need not live on.
LayoutItemFactory::Describer LayoutItemFactory::describedAs(Description description)
{
    return [description = std::move(description)](const QVField*, const QVariantMap&) {
        return std::optional<Description>(description);
    };
}

LayoutItemFactory::Describer LayoutItemFactory::describedWhenNamed(Description description)
{
    return [description = std::move(description)](const QVField*, const QVariantMap& properties) {
        // A name stored as anything but a string counts as no name.
        const QVariant name = properties.value(QStringLiteral("name"));
        return name.typeId() == QMetaType::QString && !name.toString().isEmpty()
                   ? std::optional(description)
                   : std::nullopt;
    };
}

std::optional<LayoutItemFactory::Description>
LayoutItemFactory::describeNewItem(const QVField* field, const QVariantMap& properties,
                                   Choice* chosen)
{
    QString objectType;
    if (!field) {
        // A drawing object is the class its stored type names; anything else is left to the view.
        const QVariant stored = properties.value(QStringLiteral("objectType"));
        // A drawing object without a stored type, or with one that is not a string, cannot be
        // given a class.
        if (stored.typeId() != QMetaType::QString)
            return std::nullopt;
        objectType = stored.toString();
    }
    const Choice choice = classForField(field, objectType);
    const auto it = makers().constFind(choice.className);
    if (choice.className.isEmpty() || it == makers().constEnd() || !it->describer)
        return std::nullopt;
    // The iterator points into the table, so a describer must not register or remove classes while
    // it runs.
    auto description = it->describer(field, properties);
    // Written only on success; otherwise the caller's Choice keeps its old value.
    if (description && chosen)
        *chosen = choice;
    return description;
}

// The field items come last so that their hasMaker() check sees the kinds registered before them
// and leaves those alone.
void LayoutItemFactory::registerAllItems()
{
    registerDrawingObjects();
    registerValueItems();
    registerCompoundItems();
    registerMediaItems();
    registerFieldItems();
}

void LayoutItemFactory::registerDrawingObjects()
{
    using Bounds = Description::Bounds;
    // Described only when named. For an unnamed object describeNewItem() answers nothing, and the
    // caller has to make the view, which gives the name.
    registerMaker(
        QStringLiteral("TextLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<TextLayoutItem>(item); },
        describedWhenNamed(
            {QStringLiteral("TextLayoutItem"), QSizeF(150, 28), Bounds::AsGiven, {}}));
    // Described with or without a name. 150 and 20 repeat the default and minimum sizes set in
    // ImageLayoutItem's constructor.
    registerMaker(
        QStringLiteral("ImageLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<ImageLayoutItem>(item); },
        describedAs({QStringLiteral("ImageLayoutItem"), QSizeF(150, 150), Bounds::AtLeast,
                     QSizeF(20, 20)}));
    // A line's points follow its bounds: its view places them.
    registerMaker(QStringLiteral("LineLayoutItem"), [](const auto& item, const Choice&) {
        // Registered without a describer, so a line can be made but is never described.
        return std::make_unique<LineLayoutItem>(item);
    });
    registerMaker(
        QStringLiteral("RectangleLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<RectangleLayoutItem>(item); },
        describedWhenNamed(
            {QStringLiteral("RectangleLayoutItem"), QSizeF(150, 28), Bounds::AsGiven, {}}));
    registerMaker(
        QStringLiteral("CircleLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<CircleLayoutItem>(item); },
        describedWhenNamed(
            {QStringLiteral("CircleLayoutItem"), QSizeF(50, 50), Bounds::AsGiven, {}}));
    registerMaker(
        QStringLiteral("ButtonLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<ButtonLayoutItem>(item); },
        describedWhenNamed(
            {QStringLiteral("ButtonLayoutItem"), QSizeF(100, 32), Bounds::AsGiven, {}}));
}

// A new class returned by classForField() needs an entry here or a maker of its own; without
// either, its fields yield no view. LineLayoutItem is left out because registerDrawingObjects()
// registers it.
QStringList LayoutItemFactory::fieldItemClassNames()
{
    return {QStringLiteral("TextFieldLayoutItem"),    QStringLiteral("BarcodeFieldLayoutItem"),
            QStringLiteral("PickListGridLayoutItem"), QStringLiteral("WebsiteLayoutItem"),
            QStringLiteral("EmailFieldLayoutItem"),   QStringLiteral("NoteFieldLayoutItem"),
            QStringLiteral("NumberFieldLayoutItem"),  QStringLiteral("CheckmarkFieldLayoutItem"),
            QStringLiteral("RatingFieldLayoutItem"),  QStringLiteral("PhotoFieldLayoutItem"),
            QStringLiteral("DateFieldLayoutItem"),    QStringLiteral("ContactLayoutItem"),
            QStringLiteral("LocationLayoutItem"),     QStringLiteral("FileLayoutItem"),
            QStringLiteral("DrawFieldLayoutItem"),    QStringLiteral("TableFieldLayoutItem"),
            QStringLiteral("FormFieldLayoutItem")};
}

void LayoutItemFactory::registerFieldItems()
{
    registerMaker(
        QStringLiteral("TextFieldLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<TextFieldLayoutItem>(item); },
        describedAs(fieldItem(QStringLiteral("TextFieldLayoutItem"), 150, 31)));
    for (const QString& name : fieldItemClassNames()) {
        // A kind with its own item keeps it.
        if (hasMaker(name))
            continue;
        // The name is captured by value: the maker stays in the table long after this loop's list
        // is gone.
        registerMaker(
            name,
            [name](const auto& item, const Choice&) {
                return std::make_unique<TextFieldLayoutItem>(item, false, name);
            },
            describedAs(fieldItem(name, 150, 31)));
    }
}

std::shared_ptr<LayoutItemView>
LayoutItemFactory::createLayoutItemViewForLayoutItem(const std::shared_ptr<QVLayoutItem>& item,
                                                     QVDatabaseDocument* document)
{
    if (!item)
        return nullptr;
    return createLayoutItemViewForLayoutItem(item, document, classForLayoutItem(*item));
}

std::shared_ptr<LayoutItemView>
LayoutItemFactory::createLayoutItemViewForLayoutItem(const std::shared_ptr<QVLayoutItem>& item,
                                                     QVDatabaseDocument* document,
                                                     const Choice& choice)
{
    if (!item)
        return nullptr;
    // The choice is taken as it is and not checked against the item, so it must come from the same
    // field or stored type.
    const auto it = makers().constFind(choice.className);
    if (choice.className.isEmpty() || it == makers().constEnd())
        return nullptr;
    // A maker may return null, and that null is passed on. The document is set only after the view
    // is built, so a view's constructor cannot count on having it.
    std::shared_ptr<LayoutItemView> view = it->maker(item, choice);
    if (view)
        view->setDatabaseDocument(document);
    return view;
}

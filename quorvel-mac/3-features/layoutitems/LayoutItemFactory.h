#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class LayoutItemView;
class QVDatabaseDocument;
class QVField;
class QVLayoutItem;

// Which item class shows a stored layout item, and the makers of those classes.
//
// A drawing object (no field) is the class its `objectType` names; a field item follows its
// field's type (classForLayoutItem). Each class is made by a maker registered under its name
// at start-up by the folder that builds it; a class without a maker yields no item, and hosts
// skip such items. Main thread only.
class LayoutItemFactory
{
public:
    // Date and time styles given to date items, in the platform's formatter terms.
    enum class DateStyle
    {
        None,
        Short,
        Medium,
        Long,
    };

    struct Choice
    {
        QString className;
        DateStyle dateStyle = DateStyle::None;
        DateStyle timeStyle = DateStyle::None;
        bool operator==(const Choice&) const = default;
    };

    using Maker = std::function<std::unique_ptr<LayoutItemView>(
        const std::shared_ptr<QVLayoutItem>&, const Choice&)>;

    // What a view of a class would answer for a new item, known without making the view: a
    // drop or a paste of hundreds of items asks this of each one, and a view is a QObject with
    // connections, made only to be thrown away.
    struct Description
    {
        // How the view keeps bounds it is given (its setBounds).
        enum class Bounds
        {
            AsGiven,  // as they are
            Integral, // grown to whole points (field items)
            AtLeast,  // grown to the minimum size (pictures)
        };
        QString className;
        QSizeF defaultSize;
        Bounds bounds = Bounds::AsGiven;
        QSizeF minimumSize; // for AtLeast
        // What the view's bounds() reads after setBounds(given), as boundsAfterSetting.
        QRectF boundsAfterSetting(const QRectF& given) const;
        bool operator==(const Description&) const = default;
    };
    // The description of the view made for an item of `field` (null for a drawing object)
    // holding the stored properties `properties`; nothing when the view must be made to know,
    // or would change the item when made (naming an unnamed object, a line placing its points).
    using Describer = std::function<std::optional<Description>(const QVField* field,
                                                               const QVariantMap& properties)>;

    // The class for `item`; an empty name when nothing can show it (no stored item).
    static Choice classForLayoutItem(const QVLayoutItem& item);
    // The same for an item of `field` (null for a drawing object) whose stored type is
    // `objectType`.
    static Choice classForField(const QVField* field, const QString& objectType);

    // An empty maker removes the registration. A class registered with a describer is
    // described by it (describeNewItem); its view must agree with what it says.
    static void registerMaker(const QString& className, Maker maker, Describer describer = {});
    // What the view createLayoutItemViewForLayoutItem would make for an item of `field` with
    // the stored `properties` would answer; nothing when its class has no describer or the
    // describer cannot tell. The class chosen goes to `choice` when described, so the view can
    // be made later without choosing again.
    static std::optional<Description> describeNewItem(const QVField* field,
                                                      const QVariantMap& properties,
                                                      Choice* choice = nullptr);
    // Describers of the usual kinds: always `description`; `description` while the item has a
    // name (an unnamed one is named by its view).
    static Describer describedAs(Description description);
    // A field item's description: its bounds kept in whole points.
    static Description fieldItem(const QString& className, double defaultWidth,
                                 double defaultHeight);
    // A field item whose view is made from the item alone, described by its class name and
    // default size.
    template <typename Item>
    static void registerFieldItem(const QString& className, double defaultWidth,
                                  double defaultHeight)
    {
        registerMaker(
            className,
            [](const auto& item, const Choice&) { return std::make_unique<Item>(item); },
            describedAs(fieldItem(className, defaultWidth, defaultHeight)));
    }
    static Describer describedWhenNamed(Description description);
    static bool hasMaker(const QString& className);
    // The drawing objects of this folder: text, picture, line, rectangle, circle, button.
    static void registerDrawingObjects();
    // The text field item, and a read-only text item for each field kind whose own item has
    // no maker yet (it shows the value's display text).
    static void registerFieldItems();
    // Numbers, dates, e-mail and web addresses, check marks, ratings and pick-list grids.
    static void registerValueItems();
    // Contact, location, linked-form, table and barcode items.
    static void registerCompoundItems();
    // The note, file, photo and drawing items.
    static void registerMediaItems();
    // Every item above, in that order (the application registers them at launch).
    static void registerAllItems();
    // The field item classes the factory can choose.
    static QStringList fieldItemClassNames();

    // A new item for `item`, given the document; null when its class has no maker. The
    // caller sets the record, host, editability and print mode.
    static std::shared_ptr<LayoutItemView>
    createLayoutItemViewForLayoutItem(const std::shared_ptr<QVLayoutItem>& item,
                                      QVDatabaseDocument* document);
    // The same with the class already chosen for `item` (what classForLayoutItem answers), as
    // a drop or a paste knows it from describing the item: the field is not looked up again.
    static std::shared_ptr<LayoutItemView>
    createLayoutItemViewForLayoutItem(const std::shared_ptr<QVLayoutItem>& item,
                                      QVDatabaseDocument* document, const Choice& choice);
};

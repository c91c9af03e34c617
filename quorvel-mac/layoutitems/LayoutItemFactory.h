#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class LayoutItemView;
class QVDatabaseDocument;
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

    using Maker =
        std::function<std::unique_ptr<LayoutItemView>(const std::shared_ptr<QVLayoutItem>&,
                                                       const Choice&)>;

    // The class for `item`; an empty name when nothing can show it (no stored item).
    static Choice classForLayoutItem(const QVLayoutItem& item);

    // An empty maker removes the registration.
    static void registerMaker(const QString& className, Maker maker);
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
    // The field item classes the factory can choose.
    static QStringList fieldItemClassNames();

    // A new item for `item`, given the document; null when its class has no maker. The
    // caller sets the record, host, editability and print mode.
    static std::shared_ptr<LayoutItemView>
    createLayoutItemViewForLayoutItem(const std::shared_ptr<QVLayoutItem>& item,
                                      QVDatabaseDocument* document);
};

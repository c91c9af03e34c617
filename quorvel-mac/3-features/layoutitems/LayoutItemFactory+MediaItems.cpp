// The field items of notes, files, photos and drawings.
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/DrawFieldLayoutItem.h"
#include "layoutitems/FileLayoutItem.h"
#include "layoutitems/NoteFieldLayoutItem.h"
#include "layoutitems/PhotoFieldLayoutItem.h"
#include "model/QVField.h"

// May run before or after registerFieldItems(): that one skips names already registered, and a
// registration made here replaces an earlier one.
void LayoutItemFactory::registerMediaItems()
{
    registerFieldItem<NoteFieldLayoutItem>(QStringLiteral("NoteFieldLayoutItem"), 250, 150);
    // Registered by hand because the size depends on the field, while registerFieldItem()
    // describes one fixed size. A null field counts as a single file: 250 x 30 against 450 x 110
    // for several.
    registerMaker(
        QStringLiteral("FileLayoutItem"),
        [](const auto& item, const Choice&) { return std::make_unique<FileLayoutItem>(item); },
        [](const QVField* field, const QVariantMap&) {
            // Several files take a larger item (FileLayoutItem::isMultiEnabled).
            const bool multi = field && field->valueForKey(QStringLiteral("multiEnabled")).toBool();
            return std::optional(multi ? fieldItem(QStringLiteral("FileLayoutItem"), 450, 110)
                                       : fieldItem(QStringLiteral("FileLayoutItem"), 250, 30));
        });
    registerFieldItem<PhotoFieldLayoutItem>(QStringLiteral("PhotoFieldLayoutItem"), 150, 150);
    registerFieldItem<DrawFieldLayoutItem>(QStringLiteral("DrawFieldLayoutItem"), 150, 150);
}

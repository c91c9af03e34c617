// The field items of notes, files, photos and drawings.
#include "layoutitems/LayoutItemFactory.h"

#include "layoutitems/DrawFieldLayoutItem.h"
#include "layoutitems/FileLayoutItem.h"
#include "layoutitems/NoteFieldLayoutItem.h"
#include "layoutitems/PhotoFieldLayoutItem.h"

// These classes are found by the names classForLayoutItem returns, so a renamed string must change
// in both places and in fieldItemClassNames. The makers ignore the Choice, because the name alone
// settles how the item is built.
void LayoutItemFactory::registerMediaItems()
{
    registerMaker(QStringLiteral("NoteFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<NoteFieldLayoutItem>(item);
    });
    registerMaker(QStringLiteral("FileLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<FileLayoutItem>(item);
    });
    registerMaker(QStringLiteral("PhotoFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<PhotoFieldLayoutItem>(item);
    });
    // Serves both "draw" and "signature" fields.
    registerMaker(QStringLiteral("DrawFieldLayoutItem"), [](const auto& item, const Choice&) {
        return std::make_unique<DrawFieldLayoutItem>(item);
    });
}

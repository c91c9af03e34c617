#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class QVField;
class QVPickList;
class SGFooterPopupButtonCell;
class SGFooterTextCell;
class SGPopupButtonCell;

// What the record list's grid and a record's sub-grid (a table field's rows) show alike: the
// cells of their columns and footers, which columns take typed values, the pictures of
// picture columns and the titles of their column menus.
namespace ListGrid {

// The values a pick list offers in a column, in its order, without null values.
QVariantList pickListValues(QVPickList& pickList);
// The pop-up cell of a pick-list column, offering `values` as text in the 12-point system font.
std::shared_ptr<SGPopupButtonCell> makePickListCell(const QVariantList& values);

// The footer's cells, one per kind, each serving every column of its kind: texts, numbers
// (right-aligned) and the pop-up choosing a column's summary; all in the smallest readable
// system font, bold.
struct FooterCells
{
    std::shared_ptr<SGFooterTextCell> text;
    std::shared_ptr<SGFooterTextCell> number;
    std::shared_ptr<SGFooterPopupButtonCell> popup;
};
FooterCells makeFooterCells();

// Whether a column of `field` takes typed values: not an automatic number, nor a picture,
// date stamp, formula, note, section, link, table or file. A column without a field does.
bool takesTypedValues(const QVField* field);

// The entry of `value` whose picture a column of `field` shows: the first of a list (nothing
// for an empty list), or the value itself when it is text outside a photo field (a drawing's
// or a signature's one attachment); nothing for anything else.
std::optional<QVariant> pictureEntry(const QVariant& value, const QVField& field);

// A column menu's title ("Sort ascending") with each word capitalised in the user's locale.
QString capitalisedWords(const QString& text);

} // namespace ListGrid

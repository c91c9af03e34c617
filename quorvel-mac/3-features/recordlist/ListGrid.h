#pragma once

#include "grid/SGTableGridDataSource.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class QVPickList;
class QWidget;
class SGButtonCell;
class SGFooterPopupButtonCell;
class SGFooterTextCell;
class SGImageCell;
class SGLevelIndicatorCell;
class SGPopupButtonCell;
class SGTableGridCell;

// What the record list's grid and a record's sub-grid (a table field's rows) show alike: the
// cells of their columns and footers, which columns take typed values, the pictures of
// picture columns and the titles of their column menus.
namespace ListGrid {

// The values a pick list offers in a column, in its order, without null values.
QVariantList pickListValues(QVPickList& pickList);
// The pop-up cell of a pick-list column, offering `values` as text in the 12-point system font.
std::shared_ptr<SGPopupButtonCell> makePickListCell(const QVariantList& values);

// The cells of a grid's columns: one cell per kind serves every column of that kind, and
// each pick-list column has a pop-up cell of its own, its menu built once.
struct ColumnCells
{
    std::shared_ptr<SGTableGridCell> text;
    std::shared_ptr<SGTableGridCell> number;
    std::shared_ptr<SGButtonCell> checkbox;
    std::shared_ptr<SGImageCell> image;
    std::shared_ptr<SGLevelIndicatorCell> rating;
    // By the key the grid gives the column.
    QHash<QString, std::shared_ptr<SGPopupButtonCell>> pickLists;

    // Makes the cell of each kind: text left-aligned, numbers right-aligned, editable ratings.
    void makeKindCells();
    // The cell of a column of `field` (text without one): for text or numbers with a pick list,
    // the pop-up kept under `key`, made offering `pickListValues` when new; then numbers when
    // `showsNumber`, check marks, pictures (photos, drawings, signatures), ratings (up to the
    // field's maximum), else text.
    std::shared_ptr<SGTableGridCell> cellForField(const QVField* field, const QString& key,
                                                  bool showsNumber,
                                                  const std::function<QVariantList()>& pickListValues);
};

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

// The column of the field whose identifier is `fieldID` among `fields`; -1 when none is.
qsizetype columnOfField(const QList<std::shared_ptr<QVField>>& fields, const QString& fieldID);
// What an undo step of a cell writes back to: the record's and the field's identifiers, so that
// it finds them after a sort, a deletion or new rows. Invalid without a record or a field.
QVariant undoIdentity(const QVFormEntry* record, const QVField* field);
// The record's and the field's identifiers of `identity`; false when it names none.
bool undoIdentityParts(const QVariant& identity, QString* recordID, QString* fieldID);
// The stored record and field `identity` names in `document`'s open database, read through its
// model factory: a form's record and one of the form's fields, or a table's sub-record and one
// of the table's sub-fields. False when the record (deleted included) or the field is gone.
bool recordAndFieldOfUndoIdentity(const std::shared_ptr<QVDatabaseDocument>& document,
                                  const QVariant& identity, std::shared_ptr<QVFormEntry>* record,
                                  std::shared_ptr<QVField>* field);
// Tells the user that an undo (or, with `redo`, a redo) found the record it was made in gone
// and changed nothing.
void reportUndoStepGone(QWidget* window, bool redo);
// Tells the user that an undo (or a redo) found its field changed since by another edit and
// left that edit in place.
void reportUndoStepChangedSince(QWidget* window, bool redo);
// Writes an undo step's value into the record and field an identity names; false when gone.
using UndoWrite = bool (*)(const std::shared_ptr<QVDatabaseDocument>& document,
                           const QVariant& identity, const QVariant& value, QWidget* sheetParent);
// What a cell's undo step of `identity` reaches once its grid is gone: `write` into its record
// and field, the value stored there now, and the user told over `window`. Holds the document
// and the window weakly: the grid's view is made again whenever the window shows another form
// or record, while the step stays on the window's stack.
SGTableGridDataSource::UndoTarget undoTarget(const std::shared_ptr<QVDatabaseDocument>& document,
                                             QWidget* window, const QVariant& identity,
                                             UndoWrite write);

} // namespace ListGrid

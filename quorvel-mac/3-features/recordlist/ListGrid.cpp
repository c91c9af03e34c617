/*
 * Holds what record grids need around their cells: it picks the cell that draws a field, says
 * which fields accept typing, and ties undo steps to records. Cells are shared between columns, so
 * asking for one can also adjust it for the field in question. Undo steps carry document
 * identifiers instead of pointers: undoIdentity makes the pair, and recordAndFieldOfUndoIdentity
 * finds the live record and field again when a step is read. Failed lookups come back as false or
 * an empty optional, and the user is told through an alert.
 */
#include "recordlist/ListGrid.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "grid/SGButtonCell.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGridCell.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/MyArrayExtensions.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QFontDatabase>

namespace ListGrid {

// An entry without a "value" key yields an invalid variant, and the list goes through
// removeNullValues before it is returned.
QVariantList pickListValues(QVPickList& pickList)
{
    QVariantList values;
    for (const QVariant& entry : pickList.mutableValues())
        values.append(entry.toMap().value(QStringLiteral("value")));
    return MyArrayExtensions::removeNullValues(values);
}

// Items keep the order of the values, so item n of the popup stands for values[n].
std::shared_ptr<SGPopupButtonCell> makePickListCell(const QVariantList& values)
{
    auto cell = std::make_shared<SGPopupButtonCell>();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(12);
    cell->setFont(font);
    QStringList items;
    for (const QVariant& value : values)
        items.append(value.toString());
    cell->setItems(items);
    return cell;
}

// Has to run before cellForField, which hands out these cells as they are and writes to the rating
// cell without a null check.
void ColumnCells::makeKindCells()
{
    text = std::make_shared<SGTableGridCell>(QString());
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    number = std::make_shared<SGTableGridCell>(QString());
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    checkbox = std::make_shared<SGButtonCell>();
    image = std::make_shared<SGImageCell>();
    rating = std::make_shared<SGLevelIndicatorCell>(SGLevelIndicatorCell::Style::Rating);
    rating->setEditable(true);
}

// The order of the tests decides. A text or number field with a pick list gets its popup even when
// showsNumber is set, while showsNumber wins over the remaining types, so a rating field shown as
// a number gets the number cell.
std::shared_ptr<SGTableGridCell> ColumnCells::cellForField(const QVField* field, const QString& key,
                                                           bool showsNumber,
                                                           const std::function<QVariantList()>& pickListValues)
{
    if (!field)
        return text;
    const QString type = field->fieldType();
    if ((type == u"text" || type == u"number") && field->pickList()) {
        // The popup is built once per key and pickListValues is called only then. Later changes to
        // the values do not reach the cell while its entry stays in pickLists.
        auto cell = pickLists.value(key);
        if (!cell) {
            cell = makePickListCell(pickListValues());
            pickLists.insert(key, cell);
        }
        return cell;
    }
    if (showsNumber)
        return number;
    if (type == u"check_mark")
        return checkbox;
    // Drawings and signatures show their thumbnail image as photos do.
    if (type == u"photo" || type == u"draw" || type == u"signature")
        return image;
    if (type == u"rating") {
        // One cell serves every rating column, so its maximum is that of the latest call. After a
        // field with 5 stars and then one with 10, it holds 10 until the first field asks again.
        rating->setMaximumValue(double(field->maximumRating()));
        return rating;
    }
    return text;
}

FooterCells makeFooterCells()
{
    QFont bold = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    bold.setBold(true);
    FooterCells cells;
    cells.text = std::make_shared<SGFooterTextCell>();
    cells.text->setFont(bold);
    cells.number = std::make_shared<SGFooterTextCell>();
    cells.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cells.number->setFont(bold);
    cells.popup = std::make_shared<SGFooterPopupButtonCell>();
    cells.popup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cells.popup->setFont(bold);
    return cells;
}

// Works by exclusion: a type not named in the set, such as rating or check_mark, accepts typing,
// and so would a new type until it is added. Numbers are decided earlier, by whether they count up
// by themselves.
bool takesTypedValues(const QVField* field)
{
    if (!field)
        return true;
    const QString type = field->fieldType();
    if (type == u"number")
        return !field->autoIncrement();
    static const QSet<QString> readOnly = {
        QStringLiteral("photo"),   QStringLiteral("date_created"), QStringLiteral("date_modified"),
        QStringLiteral("calc"),    QStringLiteral("script"),       QStringLiteral("note"),
        QStringLiteral("section"), QStringLiteral("draw"),         QStringLiteral("signature"),
        QStringLiteral("audio"),   QStringLiteral("form"),         QStringLiteral("from_form"),
        QStringLiteral("table"),   QStringLiteral("file")};
    return !readOnly.contains(type);
}

// A list gives its first entry and an empty list gives none. Bare text counts as a picture entry
// for fields other than photos; a photo field needs the list.
std::optional<QVariant> pictureEntry(const QVariant& value, const QVField& field)
{
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (list.isEmpty())
            return std::nullopt;
        return list.first();
    }
    if (FieldValueCodec::isText(value) && field.fieldType() != u"photo")
        return value;
    return std::nullopt;
}

// Only the first letter of each word changes, so "total USD" becomes "Total USD". Splitting keeps
// the empty parts between repeated spaces, and joining restores those spaces.
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    const QLocale locale;
    for (QString& word : words)
        if (!word.isEmpty())
            word = locale.toUpper(word.left(1)) + word.mid(1);
    return words.join(QLatin1Char(' '));
}

// Null entries are skipped but still counted, so the result is a valid index into the list as
// passed. It is -1 when no field matches.
qsizetype columnOfField(const QList<std::shared_ptr<QVField>>& fields, const QString& fieldID)
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i] && fields[i]->documentID() == fieldID)
            return i;
    return -1;
}

// Both identifiers must be non-empty; otherwise the result is an invalid variant, which
// undoIdentityParts rejects.
QVariant undoIdentity(const QVFormEntry* record, const QVField* field)
{
    if (!record || !field || record->documentID().isEmpty() || field->documentID().isEmpty())
        return {};
    return QStringList{record->documentID(), field->documentID()};
}

// The outputs are written only on success. An invalid variant converts to an empty list and fails
// the size test.
bool undoIdentityParts(const QVariant& identity, QString* recordID, QString* fieldID)
{
    const QStringList parts = identity.toStringList();
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    *recordID = parts[0];
    *fieldID = parts[1];
    return true;
}

// Every stage may come up empty: the document, its database, the factory, the record or the field.
// In each case the result is false and the two outputs stay untouched.
bool recordAndFieldOfUndoIdentity(const std::shared_ptr<QVDatabaseDocument>& document,
                                  const QVariant& identity, std::shared_ptr<QVFormEntry>* record,
                                  std::shared_ptr<QVField>* field)
{
    QString recordID;
    QString fieldID;
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr;
    if (!factory || !undoIdentityParts(identity, &recordID, &fieldID))
        return false;
    const auto found = QVFormEntry::recordForDocumentID(*factory, recordID);
    if (!found || found->isDocumentDeleted())
        return false;
    // A sub-record's columns are its table's sub-fields, not its form's fields.
    QList<std::shared_ptr<QVField>> fields;
    if (const auto table = found->tableField())
        fields = table->tableFields();
    else if (const auto form = found->form())
        fields = form->fields();
    // With neither a table nor a form the list is empty and the search gives -1. A match is never
    // a null field, so callers may dereference the result.
    const qsizetype column = columnOfField(fields, fieldID);
    if (column < 0)
        return false;
    *record = found;
    *field = fields[column];
    return true;
}

namespace {

void reportUndoStepLeft(QWidget* window, bool redo, const QString& why)
{
    AlertRequest request;
    request.messageText = redo ? qv::localized("The change can no longer be redone.")
                               : qv::localized("The change can no longer be undone.");
    request.informativeText = why;
    request.sheetParent = window;
    // A step of many cells (a fill, a clear) is told once.
    request.oneAtATime = true;
    AlertPresenter::shared()->present(request, {});
}

} // namespace

void reportUndoStepGone(QWidget* window, bool redo)
{
    reportUndoStepLeft(
        window, redo,
        qv::localized("The record it was made in is no longer shown here. Nothing was changed."));
}

void reportUndoStepChangedSince(QWidget* window, bool redo)
{
    reportUndoStepLeft(window, redo,
                       qv::localized("The field was changed again since; that change is kept."));
}

// The closures hold the document weakly and the window through a QPointer, so a stored step keeps
// neither alive. Once the document is gone, write is called with a null document and has to return
// false for the alert to appear.
SGTableGridDataSource::UndoTarget undoTarget(const std::shared_ptr<QVDatabaseDocument>& document,
                                             QWidget* window, const QVariant& identity,
                                             UndoWrite write)
{
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    const QPointer<QWidget> sheetParent = window;
    SGTableGridDataSource::UndoTarget target;
    target.write = [weakDocument, sheetParent, identity, write](const QVariant& value, bool redo) {
        if (!write(weakDocument.lock(), identity, value, sheetParent))
            reportUndoStepGone(sheetParent, redo);
    };
    // No value means the record or field can no longer be found, which differs from a found field
    // whose value is empty. The lookup runs afresh on each call, so the result reflects the record
    // as it is then.
    target.read = [weakDocument, identity]() -> std::optional<QVariant> {
        std::shared_ptr<QVFormEntry> record;
        std::shared_ptr<QVField> field;
        if (!recordAndFieldOfUndoIdentity(weakDocument.lock(), identity, &record, &field))
            return std::nullopt;
        return record->mutableValues().value(field->documentID());
    };
    target.tellChangedSince = [sheetParent](bool redo) {
        reportUndoStepChangedSince(sheetParent, redo);
    };
    return target;
}

} // namespace ListGrid

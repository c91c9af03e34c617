#pragma once

#include "model/QVField.h"
#include "model/QVFieldProxy.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// The formula editor's decisions that need no widget: where a field token goes among the
// pieces of a formula (typed text and field tokens, a token counting one character), which
// token a row of the field list makes, how a function line reads and is inserted, and how an
// aggregate of a reference changes in the stored formula.
namespace FormulaTokens {

using Piece = QVField::FormulaToken;
using Pieces = QVField::FormulaTokenList;
using FieldList = QList<std::shared_ptr<QVField>>;

// A text piece counts its characters, a field token one.
int pieceLength(const Piece& piece);

// The piece an insertion at character `location` goes before: the first piece starting at or
// after it (the number of pieces when none does), and where that piece starts.
struct InsertionIndex
{
    int index = 0;
    int start = 0;
};
InsertionIndex insertionIndex(const Pieces& pieces, int location);

// Pieces after putting `token` at the selection (`location`, `length`): appended to an empty
// formula, after a token, splitting a text, or in place of the selected piece. `inserted` is
// false when a selection reaches past the last piece (nothing changes then). Afterwards the
// caret stands just after the new token (`selectLocation`, `selectLength` 0), so whatever the
// user adds next follows it.
struct TokenInsertion
{
    Pieces pieces;
    bool inserted = false;
    int selectLocation = 0;
    int selectLength = 0;
};
TokenInsertion insertToken(const Pieces& pieces, const QVFieldProxy& token, int location, int length);

// The list's rows that head a group (link, reverse link and table fields).
bool isHeadingRow(const std::shared_ptr<QVField>& field);
// The heading of the group holding `row`: the row itself or the nearest above; null for a
// field of the form itself.
std::shared_ptr<QVField> parentFieldForField(const FieldList& rows, int row);
// The token row `row` makes: a plain reference for a field of the form (or for every row when
// the edited field is a table's sub-field), "link::field" below a reverse link, and
// "TOTAL"/"COUNT" over the records of a to-many link, join or table.
QVFieldProxy tokenForRow(const FieldList& rows, int row, bool editedFieldInTable);
// The rows without the edited field.
FieldList rowsWithout(const FieldList& rows, const QString& editedFieldID);

// Function list lines: one field is a heading (shown without its first two characters), three
// or more a function (template, summary, description, …, kind of result).
bool isHeadingLine(const QStringList& line);
QString headingText(const QStringList& line);
// The template as shown and inserted: arguments separated by ";".
QString displayedTemplate(const QStringList& line);
// What a chosen function inserts: the template and one blank.
QString insertedTemplate(const QStringList& line);
// Only function lines below the first line are inserted.
bool canInsertFunction(const QList<QStringList>& lines, int row);

// The typed text a completion is looked up for: without " /-+*()" at either end.
QString completionSubstring(const QString& typed);
// Names of `rows` beginning with `substring`, ignoring case and accents.
QStringList completions(const FieldList& rows, const QString& substring);

// The stored formula with every "aggregate::link::field" of `token` given `aggregate`.
QString formulaWithAggregate(const QString& formula, const QVFieldProxy& token, const QString& aggregate);

// "COUNT", "TOTAL", "AVG", "MIN", "MAX": the aggregate menu's items, in this order.
const QStringList& aggregates();

// Reads a function list file ("|" between fields); empty when it is missing.
QList<QStringList> readFunctionList(const QString& path);
// The function list of a language, else the English one; empty path when neither exists.
QString functionListPath(const QString& languageCode);

} // namespace FormulaTokens

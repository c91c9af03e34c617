#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QFont>

#include <functional>
#include <memory>
#include <optional>

class QVField;
class QVForm;
class QVFormEntry;

// The record editor's decisions that need no widget: row heights, which row controller a
// field gets, where Tab goes, and the Edit / Save / Cancel states. The view controller and
// its rows ask these; tests drive them directly.
namespace RecordEditorLogic {

// --- Row heights ---
struct RowHeightInput
{
    QString fieldType;
    QString name;
    QVariant value;
    // The field's pick list shows as a combo box.
    bool comboPickList = false;
    double labelColumnWidth = 0;
    double valueColumnWidth = 0;
    // The table's standard row height.
    double standardRowHeight = 0;
    QFont labelFont;
    // The value is measured with the system font two points larger.
    QFont valueFont;
};
// The height of `text` laid out in `width` points (wrapped, unbounded height); 0 for none.
double measuredTextHeight(const QString& text, const QFont& font, double width);
// The most of a value a row's height is measured from, in UTF-16 code units. Laying text out
// costs more than its length (a value with no space to break at costs its length squared), and
// a row taller than any screen shows nothing more of it: a longer value is measured by its
// start, so showing a record of values of many megabytes costs what one of this size does.
inline constexpr qsizetype kMeasuredValueLength = 4096;
// The start of `text` that is measured: all of it up to kMeasuredValueLength units, never
// ending between the two halves of a surrogate pair.
QString measuredPrefix(const QString& text);
// The row's height in whole points: the wrapped label (12 points taller when the value is not
// measured) against the wrapped value (its measuredPrefix) plus 15 and the standard height; a location 21 points
// taller, a combo pick list 10; a section heading, measured across both columns, at least 28.
double rowHeight(const RowHeightInput& input);

// --- Which row a field gets ---
struct RowChoice
{
    // The row controller's class name ("TextCellController", ...).
    QString controllerName;
    // The identifier of the value cell it makes.
    QString cellIdentifier;
};
// The record's value for the field counts as present: non-empty text, a non-empty list or
// dictionary, any other value; links present when anything is linked; table fields always.
bool isValuePresent(QVField& field, QVFormEntry& record);
// The first entry of the dispatch table that matches `field`; `shown` is whether the field is
// shown (its value is present, empty fields are shown, or the editor is editing). None when
// the field gets no row.
std::optional<RowChoice> chooseRow(const QVField& field, bool shown);

// --- Tab order ---
struct TabTarget
{
    int row = -1;
    // Scroll there with animation (a forward Tab that did not wrap).
    bool animate = false;
};
// The row Tab (forward) or Back-tab moves to from `current` among `count` rows, or none when
// no other row qualifies. The search runs onwards from the current row and then wraps.
std::optional<TabTarget> nextTabRow(int current, int count, bool forward,
                                    const std::function<bool(int row)>& qualifies);

// --- Edit state ---
// The first required field of the form whose value in the record is empty (nothing, or blank
// text); null when all have values.
std::shared_ptr<QVField> firstMissingRequiredField(QVForm& form, QVFormEntry& record);
// The label shows red: required and empty.
bool showsRequiredMarker(const QVField& field, const QVariant& value);

// What Edit/Save does in each state.
enum class SaveEditStep
{
    BeginEditing,   // viewing: enter editing
    MissingValues,  // editing, a required field is empty: alert, stay in editing
    Save,           // editing, all required fields have values: save and leave editing
};
SaveEditStep saveEditStep(bool isEditing, bool requiredFieldMissing);

} // namespace RecordEditorLogic

/*
 * Makes the record editor's decisions as free functions that compute from their arguments and
 * return an answer, leaving widgets and the edit state to the caller. The path with most steps is
 * row height: rowHeight picks the text that stands for the value, shortening it with
 * measuredPrefix where needed, and measuredTextHeight lays it out or returns a remembered height.
 * The remaining functions pick a controller and cell by name, test whether values are present,
 * find the next Tab row and choose what the Save action does. The remembered heights are the one
 * state kept between calls, so the functions can be called in any order.
 */
#include "recordeditor/RecordEditorLogic.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "utilities/FieldValueCodec.h"
#include "widgets/QVTextField.h"

#include <QtCore/QHashFunctions>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>

#include <cmath>
#include <unordered_map>

namespace {

// Lays the text out in a throwaway document, with no margin so that the result is the text's
// height alone; callers add their own padding.
double recordEditorLayoutTextHeight(const QString& text, const QFont& font, double width)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    QTextOption option;
    // Breaks inside a word when no word boundary fits, so a long unbroken address adds lines
    // instead of running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    // Callers subtract padding from a column width, so a very narrow column can give zero or less.
    // QTextDocument takes a negative width as "do not wrap", which would measure everything as one
    // line.
    document.setTextWidth(qMax(1.0, width));
    return document.documentLayout()->documentSize().height();
}

} // namespace

namespace RecordEditorLogic {

double measuredTextHeight(const QString& text, const QFont& font, double width)
{
    // An empty document still has the height of one line; empty text has to add nothing.
    if (text.isEmpty())
        return 0;
    // The table asks for a row's height several times while it lays out and paints (size
    // hints, the header's section sizes, the rows coming into view); laying the same text out
    // again each time was most of the cost of showing a record. Heights are remembered per
    // text, font and width on the thread that measures (the record editor's, the main one).
    struct Measured
    {
        QString text;
        QString font;
        double width;
        // Widths are compared exactly, so while a column is dragged each new width is a new entry.
        bool operator==(const Measured& other) const
        {
            return width == other.width && text == other.text && font == other.font;
        }
    };
    struct MeasuredHash
    {
        size_t operator()(const Measured& m) const noexcept
        {
            return qHashMulti(0, m.text, m.font, m.width);
        }
    };
    thread_local std::unordered_map<Measured, double, MeasuredHash> measured;
    Measured key{text, font.key(), width};
    if (const auto found = measured.find(key); found != measured.end())
        return found->second;
    // Keeps the map from growing without end. The test comes before the insert, so it holds at
    // most 4097 entries; dropping them all costs only a new layout for each text measured again.
    if (measured.size() > 4096)
        measured.clear();
    const double height = recordEditorLayoutTextHeight(text, font, width);
    measured.emplace(std::move(key), height);
    return height;
}


// Bounds the cost of measuring a very long text: what lies beyond kMeasuredValueLength adds no
// height.
QString measuredPrefix(const QString& text)
{
    if (text.size() <= kMeasuredValueLength)
        return text;
    qsizetype length = kMeasuredValueLength;
    // A cut after a high surrogate would leave half a character at the end, so the prefix gives up
    // one more unit.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

double rowHeight(const RowHeightInput& in)
{
    const double R = in.standardRowHeight;
    const bool section = in.fieldType == u"section";
    // A section heading is measured across both columns, so it wraps later than a field's label
    // would.
    const double W = section ? in.labelColumnWidth + in.valueColumnWidth : in.labelColumnWidth;
    double L = measuredTextHeight(in.name, in.labelFont, W - 30);
    double V = R;
    // Only non-empty strings are measured. Any other type of value, such as a number or a list,
    // leaves the row at its label's height plus padding or the standard height.
    const bool measuresValue = !(section || in.fieldType == u"location" ||
                                 in.fieldType == u"check_mark") &&
                               in.value.typeId() == QMetaType::QString &&
                               !in.value.toString().isEmpty();
    if (!measuresValue) {
        L += 12;
    } else {
        // Text, phone, e-mail, web-site and number rows show their value in a one-line field,
        // however long it is: the row is one line of the value high, not as tall as the value
        // would be wrapped (a thousand characters made a row 300 pixels tall around one line).
        // Any other row shows a value too long to show whole by its start alone, and is
        // measured by that start, not by text it never shows.
        const QString value = in.value.toString();
        const QString& type = in.fieldType;
        const bool oneLine = type == u"text" || type == u"phone" || type == u"email" || type == u"web_site" ||
                             type == u"number" || type == u"calc" || type == u"script";
        // Any single character measures as one line; it must not be empty, which would measure as
        // 0. Notes skip the short start and are measured up to the longer limit of measuredPrefix.
        const QString shown = oneLine ? QStringLiteral("@")
                              : type != u"note" && value.size() > QVTextField::kShownWholeLength
                                  ? value.left(QVTextField::kShownStartLength)
                                  : measuredPrefix(value);
        const double valueHeight = measuredTextHeight(shown, in.valueFont, in.valueColumnWidth - 30);
        V = qMax(qMax(L, valueHeight + 15), R);
    }
    if (in.fieldType == u"location")
        V += 21;
    else if (in.comboPickList)
        V += 10;
    double H = qMax(L, V);
    if (section)
        H = qMax(H, 28.0);
    return std::floor(H);
}

// Tells whether the record holds something for the field. The field must already be owned by a
// shared_ptr, since shared_from_this needs an owner.
bool isValuePresent(QVField& field, QVFormEntry& record)
{
    const QString type = field.fieldType();
    if (type == u"table")
        return true;
    const auto shared = std::static_pointer_cast<QVField>(field.shared_from_this());
    // Linked records are counted, not read as a value of the field.
    if (type == u"form" || type == u"from_form")
        return record.linkedRecordsCountForField(shared) > 0;
    const QVariant value = record.valueForField(shared);
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString)
        return !value.toString().isEmpty();
    if (value.typeId() == QMetaType::QVariantList)
        return !value.toList().isEmpty();
    if (value.typeId() == QMetaType::QVariantMap)
        return !value.toMap().isEmpty();
    // Numbers, booleans and dates count by existing at all, so 0 and an unticked false are
    // present.
    return true;
}

// Returns the controller and cell names for the field, or nullopt when it gets no row: it is
// hidden, its type is unknown, or it is a form field whose link type matches no entry.
std::optional<RowChoice> chooseRow(const QVField& field, bool shown)
{
    const QString type = field.fieldType();
    const QString link = field.linkToFormType();
    const auto pickList = field.pickList();
    struct Entry
    {
        bool matches;
        // When false, the row is made even if the caller passes shown as false, as for sections,
        // joins and the created and modified dates.
        bool needsShown;
        const char* controller;
        const char* cell;
    };
    const bool calcOrScript = type == u"calc" || type == u"script";
    // Order matters, narrow cases before general ones: pick list grids before plain text,
    // calculations returning type 2 before other calculations, and from_form with a join or
    // manyToMany link before the bare from_form. Moving a general entry up would hide the ones
    // after it.
    const Entry table[] = {
        {type == u"text" && pickList && (pickList->isCheckboxes() || pickList->isRadioButtons()),
         true, "PickListGridCellController", "GridViewCell"},
        {type == u"text", true, "TextCellController", "TextCell"},
        {type == u"note", true, "NoteCellController", "NoteCell"},
        {type == u"web_site", true, "WebsiteCellController", "WebsiteCell"},
        {type == u"photo", true, "PhotoCellController", "PhotoCell"},
        {type == u"contact", true, "ContactCellController", "ContactCell"},
        {type == u"date" || type == u"date_time" || type == u"time", true, "DateCellController",
         "DatePickerCell"},
        {type == u"location", true, "MapCellController", "MapCell"},
        {type == u"rating", true, "RatingCellController", "RatingDataCell"},
        {type == u"check_mark", true, "CheckmarkCellController", "CheckmarkDataCell"},
        {type == u"phone", true, "TextCellController", "PhoneNumberDataCell"},
        {type == u"email", true, "EmailCellController", "EmailDataCell"},
        {type == u"number", true, "NumberCellController", "NumberDataCell"},
        {type == u"file", true, "FileCellController", "FileDataCell"},
        {(type == u"form" || type == u"from_form") && link == u"join", false,
         "TableFieldCellController", "TableDataCell"},
        {type == u"from_form" && link == u"manyToMany", true, "TableFieldCellController",
         "TableDataCell"},
        {type == u"form" && link == u"toOne", true, "FormCellController", "FormCell"},
        {type == u"table", true, "TableFieldCellController", "TableDataCell"},
        {type == u"form" && (link == u"toMany" || link == u"manyToMany"), true,
         "TableFieldCellController", "TableDataCell"},
        {type == u"from_form", true, "FormCellController", "FormCell"},
        {type == u"audio", true, "AudioCellController", "AudioCell"},
        {type == u"draw" || type == u"signature", true, "DrawCellController", "DrawCell"},
        {calcOrScript && field.formulaReturnType() == 2, true, "DateCellController", "DatePickerCell"},
        {calcOrScript, true, "NumberCellController", "NumberDataCell"},
        {type == u"section", false, "TextCellController", "SectionCell"},
        {type == u"date_created" || type == u"date_modified", false, "DateCellController",
         "DatePickerCell"},
    };
    for (const Entry& entry : table) {
        if (!entry.matches)
            continue;
        // The first matching entry decides, also when the field is not shown.
        if (entry.needsShown && !shown)
            return std::nullopt;
        return RowChoice{QString::fromLatin1(entry.controller), QString::fromLatin1(entry.cell)};
    }
    return std::nullopt;
}

// Finds the next qualifying row, wrapping at the ends, or nullopt when no row but the current one
// qualifies. The flag is true only for a forward step that did not wrap. With 5 rows of which 1
// and 4 qualify, forward from 3 gives {4, true}, forward from 4 gives {1, false} and backward from
// 1 gives {4, false}.
std::optional<TabTarget> nextTabRow(int current, int count, bool forward,
                                    const std::function<bool(int)>& qualifies)
{
    if (forward) {
        for (int row = current + 1; row < count; ++row)
            if (qualifies(row))
                return TabTarget{row, true};
        // The wrapped pass covers the whole table again, so qualifies can be asked twice about a
        // row and should have no side effects.
        for (int row = 0; row < count; ++row)
            if (row != current && qualifies(row))
                return TabTarget{row, false};
        return std::nullopt;
    }
    for (int row = current - 1; row >= 0; --row)
        if (qualifies(row))
            return TabTarget{row, false};
    for (int row = count - 1; row >= 0; --row)
        if (row != current && qualifies(row))
            return TabTarget{row, false};
    return std::nullopt;
}

// Returns the first gap in the order of requiredFields, or null when nothing is missing.
std::shared_ptr<QVField> firstMissingRequiredField(QVForm& form, QVFormEntry& record)
{
    for (const auto& field : form.requiredFields()) {
        const QString type = field->fieldType();
        // A check mark always reads as a value (false when unticked).
        if (type == u"section")
            continue;
        QVariant value;
        // The link count becomes true or an invalid value, so linked fields go through the same
        // emptiness test as the others.
        if (type == u"form" || type == u"from_form")
            value = record.linkedRecordsCountForField(field) > 0 ? QVariant(true) : QVariant();
        else
            value = record.valueForField(field);
        if (FieldValueCodec::isEmptyValue(value))
            return field;
        if (value.typeId() == QMetaType::QVariantList && value.toList().isEmpty())
            return field;
        if (value.typeId() == QMetaType::QVariantMap && value.toMap().isEmpty())
            return field;
    }
    return nullptr;
}

// Judges only the value handed in and reads no record, so the caller has to pass the current one.
bool showsRequiredMarker(const QVField& field, const QVariant& value)
{
    return field.isRequired() && FieldValueCodec::isEmptyValue(value);
}

// Outside editing the action starts an edit and requiredFieldMissing is ignored; while editing, a
// missing value takes precedence over saving.
SaveEditStep saveEditStep(bool isEditing, bool requiredFieldMissing)
{
    if (!isEditing)
        return SaveEditStep::BeginEditing;
    return requiredFieldMissing ? SaveEditStep::MissingValues : SaveEditStep::Save;
}

} // namespace RecordEditorLogic

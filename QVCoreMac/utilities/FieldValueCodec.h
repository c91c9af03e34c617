#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <memory>

class QVError;
class QVField;
class QVFormEntry;
class ValueTransformer;

// One place for what a field's value means as text, for every screen that shows or edits
// values (the record list's grid, the record editor's rows, table sub-grids, layout items):
// reading typed text into the field's stored shape, the text a value shows as, when a value
// counts as empty, and the web and mail addresses a value may open.
//
// Widget-free; the record-dependent display of some types (thumbnails, linked-record text,
// creation dates) stays with the callers, which hold the record.
class FieldValueCodec
{
public:
    // A stored value's JSON kind: text, or any number.
    static bool isText(const QVariant& v);
    static bool isNumber(const QVariant& v);
    // Nothing, or text that is empty after trimming white space and line ends. Lists, maps,
    // numbers and booleans are never empty here.
    static bool isEmptyValue(const QVariant& value);

    struct ReadResult
    {
        // The value to store; invalid means "remove the value" (only an empty text does).
        QVariant value;
        // The text could not be read as a value of the field: nothing may be stored, the
        // field keeps its value.
        bool unreadable = false;
    };
    // Typed input (text as entered, or a value a control already produced) in the shape the
    // field stores: durations through their transformer, dates through the field's patterns,
    // check marks as booleans, contacts as {"name"}. Empty text clears; text that cannot be
    // read is refused rather than stored as nothing. A location's text is its "title": set in
    // a copy of `current` (the stored value), so its coordinates and address stay.
    static ReadResult valueFromTypedText(const QVField& field, const QVariant& typed,
                                         const QVariant& current = {});

    // The display formats that name a transformer rather than a number style.
    static bool isDurationFormat(const QString& numberFormatter);
    // The shared, stateless transformer of a duration or byte-count format; null for others.
    static std::shared_ptr<ValueTransformer> durationTransformer(const QString& numberFormatter);
    // Number fields, and calculations and scripts with a number result.
    static bool returnsNumber(const QVField& field);
    // Calculations and scripts with a date result.
    static bool returnsDate(const QVField& field);
    // A number through the field's number formatter; numbers stored as text are read with "."
    // whatever the locale. None for a value that is not a number.
    static QVariant numberText(const QVField& field, const QVariant& value);
    // A date value (a date dictionary, a date, or JSON date text) through the field's patterns.
    static QVariant dateText(const QVField& field, const QVariant& value);
    // The text (or value) `value` of `field` shows as, for the types whose display depends on
    // the value alone: masked values, contacts, locations, files, numbers and durations,
    // phones and dates. Other types give the value unchanged.
    static QVariant displayValue(const QVField& field, const QVariant& value);

    // displayValue as one line of text: lists joined with ", ", nothing as an empty text.
    static QString displayText(const QVField& field, const QVariant& value);

    // Stores `value` (invalid removes it) as the record's value for `field`, recomputes the
    // fields that depend on it and saves every changed model of the record's database in one
    // transaction. On failure the value stays in the record in memory and `error` says why.
    static bool writeValue(QVFormEntry& record, const std::shared_ptr<QVField>& field,
                           const QVariant& value, QVError* error = nullptr);

    // A web address for a value typed by a user: only http and https, never a local file,
    // path or launcher; invalid for anything else.
    static QUrl webURLFromValue(const QString& text);
    // A "mailto:" address for the addresses in `text` (separated by blanks or commas), built
    // by QUrl so typed text cannot add headers; invalid for an empty value or one that tries.
    static QUrl mailURLFromValue(const QString& text);

    // The distinct non-empty earlier values of a text, e-mail or phone field with completion on,
    // read from the stored documents of its form in one query (no record model is made or
    // kept), limited to `listed` record identifiers when given, and sorted by the localised
    // standard comparison. Empty for other fields.
    static QStringList completionValues(QVField& field, const QSet<QString>* listed = nullptr);
    // The store's index of a form's completion texts.
    static QString completionsViewName(const QString& formID);
};

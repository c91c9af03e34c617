#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <unicode/locid.h>

class QVField;

// The rule that turns a record's group or sort value into a section title and a side-index
// entry. It lives with the model because the form's records view applies it in its map step;
// the record lists (QVCoreMac/queries) apply the same rule to record objects.
//
// Formatters are per thread and never change their pattern after they are made, so the rule
// may run on the screens' thread and on a background connection at the same time.
class QVSectionTitles
{
public:
    QVSectionTitles() = delete;

    // What the rule needs of the group or sort field.
    struct TitleField
    {
        QString fieldType;
        // The number style code of the field's number format (grouped numbers).
        unsigned numberStyle = 0;
        // A calculation or script field whose result is a date.
        bool returnsDate = false;

        static TitleField fromField(const QVField& field);
        bool operator==(const TitleField&) const = default;
    };

    struct Entry
    {
        QString title;
        QString index;
    };

    // `field` is the group field when `grouping`, else sort field 1; `value` is the field's
    // key value (QVRecordKeys::keyValue). Never empty: "#" stands for no usable title.
    static Entry titleAndIndex(const TitleField& field, bool grouping, const QVariant& value,
                               const QString& datePattern, const QString& sideIndexDatePattern,
                               const icu::Locale& locale);

    // The locale's month-and-year pattern (skeleton "MMMMyyyy", "-" written as a blank) and
    // its two-digit month-and-year pattern (skeleton "MMyy").
    static QString titleDatePattern(const icu::Locale& locale);
    static QString sideIndexDatePattern(const icu::Locale& locale);
    // The text from where the list's sort starts reading it: without leading white space and
    // without the leading characters its collator gives no weight (a byte order mark, a
    // zero-width space, a direction mark, a soft hyphen). Titles are made from it, so a record
    // is titled by what places it in the list.
    static QString sortedText(const QString& text);
    // The index letter of a text: the first user-perceived character of its sortedText without
    // diacritics or width, "Œ" as "O", Latin letters in ASCII, upper-cased. Empty for a text
    // with nothing the sort reads.
    static QString letterOfText(const QString& text, const icu::Locale& locale);
};

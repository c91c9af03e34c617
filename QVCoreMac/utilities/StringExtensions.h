#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

// Text helpers used all over the program (class operations only; any thread).
class StringExtensions
{
public:
    StringExtensions() = delete;

    // False for an absent value and for a text that is empty once white space and line breaks
    // are trimmed from both ends; true for any other value (the number 0 included).
    static bool isNotEmptyString(const QVariant& value);
    static bool isNotEmptyString(const QString& text) { return !text.trimmed().isEmpty(); }
    static bool isEmptyString(const QVariant& value) { return !isNotEmptyString(value); }
    static bool isEmptyString(const QString& text) { return !isNotEmptyString(text); }

    // Every occurrence replaced, literally and case-sensitively; the search goes on after each
    // inserted replacement, so replacing "a" by "aa" terminates. An empty target changes
    // nothing.
    static QString stringByReplacingAllOccurrencesOfString(const QString& text,
                                                           const QString& target,
                                                           const QString& replacement);

    // Words by ICU's word segmentation in the current locale (punctuation and spaces are not
    // words).
    static qsizetype wordCount(const QString& text);
    // User-perceived characters (grapheme clusters): "é" written as e + accent is one, a
    // flag or a family emoji is one.
    static qsizetype characterCount(const QString& text);
    // Non-overlapping occurrences, ignoring case. An empty needle occurs 0 times.
    static qsizetype countOfString(const QString& text, const QString& needle);

    // A name as a message quotes it: whole up to `length` code units, else its start and end
    // around "…" (never half a character), so that a name of pages cannot fill an alert. Logs
    // keep names whole.
    static QString shortenedForMessage(const QString& name, qsizetype length = 80);

    // The platform's readings of a text as a number or a truth value, used by typed settings
    // readers and number conversions: leading white space skipped, then the longest leading
    // number; 0 when there is none. boolValue is true for a leading "Y", "y", "T", "t" or a
    // digit 1–9 after white space, an optional sign and leading zeros.
    static double doubleValue(const QString& text);
    static qint64 integerValue(const QString& text);
    static bool boolValue(const QString& text);

    // The readings of any stored value: numbers by value, booleans as 0/1, texts as above,
    // anything else 0 / false.
    static double doubleValue(const QVariant& value);
    static qint64 integerValue(const QVariant& value);
    static bool boolValue(const QVariant& value);

    // Orders of names for lists shown to people, in the user's locale with case ignored:
    // plain, and the file-browser order, which also reads digits by value ("Form 2" before
    // "Form 10"). Negative, 0 or positive.
    static int localizedCaseInsensitiveCompare(const QString& a, const QString& b);
    static int localizedStandardCompare(const QString& a, const QString& b);
    // The calling thread's collator behind those two orders (numeric for the standard one), in
    // the current locale at secondary strength; null when ICU cannot make one.
    static icu::Collator* nameOrderCollator(bool numeric);

    // True for the kinds that count as numbers (integers, reals and booleans).
    static bool isNumber(const QVariant& value);
};

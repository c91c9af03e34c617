#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <unicode/coll.h>

// How a sort descriptor compares two values, chosen by the field's type.
enum class QVSortComparison
{
    // Texts in the file-browser order of the current locale (digit runs by value).
    Text,
    // Texts in the plain order of the current locale (digits as characters): stored dates.
    Date,
    // Numbers by value; a text that reads as a decimal number counts as that number.
    Numeric,
    // A list by its first entry, a file dictionary by its "filename", then as Text.
    File,
    // As File: a photo list by its first entry's file name.
    Photo,
};

// The collators of one sort, looked up once (the lookup follows the current locale; each
// thread has its own instances).
struct QVSortContext
{
    icu::Collator* numeric = nullptr;
    icu::Collator* plain = nullptr;

    static QVSortContext current();
    // Names the collators' locale, settings and rule version: a records view whose order keys
    // were made under another text must be rebuilt.
    QString versionText() const;
    // current().versionText(), made once per thread for each locale: the records view asks for
    // it on every list and search of a form.
    static QString currentVersionText();
};

// One value prepared for ordering. Every comparison is one total order over all values:
// numbers (by value) before texts (by the collation of the comparison) before other values
// (lists, dictionaries: by the store's key collation), and empty values (none, null, blank
// text, an empty list under File and Photo) last.
struct QVSortValue
{
    // Under the Date comparison, stored date texts ("2026-12-12T03:22:18.000Z") come before
    // other texts and compare by their characters, which is time order.
    enum Rank : quint8
    {
        Number = 0,
        DateText = 1,
        Text = 2,
        Other = 3,
        Empty = 4,
    };
    Rank rank = Empty;
    double number = 0;
    // Text: the collation sort key, compared bytewise, when prepared; else the text itself,
    // compared with the collator (same order, cheaper for a single comparison).
    QByteArray textKey;
    QString text;
    bool prepared = false;
    bool numericCollation = true;
    // Other: the value itself.
    QVariant other;

    // Texts order by their first this many characters (after leading white space).
    static constexpr qsizetype kSortTextLength = 1024;
    // `text` cut after the characters that order it (its leading white space and
    // kSortTextLength characters): it orders and titles as the whole text does, and a key
    // made of it stays small however long the value.
    static QString orderingText(const QString& text);

    // `prepare` computes the collation key, worth it when the value takes part in many
    // comparisons (sorting).
    static QVSortValue make(const QVariant& value, QVSortComparison comparison,
                            const QVSortContext& context, bool prepare = true);
    static QVSortValue make(const QVariant& value, QVSortComparison comparison)
    {
        return make(value, comparison, QVSortContext::current());
    }
    // Ascending: negative, 0 or positive. Empty values compare after all others.
    static int compare(const QVSortValue& a, const QVSortValue& b, const QVSortContext& context);
    static int compare(const QVSortValue& a, const QVSortValue& b)
    {
        return compare(a, b, QVSortContext::current());
    }

    // One member of an order key: a prepared value and its direction.
    struct OrderMember
    {
        QVSortComparison comparison = QVSortComparison::Text;
        bool ascending = true;
    };
    // The bytes that put records in sort order when compared bytewise (memcmp): for each
    // member in turn the value's rank and prepared key, reversed for a descending member
    // except that empty values stay last. Two keys are equal exactly when every member
    // compares equal, so ties fall to whatever orders equal keys (the store: the record's
    // identifier). The bytes are a store key encoding (an array of strings), so a store index
    // can hold them as its row order (docstore::OrderedKey). Missing members count as empty.
    static QByteArray orderKey(const QVariantList& values, const QList<OrderMember>& members,
                               const QVSortContext& context);

    // The comparison the records view's rows use for a key member of a field of `fieldType`
    // (creation and modification dates, stored texts in a row key, compare as numbers do
    // texts: digit runs by value).
    static QVSortComparison rowKeyComparison(const QString& fieldType);
};

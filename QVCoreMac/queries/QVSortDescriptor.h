#pragma once

#include "docstore/Query.h"

#include <QtCore/QByteArray>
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

// One value prepared for ordering. Every comparison is one total order over all values:
// numbers (by value) before texts (by the collation of the comparison) before other values
// (lists, dictionaries: by the store's key collation), and empty values (none, null, blank
// text, an empty list under File and Photo) last.
// The collators of one sort, looked up once (the lookup follows the current locale).
struct QVSortContext
{
    icu::Collator* numeric = nullptr;
    icu::Collator* plain = nullptr;

    static QVSortContext current();
};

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
};

// A sort descriptor for record objects, record dictionaries and rows of the records view: a key
// path naming the value, a direction and a comparison. Unlike the store's own descriptors it
// keeps empty values last in either direction.
struct QVSortDescriptor
{
    QString keyPath;
    bool ascending = true;
    QVSortComparison comparison = QVSortComparison::Text;

    // Negative when `a` comes first in this descriptor's order, 0 when they tie.
    int compare(const QVariant& a, const QVariant& b) const;
    // The same order for a store query (rows of the records view): its comparator already
    // accounts for the query reversing descending descriptors.
    docstore::SortDescriptor queryDescriptor() const;

    bool operator==(const QVSortDescriptor&) const = default;
};

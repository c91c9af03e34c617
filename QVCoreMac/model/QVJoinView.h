#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class QVField;
class QVForm;
class QVFormEntry;

namespace docstore {
class View;
}

// The join index of one field of a form ("fk-records-<field identifier>"): which of the form's
// records hold a given value in the field. A join link between two forms stores no link
// documents; a record's joined records are those of the linked form whose value of the link's
// `joinToField` has the same key as the record's value of its `joinFromField`.
//
// Keys: a text that is not blank is case-folded (locale-independent, so the index never goes
// stale when the user's language changes); a number is itself (the number 5 never meets the text
// "5"); a date of a date or date-and-time field is its calendar day "yyyy-MM-dd" in the current
// time zone. Nothing else, blank text included, has a key. The view's version is a digest of the
// field, its type, the key rule and the time zone, so a change of any of them re-indexes.
//
// Table sub-records are never indexed. The record queries (QVFormQueries) sort what is found;
// the calculation of formulas only needs the records. Used on the form's database thread.
class QVJoinView
{
public:
    QVJoinView() = delete;

    static QString viewName(const QString& fieldID);
    static QString version(const QVField& joinField);
    // The key the index holds for a stored value; none when the value is not indexed.
    static std::optional<QVariant> keyForValue(const QVariant& value, const QString& fieldType);
    // The view of `joinField` over `form`'s records, (re)defined for the field's current type.
    // Null without a database or field.
    static std::shared_ptr<docstore::View> defineView(QVForm& form, const QVField& joinField);
    // The form's records whose key of `joinField` equals the key of `value`, in index order
    // (by identifier). Empty when the value has no key or the query fails.
    static QList<std::shared_ptr<QVFormEntry>>
    recordsForJoinValue(const std::shared_ptr<QVForm>& form, const QVariant& value,
                        const QVField& joinField);
};

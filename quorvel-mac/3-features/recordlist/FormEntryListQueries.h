#pragma once

#include "recordlist/FormEntryRows.h"

#include <QtCore/QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVDatabaseDocument;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;
class QVPredicate;
class FormEntryListReader;
class QVError;
namespace docstore {
class Database;
class Query;
} // namespace docstore

// Where a record list's rows come from: the record queries over a form's records view, a
// saved search, a parent's linked records, a join, the document's favourites and alerts. Each
// answer is a compact row index (identifiers and titles, no models). The list asks the shared
// instance; the record-query work of other screens installs a fuller one with setShared().
// Main thread (the form's database thread).
class FormEntryListQueries
{
public:
    struct Result
    {
        // The rows as shown: records with their section titles (and summary markers).
        FormEntryRows rows;
        // The records alone, in list order.
        FormEntryRows flat;
    };

    virtual ~FormEntryListQueries();

    // The form's records in its sort order, with a title before each section unless
    // `hideSections`; `flat` the records alone. Read from the form's records view, which the
    // store keeps in list order: no record is opened. A `limit` above 0 lists the first
    // `limit` records alone.
    virtual Result formRecords(QVForm& form, bool hideSections, int limit = 0);
    // A page of the form's records, as formRecords lists them, around the record `recordID`:
    // `limit` records with it in their middle (or as near as the ends allow), with a title
    // before the first one and at each change of section unless `hideSections`.
    // *recordsBefore is the number of the form's records listed before the page's first one,
    // found by counting over the records view's index, not by reading the rows; -1, with no
    // rows, when the record is not in the form's list.
    // A record standing before `onlyFrom` is not read around: no rows, *recordsBefore -1 (the
    // first page of `onlyFrom` records already holds it).
    virtual Result formRecordsAround(QVForm& form, bool hideSections, const QString& recordID,
                                     int limit, qint64* recordsBefore, qint64 onlyFrom = 0);
    // The form's records that the full-text search finds for `term` (QVForm::
    // recordsForSearchTerm: words beginning with the term's words, case and diacritics
    // ignored, a quoted phrase as a phrase; a hit in a table row finds its record), in list
    // order with their section titles. Only the hits are opened.
    virtual Result formRecordsForSearchTerm(QVForm& form, const QString& term, bool hideSections);
    // A saved search's own records (its rules, else its stored term), in the search's order
    // with its section titles. A search by rules is read from its records view, which the
    // store keeps in list order, as the form's list is: no record is opened, and a `limit`
    // above 0 lists the first `limit` records alone. Other searches are listed by
    // QVSearch::recordsGroupedBySection, whole.
    virtual Result searchRecords(QVSearch& search, bool hideSections, int limit = 0);
    // The number of records the search lists, from its records view's stored count; none when
    // only reading its rows can tell (a rule on the current day, a search by text).
    virtual std::optional<qint64> searchRecordCount(QVSearch& search);
    // The form's records that pass `rules` (the rule editor's rules, not yet saved), in the
    // form's order with its section titles.
    virtual Result formRecordsMatching(QVForm& form, const QVPredicate& rules, bool hideSections);
    // The records of `form` whose value of `joinField` equals `value` (texts compared as
    // text, numbers as numbers), in the form's order, without sections.
    virtual FormEntryRows joinRecords(QVForm& form, const std::shared_ptr<QVField>& joinField,
                                      const QVariant& value);
    // The records linked to `parent` through `field`, in the linked form's order, with its
    // section titles.
    virtual Result linkedRecords(const std::shared_ptr<QVFormEntry>& parent,
                                 const std::shared_ptr<QVField>& field);
    // The full-text hits of `term` in every form of the document: a title with the form's name
    // before each form's run of hits (in the forms' order, each run in its form's order, no section
    // titles of its own); a hit in a table sub-record lists its parent record, once.
    virtual Result allFormsRecordsForSearchTerm(QVDatabaseDocument& document, const QString& term);
    // The document's favourite and alert records, each group headed by its form's name.
    virtual Result favouriteRecords(QVDatabaseDocument& document);
    virtual Result alertsRecords(QVDatabaseDocument& document);

    // The whole list of formRecords (and of searchRecords for a search its records view
    // lists), read a slice at a time by the returned reader; none where the list is not read
    // from a records view in order (a search by text, or with a rule on the current day).
    virtual std::unique_ptr<FormEntryListReader> formRecordsReader(const std::shared_ptr<QVForm>& form,
                                                                   bool hideSections);
    virtual std::unique_ptr<FormEntryListReader> searchRecordsReader(const std::shared_ptr<QVSearch>& search,
                                                                     bool hideSections);

    static std::shared_ptr<FormEntryListQueries> shared();
    static std::shared_ptr<FormEntryListQueries> setShared(std::shared_ptr<FormEntryListQueries> q);

    // Case and diacritics folded, for "contains" and "begins with" matching.
    static QString folded(const QString& text);
};

// A list read through its records view a slice at a time, so the window goes on painting and
// scrolling between slices: each slice goes on from the row after the last one read, found
// through the index, not by walking the rows ahead of it. The rows are those the list's
// query would give in one read, provided the store does not change meanwhile: storeChanged()
// tells, and restart() reads from the top again.
class FormEntryListReader
{
public:
    enum class Step
    {
        More,
        Done,
        Failed,
    };
    using MakeQuery = std::function<std::unique_ptr<docstore::Query>(QVError*)>;
    // `expected`: the number of records the list is expected to hold (room is made for them).
    FormEntryListReader(std::shared_ptr<docstore::Database> database, MakeQuery makeQuery,
                        bool titled, QString what, qint64 expected);
    ~FormEntryListReader();

    // Reads on until `budget` has passed or the list ends (a zero budget: to the end).
    Step readFor(std::chrono::nanoseconds budget);
    // Whether the store was written since the last slice (or since the reader was made).
    bool storeChanged();
    void restart();
    // The rows read and not yet taken.
    const FormEntryListQueries::Result& result() const;
    // Takes them: the next slices' rows start a new result (section titles go on as if read
    // in one go).
    FormEntryListQueries::Result takeRowsSoFar();

private:
    struct State;
    std::unique_ptr<State> d;
};

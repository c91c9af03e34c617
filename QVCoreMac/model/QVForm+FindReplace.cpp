/*
 * Finds and replaces the values of one field across a form's records, and applies a character
 * format to the styled text of a field. findAndReplace settles which records to visit, edits them
 * in memory and saves them in one transaction, so a cancelled or failed run stores nothing. Its
 * Finder does the text matching and remembers why a match was broken off, which the loop has to
 * check after each record. setAttributes writes each document on its own instead, so what it has
 * written stays when it is cancelled. Both send their counts to the main queue through
 * reportProgress.
 */
#include "model/QVForm.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVSearch.h"
#include "utilities/Base64Additions.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <utility>

#include <unicode/regex.h>

namespace {

const QString kDomain = QStringLiteral("QVForm");

bool isTextFindReplace(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// Zero, false and a text of blanks are not empty; only a missing or null value and the text of
// length zero are.
bool isEmptyValue(const QVariant& value)
{
    return !value.isValid() || value.isNull() || (isTextFindReplace(value) && value.toString().isEmpty());
}

QString textOf(const QVariant& value)
{
    // Booleans are left to toString(), which gives "true" or "false" and not a number.
    if (StringExtensions::isNumber(value) && value.typeId() != QMetaType::Bool)
        return NumberFormatting::plainText(value);
    return value.toString();
}

// Progress counts are set from the main queue: the object belongs to the interface.
void reportProgress(qv::Progress* progress, std::optional<qint64> total, qint64 completed)
{
    if (!progress)
        return;
    // The block runs later, when the progress may already be deleted; the QPointer is null then
    // and the update is dropped.
    QPointer<qv::Progress> target = progress;
    qv::DispatchQueue::main().async([target, total, completed] {
        if (!target)
            return;
        // Without a total the earlier one stays, so the loops can report completed counts alone.
        // Calls that end a run early pass 0 for both.
        if (total)
            target->setTotalUnitCount(*total);
        target->setCompletedUnitCount(completed);
    });
}

// How the find text is looked for: literally, ignoring case, or as an ICU expression.
class Finder
{
public:
    // Fails, with the error, for a whole-word expression that does not compile.
    bool prepare(const QString& find, int matchingType, QVError* error)
    {
        m_find = find;
        // Types 1 and 3 ignore case, types 2 and 3 look for whole words through an expression. Any
        // other type is a literal search that respects case.
        m_ignoreCase = matchingType == 1 || matchingType == 3;
        if (matchingType != 2 && matchingType != 3)
            return true;
        static const QRegularExpression blanksOnly(QStringLiteral("^\\s+$"));
        // "cat" becomes \bcat\b, which is found in "a cat" but not in "catalog". The find text
        // goes in unescaped, so "c.t" also finds "cut". Blanks have no word edge for \b to hold on
        // to; a find text of blanks matches a value made of blanks only, whatever their number.
        const QString pattern = blanksOnly.match(find).hasMatch()
                                    ? QStringLiteral("^\\s+$")
                                    : QStringLiteral("\\b") + find + QStringLiteral("\\b");
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        m_pattern.reset(icu::RegexPattern::compile(
            icu::UnicodeString(reinterpret_cast<const UChar*>(pattern.utf16()),
                               int32_t(pattern.size())),
            m_ignoreCase ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
        if (U_FAILURE(status) || !m_pattern) {
            // firstOccurrence takes a missing pattern as a literal search, so a Finder whose
            // prepare failed must not be used.
            m_pattern.reset();
            return QVError::set(error, kDomain, 400,
                                QStringLiteral("“%1” is not a valid search pattern").arg(find));
        }
        return true;
    }

    // Why the last search gave up before an answer.
    enum class Stop
    {
        None,
        TooComplex,
        Cancelled
    };
    Stop stopped() const { return m_stopped; }
    // A cancelled progress stops a match under way, not only the run between records.
    void setProgress(qv::Progress* progress) { m_progress = progress; }

    // The first occurrence in `text` as (start, length); none when there is none, or when the
    // expression ran past its limit or was cancelled (then `stopped()` says which).
    std::optional<std::pair<qsizetype, qsizetype>> firstOccurrence(const QString& text)
    {
        // No compiled pattern means that prepare chose the literal search.
        if (!m_pattern) {
            const qsizetype at =
                text.indexOf(m_find, 0, m_ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
            // indexOf finds an empty text at 0, which would count as a match of length zero, so it
            // is ruled out here.
            if (at < 0 || m_find.isEmpty())
                return std::nullopt;
            return std::pair{at, m_find.size()};
        }
        UErrorCode status = U_ZERO_ERROR;
        // The matcher refers to this string and does not copy it, so the string has to outlive the
        // matcher; the order of the two declarations sees to that.
        const icu::UnicodeString subject(reinterpret_cast<const UChar*>(text.utf16()),
                                         int32_t(text.size()));
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(subject, status));
        if (U_FAILURE(status) || !matcher)
            return std::nullopt;
        // Nested repetitions ("(a+)+b") backtrack for ever on a value that almost matches:
        // the matcher gets a budget of steps (a second or two) and asks the progress between them.
        matcher->setTimeLimit(kMatchTimeLimit, status);
        matcher->setMatchCallback(&Finder::keepMatching, this, status);
        // ICU calls do nothing once the status holds an error, so the two calls above need no
        // check of their own.
        const bool found = U_SUCCESS(status) && matcher->find(status);
        // find() also returns false when it is broken off, so the status is read before the
        // answer. Otherwise an unfinished match would pass for "not found". Running out of
        // backtracking stack counts as too complex, like running out of time.
        if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
            m_stopped = Stop::TooComplex;
            return std::nullopt;
        }
        if (status == U_REGEX_STOPPED_BY_CALLER) {
            m_stopped = Stop::Cancelled;
            return std::nullopt;
        }
        if (!found || U_FAILURE(status))
            return std::nullopt;
        // QString and UnicodeString both count UTF-16 units, so these positions apply to `text`
        // unchanged.
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return std::pair{qsizetype(start), qsizetype(end - start)};
    }

private:
    // In the matcher's steps: a second or two of a typical processor.
    static constexpr int32_t kMatchTimeLimit = 10000;

    // Called by the matcher every step, on the run's thread.
    static UBool keepMatching(const void* context, int32_t)
    {
        const auto* finder = static_cast<const Finder*>(context);
        // Returning false makes ICU end the match with U_REGEX_STOPPED_BY_CALLER, which
        // firstOccurrence records as Cancelled.
        return !(finder->m_progress && finder->m_progress->isCancelled());
    }

    QString m_find;
    bool m_ignoreCase = false;
    std::unique_ptr<icu::RegexPattern> m_pattern;
    // Not owned; it has to stay alive as long as searches run.
    qv::Progress* m_progress = nullptr;
    Stop m_stopped = Stop::None;
};

} // namespace

// Returns true when the run was stored, also when nothing matched. replaceType 0 replaces the
// found part of a text and any other value the whole content. withType 1 takes the replacement
// from replaceField in the same record, otherwise it is withValue. An empty find puts the
// replacement into every visited record of this form, whatever the field holds there.
bool QVForm::findAndReplace(const QVariant& find, const std::shared_ptr<QVSearch>& formSearch,
                            const std::shared_ptr<QVField>& searchField, int replaceType,
                            const QVariant& withValue, int withType,
                            const std::shared_ptr<QVField>& replaceField, int matchingType,
                            const QStringList& recordIDs, qv::Progress* progress,
                            QObject* /*databaseDocument*/,
                            const std::shared_ptr<docstore::Database>& database, QVError* error)
{
    // Sets the progress back to 0 of 0, fills the error and supplies the false result.
    const auto fail = [&](int code, const QString& message) {
        reportProgress(progress, 0, 0);
        return QVError::set(error, kDomain, code, message);
    };
    // A database passed in wins over the form's own; it lets the run use a connection of its own
    // thread.
    const auto db = database ? database : this->database();
    const auto factory = db ? docstore::ModelFactory::forDatabase(db) : nullptr;
    if (!factory || !searchField)
        return fail(400, QStringLiteral("No database or no field to search"));
    // Everything is read and written through the connection of the calling thread.
    const auto form = db == this->database() ? self() : factory->modelForDocumentID<QVForm>(
                                                            documentID());
    // The fields are looked up again by ID, so that the models used below belong to the chosen
    // database and not to that of the caller's objects.
    const auto field = factory->modelForDocumentID<QVField>(searchField->documentID());
    const auto sourceField =
        replaceField ? factory->modelForDocumentID<QVField>(replaceField->documentID()) : nullptr;
    if (!form || !field || (withType == 1 && !sourceField))
        return fail(404, QStringLiteral("The form or its fields are not in the database"));

    // IDs passed in win over the saved search, and the search over the whole form. An empty list
    // therefore means "no restriction" and not "no records".
    QStringList items = recordIDs;
    // The form's own records are made from the revisions the query read, a batch at a time,
    // rather than looked up one document at a time; batches keep the records that are not
    // edited from living all at once.
    QList<docstore::QueryRow> listedRows;
    QList<std::shared_ptr<docstore::Model>> batch;
    constexpr qsizetype kBatch = 1000;
    if (items.isEmpty()) {
        // A saved search covers the records its rules find, never the rest of the form.
        if (formSearch) {
            QVError listError;
            const auto searchDB = formSearch->database();
            // A search from another connection is looked up again, for the same reason as the form
            // and the fields.
            auto search = searchDB == db ? formSearch
                                         : factory->modelForDocumentID<QVSearch>(
                                               formSearch->documentID());
            const auto found = search ? search->recordIDsMatchingRules(&listError) : std::nullopt;
            if (!found) {
                reportProgress(progress, 0, 0);
                return listError.isSet()
                           ? QVError::set(error, listError)
                           : QVError::set(error, kDomain, 404,
                                          QStringLiteral("The saved search is not in the database"));
            }
            // This has to end here: an empty `items` would be taken below as a request for all the
            // form's records.
            if (found->isEmpty()) {
                reportProgress(progress, 0, 0);
                return true;
            }
            items = *found;
        }
    }
    if (items.isEmpty()) {
        auto query = form->recordsQuery();
        if (!query)
            return fail(500, QStringLiteral("The records of the form cannot be listed"));
        query->setMapOnly(true);
        QVError queryError;
        const auto rows = query->run(&queryError);
        if (!rows) {
            reportProgress(progress, 0, 0);
            return QVError::set(error, queryError);
        }
        // `items` and `listedRows` get the same order, so one index serves both in the loop. For
        // IDs from elsewhere `listedRows` stays empty.
        for (const auto& row : *rows)
            items.append(row.documentID);
        listedRows = *rows;
    }

    const bool findIsEmpty = isEmptyValue(find);
    // A number to find is compared with numeric values only; records that hold text in the field
    // are then left alone.
    const bool findIsNumber = !findIsEmpty && !isTextFindReplace(find) && StringExtensions::isNumber(find);
    Finder finder;
    // Only a text needs the Finder. The expression is compiled before the transaction opens, so a
    // bad one fails without touching a record.
    if (!findIsEmpty && isTextFindReplace(find) && !finder.prepare(find.toString(), matchingType, error)) {
        reportProgress(progress, 0, 0);
        return false;
    }
    finder.setProgress(progress);
    reportProgress(progress, items.size(), 0);

    const bool isNote = field->fieldType() == u"note";
    const QString styledKey = QVFormEntry::attributedValueKey(field->documentID());
    // Holds the records with unsaved edits until they are saved or discarded. A note can be listed
    // twice, once for its plain and once for its styled text.
    QList<std::shared_ptr<QVFormEntry>> edited;
    QVError failure;
    qint64 done = 0;
    const bool committed = db->inTransaction(
        [&] {
            for (qsizetype index = 0; index < items.size(); ++index) {
                // A cancelled run stores nothing: the transaction is rolled back.
                if (progress && progress->isCancelled()) {
                    QVError::set(&failure, kDomain, kFindReplaceCancelledError,
                                 QStringLiteral("Find and replace was cancelled"));
                    return false;
                }
                std::shared_ptr<QVFormEntry> record;
                if (index < listedRows.size()) {
                    // A batch is loaded at 0, 1000, 2000 and so on; index 2500 is entry 500 of the
                    // third one. This needs one model for each row, in the order of the rows.
                    if (index % kBatch == 0)
                        batch = factory->modelsForQueryRows(listedRows.mid(index, kBatch),
                                                            &QVFormEntry::staticModelClass(), true);
                    // Taking the pointer out of the batch lets go of a record after its turn,
                    // unless `edited` holds on to it.
                    record = std::dynamic_pointer_cast<QVFormEntry>(
                        std::exchange(batch[index % kBatch], {}));
                } else {
                    record = QVFormEntry::recordForDocumentID(*factory, items.at(index));
                }
                // A record of another form (an identifier from a list over every form) does
                // not hold this form's field: it is left alone.
                if (record && !record->isDocumentDeleted() &&
                    record->storedValue(QStringLiteral("form")).toString() == form->documentID()) {
                    const QVariant value = record->valueForField(field);
                    // A source field's value is used as it is, even if empty. An empty withValue
                    // becomes an empty text, so the field is blanked.
                    QVariant replacement = withValue;
                    if (withType == 1)
                        replacement = record->valueForField(sourceField);
                    else if (isEmptyValue(replacement))
                        replacement = QString();
                    // The styled copy is read before the plain text changes: a new plain value
                    // drops the copy it no longer matches, and the copy is written anew below.
                    std::unique_ptr<QTextDocument> styled;
                    // Changes the record in memory only; the save comes after the loop. The
                    // calculation is updated once the new value is in place.
                    const auto store = [&](const QVariant& newValue) {
                        if (isNote && record->mutableValues().contains(styledKey))
                            styled = record->attributedValueForField(field);
                        record->setValue(newValue, field);
                        record->updateCalculationResultForField(field);
                        edited.append(record);
                    };
                    if (!isTextFindReplace(value)) {
                        if (findIsNumber && StringExtensions::isNumber(value)) {
                            // Both sides are compared as doubles, so 5 finds 5.0. A number is
                            // replaced as a whole, whatever replaceType says.
                            if (StringExtensions::doubleValue(value) ==
                                StringExtensions::doubleValue(find)) {
                                record->setMutableValues(std::nullopt);
                                store(replacement);
                            }
                        } else if (findIsEmpty) {
                            store(replacement);
                        }
                    } else {
                        const QString text = value.toString();
                        std::optional<std::pair<qsizetype, qsizetype>> found;
                        if (findIsEmpty) {
                            store(replacement);
                        } else if (!findIsNumber) {
                            // Only the first occurrence in each value is used: replacing "cat" by
                            // "dog" turns "cat and cat" into "dog and cat".
                            found = finder.firstOccurrence(text);
                            if (found) {
                                const QVariant newValue =
                                    replaceType != 0
                                        ? replacement
                                        : QVariant(QString(text).replace(
                                              found->first, found->second, textOf(replacement)));
                                // A replacement equal to the present value makes no edit, and so
                                // no new revision of the record.
                                if (newValue != value)
                                    store(newValue);
                            }
                        }
                        // The styled copy, which the note editor shows, follows the plain text.
                        if (styled && (findIsEmpty || found)) {
                            // `styled` is set only if store ran for a note that had a styled copy,
                            // so other fields never get here.
                            QTextCursor cursor(styled.get());
                            std::optional<std::pair<qsizetype, qsizetype>> span;
                            // With an empty find or a whole-value replacement the entire document
                            // is selected. Otherwise the text is searched again in the styled
                            // copy, because its positions need not be those of the plain value.
                            if (findIsEmpty || replaceType != 0)
                                cursor.select(QTextCursor::Document);
                            else if ((span = finder.firstOccurrence(styled->toPlainText()))) {
                                cursor.setPosition(int(span->first));
                                // KeepAnchor leaves the start where it was, which selects the
                                // span; insertText then replaces the selection.
                                cursor.setPosition(int(span->first + span->second),
                                                   QTextCursor::KeepAnchor);
                            }
                            // If a partial replacement finds nothing in the styled copy, there is
                            // no selection and the copy is not written back.
                            if (cursor.hasSelection() || findIsEmpty || replaceType != 0) {
                                cursor.insertText(textOf(replacement));
                                record->setAttributedText(styled.get(), field);
                                edited.append(record);
                            }
                        }
                    }
                }
                // firstOccurrence reports a cancelled match as "none", so without this check the
                // run would take the record as unmatched and go on.
                if (finder.stopped() == Finder::Stop::Cancelled) {
                    QVError::set(&failure, kDomain, kFindReplaceCancelledError,
                                 QStringLiteral("Find and replace was cancelled"));
                    return false;
                }
                // One value that exceeds the limit fails the whole run. Skipping it would leave
                // records unreplaced without notice.
                if (finder.stopped() == Finder::Stop::TooComplex) {
                    QVError::set(
                        &failure, kDomain, kFindReplacePatternTooComplexError,
                        QStringLiteral("The search pattern “%1” is too complex: matching it "
                                       "against a value did not finish. Nothing was replaced.")
                            .arg(StringExtensions::shortenedForMessage(find.toString())));
                    return false;
                }
                // Records that were skipped or did not match count too, so the count reaches the
                // total.
                reportProgress(progress, std::nullopt, ++done);
            }
            // The save is part of the transaction, so an error in it also undoes the records
            // already written.
            return QVBaseModel::saveAllModelsInDatabase(db, &failure);
        },
        &failure);
    if (!committed) {
        // The edits were never stored: they must not ride along with a later save.
        for (const auto& record : edited)
            record->discardChanges();
        return QVError::set(error, failure);
    }
    return true;
}

// Returns the number of records whose styled text could not be written, or -1 without a field or a
// list of records. There is no transaction: after a cancel, the records done so far keep their new
// format and the count covers only those.
qint64 QVForm::setAttributes(const QTextCharFormat& format, const std::shared_ptr<QVField>& field,
                             qv::Progress* progress)
{
    auto query = field ? recordsQuery() : nullptr;
    std::optional<QList<docstore::QueryRow>> rows;
    if (query) {
        query->setMapOnly(true);
        query->setPrefetch(true);
        rows = query->run();
    }
    if (!rows) {
        reportProgress(progress, 0, 0);
        return -1;
    }
    reportProgress(progress, rows->size(), 0);
    const QString fieldID = field->documentID();
    const QString styledKey = QVFormEntry::attributedValueKey(fieldID);
    const QString valuesKey = QStringLiteral("values");
    qint64 failed = 0;
    qint64 done = 0;
    for (const auto& row : *rows) {
        if (progress && progress->isCancelled())
            break;
        const auto document = row.document();
        if (document && document->exists()) {
            QVariantMap properties = document->properties();
            QVariantMap values = properties.value(valuesKey).toMap();
            // The styled text lies next to the plain value, under a key derived from the field's
            // ID, as an archive in Base64.
            const QVariant archive = values.value(styledKey);
            const QVariant plain = values.value(fieldID);
            std::unique_ptr<QTextDocument> styled;
            // Starts a styled text from the plain value, for records whose archive is missing or
            // cannot be read.
            const auto plainStyled = [&] {
                auto text = std::make_unique<QTextDocument>();
                text->setPlainText(plain.toString());
                return text;
            };
            if (isTextFindReplace(archive)) {
                const QByteArray data = Base64Additions::decodeBase64ForString(archive.toString());
                if (!data.isEmpty())
                    styled = QVLayoutItem::styledTextFromArchivedData(data);
                // An archive that cannot be read gives way to the plain text. If that is missing
                // as well, the record is passed over and does not count as failed.
                if (!styled && isTextFindReplace(plain))
                    styled = plainStyled();
            } else if (isTextFindReplace(plain)) {
                styled = plainStyled();
            }
            // An empty note has nothing to style.
            if (styled && !styled->isEmpty()) {
                QTextCursor cursor(styled.get());
                cursor.select(QTextCursor::Document);
                // setCharFormat replaces the format of the whole text, including single words that
                // were styled apart; mergeCharFormat would keep the properties that `format` does
                // not set.
                cursor.setCharFormat(format);
                const QByteArray written = QVLayoutItem::archivedStyledText(*styled);
                values.insert(styledKey, Base64Additions::encodeBase64ForData(written));
                properties.insert(valuesKey, values);
                // An empty archive is counted as a failure and never written, since the test ends
                // before putProperties. The plain value stays as it was in either case.
                if (written.isEmpty() || !document->putProperties(properties))
                    ++failed;
            }
        }
        reportProgress(progress, std::nullopt, ++done);
    }
    return failed;
}

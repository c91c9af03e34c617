// Record archives: one form with everything it needs, written as the JSON of its documents
// and their attachment contents, zipped; and read back into a store. The writer and the
// reader run on the connection they are handed (the background one, on docstoreQueue()).
#include "base/QVDatabaseDocument.h"

#include "docstore/Attachment.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "docstore/View.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVLinkRecord.h"
#include "model/QVPickList.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <optional>

// Moves a form and what belongs to it between a document store and a zip archive. On export, a
// writer walks from the form through its category, fields, layouts, searches, scripts, links and
// records, appending JSON to one array while attachment contents go into files named by digest;
// the folder is then zipped. On import, the archive is unpacked if need be, the array is read
// element by element, and accepted documents are saved in transactions of their own. Both
// directions share the digest-to-file-name mapping. The walk relies on per-thread visited marks,
// which have to be cleared before and after an export, to stop at forms that link back to each
// other.
Q_LOGGING_CATEGORY(lcArchives, "quorvel.archives")

namespace {

// These two names are the archive's layout: the writer creates them and the reader looks for them,
// so changing either one makes existing archives unreadable.
const QString kDataFile = QStringLiteral("data.json");
const QString kAttachmentsFolder = QStringLiteral("attachments");
// A marker value for the visited-forms container; the walk below tests only whether the key is
// present.
const QString kVisited = QStringLiteral("visited");
// Attachment contents are copied in pieces of this size, never loaded whole.
constexpr qint64 kCopyPiece = 4096;

// Callers return this result as their own, so a failure can be reported and passed up in one
// statement.
bool fail(QVError* error, int code, const QString& message)
{
    return QVError::set(error, QVDatabaseDocument::errorDomain, code, message);
}

// Revision identifiers newest first: "10-…" before "9-…", digit runs compared as numbers.
int naturalCompare(const QString& a, const QString& b)
{
    // Both positions advance together through equal text. For "10-a" and "9-b" the first digit
    // runs are "10" and "9"; two digits against one gives 1, so "10-a" counts as the greater
    // although '1' sorts before '9'.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype i2 = i, j2 = j;
            while (i2 < a.size() && a[i2].isDigit())
                ++i2;
            while (j2 < b.size() && b[j2].isDigit())
                ++j2;
            // Without leading zeros, the longer run is the larger number.
            QStringView x = QStringView(a).sliced(i, i2 - i), y = QStringView(b).sliced(j, j2 - j);
            // One digit is kept, so a run of zeros becomes "0" and not an empty view. "007" and
            // "7" therefore compare as equal.
            while (x.size() > 1 && x.front() == u'0')
                x = x.sliced(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.sliced(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            // The runs have equal length here, so comparing them as text gives the same order as
            // comparing them as numbers, with no conversion that could overflow on a long run.
            if (const int c = x.compare(y); c != 0)
                return c;
            i = i2;
            j = j2;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // At least one string is used up at this point. What is left is compared rather than the total
    // sizes, because skipped zeros can make the sizes differ: "01-a" and "1-a" both end with
    // nothing left and return 0.
    return a.size() - i == b.size() - j ? 0 : (a.size() - i < b.size() - j ? -1 : 1);
}

// Identifiers an archive may bring: one of our model classes' prefixes and [0-9A-Za-z_-].
// Anything else ("_design/…", local documents, names of other programs) is not ours to write.
bool isModelIdentifier(const QString& id)
{
    // Built once, on the first call. A new model class has to be added here as well, or the import
    // will skip its documents.
    static const QStringList prefixes{
        QVForm::staticModelClass().idPrefix(),       QVField::staticModelClass().idPrefix(),
        QVFormEntry::staticModelClass().idPrefix(),  QVCategory::staticModelClass().idPrefix(),
        QVPickList::staticModelClass().idPrefix(),   QVSearch::staticModelClass().idPrefix(),
        QVFormLayout::staticModelClass().idPrefix(), QVLayoutItem::staticModelClass().idPrefix(),
        QVScript::staticModelClass().idPrefix(),     QVLinkRecord::staticModelClass().idPrefix()};
    // The "+" asks for at least one character after the prefix, so an identifier that is just a
    // prefix is refused, and so is the empty one the reader passes for a missing or non-text
    // "_id". The limit of 200 covers the prefix too.
    static const QRegularExpression rest(QStringLiteral("^[0-9A-Za-z_-]+$"));
    for (const QString& prefix : prefixes)
        if (id.startsWith(prefix) && id.size() <= 200 && rest.match(QStringView(id).sliced(prefix.size())).hasMatch())
            return true;
    return false;
}

// The per-thread recursion marks of one export, emptied however it ends.
struct VisitedMarks
{
    // Clearing at the start as well means that marks left on this thread cannot make the new
    // export leave out a form or category. A second instance on the same thread would wipe the
    // marks of an export still running.
    VisitedMarks() { clear(); }
    ~VisitedMarks() { clear(); }
    static void clear()
    {
        QVForm::visitedFormIds().clear();
        QVDatabaseDocument::visitedCategoryIds().clear();
    }
};

// Appends the documents of one export to the open data file and their attachment contents to
// the "attachments" folder beside it.
class ArchiveWriter
{
public:
    ArchiveWriter(std::shared_ptr<docstore::Database> database,
                  std::shared_ptr<qv::Progress> progress, QFile& data, QString attachments,
                  QVError* error)
        : m_db(std::move(database)), m_progress(std::move(progress)), m_data(data),
          m_attachments(std::move(attachments)), m_error(error)
    {}

    bool writeFormBlock(const std::shared_ptr<QVForm>& form, const std::shared_ptr<QVSearch>& search,
                        const QString& recordID);

private:
    // Without a progress object there is nothing to cancel, so the export runs to its end or to an
    // error.
    bool cancelled() const { return m_progress && m_progress->isCancelled(); }
    bool failCancelled()
    {
        return fail(m_error, QVDatabaseDocument::ArchiveCancelledError,
                    qv::localized("The export was cancelled."));
    }
    void describe(const QString& text)
    {
        if (m_progress)
            m_progress->setLocalizedDescription(text);
    }
    void describeItem(const QString& text)
    {
        if (m_progress)
            m_progress->setLocalizedAdditionalDescription(text);
    }
    bool writeElement(const QByteArray& json);
    // The document's JSON, then (with `attachments`) its attachment contents; a document
    // that is not stored is left out.
    bool writeDocument(const QString& documentID, bool attachments = false);
    // A null model counts as success, which lets callers pass optional parts such as a field's
    // pick list without testing them first.
    bool writeModel(const std::shared_ptr<docstore::Model>& model, bool attachments = false)
    {
        return !model || writeDocument(model->documentID(), attachments);
    }
    bool copyAttachments(const std::shared_ptr<docstore::Revision>& revision);
    bool writeSearch(const std::shared_ptr<QVSearch>& search, int depth);
    bool writeRecords(const QString& formName, const QStringList& documentIDs);
    QStringList recordIDs(const std::shared_ptr<QVForm>& form, const std::shared_ptr<QVSearch>& search);

    std::shared_ptr<docstore::Database> m_db;
    std::shared_ptr<qv::Progress> m_progress;
    // The file is held by reference and the error by pointer, so both must outlive the writer. The
    // error pointer may be null, and writeFormBlock() swaps it for a local one for a while.
    QFile& m_data;
    QString m_attachments;
    QVError* m_error;
    // True until an element has been written in full. It covers the whole archive, not one form,
    // because linked forms append to the same array.
    bool m_first = true;
};

// Adds one element to the array whose brackets writeJSONSerializedForm() writes. Elements {"a":1}
// and {"b":2} come out as {"a":1},{"b":2}: the first has no comma, the second brings its own.
// Empty JSON writes nothing and leaves m_first as it was.
bool ArchiveWriter::writeElement(const QByteArray& json)
{
    if (json.isEmpty())
        return true;
    // The separator goes with the element, so a document left out never leaves a stray ",".
    if ((!m_first && m_data.write(",", 1) != 1) || m_data.write(json) != json.size())
        return fail(m_error, QVDatabaseDocument::ArchiveWriteError,
                    qv::localized("The archive's data could not be written: %1").arg(m_data.errorString()));
    m_first = false;
    return true;
}

bool ArchiveWriter::writeDocument(const QString& documentID, bool attachments)
{
    const auto document = documentID.isEmpty() ? nullptr : m_db->document(documentID);
    if (!document)
        return true;
    // Empty JSON stands for a document without a current revision, a deleted one, one without
    // properties or one that could not be encoded. It is passed over and the export continues.
    const QByteArray json = QVDatabaseDocument::propertiesWithRevisionHistoryIdsForDocument(document);
    if (json.isEmpty())
        return true;
    if (!writeElement(json))
        return false;
    // Contents follow the JSON, so no attachment file is copied for a document that was left out.
    return !attachments || copyAttachments(document->currentRevision());
}

bool ArchiveWriter::copyAttachments(const std::shared_ptr<docstore::Revision>& revision)
{
    if (!revision)
        return true;
    QByteArray piece(kCopyPiece, Qt::Uninitialized);
    for (const docstore::Attachment& attachment : revision->attachments()) {
        // Cancelling is noticed between attachments, not between pieces, so a copy that has begun
        // is finished first.
        if (cancelled())
            return failCancelled();
        const QString key = QVDatabaseDocument::blobKeyForDigest(attachment.digest());
        // Without a valid SHA-1 digest there is no file name to store the content under, and
        // without local content there is nothing to copy. Neither case fails the export.
        if (key.isEmpty() || !attachment.isContentAvailable())
            continue;
        const QString path = m_attachments + u'/' + key;
        // Named by digest: a file already written holds these very bytes.
        if (QFileInfo::exists(path))
            continue;
        const auto in = attachment.openContentStream();
        if (!in)
            continue; // gone since the stub was read: the JSON names it, the reader skips it
        QFile out(path);
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        // A read of 0 bytes ends the copy normally, while a negative count or a short write clears
        // ok. A file of 10000 bytes takes reads of 4096, 4096 and 1808, then one of 0.
        for (qint64 n = 0; ok && (n = in->read(piece.data(), kCopyPiece)) != 0;)
            ok = n > 0 && out.write(piece.constData(), n) == n;
        if (!ok) {
            // The partial file has to go: its name promises the full content, and the exists()
            // test above would take it for a finished copy.
            out.remove();
            return fail(m_error, QVDatabaseDocument::ArchiveWriteError,
                        qv::localized("The attachment “%1” could not be written: %2")
                            .arg(attachment.name(), out.errorString()));
        }
    }
    return true;
}

// Writes a search and, if it is a folder, its children depth first. Depths 0 to 32 are written,
// which makes 33 levels; a call at depth 33 returns true, so a folder that contains itself ends
// the descent without failing the export.
bool ArchiveWriter::writeSearch(const std::shared_ptr<QVSearch>& search, int depth)
{
    // A folder that lists one of its own ancestors would never end.
    if (!search || depth > 32)
        return true;
    describeItem(qv::localized("Search: %1").arg(search->name()));
    if (!writeModel(search))
        return false;
    if (search->isFolder())
        for (const auto& child : search->formSearches())
            if (!writeSearch(child, depth + 1))
                return false;
    return true;
}

// Gives the identifiers of the form's records, narrowed to a search if there is one. An empty list
// can mean no records or a failed query, so the caller has to look at the error to tell them
// apart.
QStringList ArchiveWriter::recordIDs(const std::shared_ptr<QVForm>& form,
                                     const std::shared_ptr<QVSearch>& search)
{
    QStringList ids;
    auto query = form->recordsQuery(m_error);
    if (!query)
        return ids;
    // Only the rows' document identifiers are used below, so keys and values need not be read.
    query->setMapOnly(true);
    query->setReadsKeys(false);
    query->setReadsValues(false);
    const auto rows = query->run(m_error);
    if (!rows)
        return ids;
    // A search's records, in the form's order rather than the search's own.
    std::optional<QSet<QString>> wanted;
    if (search) {
        auto searchQuery = search->createRecordsViewForSearch(m_error);
        if (!searchQuery)
            return ids;
        searchQuery->setMapOnly(true);
        const auto searchRows = searchQuery->run(m_error);
        if (!searchRows)
            return ids;
        // With form order r3, r1, r2 and a search that yields r2, r3, the result is r3, r2: the
        // set only answers membership, and the loop over the form's rows decides the order.
        wanted.emplace();
        for (const auto& row : *searchRows)
            wanted->insert(row.documentID);
    }
    ids.reserve(rows->size());
    for (const auto& row : *rows)
        if (!row.documentID.isEmpty() && (!wanted || wanted->contains(row.documentID)))
            ids.append(row.documentID);
    return ids;
}

// Restarts the progress count for this batch, so the totals belong to the list at hand and not to
// the export as a whole.
bool ArchiveWriter::writeRecords(const QString& formName, const QStringList& documentIDs)
{
    describe(qv::localized("Exporting form: %1").arg(formName));
    describeItem(qv::localized("Records..."));
    if (m_progress) {
        m_progress->setTotalUnitCount(documentIDs.size());
        m_progress->setCompletedUnitCount(0);
    }
    qint64 position = 0;
    for (const QString& id : documentIDs) {
        if (cancelled())
            return failCancelled();
        // The old value is reported and then raised, so the count shows documents already finished
        // while the next one is being written. The call after the loop brings it up to the total.
        if (m_progress)
            m_progress->setCompletedUnitCount(position++);
        if (!writeDocument(id, true))
            return false;
    }
    if (m_progress)
        m_progress->setCompletedUnitCount(position);
    return true;
}

// Writes one form with its parts and calls itself for linked forms, which therefore land in the
// middle of the outer form's elements. The reader saves elements independently, so that order does
// no harm. The search and recordID narrow this form's own records; linked forms get neither and
// bring their records in full.
bool ArchiveWriter::writeFormBlock(const std::shared_ptr<QVForm>& form,
                                   const std::shared_ptr<QVSearch>& search, const QString& recordID)
{
    // 1.–2.
    describe(qv::localized("Exporting form: %1").arg(form->name()));
    if (cancelled())
        return failCancelled();
    // 3.–6. The category once per archive, then the form with its icon.
    if (const auto category = form->formCategory();
        category && !QVDatabaseDocument::visitedCategoryIds().contains(category->documentID())) {
        QVDatabaseDocument::visitedCategoryIds().insert(category->documentID());
        if (!writeModel(category))
            return false;
    }
    // The mark must be set before the fields are visited. If form A links to B and B back to A, B
    // finds A already marked and goes on; without the mark the two calls would recurse without
    // end.
    QVForm::visitedFormIds().insert(form->documentID(), kVisited);
    if (!writeModel(form, true))
        return false;
    // 7. Fields, table sub-fields and pick lists; linked forms whole, each once.
    describeItem(qv::localized("Fields"));
    QList<std::shared_ptr<QVField>> tables;
    for (const auto& field : form->fields()) {
        if (!field || !writeModel(field))
            return false;
        const QString type = field->fieldType();
        if (type == QLatin1String("table")) {
            // Remembered for the last step, which writes the sub-records after the form's own
            // records.
            tables.append(field);
            for (const auto& sub : field->tableFields())
                if (sub && (!writeModel(sub) || !writeModel(sub->pickList())))
                    return false;
        } else if (type == QLatin1String("form")) {
            const auto linked = field->linkToForm();
            if (linked && !linked->documentID().isEmpty() &&
                !QVForm::visitedFormIds().contains(linked->documentID())) {
                if (!writeFormBlock(linked, nullptr, QString()))
                    return false;
                // The linked form has put its own name into the progress text, so this form's name
                // is restored.
                describe(qv::localized("Exporting form: %1").arg(form->name()));
            }
        }
        // A pick list shared by two fields is written once for each. That is harmless on import,
        // where a later copy replaces the earlier one.
        if (!writeModel(field->pickList()))
            return false;
    }
    // 8. Layouts and their items, with the items' pictures.
    for (const auto& layout : form->layouts()) {
        if (!layout)
            continue;
        describeItem(qv::localized("Layout: %1").arg(layout->name()));
        if (!writeModel(layout))
            return false;
        for (const auto& item : layout->layoutItems())
            if (!writeModel(item, true))
                return false;
    }
    // 9.–10.
    for (const auto& saved : form->formSearches())
        if (!writeSearch(saved, 0))
            return false;
    for (const auto& script : form->formScripts()) {
        if (!script)
            continue;
        describeItem(qv::localized("Script: %1").arg(script->name()));
        if (!writeModel(script))
            return false;
    }
    // 11. Link records, as the link view lists them (twice for a link from this form).
    if (m_db->existingView(QStringLiteral("linkRecords"))) {
        describeItem(qv::localized("Linked Records..."));
        auto query = QVLinkRecord::linkRecordsQuery(m_db);
        if (!query)
            return fail(m_error, QVDatabaseDocument::ArchiveWriteError,
                        qv::localized("The form's links could not be read."));
        query->setMapOnly(true);
        // The range takes in the keys that begin with this form's identifier. It relies on the
        // view's key order, where [id] comes before any longer key and an empty map sorts after
        // the values expected in second place.
        query->setStartKey(QVariantList{form->documentID()});
        query->setEndKey(QVariantList{form->documentID(), QVariantMap()});
        const auto rows = query->run(m_error);
        if (!rows)
            return false;
        if (m_progress)
            m_progress->setTotalUnitCount(rows->size());
        qint64 written = 0;
        for (const auto& row : *rows) {
            if (cancelled())
                return failCancelled();
            const auto document = row.document();
            if (!document ||
                document->userProperties().value(QStringLiteral("type")).toString() !=
                    QLatin1String("QVLinkRecord"))
                continue;
            // Rows that are not link records were passed over above and are not counted, so the
            // count may stay below the total taken from the rows.
            if (m_progress)
                m_progress->setCompletedUnitCount(written++);
            if (!writeDocument(row.documentID))
                return false;
        }
    }
    // 12. Records.
    QStringList ids;
    // A single record takes precedence over the search. If it is not stored the list stays empty
    // and the form's definition is still exported.
    if (!recordID.isEmpty()) {
        if (m_db->existingDocument(recordID))
            ids.append(recordID);
    } else {
        // recordIDs() reports failure only through m_error, which may be null when the caller
        // wants no details. Pointing it at a local error for this one call makes a failed query
        // distinguishable from a form without records. The caller's pointer must be back in place
        // before fail() is used.
        QVError queryError;
        QVError* saved = m_error;
        m_error = &queryError;
        ids = recordIDs(form, search);
        m_error = saved;
        if (queryError.isSet())
            return fail(m_error, QVDatabaseDocument::ArchiveWriteError,
                        qv::localized("The records of “%1” could not be read: %2")
                            .arg(form->name(), queryError.description()));
    }
    if (!writeRecords(form->name(), ids))
        return false;
    // 13. Every sub-record of each table field, whichever record it belongs to.
    for (const auto& table : tables) {
        // A table without a records query has no sub-records to write and is passed over.
        auto query = table->recordsQuery();
        if (!query)
            continue;
        query->setMapOnly(true);
        // The same kind of key range as for the links, this time over keys that begin with the
        // table field's identifier.
        query->setStartKey(QVariantList{table->documentID()});
        query->setEndKey(QVariantList{table->documentID(), QVariantMap()});
        const auto rows = query->run(m_error);
        if (!rows)
            return false;
        QStringList subIDs;
        subIDs.reserve(rows->size());
        for (const auto& row : *rows)
            if (!row.documentID.isEmpty())
                subIDs.append(row.documentID);
        if (!writeRecords(form->name(), subIDs))
            return false;
    }
    return true;
}

// The elements of a JSON array read one at a time from a stream: memory follows the largest
// element, not the file. The text must be one array and nothing else; each element's text
// is decoded (strictly) by the caller.
class ArrayElementReader
{
public:
    explicit ArrayElementReader(QIODevice& in) : m_in(in) {}

    // Malformed is final. The reader does not resynchronise, so the caller has to stop at the
    // first one.
    enum Result
    {
        Element,
        End,
        Malformed,
    };
    Result next(QByteArray& element);
    // Counts bytes taken by the parser, not bytes buffered ahead, so progress follows the elements
    // actually read.
    qint64 position() const { return m_consumed; }

private:
    // Looks at the next byte without taking it and refills the buffer when it is used up. The end
    // of the stream and a failed read both give -1.
    int peek()
    {
        if (m_pos == m_buffer.size()) {
            m_buffer = m_in.read(64 * 1024);
            m_pos = 0;
            if (m_buffer.isEmpty())
                return -1;
        }
        // The unsigned conversion keeps bytes of 0x80 and above positive. A plain signed char of
        // 0xFF would be -1 and look like the end of the input.
        return quint8(m_buffer[m_pos]);
    }
    int get()
    {
        const int c = peek();
        if (c >= 0) {
            ++m_pos;
            ++m_consumed;
        }
        return c;
    }
    static bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    int peekNonSpace()
    {
        int c;
        while (isSpace(c = peek()))
            get();
        return c;
    }
    Result readValue(QByteArray& element);
    // Called once the closing bracket has been taken. Only white space may follow: "[] " ends
    // well, "[] x" is malformed.
    Result finish()
    {
        m_state = State::Done;
        return peekNonSpace() < 0 ? End : Malformed;
    }

    enum class State
    {
        Start,
        First,
        AfterElement,
        Done
    };
    QIODevice& m_in;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    State m_state = State::Start;
};

// Returns the next element's raw text and takes the punctuation around it. For "[1, {}]" the calls
// give "1", then "{}", then End. The state remembers whether an opening bracket or a separator is
// due next.
ArrayElementReader::Result ArrayElementReader::next(QByteArray& element)
{
    element.clear();
    switch (m_state) {
    case State::Start:
        if (peekNonSpace() != '[')
            return Malformed;
        get();
        m_state = State::First;
        // An empty array has to be recognised here, because readValue() treats a closing bracket
        // in place of a value as an error.
        if (peekNonSpace() == ']') {
            get();
            return finish();
        }
        return readValue(element);
    case State::First:
        return readValue(element);
    case State::AfterElement: {
        // At the end of the input this is -1, which is neither a bracket nor a comma, so an array
        // cut off after a complete element is reported as malformed.
        const int c = peekNonSpace();
        get();
        if (c == ']')
            return finish();
        if (c != ',')
            return Malformed;
        return readValue(element);
    }
    case State::Done:
        return End;
    }
    return Malformed;
}

// Finds where a value ends without interpreting it. In {"a":"]"}, the brace raises depth to 1, the
// bracket inside the string is ignored, and the closing brace brings depth back to 0 and ends the
// element, leaving the comma for next(). The two kinds of bracket share one counter, so mismatched
// pairs are left for the decoder to refuse.
ArrayElementReader::Result ArrayElementReader::readValue(QByteArray& element)
{
    const int first = peekNonSpace();
    if (first < 0 || first == ']' || first == ',')
        return Malformed; // also a trailing comma
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (;;) {
        const int c = peek();
        if (c < 0)
            break;
        // Numbers, true, false and null have no closing character, so they end at a delimiter,
        // which is looked at but not taken. In "12, 3" the element is "12" and the comma stays in
        // the stream.
        if (!inString && depth == 0 && (isSpace(c) || c == ',' || c == ']') && !element.isEmpty())
            break;
        get();
        element.append(char(c));
        if (inString) {
            // The byte after a backslash is taken literally, so an escaped quote does not end the
            // string and the second of two backslashes does not escape what follows.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A closing bracket with nothing open, as in "12}", ends the reading at once.
            if (--depth < 0)
                return Malformed;
        }
        // Objects, arrays and strings are complete with their last character, so they stop here
        // without looking at the byte after it.
        if (!inString && depth == 0 && (c == '}' || c == ']' || (c == '"' && element.size() > 1)))
            break;
    }
    // Input that ended inside a string or an open bracket is refused, so half an object never
    // reaches the decoder.
    if (inString || depth != 0 || element.isEmpty())
        return Malformed;
    m_state = State::AfterElement;
    return Element;
}

// One attachment held in memory between verification and saving, so the bytes that are saved are
// the very ones whose digest was checked. The list of these is rebuilt for each document.
struct StagedAttachment
{
    QString name;
    QString contentType;
    QByteArray data;
};

} // namespace

QSet<QString>& QVDatabaseDocument::visitedCategoryIds()
{
    // One set per thread, returned by reference: exports on different threads do not see each
    // other's marks, and callers change the set in place.
    thread_local QSet<QString> ids;
    return ids;
}

// Builds the JSON of a document's current revision, with its revision identifiers joined by commas
// under "_revisions". An empty result means there is nothing to archive.
QByteArray QVDatabaseDocument::propertiesWithRevisionHistoryIdsForDocument(
    const std::shared_ptr<docstore::Document>& document)
{
    const auto revision = document ? document->currentRevision() : nullptr;
    if (!revision || revision->isDeletion())
        return {};
    QVariantMap properties = revision->properties();
    if (properties.isEmpty())
        return {};
    QStringList history = revision->revisionHistory();
    // The arguments are compared for "greater", which puts the newest first: 9-b, 10-c, 8-a
    // becomes "10-c,9-b,8-a".
    std::sort(history.begin(), history.end(),
              [](const QString& a, const QString& b) { return naturalCompare(a, b) > 0; });
    properties.insert(QStringLiteral("_revisions"), history.join(u','));
    QVariantMap stubs = properties.value(QStringLiteral("_attachments")).toMap();
    // A stub whose content is not available is taken out of the JSON. The reader skips a whole
    // document when a named attachment file is missing, so leaving the stub in would lose the
    // document as well.
    for (const docstore::Attachment& attachment : revision->attachments())
        if (!attachment.isContentAvailable())
            stubs.remove(attachment.name());
    if (stubs.isEmpty())
        properties.remove(QStringLiteral("_attachments"));
    else
        properties.insert(QStringLiteral("_attachments"), stubs);
    bool ok = false;
    QByteArray json = docstore::CanonicalJSON::encode(properties, &ok);
    return ok ? json : QByteArray();
}

// Turns "sha1-" plus Base64 into the attachment's file name, or into an empty string if the text
// does not decode to exactly the 20 bytes of a SHA-1. The name is built from the decoded bytes, so
// no character of a digest read from an archive reaches the path directly.
QString QVDatabaseDocument::blobKeyForDigest(const QString& digest)
{
    if (!digest.startsWith(QLatin1String("sha1-")))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(digest.mid(5).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 20)
        return {};
    return rawPathForKey(decoded.decoded);
}

QString QVDatabaseDocument::rawPathForKey(const QByteArray& key)
{
    // Two upper-case hex digits per byte, so a 20-byte key gives 40 digits and the suffix. Bytes
    // 0A FF would give "0AFF.blob". Writer and reader both depend on this exact spelling.
    return QString::fromLatin1(key.toHex().toUpper()) + QStringLiteral(".blob");
}

// Exports in two stages: the data and attachments are first written to a temporary folder, then
// that folder is zipped to the archive's address. A failure in the first stage therefore returns
// before zipItemAtURL() is called.
bool QVDatabaseDocument::writeJSONSerializedForm(const std::shared_ptr<QVForm>& form,
                                                 const std::shared_ptr<QVSearch>& search,
                                                 const QString& recordID, const QUrl& archiveURL,
                                                 const std::shared_ptr<qv::Progress>& progress,
                                                 const std::shared_ptr<docstore::Database>& database,
                                                 QVError* error)
{
    // 1.
    if (!archiveURL.isLocalFile() || archiveURL.toLocalFile().isEmpty())
        return fail(error, ArchiveWriteError, qv::localized("No archive file was given."));
    if (!form || !database || !database->isOpen())
        return fail(error, ArchiveWriteError, qv::localized("The form cannot be read."));
    // Lives until the function returns, so the marks are cleared on the error paths too.
    VisitedMarks marks;
    // 3. A private working folder, whatever else the temporary directory holds; the root
    // folder inside it bears the archive's name, which the reader does not rely on.
    const QString temporary = Utilities::processTemporaryDirectoryPath();
    // Declared before the data file, so on return the file is closed first and then the folder is
    // removed with its contents.
    std::optional<QTemporaryDir> work;
    if (!temporary.isEmpty())
        work.emplace(temporary + QStringLiteral("/archive-XXXXXX"));
    QString rootName = QFileInfo(archiveURL.toLocalFile()).completeBaseName();
    // "Clients.2.zip" gives "Clients.2", while ".zip" gives an empty name. A file called "..zip"
    // or "...zip" would give "." or "..", which mean the working folder itself or its parent, so
    // these fall back to a fixed name.
    if (rootName.isEmpty() || rootName == QLatin1String(".") || rootName == QLatin1String(".."))
        rootName = QStringLiteral("Archive");
    const QString root = work ? work->filePath(rootName) : QString();
    const QString attachments = root + u'/' + kAttachmentsFolder;
    QFile data(root + u'/' + kDataFile);
    // The order of the tests matters: the folder must exist before mkpath() creates the root and
    // attachments folders in it, and the data file can be opened only after that.
    if (!work || !work->isValid() || !QDir().mkpath(attachments) ||
        !data.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(error, ArchiveWriteError,
                    qv::localized("The archive's working folder could not be made."));
    // 4.–6.
    ArchiveWriter writer(database, progress, data, attachments, error);
    // The brackets are written here and the elements by the writer. QFile buffers what it is
    // given, so a full disk may show up only at flush(); without that test a truncated file could
    // be zipped as if complete.
    if (data.write("[", 1) != 1 || !writer.writeFormBlock(form, search, recordID) ||
        data.write("]", 1) != 1 || !data.flush()) {
        // The writer usually has set a more exact message, such as a cancelled export, and that
        // one is kept.
        if (error && !error->isSet())
            fail(error, ArchiveWriteError,
                 qv::localized("The archive's data could not be written: %1").arg(data.errorString()));
        return false;
    }
    data.close();
    // 7.
    const QString name = QFileInfo(archiveURL.toLocalFile()).fileName();
    if (progress) {
        progress->setLocalizedDescription(qv::localized("Compressing: %1").arg(name));
        progress->setLocalizedAdditionalDescription(QString());
    }
    QVError zipError;
    // The zip step reports through a progress object of its own, whose numbers are copied to the
    // caller's. It asks the first callback whether to stop.
    const bool zipped = Utilities::zipItemAtURL(
        QUrl::fromLocalFile(root), archiveURL,
        [progress] { return progress && progress->isCancelled(); },
        [progress](qv::Progress& zip) {
            if (!progress)
                return;
            progress->setTotalUnitCount(zip.totalUnitCount());
            progress->setCompletedUnitCount(zip.completedUnitCount());
            progress->setLocalizedAdditionalDescription(zip.localizedAdditionalDescription());
        },
        &zipError);
    if (!zipped) {
        // Cancelling keeps its own code, so a caller can tell it from a failed write whether it
        // happened while gathering or while compressing.
        if (zipError.code() == Utilities::ZipCancelledError)
            return fail(error, ArchiveCancelledError, qv::localized("The export was cancelled."));
        return fail(error, ArchiveWriteError,
                    qv::localized("The archive could not be written: %1").arg(zipError.description()));
    }
    return true;
}

// Imports an archive one document at a time. Cancelling, or malformed text further on, returns
// false but does not undo documents saved before that point; the counts tell how far it got.
// Elements that are refused are counted as skipped and the import goes on.
bool QVDatabaseDocument::readJSONSerializedArchiveURL(const QUrl& archiveURL,
                                                      const std::shared_ptr<qv::Progress>& progress,
                                                      const std::shared_ptr<docstore::Database>& database,
                                                      ArchiveImportResult* result, QVError* error)
{
    // Stands in when the caller wants no counts, so the code below can update them without testing
    // a pointer. The reset also clears what an earlier import left in the caller's object.
    ArchiveImportResult local;
    ArchiveImportResult& counts = result ? *result : local;
    counts = {};
    const QString path = archiveURL.toLocalFile();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!database || !database->isOpen())
        return fail(error, ArchiveUnreadableError, qv::localized("The document is not open."));
    const auto isCancelled = [&] { return progress && progress->isCancelled(); };
    const auto failCancelled = [&] {
        return fail(error, ArchiveCancelledError, qv::localized("The import was cancelled."));
    };

    // 1.–2. A folder is read where it is; a zip is extracted into a private folder that goes
    // whatever happens.
    QString folder;
    std::optional<QTemporaryDir> unpacked;
    if (!archiveURL.isLocalFile() || !info.exists())
        return fail(error, ArchiveUnreadableError,
                    qv::localized("The archive “%1” cannot be found.").arg(name));
    if (info.isDir()) {
        folder = info.absoluteFilePath();
    } else {
        const QString temporary = Utilities::processTemporaryDirectoryPath();
        if (!temporary.isEmpty())
            unpacked.emplace(temporary + QStringLiteral("/import-XXXXXX"));
        if (!unpacked || !unpacked->isValid())
            return fail(error, ArchiveUnreadableError,
                        qv::localized("No temporary folder is available to unpack “%1”.").arg(name));
        if (progress) {
            progress->setTotalUnitCount(100);
            progress->setCompletedUnitCount(0);
            progress->setLocalizedDescription(qv::localized("Decompressing: %1").arg(name));
        }
        Utilities::UnzipLimits limits;
        // The archive must have one root folder. Its name comes back from unzipItemAtURL() through
        // root, so an archive renamed after export can still be read.
        limits.singleRootFolder = true;
        QString root;
        QVError unzipError;
        const bool extracted = Utilities::unzipItemAtURL(
            archiveURL, QUrl::fromLocalFile(unpacked->path()), limits, isCancelled,
            [progress](qv::Progress& state) {
                if (!progress)
                    return;
                // The total was set to 100, so a completed fraction of 0.5 is shown as 50.
                progress->setCompletedUnitCount(qint64(state.fractionCompleted() * 100));
                progress->setLocalizedAdditionalDescription(state.localizedAdditionalDescription());
            },
            &unzipError, &root);
        if (!extracted) {
            if (unzipError.code() == Utilities::ZipCancelledError)
                return failCancelled();
            return fail(error, ArchiveUnreadableError, unzipError.message());
        }
        folder = unpacked->filePath(root);
    }

    // 3. The data file, a real file inside the folder.
    const QFileInfo dataInfo(folder + u'/' + kDataFile);
    QFile data(dataInfo.filePath());
    // isFile() follows symbolic links and would accept a link to a file elsewhere, hence the
    // separate test for a link.
    if (!QFileInfo(folder).isDir() || dataInfo.isSymLink() || !dataInfo.isFile() ||
        !data.open(QIODevice::ReadOnly))
        return fail(error, ArchiveUnreadableError,
                    qv::localized("The archive “%1” holds no record data.").arg(name));
    if (progress) {
        // An empty file gets a total of 1 instead of 0. It is then refused by the reader, which
        // finds no opening bracket.
        progress->setTotalUnitCount(std::max<qint64>(data.size(), 1));
        progress->setCompletedUnitCount(0);
        progress->setLocalizedDescription(qv::localized("Importing: %1").arg(name));
        progress->setLocalizedAdditionalDescription(QString());
    }
    const QString attachments = folder + u'/' + kAttachmentsFolder + u'/';
    const auto unreadable = [&] {
        return fail(error, ArchiveUnreadableError,
                    qv::localized("The record data of “%1” is not readable.").arg(name));
    };

    // 4. One object at a time, each replacing its document in a savepoint of its own.
    ArrayElementReader reader(data);
    QByteArray element;
    for (;;) {
        if (isCancelled())
            return failCancelled();
        const auto next = reader.next(element);
        if (next == ArrayElementReader::End)
            break;
        if (next == ArrayElementReader::Malformed)
            return unreadable();
        if (progress)
            progress->setCompletedUnitCount(reader.position());
        bool ok = false;
        const QVariant value = docstore::CanonicalJSON::decode(element, &ok);
        // Text that is not valid JSON ends the import, whereas a valid value of the wrong kind,
        // such as a number in the array, is merely skipped below.
        if (!ok)
            return unreadable();
        if (value.typeId() != QMetaType::QVariantMap) {
            ++counts.skipped;
            continue;
        }
        QVariantMap object = value.toMap();
        // The archived revision data is dropped because the document is saved as a new first
        // revision. The identifier and attachment stubs are taken out as well and handled
        // separately, so they do not end up among the user properties.
        object.remove(QStringLiteral("_revisions"));
        object.remove(QStringLiteral("_rev"));
        const QVariant idValue = object.take(QStringLiteral("_id"));
        const QString id = idValue.typeId() == QMetaType::QString ? idValue.toString() : QString();
        const QVariant stubsValue = object.take(QStringLiteral("_attachments"));
        // A document without "_attachments" is fine; one where it is present but not an object is
        // refused.
        if (!isModelIdentifier(id) ||
            (stubsValue.isValid() && stubsValue.typeId() != QMetaType::QVariantMap)) {
            qCInfo(lcArchives).noquote() << "skipped an archived element:" << id;
            ++counts.skipped;
            continue;
        }
        // Every attachment verified before the document it replaces is touched.
        QList<StagedAttachment> staged;
        bool complete = true;
        const QVariantMap stubs = stubsValue.toMap();
        for (auto it = stubs.constBegin(); complete && it != stubs.constEnd(); ++it) {
            const QVariantMap stub = it.value().toMap();
            const QString digest = stub.value(QStringLiteral("digest")).toString();
            const QString key = blobKeyForDigest(digest);
            const QFileInfo file(attachments + key);
            QFile content(file.filePath());
            // One missing or unusable file makes the whole document incomplete, and the copy in
            // the store stays as it is. The key is tested too, because an empty one would leave
            // the path pointing at the attachments folder.
            if (it.key().isEmpty() || key.isEmpty() || file.isSymLink() || !file.isFile() ||
                !content.open(QIODevice::ReadOnly)) {
                complete = false;
                break;
            }
            StagedAttachment attachment{it.key(), stub.value(QStringLiteral("content_type")).toString(),
                                        content.readAll()};
            // Content that does not match its digest costs only that attachment. With two stubs of
            // which one fails here, the document is still saved with the other, and
            // attachmentsLeftOut rises by one.
            if (docstore::AttachmentInfo::digestOf(attachment.data) != digest) {
                ++counts.attachmentsLeftOut;
                continue;
            }
            staged.append(std::move(attachment));
        }
        if (!complete) {
            qCInfo(lcArchives).noquote() << "skipped an archived document whose attachment is missing:" << id;
            ++counts.skipped;
            continue;
        }
        // The purge and the new first revision stand or fall together: a refused save
        // puts the document back as it was.
        QVError saveError;
        const bool saved = database->inTransaction(
            [&] {
                const auto document = database->document(id);
                if (!document)
                    return false;
                // A document with no current revision has nothing to purge. Otherwise the stored
                // one is removed first, so the import replaces it instead of adding to its
                // history.
                if (document->currentRevision() && !database->purgeDocument(id, &saveError))
                    return false;
                // The null second argument means there is no parent revision, which is what makes
                // this the document's first.
                docstore::UnsavedRevision revision(document, nullptr);
                revision.setUserProperties(object);
                for (const StagedAttachment& attachment : staged)
                    revision.setAttachment(attachment.name, attachment.contentType, attachment.data);
                return bool(revision.save(&saveError));
            },
            &saveError);
        if (saved) {
            // Counts elements, not distinct documents. A link record listed twice by the writer is
            // saved twice, the second replacing the first, and adds 2.
            ++counts.saved;
        } else {
            qCWarning(lcArchives).noquote() << "an archived document was not saved:" << id
                                            << saveError.description();
            ++counts.skipped;
        }
    }
    // Well-formed data can still fail here: "[]" ends the loop at once with nothing saved, and so
    // does an array whose elements were all skipped.
    if (counts.saved == 0)
        return fail(error, ArchiveEmptyError,
                    qv::localized("The archive “%1” holds nothing that could be imported.").arg(name));
    return true;
}

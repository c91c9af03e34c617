/*
 * Generates, caches, copies and opens the large documents the benchmarks work on. A working copy
 * is taken from a cached package, which is generated first if it is missing; generation saves the
 * form through the model, writes the records straight into the store and finally opens the result
 * the normal way to build its indexes. Field values are computed from the record number and field
 * number alone, so a benchmark can work out what a record holds without reading it. Processes
 * share the cache folder: a lock file lets one generate at a time, and a package gets its final
 * name only when complete.
 */
#include "million/MillionDocument.h"

#include "BenchDocuments.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"
#include "model/QVBaseModel.h"
#include "model/QVDocumentViews.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <cstdio>
#include <mutex>

namespace bench::million {

namespace {

// The field's pick list and millionPick both split this same text, so a stored value is always one
// the list offers.
constexpr const char* kMillionStatusValues = "New|Open|Waiting|Done|Archived";
constexpr const char* kMillionColourValues = "Red|Orange|Yellow|Green|Blue|Indigo|Violet|Grey";

const char* const kMillionGivenNames[] = {"Ada",   "Boris", "Clara", "Dmitri", "Elena",
                                          "Farid", "Greta", "Hugo",  "Ines",   "Jonas",
                                          "Karin", "Liam",  "Maya",  "Nils",   "Olga",
                                          "Pavel", "Rosa",  "Sven",  "Tara",   "Umar"};
// The name lists are indexed modulo their length, so they may grow, but a new length changes which
// name a record gets.
const char* const kMillionCities[] = {
    "Aberdeen", "Bergen",  "Cordoba",  "Dresden", "Eindhoven", "Florence", "Geneva",
    "Hamburg",  "Izmir",   "Jaipur",   "Kyoto",   "Leuven",    "Malmo",    "Nantes",
    "Oslo",     "Porto",   "Quebec",   "Riga",    "Seville",   "Tallinn",  "Utrecht",
    "Valencia", "Warsaw",  "Xiamen",   "York",    "Zagreb",    "Antwerp",  "Bologna",
    "Cork",     "Dundee",  "Essen",    "Graz",    "Hobart",    "Lyon",     "Munich"};
const char* const kMillionStreets[] = {"Mill", "Church", "Station", "Harbour", "Oak",
                                       "Bridge", "Market", "Garden", "Castle", "River"};

// The position in this table is the field number. It drives the cases in millionValue, the order
// of the collected field ids and the sort order, so a field that is moved or inserted needs the
// switch changed with it.
const std::vector<MillionField> kMillionFields = {
    {"Name", "text"},
    {"City", "text"},
    {"Street", "text"},
    {"Email", "text"},
    {"Code", "text"},
    {"Comment", "text"},
    {"Status", "text", kMillionStatusValues},
    {"Colour", "text", kMillionColourValues},
    {"Amount", "number"},
    {"Quantity", "number"},
    {"Price", "number"},
    {"Score", "number"},
    {"Start", "date"},
    {"Due", "date"},
    {"Birthday", "date"},
    {"Done", "check_mark"},
    {"Paid", "check_mark"},
    {"Active", "check_mark"},
    {"Notes", "note"},
    {"Memo", "note"},
};

// A well-mixed number from the record's number, so orders by value differ from the order the
// records were made in.
quint32 millionMix(int record, quint32 salt)
{
    // Unsigned arithmetic wraps at 32 bits, so the result is the same on each platform. The salt
    // is the field number and gives every field its own sequence. Each step can be undone, so for
    // one salt two different records never get the same number; record 0 with salt 0 gives 0.
    quint32 h = quint32(record) * 2654435761u ^ (salt * 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

QString millionPick(const char* values, quint32 n)
{
    const QStringList list = QString::fromLatin1(values).split(QLatin1Char('|'));
    // The remainder picks the entry: 7 with the five statuses gives index 2, "Waiting".
    return list.at(int(n % quint32(list.size())));
}

// The value as the record stores it: dates as {"date": ISO text of the local day's start},
// check marks as booleans, numbers as doubles, texts as they are.
QVariant millionStoredValue(const QVariant& value)
{
    // Only the date fields need wrapping. The start of the day is taken in the local time zone of
    // the machine that generates the document.
    if (value.typeId() == QMetaType::QDate)
        return QVariantMap{{QStringLiteral("date"),
                            docstore::JSONDate::toText(value.toDate().startOfDay())}};
    return value;
}

QString millionCacheFolder()
{
    // QV_BENCH_CACHE puts the cache elsewhere, for instance on a larger disk. The default is the
    // user's general cache folder, which does not depend on the application's name, so different
    // programs find the same packages.
    QString folder = qEnvironmentVariable("QV_BENCH_CACHE");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/quorvel-bench");
    QDir().mkpath(folder);
    return folder;
}

// Gives names such as million-10000-plain, used for the package, its lock and the working copy.
// Just the size and the encryption are part of it, so packages already cached keep their old
// contents after a change to the fields or values until they are deleted.
QString millionBaseName(int records, bool encrypted)
{
    return QStringLiteral("million-%1-%2").arg(records).arg(encrypted ? "encrypted" : "plain");
}

// The number in hexadecimal, padded to 32 digits: record 255 ends in ff after thirty zeros. The
// fixed width makes the order of the ids as text the same as the order of the records.
QString millionRecordID(int record)
{
    return QStringLiteral("rec-%1").arg(record, 32, 16, QLatin1Char('0'));
}

void millionPrepareApplication()
{
    // Generating and opening both ask for this, in either order; the flag makes the preparation
    // happen once per process.
    static std::once_flag once;
    std::call_once(once, [] { bench::prepareDocumentWindows(); });
}

bool millionCopyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    // Hidden entries are included so that the copy is complete. QFile::copy does not overwrite, so
    // the target must not hold files of the same names; the caller removes an old copy first.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// Returns false in every case, so a failing step can report and leave in one statement.
bool millionFail(const QString& message)
{
    std::fprintf(stderr, "million document: %s\n", qPrintable(message));
    return false;
}

// Writes the whole document at `package` (a new folder): the form, its fields and pick lists
// through the model as the application saves them, then the records straight into the store
// in large transactions, then the views the first session indexes.
bool generateMillionDocument(const QString& package, int records, bool encrypted)
{
    millionPrepareApplication();
    const QUrl url = QUrl::fromLocalFile(package);
    // The ids are carried out of the first block, because the records are written later without
    // the model objects.
    QString documentID;
    QString formID;
    QStringList fieldIDs;
    {
        auto fresh = QVDatabaseDocument::initWithFileURL(url);
        if (!fresh)
            return millionFail(QStringLiteral("cannot make a document at %1").arg(package));
        QVError error;
        fresh->saveToURL(url, [&](const QVError& e) { error = e; });
        if (error.isSet())
            return millionFail(error.description());
        const auto factory = fresh->modelFactory();
        auto form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Million"));
        int order = 0;
        // Ids are collected in table order, so fieldIDs[f] belongs to the same field as
        // millionValue(i, f).
        for (const MillionField& entry : kMillionFields) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QString::fromLatin1(entry.type));
            field->setName(QString::fromLatin1(entry.name));
            field->setForm(form);
            field->setSortOrder(order++);
            if (entry.pickListValues) {
                auto pickList = factory->newModel<QVPickList>();
                pickList->setName(QString::fromLatin1(entry.name));
                QVariantList values;
                for (const QString& v : QString::fromLatin1(entry.pickListValues).split(QLatin1Char('|')))
                    values.append(QVariantMap{{QStringLiteral("value"), v}});
                pickList->setValues(values);
                pickList->setDisplayAs(QStringLiteral("popup"));
                field->setToOne(QStringLiteral("pickList"), pickList);
            }
            form->addField(field);
            fieldIDs.append(field->documentID());
        }
        QVBaseModel::saveAllModelsInDatabase(fresh->currentDatabase());
        documentID = fresh->documentID();
        formID = form->documentID();
        // The document is closed, and events queued by that are handled, before a manager of its
        // own opens the same package below.
        fresh->close();
        QCoreApplication::processEvents();
    }

    const QString key = encrypted ? millionPassword() : QString();
    if (encrypted) {
        // Encrypted while still small, so the records are written encrypted once.
        docstore::Manager manager(package);
        QVError error;
        auto db = manager.databaseNamed(documentID, {}, &error);
        if (!db || !db->changeEncryptionKey(key, &error))
            return millionFail(QStringLiteral("cannot encrypt: %1").arg(error.description()));
        // Closed before the next block opens the store again, this time with the new key.
        manager.close();
    }
    {
        docstore::Manager manager(package);
        QVError error;
        auto db = manager.databaseNamed(documentID, key, &error);
        if (!db)
            return millionFail(QStringLiteral("cannot reopen: %1").arg(error.description()));
        // A fixed moment in UTC, so the dates do not depend on when or where the document is made.
        // Record i is dated i seconds later: record 3600 gets 10:00 on the same day.
        const QDateTime made = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
        // Large enough to spread the cost of a commit over many records, yet it bounds how much
        // one transaction holds. 50,000 records make three batches, the last of them 10,000 long;
        // a million makes fifty.
        constexpr int kBatch = 20000;
        for (int first = 0; first < records; first += kBatch) {
            const int last = std::min(records, first + kBatch);
            const bool ok = db->inTransaction(
                [&] {
                    for (int i = first; i < last; ++i) {
                        QVariantMap values;
                        for (int f = 0; f < int(kMillionFields.size()); ++f) {
                            const QVariant value = millionValue(i, f);
                            // An invalid value means the record has no entry for that field at
                            // all, rather than an empty one.
                            if (value.isValid())
                                values.insert(fieldIDs[f], millionStoredValue(value));
                        }
                        const QString when = docstore::JSONDate::toText(made.addSecs(i));
                        // A record that cannot be written ends the batch with false, which makes
                        // the transaction report failure and the whole generation give up.
                        if (!db->document(millionRecordID(i))
                                 ->putProperties({{QStringLiteral("type"), formID},
                                                  {QStringLiteral("form"), formID},
                                                  {QStringLiteral("values"), values},
                                                  {QStringLiteral("dateCreated"), when},
                                                  {QStringLiteral("dateModified"), when}}))
                            return false;
                    }
                    return true;
                },
                &error);
            if (!ok)
                return millionFail(QStringLiteral("cannot write records: %1").arg(error.description()));
        }
        manager.close();
    }

    // What the first session leaves indexed: the form's records view and the full-text index.
    auto document = openMillionDocument(package, encrypted);
    if (!document)
        return false;
    // Becomes true only when the query of the form made above has run, so a document in which that
    // form is not found counts as a failure too.
    bool indexed = false;
    for (const auto& form : document->forms()) {
        if (!form || form->documentID() != formID)
            continue;
        QVError error;
        const auto query = form->recordsQuery(&error);
        if (!query)
            continue;
        // The query is run for its effect on the index, not for its rows, so one row is enough.
        query->setLimit(1);
        indexed = query->run(&error).has_value();
    }
    QVError error;
    const auto fullText = QVDocumentViews::fullTextView(document->currentDatabase(), &error);
    if (!fullText || !fullText->updateIndex(&error))
        indexed = false;
    // Closed, with its queued events handled, before the caller renames the folder.
    document->close();
    QCoreApplication::processEvents();
    if (!indexed)
        return millionFail(QStringLiteral("cannot index the views: %1").arg(error.description()));
    return true;
}

} // namespace

const std::vector<MillionField>& millionFields()
{
    return kMillionFields;
}

// Finds a field by its exact name, case included, and gives -1 for an unknown one; millionValue
// answers -1 with an invalid value.
int millionFieldIndex(const char* name)
{
    for (int f = 0; f < int(kMillionFields.size()); ++f)
        if (qstrcmp(kMillionFields[f].name, name) == 0)
            return f;
    return -1;
}

// Fixed, because an encrypted package stays in the cache and has to open again in later runs.
QString millionPassword()
{
    return QStringLiteral("million-bench-password");
}

// The same record and field give the same value in each run, with no state behind it. An invalid
// result means the record leaves the field out. The case numbers are positions in kMillionFields.
QVariant millionValue(int record, int field)
{
    const int i = record;
    const quint32 h = millionMix(i, quint32(field));
    switch (field) {
    case 0: // Name
        // Record 1234 gets the words uniq1234 and kw234. The first occurs in one record, the
        // second in each thousandth, so searches can be made with a known number of hits. The city
        // uses higher bits of the number than the given name, so the two do not move together.
        return QStringLiteral("%1 %2 uniq%3 kw%4")
            .arg(QLatin1String(kMillionGivenNames[h % std::size(kMillionGivenNames)]),
                 QLatin1String(kMillionCities[(h >> 8) % std::size(kMillionCities)]))
            .arg(i)
            .arg(i % 1000, 3, 10, QLatin1Char('0'));
    case 1: // City
        return QString::fromLatin1(kMillionCities[h % std::size(kMillionCities)]);
    case 2: // Street
        return QStringLiteral("%1 %2 Road")
            .arg(h % 300 + 1)
            .arg(QLatin1String(kMillionStreets[(h >> 9) % std::size(kMillionStreets)]));
    case 3: // Email
        return QStringLiteral("person%1@example.org").arg(i);
    case 4: // Code
        // Padded to six digits, so 42 becomes C-000042. Codes are cut to a million possibilities
        // and may repeat between records.
        return QStringLiteral("C-%1").arg(h % 1000000, 6, 10, QLatin1Char('0'));
    case 5: // Comment
        // Record 0 and each seventh after it have no comment, so empty values occur at a known
        // rate; Price, Birthday and Memo do the same with other steps.
        if (i % 7 == 0)
            return {};
        return QStringLiteral("Called about the %1 order")
            .arg(QString::fromLatin1(kMillionStreets[h % std::size(kMillionStreets)]).toLower());
    case 6: // Status
        return millionPick(kMillionStatusValues, h);
    case 7: // Colour
        return millionPick(kMillionColourValues, h);
    case 8: // Amount
        // Whole hundredths up to 9999.99: 123456 becomes 1234.56.
        return double(h % 1000000) / 100.0;
    case 9: // Quantity
        return double(h % 500);
    case 10: // Price
        if (i % 11 == 0)
            return {};
        return double(h % 10000) / 100.0;
    case 11: // Score
        return double(h % 101);
    case 12: // Start
        return QDate(2000, 1, 1).addDays(h % 9000);
    case 13: // Due
        // Salt 12 is the number of the Start field, so this repeats that record's start date and
        // adds 0 to 89 days; Due is never earlier than Start. Record 95 is due 5 days after it
        // starts. The salt and the 9000 must follow any change to Start.
        return QDate(2000, 1, 1).addDays(millionMix(i, 12) % 9000 + i % 90);
    case 14: // Birthday
        if (i % 13 == 0)
            return {};
        return QDate(1940, 1, 1).addDays(h % 25000);
    case 15: // Done
        return i % 2 == 0;
    case 16: // Paid
        return h % 3 == 0;
    case 17: // Active
        return i % 5 != 0;
    case 18: // Notes
        // The line break gives each note two lines; the number of days runs from 1 to 60.
        return QStringLiteral("Visited the %1 site.\nFollow up in %2 days.")
            .arg(QLatin1String(kMillionCities[h % std::size(kMillionCities)]))
            .arg(h % 60 + 1);
    case 19: // Memo
        if (i % 3 != 0)
            return {};
        return QStringLiteral("Memo of record %1").arg(i);
    default:
        return {};
    }
}

QString cachedMillionDocument(int records, bool encrypted)
{
    const QString folder = millionCacheFolder();
    const QString base = millionBaseName(records, encrypted);
    const QString package = folder + QLatin1Char('/') + base + QStringLiteral(".quorvel");
    // No lock is needed for this look, because a package appears under this name only through the
    // rename at the end.
    if (QFileInfo(package).isDir())
        return package;
    // Generation may take minutes: the lock is never taken over while its holder lives.
    QLockFile lock(folder + QLatin1Char('/') + base + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    // Waits while another process generates the same document, and fails only on an error such as
    // a folder that cannot be written.
    if (!lock.lock()) {
        millionFail(QStringLiteral("cannot lock %1").arg(folder));
        return {};
    }
    if (QFileInfo(package).isDir())
        return package; // made by another process while this one waited
    const QString partial = folder + QLatin1Char('/') + base + QStringLiteral(".partial.quorvel");
    // Clears what an interrupted run left behind. The lock is held here, so no other process is
    // working in that folder.
    QDir(partial).removeRecursively();
    std::fprintf(stderr, "million document: generating %d records%s into %s\n", records,
                 encrypted ? " (encrypted)" : "", qPrintable(folder));
    QElapsedTimer timer;
    timer.start();
    if (!generateMillionDocument(partial, records, encrypted)) {
        QDir(partial).removeRecursively();
        return {};
    }
    // Both names are in the same folder, so this is a plain rename and not a long copy; others see
    // either no package or the finished one.
    if (!QDir().rename(partial, package)) {
        millionFail(QStringLiteral("cannot rename %1").arg(partial));
        QDir(partial).removeRecursively();
        return {};
    }
    std::fprintf(stderr, "million document: generated in %.1f s\n", timer.elapsed() / 1000.0);
    return package;
}

// Benchmarks change the copy, so the cached package stays as it was generated. The copy lives in
// the caller's temporary folder, which must outlast any document opened from it. An empty text
// means failure.
QString millionWorkingCopy(int records, bool encrypted, const QTemporaryDir& folder)
{
    const QString source = cachedMillionDocument(records, encrypted);
    if (source.isEmpty())
        return {};
    const QString copy =
        folder.filePath(millionBaseName(records, encrypted) + QStringLiteral(".quorvel"));
    // A second call with the same size and encryption uses the same path and replaces the earlier
    // copy, so a document open on that one must be closed first.
    QDir(copy).removeRecursively();
    if (!millionCopyFolder(source, copy)) {
        millionFail(QStringLiteral("cannot copy to %1").arg(copy));
        return {};
    }
    return copy;
}

std::shared_ptr<QVDatabaseDocument> openMillionDocument(const QString& package, bool encrypted)
{
    millionPrepareApplication();
    auto document = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(package));
    if (!document) {
        millionFail(QStringLiteral("cannot open %1").arg(package));
        return nullptr;
    }
    // The key has to be set before startupDatabase, which opens the store.
    if (encrypted)
        document->setEncryptionKey(millionPassword());
    document->startupDatabase();
    // The state tells whether the store really opened; a document that did not is closed here, so
    // callers get either a usable one or null.
    if (document->storeState() != QVDatabaseDocument::StoreState::Open) {
        millionFail(QStringLiteral("cannot open the store of %1: %2")
                        .arg(package, document->openError().description()));
        document->close();
        return nullptr;
    }
    return document;
}

} // namespace bench::million

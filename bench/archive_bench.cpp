// Record archives: exporting a form of `records` records, `photos` of them with a photo of
// `photo_kb` KB (incompressible), against Info-ZIP's `zip -r` of a folder holding the same
// "data.json" and files; importing that archive into an empty store against
// Database::forceInsert of the same documents in one transaction. Same machine, same run.
//
//   archive_bench [--records=10000] [--photos=1000] [--photo_kb=200] [google benchmark flags]
#include "base/QVDatabaseDocument.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Progress.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "utilities/Utilities.h"

#include "BenchSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace {

// Four timed bodies share one lazily built fixture: a store filled with a form and its records,
// the archive exported from it, that archive unpacked, and its objects decoded for direct
// insertion. The first benchmark to run builds the fixture before its timing loop, so the build
// cost stays out of the figures. Each body hands its work to timed(), which reports to the
// benchmark library and also sums seconds by name in g_seconds. After all have run, main turns
// those sums into two ratios, then takes the store down while the application object still exists.
int g_records = 10000;
int g_photos = 1000;
int g_photoKB = 200;
std::map<std::string, std::pair<double, int>> g_seconds; // total and runs

const QString kSource = QStringLiteral("db-00000000000000000000000000000001");

struct Fixture
{
    // Declared first and so destroyed last: the folder is removed only after the form, database
    // and manager that use files in it are gone.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<QVForm> form;
    QString archive;  // written once, imported by the import runs
    QString unpacked; // the same archive's folder, for zip -r
    QVariantList documents; // the archive's objects, for forceInsert
    int databases = 0;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    Fixture& f = *g_fixture;
    // A set db marks the fixture as built, so later benchmarks get the same store, archive and
    // documents.
    if (f.db)
        return f;
    f.manager = std::make_unique<docstore::Manager>(f.dir.filePath(QStringLiteral("Bench.quorvel")));
    f.db = f.manager->databaseNamed(kSource);
    auto factory = docstore::ModelFactory::forDatabase(f.db);
    registerModelClasses(*factory);
    f.form = factory->newModel<QVForm>();
    f.form->setName(QStringLiteral("Bench"));
    auto title = factory->newModel<QVField>();
    title->setFieldType(QStringLiteral("text"));
    title->setName(QStringLiteral("Title"));
    title->setForm(f.form);
    f.form->addField(title);
    auto photo = factory->newModel<QVField>();
    photo->setFieldType(QStringLiteral("photo"));
    photo->setName(QStringLiteral("Photo"));
    photo->setForm(f.form);
    f.form->addField(photo);
    QVBaseModel::saveAllModelsInDatabase(f.db);
    // The fixed seed gives the same photo bytes on every launch, so runs with the same flags
    // compress and store the same data.
    std::mt19937_64 random(42);
    f.db->inTransaction([&] {
        for (int i = 0; i < g_records; ++i) {
            auto record = factory->newModel<QVFormEntry>();
            record->setType(f.form->documentID());
            record->setForm(f.form);
            record->setValue(QStringLiteral("Record %1 with some text").arg(i), title);
            // The photos go to the first records; when g_photos exceeds g_records, every record
            // gets one.
            if (i < g_photos) {
                QByteArray bytes(g_photoKB * 1024, Qt::Uninitialized);
                // Fills the buffer eight bytes per draw. The size is a multiple of 1024, so no
                // uninitialized tail is left: 200 KB is 204,800 bytes, or 25,600 draws.
                for (qsizetype j = 0; j + 8 <= bytes.size(); j += 8) {
                    const quint64 r = random();
                    std::memcpy(bytes.data() + j, &r, 8);
                }
                const QString name = QStringLiteral("p%1.jpg").arg(i);
                record->setValue(QVariantList{name}, photo);
                record->setAttachment(name, QStringLiteral("image/jpeg"), bytes);
            }
            // Saves in batches of 500, at i = 499, 999 and so on, so unsaved models don't pile up.
            // The save after the loop takes the remainder: with 1,200 records, the last 200.
            if (i % 500 == 499 && !QVBaseModel::saveAllModelsInDatabase(f.db))
                return false;
        }
        return QVBaseModel::saveAllModelsInDatabase(f.db);
    });
    f.archive = f.dir.filePath(QStringLiteral("Bench.qvarc"));
    QDir().mkpath(f.dir.filePath(QStringLiteral("unpacked")));
    // Exports with the same call that BM_Export times, then unpacks the result, so zip -r later
    // packs the very files the exporter put in its archive.
    if (!QVDatabaseDocument::writeJSONSerializedForm(f.form, nullptr, {}, QUrl::fromLocalFile(f.archive),
                                                     std::make_shared<qv::Progress>(), f.db) ||
        !Utilities::unzipItemAtURL(QUrl::fromLocalFile(f.archive),
                                   QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("unpacked"))), {},
                                   {}, {})) {
        std::fprintf(stderr, "the fixture archive could not be made\n");
        std::exit(1);
    }
    f.unpacked = f.dir.filePath(QStringLiteral("unpacked/Bench"));
    // The baseline's documents: the same objects, attachments inline as forceInsert takes them.
    QFile data(f.unpacked + QStringLiteral("/data.json"));
    data.open(QIODevice::ReadOnly);
    for (const QVariant& value : docstore::CanonicalJSON::decode(data.readAll()).toList()) {
        QVariantMap object = value.toMap();
        QVariantMap stubs = object.value(QStringLiteral("_attachments")).toMap();
        // Replaces each attachment's digest stub with the content itself, read from the file named
        // by the digest's blob key. Only values change, not keys, so the iterator stays valid.
        // Base64 adds a third: a 204,800-byte photo becomes 273,068 characters.
        for (auto it = stubs.begin(); it != stubs.end(); ++it) {
            QVariantMap stub = it.value().toMap();
            QFile content(f.unpacked + QStringLiteral("/attachments/") +
                          QVDatabaseDocument::blobKeyForDigest(stub.value(QStringLiteral("digest")).toString()));
            content.open(QIODevice::ReadOnly);
            it.value() = QVariantMap{{QStringLiteral("content_type"), stub.value(QStringLiteral("content_type"))},
                                     {QStringLiteral("data"), QString::fromLatin1(content.readAll().toBase64())}};
        }
        // The loop worked on a copy of the map, so the result has to be put back into the object;
        // an object without attachments loses the key altogether.
        if (stubs.isEmpty())
            object.remove(QStringLiteral("_attachments"));
        else
            object.insert(QStringLiteral("_attachments"), stubs);
        // Every object gets the same first-generation revision, which BM_ForceInsert passes on as
        // the whole history; the exported history is dropped to agree with it.
        object.insert(QStringLiteral("_rev"), QStringLiteral("1-0123456789abcdef0123456789abcdef"));
        object.remove(QStringLiteral("_revisions"));
        f.documents.append(object);
    }
    return f;
}

std::shared_ptr<docstore::Database> freshDatabase(Fixture& f)
{
    // Pads the counter to 32 characters with "a", giving 31 of them and then "1" for the first
    // call. Padding with zeros would produce kSource, the database that already holds the records.
    // Import and forceInsert share the counter, so neither meets a database the other has filled.
    return f.manager->databaseNamed(QStringLiteral("db-%1").arg(++f.databases, 32, 10, QLatin1Char('a')));
}

// The clock covers all of `run`, including removing an old file, creating a database or starting a
// process. The benchmarks must be registered with UseManualTime for SetIterationTime to be what is
// reported.
void timed(benchmark::State& state, const std::string& name, const std::function<bool()>& run)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            state.SkipWithError(("run failed: " + name).c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_seconds[name].first += seconds;
        g_seconds[name].second += 1;
    }
}

void BM_Export(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString path = f.dir.filePath(QStringLiteral("export.qvarc"));
    timed(state, "export", [&] {
        QFile::remove(path);
        return QVDatabaseDocument::writeJSONSerializedForm(f.form, nullptr, {}, QUrl::fromLocalFile(path),
                                                           std::make_shared<qv::Progress>(), f.db);
    });
}

void BM_ZipR(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString path = f.dir.filePath(QStringLiteral("baseline.zip"));
    timed(state, "zip -r", [&] {
        // zip updates an archive that already exists, so a leftover from the previous iteration
        // would change the work being measured.
        QFile::remove(path);
        QProcess zip;
        // Running from the parent folder makes the entry names start with "Bench/" instead of a
        // longer path.
        zip.setWorkingDirectory(QFileInfo(f.unpacked).absolutePath());
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral("Bench")});
        return zip.waitForFinished(-1) && zip.exitCode() == 0;
    });
}

void BM_Import(benchmark::State& state)
{
    Fixture& f = fixture();
    timed(state, "import", [&] {
        auto db = freshDatabase(f);
        // The outer transaction puts the whole import on the same footing as the single one around
        // the forceInsert loop.
        return db && db->inTransaction([&] {
            return QVDatabaseDocument::readJSONSerializedArchiveURL(QUrl::fromLocalFile(f.archive),
                                                                    std::make_shared<qv::Progress>(), db);
        });
    });
}

void BM_ForceInsert(benchmark::State& state)
{
    Fixture& f = fixture();
    timed(state, "forceInsert", [&] {
        auto db = freshDatabase(f);
        return db && db->inTransaction([&] {
            for (const QVariant& object : f.documents) {
                const QVariantMap properties = object.toMap();
                if (!db->forceInsert(properties, {properties.value(QStringLiteral("_rev")).toString()}))
                    return false;
            }
            return true;
        });
    });
}

void parseOwnFlags(int& argc, char** argv)
{
    // Compacts argv in place, keeping the program name and the arguments not recognized here.
    // `kept` never passes `i`, so no unread argument is overwritten. With "--records=500
    // --benchmark_filter=Import", argc drops from 3 to 2 and the filter moves to argv[1]. A value
    // that isn't a number becomes 0.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--records="))
            g_records = arg.mid(10).toInt();
        else if (arg.startsWith("--photos="))
            g_photos = arg.mid(9).toInt();
        else if (arg.startsWith("--photo_kb="))
            g_photoKB = arg.mid(11).toInt();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv)
{
    parseOwnFlags(argc, argv);
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    // Each baseline is registered ahead of the operation it is compared with. Two fixed iterations
    // keep the number of runs independent of their speed.
    for (const auto& [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"ZipR", BM_ZipR}, {"Export", BM_Export}, {"ForceInsert", BM_ForceInsert}, {"Import", BM_Import}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
    bench::runBenchmarks(argc, argv);
    const auto mean = [](const char* name) {
        // Keys are the names given to timed(), such as "zip -r", not the registered ones. A
        // benchmark the command line filtered out gets an empty entry here, so its mean is 0 and
        // its ratio prints as 0.00.
        const auto& [total, runs] = g_seconds[name];
        return runs ? total / runs : 0.0;
    };
    const auto ratio = [&](const char* ours, const char* theirs) {
        return mean(theirs) > 0 ? mean(ours) / mean(theirs) : 0.0;
    };
    std::printf("%d records, %d photos of %d KB: export / zip -r = %.2f (goal <= 1.5); "
                "import / forceInsert = %.2f (goal <= 1.5)\n",
                g_records, g_photos, g_photoKB, ratio("export", "zip -r"), ratio("import", "forceInsert"));
    std::fflush(stdout);
    // The store goes before the application object.
    if (g_fixture) {
        // The form and database are released before the manager closes, and the reset below then
        // removes the temporary folder. The fixture is null when no benchmark was selected.
        g_fixture->form.reset();
        g_fixture->db.reset();
        g_fixture->manager->close();
    }
    g_fixture.reset();
    return 0;
}

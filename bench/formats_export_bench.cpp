// The delimited-text export against the raw write of the same records, in the same run:
//  - QVFormExport writing 100,000 records (text, number and date fields) of a form to a file;
//  - the same 100,000 documents read straight from the store and written as lines made by
//    Utilities::generateExportStringUsingArray.
// Both run on a connection of their own on a worker thread, as the application exports on
// its background connection, while the main thread takes the record-exported notifications.
// Goals: export / raw <= 2; the export's peak memory for 100,000 records within 1.2x of that
// for 10,000 (the process's peak resident size, reset before each export). The store's page
// cache (16 MB a connection) fills during the first 40,000 or so records and then stays: the
// peak for 50,000 is printed too, to tell that from growth with the number of records.
//
//   formats_export_bench [google benchmark flags]
#include "formats/QVFormExport.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities+DelimitedText.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

constexpr int kRecords = 100000;
constexpr int kPerTransaction = 1000;
const QString kDatabase = QStringLiteral("db-0123456789abcdef0123456789abcdef");

QTemporaryDir* g_dir = nullptr;
QString g_formID;
QStringList g_recordIDs;
QStringList g_fieldIDs;
double g_exportSeconds = 0;
double g_rawSeconds = 0;

QString recordID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
}

// A connection of its own to the benchmark's store.
struct Connection
{
    Connection()
    {
        manager = std::make_unique<docstore::Manager>(g_dir->filePath(QStringLiteral("store")));
        db = manager->databaseNamed(kDatabase);
        db->setExternalChangePollInterval(0);
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
    }
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
};

void buildStore()
{
    Connection c;
    auto form = c.factory->newModel<QVForm>();
    form->setName(QStringLiteral("People"));
    for (const auto& [type, name] : {std::pair{"text", "Name"}, std::pair{"number", "Amount"},
                                     std::pair{"date", "Due"}}) {
        auto field = c.factory->newModel<QVField>();
        field->setFieldType(QString::fromLatin1(type));
        field->setName(QString::fromLatin1(name));
        field->setForm(form);
        form->addField(field);
        g_fieldIDs << field->documentID();
    }
    QVBaseModel::saveAllModelsInDatabase(c.db);
    g_formID = form->documentID();
    for (int base = 0; base < kRecords; base += kPerTransaction)
        c.db->inTransaction([&] {
            for (int r = base; r < base + kPerTransaction; ++r) {
                const QVariantMap values{
                    {g_fieldIDs[0], QStringLiteral("name %1").arg(r)},
                    {g_fieldIDs[1], r * 1.5},
                    {g_fieldIDs[2],
                     QVariantMap{{QStringLiteral("date"),
                                  QStringLiteral("2024-03-%1T00:00:00.000Z")
                                      .arg(1 + r % 28, 2, 10, QLatin1Char('0'))}}}};
                c.db->document(recordID(r))->putProperties(
                    {{QStringLiteral("type"), g_formID},
                     {QStringLiteral("form"), g_formID},
                     {QStringLiteral("dateCreated"), QStringLiteral("2024-03-01T00:00:00.000Z")},
                     {QStringLiteral("values"), values}});
                g_recordIDs << recordID(r);
            }
            return true;
        });
}

// Runs `work` on a worker thread while this thread's event loop turns; returns the seconds
// `work` reported.
double onWorker(const std::function<double()>& work)
{
    double seconds = 0;
    QThread* worker = QThread::create([&] { seconds = work(); });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    QCoreApplication::processEvents();
    return seconds;
}

double exportRecords(int count, const QString& path)
{
    QFile::remove(path);
    return onWorker([count, path] {
        Connection c;
        auto form = c.factory->modelForDocumentID<QVForm>(g_formID);
        auto defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("props.plist"))));
        const auto fields = form->exportableFields();
        const QStringList ids = g_recordIDs.mid(0, count);
        const auto start = std::chrono::steady_clock::now();
        QVError error;
        if (QVFormExport::exportRecordIDs(form, ids, path, {}, fields, defaults, &error).isEmpty())
            qFatal("the export failed: %s", qPrintable(error.description()));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

double rawWrite(int count, const QString& path)
{
    QFile::remove(path);
    return onWorker([count, path] {
        Connection c;
        const auto start = std::chrono::steady_clock::now();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        QString line;
        UtilitiesDelimitedText::generateExportStringUsingArray({"Name", "Amount", "Due"},
                                                               QStringLiteral(","),
                                                               QStringLiteral("LF"), true, line);
        file.write(line.toUtf8());
        for (int r = 0; r < count; ++r) {
            const QVariantMap values = c.db->document(g_recordIDs[r])
                                           ->properties()
                                           .value(QStringLiteral("values"))
                                           .toMap();
            const QVariantList cells{
                values.value(g_fieldIDs[0]), values.value(g_fieldIDs[1]),
                values.value(g_fieldIDs[2]).toMap().value(QStringLiteral("date"))};
            line.clear();
            UtilitiesDelimitedText::generateExportStringUsingArray(
                cells, QStringLiteral(","), QStringLiteral("LF"), true, line);
            const auto bytes = IcuSupport::encode(line, QStringLiteral("UTF-8"));
            file.write(bytes ? *bytes : QByteArray());
        }
        file.close();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

long statusKilobytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The process's peak resident size (kB) while exporting `count` records, counted from a reset
// just before.
long peakWhileExporting(int count)
{
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    exportRecords(count, g_dir->filePath(QStringLiteral("memory.csv")));
    return statusKilobytes("VmHWM:");
}

void BM_Export(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        const double s = exportRecords(kRecords, g_dir->filePath(QStringLiteral("export.csv")));
        state.SetIterationTime(s);
        seconds += s;
    }
    g_exportSeconds = seconds / double(state.iterations());
}

void BM_Raw(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        const double s = rawWrite(kRecords, g_dir->filePath(QStringLiteral("raw.csv")));
        state.SetIterationTime(s);
        seconds += s;
    }
    g_rawSeconds = seconds / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    buildStore();
    benchmark::Initialize(&argc, argv);
    peakWhileExporting(kRecords / 10); // warms the caches both measurements share
    const long peak10k = peakWhileExporting(kRecords / 10);
    const long peak50k = peakWhileExporting(kRecords / 2);
    const long peak100k = peakWhileExporting(kRecords);
    benchmark::RegisterBenchmark("RawWrite_100k_records", BM_Raw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("QVFormExport_100k_records", BM_Export)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_exportSeconds > 0 && g_rawSeconds > 0)
        std::printf("QVFormExport / raw write = %.2f (goal <= 2)\n", g_exportSeconds / g_rawSeconds);
    // The two in turn, so load from elsewhere on the machine falls on both alike.
    double exportSum = 0, rawSum = 0;
    for (int round = 0; round < 3; ++round) {
        rawSum += rawWrite(kRecords, g_dir->filePath(QStringLiteral("raw.csv")));
        exportSum += exportRecords(kRecords, g_dir->filePath(QStringLiteral("export.csv")));
    }
    std::printf("interleaved: QVFormExport %.0f ms, raw write %.0f ms, ratio %.2f (goal <= 2)\n",
                exportSum * 1000 / 3, rawSum * 1000 / 3, exportSum / rawSum);
    if (peak10k > 0 && peak100k > 0)
        std::printf("peak memory: 10,000 records %ld kB, 50,000 records %ld kB, 100,000 records "
                    "%ld kB, ratio 100,000 / 10,000 %.2f (goal <= 1.2)\n",
                    peak10k, peak50k, peak100k, double(peak100k) / double(peak10k));
    return 0;
}

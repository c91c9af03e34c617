// The template-package import against the record import of the same data, in the same run:
//  - a package whose one domain holds 20,000 rows (a name and an amount) of which 2,000 carry
//    a photo, imported by BentoImporter into an empty store;
//  - the same rows as CSV with the same photos, imported by QVFormImport into a form with the
//    same fields.
// Goal: package / CSV <= 1.2.
//
//   bento_bench [google benchmark flags]
#include "BenchSupport.h"

#include "formats/QVFormImport.h"
#include "foundation/Progress.h"
#include "importexport/bento/BentoImporter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Times two importers over one generated fixture tree and prints the quotient of their times. The
// main function creates a temporary directory, writeFixtures fills it with both forms of the
// input, and each benchmark then opens a fresh store under that directory and runs its importer.
// The globals carry the shared state: the directory has to be set before fixtures or stores are
// made, and the measured times are looked up by benchmark name once the run is over.
constexpr int kRows = 20000;
// Rows 0, 10, 20 up to 19990 get a photo. The image loop and the row loop both rely on this step,
// so that no row names a picture that was never written.
constexpr int kPhotoEvery = 10; // 2,000 photos
const QString kBenchDatabase = QStringLiteral("db-0123456789abcdef0123456789abcdef");

// Points at a local of main, so it is valid only while main runs.
QTemporaryDir* g_dir = nullptr;
std::map<std::string, double> g_seconds;
int g_run = 0;

QString resourcesPath()
{
    return g_dir->filePath(QStringLiteral("Bench.bentoTemplate/Contents/Resources"));
}

QString photoName(int row)
{
    return QStringLiteral("p%1.png").arg(row);
}

void writeFixtures()
{
    const QString resources = resourcesPath();
    QDir().mkpath(resources + QStringLiteral("/data"));
    QDir().mkpath(resources + QStringLiteral("/media"));
    QImage image(64, 48, QImage::Format_RGB32);
    for (int r = 0; r < kRows; r += kPhotoEvery) {
        // The colour encodes the row, so no two pictures are alike: row 300 gives (44, 1, 90), and
        // the pattern would repeat only after 65,536 rows.
        image.fill(QColor::fromRgb(r % 256, (r / 256) % 256, 90));
        image.save(resources + QStringLiteral("/media/") + photoName(r), "PNG");
    }
    QFile xml(resources + QStringLiteral("/Template.xml"));
    if (!xml.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    xml.write("<?xml version=\"1.0\"?>\n<bento version=\"4.1\"><library label=\"Bench\">"
              "<domain ID=\"1\" name=\"bench\">"
              "<field type=\"com.filemaker.bento.field.core.text\" name=\"n\" label=\"Name\"/>"
              "<field type=\"com.filemaker.bento.field.core.number\" name=\"a\" label=\"Amount\"/>"
              "<field type=\"com.filemaker.bento.field.core.media\" name=\"p\" label=\"Photo\"/>"
              "</domain></library></bento>\n");
    QJsonArray rows;
    QByteArray csv = "Name,Amount,Photo<photo>\n";
    for (int r = 0; r < kRows; ++r) {
        const bool photo = r % kPhotoEvery == 0;
        rows.append(QJsonArray{QStringLiteral("R%1").arg(r), QStringLiteral("name %1").arg(r),
                               QString::number(r * 1.5),
                               photo ? QJsonValue(QStringLiteral("bento-media://") + photoName(r))
                                     : QJsonValue()});
        // No cell holds a comma or a quote, so none needs quoting. Row 11 ends in an empty photo
        // cell: "name 11,16.5,".
        csv += "name " + QByteArray::number(r) + "," + QByteArray::number(r * 1.5) + "," +
               (photo ? photoName(r).toUtf8() : QByteArray()) + "\n";
    }
    // The file name joins the domain's name and ID from Template.xml, so a change to either has to
    // be made in both places.
    QFile json(resources + QStringLiteral("/data/bench:1.json"));
    if (!json.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    json.write(QJsonDocument(QJsonObject{
                                 {QStringLiteral("Fields"),
                                  QJsonArray{QStringLiteral("id"), QStringLiteral("n"),
                                             QStringLiteral("a"), QStringLiteral("p")}},
                                 {QStringLiteral("Data"), rows}})
                   .toJson(QJsonDocument::Compact));
    QFile csvFile(g_dir->filePath(QStringLiteral("bench.csv")));
    if (!csvFile.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    csvFile.write(csv);
}

struct BenchStore
{
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;

    BenchStore()
    {
        // The counter grows with each store, giving run1, run2 and so on. Without it the second
        // import would open the database the first one filled.
        manager = std::make_unique<docstore::Manager>(g_dir->filePath(QStringLiteral("run%1").arg(++g_run)));
        db = manager->databaseNamed(kBenchDatabase);
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
    }
};

void BM_Package(benchmark::State& state)
{
    for (auto _ : state) {
        BenchStore store;
        BentoImporter importer;
        QVError error;
        // Only the import lies between the two clock readings; opening the store stays out of the
        // reported time.
        const auto start = std::chrono::steady_clock::now();
        const QString formID = importer.importBentoFileAtURL(
            QUrl::fromLocalFile(resourcesPath() + QStringLiteral("/Template.xml")),
            QStringLiteral("Bench.bentoTemplate"), store.db, std::make_shared<qv::Progress>(), &error);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (formID.isEmpty())
            state.SkipWithError(error.message().toStdString().c_str());
    }
}

void BM_CSV(benchmark::State& state)
{
    for (auto _ : state) {
        BenchStore store;
        auto form = store.factory->newModel<QVForm>();
        form->setName(QStringLiteral("Bench"));
        // Types and names follow the column order of the CSV header: Name, Amount, Photo.
        for (const auto& [type, name] : {std::pair{"text", "Name"}, std::pair{"number", "Amount"},
                                         std::pair{"photo", "Photo"}}) {
            auto field = store.factory->newModel<QVField>();
            field->setFieldType(QString::fromLatin1(type));
            field->setName(QString::fromLatin1(name));
            field->setForm(form);
            form->addField(field);
        }
        // The form and its fields are saved before the clock starts, so the CSV time covers the
        // import of rows and photos but not the making of the form.
        QVBaseModel::saveAllModelsInDatabase(store.db);
        const auto start = std::chrono::steady_clock::now();
        // The CSV holds bare names such as p10.png, so the package's own media folder is passed
        // along and both imports read the same picture files.
        const bool imported = QVFormImport::importFileWithPath(
            form, g_dir->filePath(QStringLiteral("bench.csv")),
            QUrl::fromLocalFile(resourcesPath() + QStringLiteral("/media")), {}, nullptr, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!imported)
            state.SkipWithError("the import failed");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    writeFixtures();
    benchmark::RegisterBenchmark("CSV_20k_rows_2k_photos", BM_CSV)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("Package_20k_rows_2k_photos", BM_Package)->UseManualTime()->Iterations(1);
    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(argc, argv, &reporter);
    // Google Benchmark appends the iteration count and the manual-time mark to the registered
    // name. Changing Iterations or UseManualTime above means changing these keys too, or no ratio
    // is printed.
    const auto csv = g_seconds.find("CSV_20k_rows_2k_photos/iterations:1/manual_time");
    const auto package = g_seconds.find("Package_20k_rows_2k_photos/iterations:1/manual_time");
    // A benchmark filter can leave one side out, in which case the ratio is skipped. With 2.4 s
    // against 2.0 s it prints 1.20.
    if (csv != g_seconds.end() && package != g_seconds.end() && csv->second > 0)
        std::printf("package / CSV: %.2f (goal <= 1.2)\n", package->second / csv->second);
    return 0;
}

// The record import of a wide file: a header of 1,000 columns against one of 8,000, each with
// two rows, into a new form (each column makes a field). Per column, the wide file should cost
// about what the narrow one does: a lookup of the form's fields per column made it quadratic.
// Goal: seconds per column at 8,000 / seconds per column at 1,000 <= 2.
//
//   formats_wide_import_bench [google benchmark flags]
#include "formats/QVFormImport.h"
#include "model/QVForm.h"
#include "model/QVModelClasses.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

const QString kDatabase = QStringLiteral("db-0123456789abcdef0123456789abcdef");
QTemporaryDir* g_dir = nullptr;
std::map<int, double> g_secondsPerColumn;
int g_run = 0;

QString wideFile(int columns)
{
    const QString path = g_dir->filePath(QStringLiteral("wide%1.csv").arg(columns));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    QByteArray header;
    QByteArray row;
    for (int c = 0; c < columns; ++c) {
        header += (c ? "," : "") + QByteArray("Column ") + QByteArray::number(c);
        row += (c ? "," : "") + QByteArray::number(c);
    }
    file.write(header + "\n" + row + "\n" + row + "\n");
    return path;
}

void BM_WideImport(benchmark::State& state)
{
    const int columns = int(state.range(0));
    const QString path = wideFile(columns);
    double seconds = 0;
    for (auto _ : state) {
        docstore::Manager manager(g_dir->filePath(QStringLiteral("run%1").arg(++g_run)));
        const auto db = manager.databaseNamed(kDatabase);
        const auto factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        auto defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("props%1.plist").arg(g_run))));
        defaults->setBool(true, QStringLiteral("add_missing_fields"));
        auto form = factory->newModel<QVForm>();
        form->setDocumentDefaults(defaults);
        QVBaseModel::saveAllModelsInDatabase(db);
        const auto start = std::chrono::steady_clock::now();
        if (!QVFormImport::importFileWithPath(form, path, {}, {}, nullptr, nullptr))
            state.SkipWithError("the import failed");
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    g_secondsPerColumn[columns] = seconds / double(state.iterations()) / columns;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("QVFormImport_wide_header", BM_WideImport)
        ->Arg(1000)
        ->Arg(8000)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (g_secondsPerColumn.count(1000) && g_secondsPerColumn.count(8000))
        std::printf("per column, 8,000 columns / 1,000 columns = %.2f (goal <= 2)\n",
                    g_secondsPerColumn[8000] / g_secondsPerColumn[1000]);
    return 0;
}

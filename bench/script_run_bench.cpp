// Script runs of a document: console output and the cost of a run's fresh context.
//
// ratio/Console10kOver1k: a run writing 10,000 console lines against one writing 1,000, through
// the document's console text (goal: at most 12x, that is no worse than linear with a margin).
// ratio/Console10kOverBareNative: the same 10,000 lines against a bare QJSEngine calling a
// no-op native function 10,000 times (goal: at most 3x).
// ratio/OneLineRunOverBareEngine: QVDatabaseDocument::runScript of a one-line script, fresh
// context included, against a new bare QJSEngine evaluating the line (goal: at most 1.5x).
// Each ratio measures both sides in turn within every iteration, so load from elsewhere falls
// on both alike.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build-rel/bench/script_run_bench
#include "base/QVDatabaseDocument.h"
#include "model/QVForm.h"
#include "model/QVScript.h"

#include "docstore/model/ModelFactory.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtQml/QJSEngine>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

class BenchNoop : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void log(const QString&) {}
};

struct RunBenchDocument
{
    RunBenchDocument()
    {
        const QUrl url = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("Bench.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, [](const QVError&) {});
        form = document->modelFactory()->newModel<QVForm>();
        form->setName(QStringLiteral("Bench"));
        form->save();
    }
    std::shared_ptr<QVScript> script(const QString& code)
    {
        auto made = form->addNewScriptWithTitle(QStringLiteral("Bench"), code);
        return made;
    }
    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
};

RunBenchDocument& benchDocument()
{
    static RunBenchDocument document;
    return document;
}

double runBenchNowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString loggingLoop(int lines)
{
    return QStringLiteral("for (var i = 0; i < %1; ++i) console.log('line ' + i);").arg(lines);
}

void consoleRatios(benchmark::State& state)
{
    RunBenchDocument& d = benchDocument();
    const auto many = d.script(loggingLoop(10000));
    const auto few = d.script(loggingLoop(1000));
    QJSEngine bare;
    auto* noop = new BenchNoop;
    bare.globalObject().setProperty(QStringLiteral("native"), bare.newQObject(noop));
    const QString bareCode =
        QStringLiteral("for (var i = 0; i < 10000; ++i) native.log('line ' + i);");
    double manyMs = 0, fewMs = 0, bareMs = 0;
    for (auto _ : state) {
        double start = runBenchNowMs();
        d.document->runScript(d.form, nullptr, nullptr, many);
        manyMs += runBenchNowMs() - start;
        if (d.document->javaScriptConsoleLog().size() != 10000)
            state.SkipWithError("the console lost lines");
        start = runBenchNowMs();
        d.document->runScript(d.form, nullptr, nullptr, few);
        fewMs += runBenchNowMs() - start;
        start = runBenchNowMs();
        benchmark::DoNotOptimize(bare.evaluate(bareCode));
        bareMs += runBenchNowMs() - start;
    }
    state.counters["console10k_ms"] = manyMs / double(state.iterations());
    state.counters["ratio10kOver1k"] = manyMs / fewMs;
    state.counters["ratio10kOverBare"] = manyMs / bareMs;
}

void oneLineRunRatio(benchmark::State& state)
{
    RunBenchDocument& d = benchDocument();
    const auto line = d.script(QStringLiteral("1 + 1"));
    double runMs = 0, bareMs = 0;
    for (auto _ : state) {
        double start = runBenchNowMs();
        for (int i = 0; i < 20; ++i)
            benchmark::DoNotOptimize(d.document->runScript(d.form, nullptr, nullptr, line));
        runMs += runBenchNowMs() - start;
        start = runBenchNowMs();
        for (int i = 0; i < 20; ++i) {
            QJSEngine engine;
            benchmark::DoNotOptimize(engine.evaluate(QStringLiteral("1 + 1")));
        }
        bareMs += runBenchNowMs() - start;
    }
    state.counters["run_ms"] = runMs / double(state.iterations()) / 20;
    state.counters["ratio"] = runMs / bareMs;
}

} // namespace

BENCHMARK(consoleRatios)->Name("ratio/Console10kOver1k_and_OverBareNative")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(oneLineRunRatio)->Name("ratio/OneLineRunOverBareEngine")->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("QV_KEYCHAIN", "memory");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "script_run_bench.moc"

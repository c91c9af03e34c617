// The pick-list editor over a list of 10,000 values, each against a baseline timed in the same
// run:
// - sorting the values (the values table shown) against std::stable_sort of the same texts as
//   plain strings with the same collation comparison;
// - pasting 10,000 lines through the add-values popover (read, appended, shown and saved)
//   against the delimited-text parser alone reading the same text as UTF-8 bytes (and, for
//   reference, reading the text itself);
// - one filter keystroke in the search field (the table refiltered and repainted) against a
//   QSortFilterProxyModel over a QStringListModel of the same texts under a QListView;
// - opening the list (selected and the table painted) against opening a list of 100 values.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/lists_editor_bench

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "formats/CSVParser.h"
#include "formdesigner/lists/PickListValueListModel.h"
#include "formdesigner/lists/PickListsViewController.h"
#include "model/QVPickList.h"
#include "utilities/StringExtensions.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>

#include <unicode/coll.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include <time.h>

namespace {

constexpr int kListsBenchValues = 10000;
constexpr int kListsBenchSmall = 100;

struct ListsBenchTotal
{
    double seconds = 0;
    double cpuSeconds = 0;
    int runs = 0;
};
std::map<std::string, ListsBenchTotal> g_listsBenchTotals;

qint64 listsBenchThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Wall time and the main thread's CPU time together: on a loaded machine the wall time also
// holds the waits for a processor, which the CPU time leaves out.
class ListsBenchTimer
{
public:
    void start()
    {
        m_wall.start();
        m_cpuStart = listsBenchThreadCpuNanoseconds();
    }
    qint64 nsecsElapsed() const { return m_wall.nsecsElapsed(); }
    qint64 cpuNsecsElapsed() const { return listsBenchThreadCpuNanoseconds() - m_cpuStart; }

private:
    QElapsedTimer m_wall;
    qint64 m_cpuStart = 0;
};

void listsBenchRecord(const char* name, const ListsBenchTimer& timer, int runs = 1)
{
    const qint64 cpu = timer.cpuNsecsElapsed();
    const qint64 wall = timer.nsecsElapsed();
    auto& total = g_listsBenchTotals[name];
    total.seconds += double(wall) / 1e9;
    total.cpuSeconds += double(cpu) / 1e9;
    total.runs += runs;
}

double listsBenchMean(const char* name, bool cpu = false)
{
    const auto& total = g_listsBenchTotals[name];
    return total.runs ? (cpu ? total.cpuSeconds : total.seconds) / total.runs : 0.0;
}

// Texts as people type them: words in mixed case, some accented, some with numbers, shuffled.
QStringList listsBenchTexts(int count)
{
    static const char* const words[] = {"Apple", "pear", "Élan", "cherry", "Ølfarve", "banana",
                                        "Zeppelin", "ångström", "kiwi", "Mango", "naïve", "Grape"};
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts.append(QStringLiteral("%1 %2 %3")
                         .arg(QString::fromUtf8(words[i % 12]))
                         .arg(i * 7919 % 10007)
                         .arg(QString::fromUtf8(words[(i / 12) % 12])));
    std::mt19937 random(65);
    std::shuffle(texts.begin(), texts.end(), random);
    return texts;
}

QVariantList listsBenchValues(const QStringList& texts)
{
    QVariantList values;
    values.reserve(texts.size());
    for (const QString& text : texts)
        values.append(QVariantMap{{PickListValueListModel::valueKey, text}});
    return values;
}

struct ListsBenchEditor
{
    ListsBenchEditor()
    {
        texts = listsBenchTexts(kListsBenchValues);
        const auto factory = doc.document->modelFactory();
        const auto makeList = [&](const QString& name, const QStringList& listTexts) {
            auto list = factory->newModel<QVPickList>();
            list->setName(name);
            list->setValues(listsBenchValues(listTexts));
            list->saveChangesInDatabase();
            return list;
        };
        large = makeList(QStringLiteral("Large"), texts);
        small = makeList(QStringLiteral("Small"), texts.mid(0, kListsBenchSmall));
        empty = makeList(QStringLiteral("Empty"), {});
        doc.document->resetFormsAndCategories();
        editor.setDatabaseDocument(doc.document);
        editor.view()->resize(640, 420);
        editor.view()->show();
        QApplication::processEvents();
    }

    void open(const std::shared_ptr<QVPickList>& list)
    {
        editor.setSelectedPickList(list);
        paint();
    }
    void paint() { editor.pickListValuesTableView()->viewport()->repaint(); }

    bench::TextFormDocument doc{1, 0, [](int, int) { return QString(); }};
    QStringList texts;
    std::shared_ptr<QVPickList> large;
    std::shared_ptr<QVPickList> small;
    std::shared_ptr<QVPickList> empty;
    PickListsViewController editor;
};

// Made on first use and closed before the application object goes.
std::unique_ptr<ListsBenchEditor> g_listsBenchEditor;

ListsBenchEditor& listsBenchEditor()
{
    if (!g_listsBenchEditor)
        g_listsBenchEditor = std::make_unique<ListsBenchEditor>();
    return *g_listsBenchEditor;
}

// Sorting: the model's sort (key, order, store, refresh of the shown table) against the bare
// sort of the texts with the collation the values sort by.
void BM_SortValues(benchmark::State& state)
{
    auto& e = listsBenchEditor();
    e.open(e.large);
    icu::Collator* collator = StringExtensions::nameOrderCollator(true);
    for (auto _ : state) {
        e.large->setMutableValues(listsBenchValues(e.texts));
        e.editor.valuesArrayController()->reload();
        ListsBenchTimer timer;
        timer.start();
        e.editor.valuesArrayController()->sortValues(true);
        e.paint();
        listsBenchRecord("sort.ours", timer);

        QStringList plain = e.texts;
        timer.start();
        std::stable_sort(plain.begin(), plain.end(), [collator](const QString& a, const QString& b) {
            UErrorCode status = U_ZERO_ERROR;
            return collator->compare(reinterpret_cast<const char16_t*>(a.utf16()), int32_t(a.size()),
                                     reinterpret_cast<const char16_t*>(b.utf16()), int32_t(b.size()),
                                     status) == UCOL_LESS;
        });
        listsBenchRecord("sort.baseline", timer);
        benchmark::DoNotOptimize(plain.constData());
    }
}

class ListsBenchRowCounter : public CSVParserDelegate
{
public:
    void didParseRow(CSVParser*, qint64, QStringList content, const std::shared_ptr<void>&) override
    {
        rows += content.isEmpty() ? 0 : 1;
    }
    qint64 rows = 0;
};

// Pasting: the popover's Add Values (read, appended, table refreshed and painted, list saved)
// against the parser alone reading the same 10,000 lines.
void BM_PasteValues(benchmark::State& state)
{
    auto& e = listsBenchEditor();
    e.open(e.empty);
    // Every other paste is of other texts, so nothing is found again from the paste before.
    QStringList otherTexts = e.texts;
    for (QString& text : otherTexts)
        text.append(QStringLiteral(" b"));
    const QString pastedTexts[2] = {e.texts.join(QLatin1Char('\n')),
                                    otherTexts.join(QLatin1Char('\n'))};
    e.editor.showAddValuesPopover();
    int iteration = 0;
    for (auto _ : state) {
        const QString& pasted = pastedTexts[iteration++ % 2];
        e.editor.valuesArrayController()->removeAllValues();
        e.editor.valuesTextView()->setPlainText(pasted);
        ListsBenchTimer timer;
        timer.start();
        e.editor.addValuesDoneAction();
        e.paint();
        listsBenchRecord("paste.ours", timer);
        if (e.editor.valuesArrayController()->rowCount() != kListsBenchValues)
            state.SkipWithError("wrong value count after pasting");

        timer.start();
        auto parser = CSVParser::parserWithData(pasted.toUtf8(), QStringLiteral("UTF-8"),
                                                QStringLiteral("~"));
        auto counter = std::make_shared<ListsBenchRowCounter>();
        parser->setDelegate(counter);
        parser->parseFileWithObject(nullptr);
        listsBenchRecord("paste.baseline", timer);
        if (counter->rows != kListsBenchValues)
            state.SkipWithError("wrong row count from the parser");

        // The same parser reading the text as it is, as the paste now does.
        timer.start();
        auto textParser = CSVParser::parserWithText(pasted, QStringLiteral("~"));
        auto textCounter = std::make_shared<ListsBenchRowCounter>();
        textParser->setDelegate(textCounter);
        textParser->parseFileWithObject(nullptr);
        listsBenchRecord("pastetext.baseline", timer);
    }
    e.editor.valuesArrayController()->removeAllValues();
}

// A filter keystroke: typing "an" then "ang", and back, in the search field (refiltered and
// repainted) against the same keystrokes as a fixed-string filter of a proxy model under a list
// view.
void BM_FilterKeystroke(benchmark::State& state)
{
    auto& e = listsBenchEditor();
    e.open(e.large);
    QStringListModel source(e.texts);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView list;
    list.setModel(&proxy);
    list.resize(640, 420);
    list.show();
    QApplication::processEvents();
    const QStringList keystrokes{QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("ang"),
                                 QStringLiteral("an"), QStringLiteral("a"), QString()};
    QLineEdit* search = e.editor.searchField();
    for (auto _ : state) {
        ListsBenchTimer timer;
        timer.start();
        for (const QString& text : keystrokes) {
            search->setText(text);
            e.paint();
        }
        listsBenchRecord("filter.ours", timer, int(keystrokes.size()));

        timer.start();
        for (const QString& text : keystrokes) {
            proxy.setFilterFixedString(text);
            list.viewport()->repaint();
        }
        listsBenchRecord("filter.baseline", timer, int(keystrokes.size()));
    }
}

// Opening: selecting the 10,000-value list and painting its table against the same for the
// 100-value list; each opened from the empty list.
void BM_OpenList(benchmark::State& state)
{
    auto& e = listsBenchEditor();
    for (auto _ : state) {
        e.open(e.empty);
        ListsBenchTimer timer;
        timer.start();
        e.open(e.large);
        listsBenchRecord("open.ours", timer);
        if (e.editor.valuesArrayController()->rowCount() != kListsBenchValues)
            state.SkipWithError("the large list did not open");

        e.open(e.empty);
        timer.start();
        e.open(e.small);
        listsBenchRecord("open.baseline", timer);
    }
}

void listsBenchPrint(const char* what, const char* name, double goal)
{
    const std::string ours = std::string(name) + ".ours";
    const std::string base = std::string(name) + ".baseline";
    const double o = listsBenchMean(ours.c_str());
    const double b = listsBenchMean(base.c_str());
    const double oc = listsBenchMean(ours.c_str(), true);
    const double bc = listsBenchMean(base.c_str(), true);
    std::printf("%s: ours %.3f ms, baseline %.3f ms; ours / baseline = %.2f (goal <= %.1f); "
                "CPU: ours %.3f ms, baseline %.3f ms, ratio %.2f\n",
                what, o * 1e3, b * 1e3, b > 0 ? o / b : 0.0, goal, oc * 1e3, bc * 1e3,
                bc > 0 ? oc / bc : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::prepareDocumentWindows();
    benchmark::RegisterBenchmark("SortValues", BM_SortValues)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("PasteValues", BM_PasteValues)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("FilterKeystroke", BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("OpenList", BM_OpenList)->Unit(benchmark::kMillisecond)->Iterations(20);
    bench::runBenchmarks(argc, argv);
    g_listsBenchEditor.reset();
    listsBenchPrint("Sorting 10,000 values against std::stable_sort of the plain texts", "sort", 1.3);
    listsBenchPrint("Pasting 10,000 lines against the parser alone", "paste", 2.0);
    g_listsBenchTotals["pastetext.ours"] = g_listsBenchTotals["paste.ours"];
    listsBenchPrint("Pasting 10,000 lines against the parser alone reading the text unconverted",
                    "pastetext", 2.0);
    listsBenchPrint("A filter keystroke over 10,000 values against QSortFilterProxyModel", "filter", 1.5);
    listsBenchPrint("Opening a list of 10,000 against a list of 100", "open", 1.5);
    std::fflush(stdout);
    return 0;
}

// Reading a binary property list of 200,000 elements against Python's plistlib reading the same
// file (its own time for plistlib.loads, measured inside the Python process). Compare
// BM_PlistBinaryOurs with BM_PlistBinaryPlistlib; ours must not be slower. Also the XML form of
// the same values, for scale.
#include "foundation/PropertyList.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times parsing one large array, in binary and in XML form, inside this process and in a Python
// child process. The sample is built on first use and cached, and the benchmarks are thin wrappers
// that pick a reader and a format. The in-process reader parses the cached bytes directly, while
// the Python one writes them to a temporary file and starts a new interpreter for each iteration,
// taking its time from the script's output. Both check the element count, so a failed parse is
// reported as an error and not as a fast result.
constexpr int kElements = 200000;

// One array of kElements: integers and short ASCII strings in turn, 4-byte offsets and
// references. Built by hand, so the sample costs nothing to make.
QByteArray sampleBinary()
{
    // Appends the low n bytes of v, most significant first, as the format stores numbers: 200000
    // in 4 bytes becomes 00 03 0D 40.
    const auto be = [](QByteArray& out, quint64 v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    QByteArray out("bplist00");
    QList<quint32> offsets;
    offsets << quint32(out.size());
    // The high half A marks an array and the low half F says that its count follows as an integer
    // object; 0x12 introduces an integer of 2^2 = 4 bytes.
    out += char(0xAF);
    out += char(0x12);
    be(out, kElements, 4);
    // References are object numbers. The array itself is object 0, so element i is object i + 1,
    // and the loop below must write the elements in that order.
    for (int i = 0; i < kElements; ++i)
        be(out, quint64(i) + 1, 4);
    for (int i = 0; i < kElements; ++i) {
        offsets << quint32(out.size());
        if (i % 2 == 0) {
            out += char(0x13);
            be(out, quint64(i) * 7919, 8);
        } else {
            const QByteArray text = "item " + QByteArray::number(i);
            // An ASCII string whose length follows as a one-byte integer. The longest text, "item
            // 199999", has 11 characters, so one byte is enough.
            out += char(0x5F);
            out += char(0x10);
            out += char(text.size());
            out += text;
        }
    }
    // Taken before the table is appended, because the trailer has to point at the table's first
    // byte.
    const quint64 tableOffset = quint64(out.size());
    for (quint32 offset : offsets)
        be(out, offset, 4);
    QByteArray trailer(32, '\0');
    // Bytes 6 and 7 hold the widths of an offset and of a reference. Three 8-byte numbers fill the
    // rest: 200,001 objects counting the array, root object 0, and the table's position.
    trailer[6] = 4;
    trailer[7] = 4;
    QByteArray numbers;
    be(numbers, quint64(offsets.size()), 8);
    be(numbers, 0, 8);
    be(numbers, tableOffset, 8);
    trailer.replace(8, 24, numbers);
    return out + trailer;
}

const QByteArray& sampleData(qv::PropertyList::Format format)
{
    static const QByteArray binary = sampleBinary();
    // The XML form of the same values, written by our writer.
    static const QByteArray xml = qv::PropertyList::toData(qv::PropertyList::fromData(binary),
                                                           qv::PropertyList::Format::Xml);
    return format == qv::PropertyList::Format::Binary ? binary : xml;
}

void readOurs(benchmark::State& state, qv::PropertyList::Format format)
{
    // Fetched ahead of the loop, so making the sample is not timed.
    const QByteArray& data = sampleData(format);
    for (auto _ : state) {
        const QVariant value = qv::PropertyList::fromData(data);
        if (value.toList().size() != kElements)
            state.SkipWithError("wrong element count");
        benchmark::DoNotOptimize(value);
    }
}

void readPlistlib(benchmark::State& state, qv::PropertyList::Format format)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.plist"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sampleData(format)) < 0) {
        state.SkipWithError("cannot write the sample");
        return;
    }
    // Closing flushes the buffered bytes, so that Python finds the whole file.
    file.close();
    // The clock starts after the file has been read, which leaves interpreter start-up and disk
    // access out. The output is two fields, seconds and element count, split apart again below.
    const QString script = QStringLiteral(
        "import plistlib, sys, time\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "start = time.perf_counter()\n"
        "value = plistlib.loads(data)\n"
        "print(time.perf_counter() - start, len(value))\n");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            state.SkipWithError("python3 with plistlib is needed");
            return;
        }
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        // Text that is not a number converts to 0 and so fails this check too.
        if (out.size() != 2 || out[1].toInt() != kElements) {
            state.SkipWithError("plistlib read something else");
            return;
        }
        state.SetIterationTime(out[0].toDouble());
    }
}

void BM_PlistBinaryOurs(benchmark::State& state)
{
    readOurs(state, qv::PropertyList::Format::Binary);
}
void BM_PlistBinaryPlistlib(benchmark::State& state)
{
    readPlistlib(state, qv::PropertyList::Format::Binary);
}
void BM_PlistXmlOurs(benchmark::State& state)
{
    readOurs(state, qv::PropertyList::Format::Xml);
}
void BM_PlistXmlPlistlib(benchmark::State& state)
{
    readPlistlib(state, qv::PropertyList::Format::Xml);
}

} // namespace

BENCHMARK(BM_PlistBinaryPlistlib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlistBinaryOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlistXmlPlistlib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PlistXmlOurs)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

// Replication with a CouchDB-protocol server, and the read-only listener as a server, against
// PouchDB doing the same in the same run (bench/pouchdb/replication.js, on the npm packages of
// tests/peers).
//
// Documents of `--docs` (default 1,000 and 10,000), each with one attachment of
// `--attachment_kb` KB (default 20):
//   Push:        our Replicator pushing a store into an empty database of pouchdb-server
//                (in memory, 127.0.0.1), against PouchDB pushing an in-memory database of the
//                same documents into another empty database of the same server;
//   Pull:        our Replicator pulling that database into an empty store, against PouchDB
//                pulling it into an empty in-memory database;
//   ListenerPull: PouchDB pulling the store from our HTTPS listener, against PouchDB pulling
//                the same documents from pouchdb-server (HTTP), and from pouchdb-server's
//                request handling (express-pouchdb) behind HTTPS with the listener's own
//                certificate: the listener only speaks HTTPS, so that is like for like.
// Each reports wall time; `cpu_s` is the CPU of the process doing the work compared (ours or
// node's client for Push and Pull; our listener's process or the server's node process for the
// pulls by PouchDB). `peak_kb` is our process's peak resident memory during the run. The ratios
// printed at the end are ours ÷ PouchDB's, and our peak memory at the largest count ÷ that at
// the smallest.
//
//   replication_bench [--docs=1000,10000] [--attachment_kb=20] [google benchmark flags]
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/listener/Listener.h"
#include "docstore/replication/Replicator.h"

#include "BenchSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <functional>
#include <map>
#include <memory>

namespace {

// Sorted in ascending order by main, which printMemory relies on when it takes the first and last
// as the smallest and largest.
std::vector<int> g_counts{1000, 10000};
int g_attachmentKB = 20;
// This map and the two after it are keyed by benchmark and count, such as "PushOurs/1000". A
// successful run is entered by record, and the ratios at the end are worked out from them.
std::map<std::string, double> g_seconds;
std::map<std::string, double> g_cpu;
std::map<std::string, long> g_peakKB;
// Holds the source stores, the pulled stores and the key and certificate files. It is created in
// main, before anything that asks it for a path.
std::unique_ptr<QTemporaryDir> g_root;
int g_counter = 0;

// The path is fixed at build time, so the benchmark can be started from any working directory.
QString repoRoot()
{
    return QStringLiteral(QV_SOURCE_DIR);
}

QString peersModules()
{
    return repoRoot() + QStringLiteral("/tests/peers/node_modules");
}

QString nodeScript()
{
    return repoRoot() + QStringLiteral("/bench/pouchdb/replication.js");
}

// Runs this thread's event loop until the condition holds. It sleeps until an event arrives and
// tests the condition only after handling events, so the condition must be one whose change comes
// with an event. There is no time limit here; a caller that needs one has to bring its own, as
// request does with its transfer timeout.
void replWait(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// User and system time of all threads of this process. Child processes are not included, so the
// node clients started by runNode do not count as our work.
double processCPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double otherProcessCPUSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has gone, or whose file cannot be read, counts as 0 seconds.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last closing one. From "1234 (node) S 1 ..." the first field is then
    // "S".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start at "state" (3rd of the file): utime is the 14th, stime 15th.
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// A node process of the benchmark: pouchdb-server, or the HTTPS express-pouchdb of
// replication.js.
class NodeServer
{
public:
    // Stops the process before the members go, so node is not left running and its working folder
    // is removed only after it has ended.
    ~NodeServer() { stop(); }

    // Starts the server with its data in memory and its configuration file in this object's own
    // temporary folder. Returns true once the server answers.
    bool startPouchDBServer()
    {
        // Listening on port 0 makes the system choose a free port. The probe is closed before node
        // starts, because the server has to bind that port itself.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("node"),
                        {peersModules() + QStringLiteral("/pouchdb-server/bin/pouchdb-server"),
                         QStringLiteral("--in-memory"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--no-stdout-logs"),
                         QStringLiteral("--config"), m_dir.filePath(QStringLiteral("config.json"))});
        m_scheme = QStringLiteral("http");
        return waitUp();
    }

    // Here the script chooses the port and tells it in its first line of output, for example
    // "listening 40123". The key and certificate files must have been written before the call.
    bool startTLS(const QString& keyFile, const QString& certificateFile)
    {
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("node"), {nodeScript(), QStringLiteral("serve"), keyFile, certificateFile});
        QByteArray output;
        // Waits for a whole line, as the output may arrive in pieces. It also ends when the
        // process exits, or a script that fails at once would be waited for without end.
        replWait([&] {
            output += m_process.readAll();
            return output.contains('\n') || m_process.state() == QProcess::NotRunning;
        });
        const QList<QByteArray> words = output.trimmed().split(' ');
        if (words.size() < 2 || words[0] != "listening") {
            std::fprintf(stderr, "TLS server did not start: %s\n", output.constData());
            return false;
        }
        m_port = words[1].toInt();
        m_scheme = QStringLiteral("https");
        return waitUp();
    }

    // Asks node to end, and kills it if it has not done so within five seconds. The last wait
    // collects the killed process. Calling it again, or on a server that was never started, does
    // nothing.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_scheme).arg(m_port).arg(path));
    }
    qint64 pid() const { return m_process.processId(); }

    // Sends a request with an empty body and waits for the answer, returning its HTTP status. When
    // no answer comes, as while the server is still starting, there is no status and the result is
    // 0.
    int request(const QByteArray& method, const QString& path)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url(path));
        // This bounds the wait below: a stalled request finishes with an error after 60 seconds
        // without data.
        request.setTransferTimeout(60000);
        QNetworkReply* reply = network.sendCustomRequest(request, method, QByteArray());
        // The HTTPS server uses the certificate generated in main, which is not among the system's
        // authorities; without this the request would end before an answer came.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        replWait([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    }

private:
    // Asks for the root about every 100 ms until it answers 200, for up to 30 seconds. Because
    // request runs the event loop, an exit of the process is noticed between tries and ends the
    // wait early. On failure the server's output is printed, with its error output merged in.
    bool waitUp()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            if (m_process.state() == QProcess::NotRunning)
                break;
            if (request("GET", QString()) == 200)
                return true;
            QThread::msleep(100);
        }
        std::fprintf(stderr, "server did not answer: %s\n", m_process.readAll().constData());
        return false;
    }

    // Declared before the process, so it is destroyed after it.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_scheme;
};

std::unique_ptr<NodeServer> g_server;    // pouchdb-server
std::unique_ptr<NodeServer> g_tlsServer; // express-pouchdb over HTTPS
// Made once in main and used by our listener and, through the two files below, by the HTTPS node
// server, so both serve PouchDB with the same key and certificate.
std::optional<docstore::ListenerIdentity> g_identity;
QString g_keyFile;
QString g_certificateFile;

struct Source
{
    std::unique_ptr<docstore::Manager> manager;
};
// Kept by count, so a store is filled once and reused by later benchmarks. References into a
// std::map stay valid when other counts are added, so the result of sourceOf can be held until
// main clears the map.
std::map<int, Source> g_sources;

// A store of `count` documents, each with one attachment of random bytes.
docstore::Manager& sourceOf(int count)
{
    // A count asked for the first time gets an empty entry here; a manager that is already set
    // means the store has been filled.
    Source& source = g_sources[count];
    if (source.manager)
        return *source.manager;
    source.manager = std::make_unique<docstore::Manager>(g_root->filePath(QStringLiteral("source-%1").arg(count)));
    auto db = source.manager->databaseNamed(QStringLiteral("db"));
    // Seeded with the count, so the attachments have the same bytes in every run with the same
    // settings.
    QRandomGenerator random(count);
    QByteArray content(g_attachmentKB * 1024, Qt::Uninitialized);
    QVError error;
    // Transactions of 500 documents avoid a commit for each document and keep any one transaction
    // limited in size. A count of 1,200 makes batches starting at 0, 500 and 1,000, the last with
    // 200 documents.
    for (int first = 0; first < count; first += 500) {
        const bool ok = db->inTransaction(
            [&] {
                for (int i = first; i < std::min(count, first + 500); ++i) {
                    // The buffer is reused and refilled for each document, so no two documents
                    // share an attachment by design. It is a multiple of 1,024 bytes long, so
                    // filling it in four-byte words covers it all: 20 KB are 5,120 words.
                    random.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
                    const QString id = QStringLiteral("doc-%1").arg(i, 6, 10, QLatin1Char('0'));
                    // The revision is computed from the identifier alone, so it is the same in
                    // every run, whatever the attachment holds.
                    const QString rev = QStringLiteral("1-") +
                                        QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex());
                    const QVariantMap attachment{
                        {QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                        {QStringLiteral("data"), QString::fromLatin1(content.toBase64())}};
                    const QVariantMap properties{
                        {QStringLiteral("_id"), id},
                        {QStringLiteral("_rev"), rev},
                        {QStringLiteral("type"), QStringLiteral("form-1")},
                        {QStringLiteral("number"), i},
                        {QStringLiteral("title"), QStringLiteral("Record %1").arg(i)},
                        {QStringLiteral("_attachments"), QVariantMap{{QStringLiteral("file.bin"), attachment}}}};
                    // The history passed along is just this one revision, so each document begins
                    // as a first generation. A failure ends the transaction with false, and the
                    // program stops below instead of measuring a partly filled store.
                    if (!db->forceInsert(properties, {rev}, &error))
                        return false;
                }
                return true;
            },
            &error);
        if (!ok)
            qFatal("Filling the source failed: %s", qPrintable(error.description()));
    }
    return *source.manager;
}

// The result of one run, whether ours or PouchDB's. An empty error alone does not mean success:
// record also compares the number of documents written.
struct RunFigures
{
    double seconds = 0;
    double cpuSeconds = 0;
    // Stays at -1 where our own memory was not measured, as for work done by node; record then
    // reports no peak.
    long peakKB = -1;
    qint64 written = 0;
    QString error;
};

// Runs one replication of the manager's "db" to its end and measures it. CPU and memory are those
// of the whole process, so nothing else should be at work here meanwhile. A failure is returned in
// the error text and is left to the caller to handle.
RunFigures replicate(docstore::Manager& manager, const QUrl& remote,
                     docstore::Replicator::Direction direction, bool trustAny = false)
{
    docstore::Replicator::Options options;
    options.trustUnknownCertificate = trustAny;
    docstore::Replicator replicator(manager, QStringLiteral("db"), QString(), remote, direction, options);
    RunFigures figures;
    // Reset right before the start, so that the peak of an earlier and larger run is not reported
    // for this one.
    bench::resetPeakResidentMemory();
    const double cpu = processCPUSeconds();
    QElapsedTimer timer;
    timer.start();
    replicator.start();
    // The replicator gets its events while this waits. The figures are read straight afterwards,
    // before any other work can add to them.
    replWait([&] { return !replicator.isRunning() && replicator.status() == docstore::Replicator::Status::Stopped; });
    figures.seconds = double(timer.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = processCPUSeconds() - cpu;
    figures.peakKB = bench::peakResidentKB();
    figures.written = replicator.writtenCount();
    if (replicator.lastError())
        figures.error = replicator.lastError().description();
    return figures;
}

// Runs replication.js; its JSON line.
QVariantMap runNode(const QStringList& arguments, const QString& extraCA = {}, qint64* pid = nullptr,
                    const std::function<void()>& whileRunning = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Node reads this variable when it starts, so it has to be in the environment beforehand. It
    // makes node accept the generated certificate as an authority.
    if (!extraCA.isEmpty())
        env.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), extraCA);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("node"), QStringList{nodeScript()} + arguments);
    // The process identifier is valid only once the process has started.
    process.waitForStarted();
    if (pid)
        *pid = process.processId();
    replWait([&] {
        if (whileRunning)
            whileRunning();
        return process.state() == QProcess::NotRunning;
    });
    const QByteArray output = process.readAllStandardOutput();
    // Only the last line is parsed, so anything printed ahead of the result does no harm. Output
    // that is not JSON gives an empty map, which fromNode turns into the error "no answer".
    const QVariantMap result = QJsonDocument::fromJson(output.trimmed().split('\n').last()).toVariant().toMap();
    if (result.isEmpty() || result.contains(QStringLiteral("error")))
        std::fprintf(stderr, "replication.js %s: %s %s\n", qPrintable(arguments.join(' ')), output.constData(),
                     process.readAllStandardError().constData());
    return result;
}

// Takes over the figures of a finished run, or marks the benchmark as failed. A run without an
// error that wrote 999 of 1,000 documents fails too, as its time would not be comparable. A failed
// run enters nothing in the maps, so printRatio leaves its line out.
void record(benchmark::State& state, const std::string& key, const RunFigures& figures, int count)
{
    if (!figures.error.isEmpty() || figures.written != count) {
        state.SkipWithError((QStringLiteral("wrote %1 of %2: %3").arg(figures.written).arg(count).arg(figures.error))
                                .toStdString()
                                .c_str());
        return;
    }
    // Reports the time measured around the replication itself, in place of the loop's own. This
    // takes effect through UseManualTime in registerAll.
    state.SetIterationTime(figures.seconds);
    state.counters["cpu_s"] = figures.cpuSeconds;
    if (figures.peakKB >= 0)
        state.counters["peak_kb"] = double(figures.peakKB);
    g_seconds[key] = figures.seconds;
    g_cpu[key] = figures.cpuSeconds;
    g_peakKB[key] = figures.peakKB;
}

// Turns the script's answer into the same form as our own figures, from milliseconds to seconds:
// 1,500 ms become 1.5. The CPU time is that of the node client, which pouchPull replaces with the
// server's.
RunFigures fromNode(const QVariantMap& result)
{
    RunFigures figures;
    if (result.isEmpty() || result.contains(QStringLiteral("error"))) {
        figures.error = result.value(QStringLiteral("error"), QStringLiteral("no answer")).toString();
        return figures;
    }
    figures.seconds = result.value(QStringLiteral("ms")).toDouble() / 1000;
    figures.cpuSeconds = result.value(QStringLiteral("cpu_ms")).toDouble() / 1000;
    figures.written = result.value(QStringLiteral("written")).toLongLong();
    return figures;
}

// The counter is shared by all stems and counts, so a name is not used twice in a run:
// "ours-1000-1" may be followed by "pouch-1000-2".
QString freshName(const QString& stem, int count)
{
    return QStringLiteral("%1-%2-%3").arg(stem).arg(count).arg(++g_counter);
}

// The server's database our last push filled, per count: what the pulls read.
std::map<int, QString> g_pushed;

// The database of pouchdb-server holding `count` documents: the last one our push filled, else
// one filled now (untimed) by our push.
QString pushedDatabase(int count)
{
    // Looking up a count that has no database yet adds an empty name, which reads as not filled.
    if (!g_pushed[count].isEmpty())
        return g_pushed[count];
    const QString name = freshName(QStringLiteral("filled"), count);
    // The database has to exist before our replicator pushes into it.
    g_server->request("PUT", name);
    const RunFigures fill = replicate(sourceOf(count), g_server->url(name), docstore::Replicator::Direction::Push);
    if (!fill.error.isEmpty())
        qFatal("Filling pouchdb-server failed: %s", qPrintable(fill.error));
    // Remembered, so that our pull and PouchDB's pulls from this server read the very same
    // database.
    return g_pushed[count] = name;
}

// Besides being measured, each push leaves its database on the server as the source for the pull
// benchmarks.
void BM_PushOurs(benchmark::State& state)
{
    const int count = int(state.range(0));
    docstore::Manager& source = sourceOf(count);
    for (auto _ : state) {
        const QString name = freshName(QStringLiteral("ours"), count);
        // Our replicator pushes into a database that exists (the sign-in makes it); PouchDB
        // makes it as its push starts, a request of no weight here.
        g_server->request("PUT", name);
        const RunFigures figures = replicate(source, g_server->url(name), docstore::Replicator::Direction::Push);
        record(state, "PushOurs/" + std::to_string(count), figures, count);
        // The previous database is deleted when a newer one takes its place, which keeps one per
        // count in the server's memory.
        if (!g_pushed[count].isEmpty())
            g_server->request("DELETE", g_pushed[count]);
        g_pushed[count] = name;
    }
}

// The script makes its own documents from the count and attachment size passed to it, so both must
// match what sourceOf uses. The database is deleted afterwards, because the pulls read ours.
void BM_PushPouchDB(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        const QString name = freshName(QStringLiteral("pouch"), count);
        const RunFigures figures = fromNode(runNode({QStringLiteral("push"), g_server->url(name).toString(),
                                                     QString::number(count), QString::number(g_attachmentKB)}));
        record(state, "PushPouchDB/" + std::to_string(count), figures, count);
        g_server->request("DELETE", name);
    }
}

// Each iteration pulls into a new, empty store; one that already held the documents would have
// nothing to write, and record would reject the run.
void BM_PullOurs(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<docstore::Manager>(g_root->filePath(freshName(QStringLiteral("pulled"), count)));
        target->databaseNamed(QStringLiteral("db"));
        state.ResumeTiming();
        // The argument is evaluated before replicate starts its clock, so filling the database, if
        // no push has done it yet, is not part of the figures.
        const RunFigures figures = replicate(*target, g_server->url(pushedDatabase(count)), docstore::Replicator::Direction::Pull);
        record(state, "PullOurs/" + std::to_string(count), figures, count);
        // The store is closed before its files are removed.
        target->close();
        QDir(target->directory()).removeRecursively();
    }
}

// Node starts its own process and empty database each time. As with our pull, a missing source
// database is filled before the run begins.
void BM_PullPouchDB(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        const RunFigures figures = fromNode(runNode({QStringLiteral("pull"), g_server->url(pushedDatabase(count)).toString()}));
        record(state, "PullPouchDB/" + std::to_string(count), figures, count);
    }
}

// PouchDB pulling from a server: the time node reports, the server process's CPU, and our
// process's peak memory when the server is ours.
RunFigures pouchPull(const QUrl& url, qint64 serverPid, bool ourListener)
{
    // The peak is of interest only when this process is the server; otherwise it stays at -1.
    if (ourListener)
        bench::resetPeakResidentMemory();
    // A process identifier of 0 means that our own process serves. The CPU time is read before and
    // after the pull, and the difference is what serving it cost. While node runs, runNode keeps
    // this process's event loop going.
    const double before = serverPid ? otherProcessCPUSeconds(serverPid) : processCPUSeconds();
    RunFigures figures = fromNode(runNode({QStringLiteral("pull"), url.toString()}, g_certificateFile));
    figures.cpuSeconds = (serverPid ? otherProcessCPUSeconds(serverPid) : processCPUSeconds()) - before;
    if (ourListener)
        figures.peakKB = bench::peakResidentKB();
    return figures;
}

// One listener serves all iterations of a count, and starting it is not timed. If it cannot start,
// the benchmark is marked as failed and the others still run.
void BM_ListenerPullOurs(benchmark::State& state)
{
    const int count = int(state.range(0));
    docstore::Manager& source = sourceOf(count);
    docstore::Listener::Options options;
    options.address = QHostAddress::LocalHost;
    // Set in main, which stops the program if no identity could be made.
    options.identity = *g_identity;
    docstore::Listener listener(source, QStringLiteral("db"), QString(), options);
    QVError error;
    if (!listener.start(&error)) {
        state.SkipWithError(error.description().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // The port is asked for after the start. The host is written as localhost, as for the
        // HTTPS node server, so PouchDB reaches both under the same name.
        const QUrl url(QStringLiteral("https://localhost:%1/db").arg(listener.port()));
        record(state, "ListenerPullOurs/" + std::to_string(count), pouchPull(url, 0, true), count);
    }
    listener.stop();
}

// The time is the one node's client reports, while the CPU time is that of the server process,
// found by its identifier.
void BM_ListenerPullPouchDBServer(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state)
        record(state, "ListenerPullPouchDBServer/" + std::to_string(count),
               pouchPull(g_server->url(pushedDatabase(count)), g_server->pid(), false), count);
}

void BM_ListenerPullPouchDBServerTLS(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Filled by our push, untimed.
    const QString name = QStringLiteral("tls-%1").arg(count);
    // A database that is already there from an earlier call is used as it is. Otherwise it is made
    // and filled, since this server does not share the databases of the plain HTTP one.
    if (g_tlsServer->request("GET", name) != 200) {
        g_tlsServer->request("PUT", name);
        QUrl url = g_tlsServer->url(name);
        url.setHost(QStringLiteral("localhost"));
        // The last argument makes our replicator accept the generated certificate, which it has no
        // other way to know here.
        const RunFigures fill = replicate(sourceOf(count), url, docstore::Replicator::Direction::Push, true);
        if (!fill.error.isEmpty()) {
            state.SkipWithError(fill.error.toStdString().c_str());
            return;
        }
    }
    // Used by every iteration, whether or not the database had to be filled.
    QUrl url = g_tlsServer->url(name);
    url.setHost(QStringLiteral("localhost"));
    for (auto _ : state)
        record(state, "ListenerPullPouchDBServerTLS/" + std::to_string(count),
               pouchPull(url, g_tlsServer->pid(), false), count);
    g_tlsServer->request("DELETE", name);
}

// Called after the flags are read, because each benchmark gets one argument per count. Our push is
// registered first, so in a full run the pulls find its databases; with a filter that leaves it
// out, pushedDatabase fills them.
void registerAll()
{
    auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        for (int count : g_counts)
            b->Arg(count);
        // One iteration each, with the time given by record.
        b->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    };
    add("BM_PushOurs", BM_PushOurs);
    add("BM_PushPouchDB", BM_PushPouchDB);
    add("BM_PullOurs", BM_PullOurs);
    add("BM_PullPouchDB", BM_PullPouchDB);
    add("BM_ListenerPullOurs", BM_ListenerPullOurs);
    add("BM_ListenerPullPouchDBServer", BM_ListenerPullPouchDBServer);
    add("BM_ListenerPullPouchDBServerTLS", BM_ListenerPullPouchDBServerTLS);
}

// Prints ours divided by PouchDB's: 3 s against 4 s gives 0.75x, so below 1 ours is faster. If
// either run failed or was filtered out, nothing is printed. A CPU time of 0 on PouchDB's side
// gives a CPU ratio of 0 instead of a division by zero.
void printRatio(const char* label, const std::string& ours, const std::string& theirs, double goal)
{
    if (!g_seconds.count(ours) || !g_seconds.count(theirs))
        return;
    const double wall = g_seconds[ours] / g_seconds[theirs];
    const double cpu = g_cpu[theirs] > 0 ? g_cpu[ours] / g_cpu[theirs] : 0;
    std::printf("%-44s %8.2f s %8.2f s  wall %.2fx  cpu %.2fx  (goal <= %.1fx)\n", label, g_seconds[ours],
                g_seconds[theirs], wall, cpu, goal);
}

// Compares the peak at the largest count with that at the smallest: 66,000 kB against 60,000 kB
// gives 1.10x. With a single count both are the same run and the ratio is 1. Peaks that are
// missing or were not measured print nothing.
void printMemory(const char* label, const std::string& stem)
{
    const std::string small = stem + "/" + std::to_string(g_counts.front());
    const std::string large = stem + "/" + std::to_string(g_counts.back());
    if (!g_peakKB.count(small) || !g_peakKB.count(large) || g_peakKB[small] <= 0)
        return;
    std::printf("%-44s %8ld kB %8ld kB  %.2fx  (goal <= 1.2x)\n", label, g_peakKB[large], g_peakKB[small],
                double(g_peakKB[large]) / double(g_peakKB[small]));
}

// Parts that are not positive whole numbers are dropped, so "1000,x,,50" gives 1000 and 50. The
// order is kept as written, and the result may be empty; main deals with both.
std::vector<int> parseCounts(const char* text)
{
    std::vector<int> counts;
    for (const QByteArray& part : QByteArray(text).split(','))
        if (part.toInt() > 0)
            counts.push_back(part.toInt());
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDefaults();
    std::vector<char*> rest;
    // Takes out this program's own two flags and passes the rest on, starting with the program
    // name, which Qt and the benchmark library expect first. The offsets 7 and 16 are the lengths
    // of the two flag names with their equals signs.
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--docs="))
            g_counts = parseCounts(argv[i] + 7);
        else if (arg.startsWith("--attachment_kb="))
            g_attachmentKB = arg.mid(16).toInt();
        else
            rest.push_back(argv[i]);
    }
    // QCoreApplication keeps a reference to the count, so it needs a variable that lives as long
    // as the application.
    int restCount = int(rest.size());
    QCoreApplication app(restCount, rest.data());
    if (g_counts.empty())
        qFatal("--docs needs at least one count");
    std::sort(g_counts.begin(), g_counts.end());

    // Checked before any key is made or process started, so a missing installation ends with a
    // clear message.
    if (!QFile::exists(peersModules() + QStringLiteral("/pouchdb-server/package.json"))) {
        std::fprintf(stderr, "The test peers are not installed in tests/peers: run scripts/install-deps.sh\n");
        return 1;
    }
    g_root = std::make_unique<QTemporaryDir>();
    g_identity = docstore::ListenerIdentity::generate(QStringLiteral("qvx-peer-sync"));
    if (!g_identity)
        qFatal("No listener identity");
    g_keyFile = g_root->filePath(QStringLiteral("key.pem"));
    g_certificateFile = g_root->filePath(QStringLiteral("certificate.pem"));
    // Node takes the key and certificate as files. Each file is closed at the end of its turn, so
    // both are complete on disk before the servers start. A short write counts as a failure too.
    for (auto [path, pem] : {std::pair{g_keyFile, g_identity->privateKey.toPem()},
                             std::pair{g_certificateFile, g_identity->certificate.toPem()}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size())
            qFatal("Cannot write %s", qPrintable(path));
    }
    g_server = std::make_unique<NodeServer>();
    g_tlsServer = std::make_unique<NodeServer>();
    // The HTTPS server is not tried if the first one fails. Returning leaves a server that did
    // start to be stopped by its destructor.
    if (!g_server->startPouchDBServer() || !g_tlsServer->startTLS(g_keyFile, g_certificateFile))
        return 1;

    registerAll();
    bench::TimingReporter reporter(g_seconds);
    bench::runBenchmarks(restCount, rest.data(), &reporter);

    std::printf("\n%-44s %10s %10s\n", "ours / PouchDB (same server, same run)", "ours", "PouchDB");
    // The names built here must match the keys the benchmarks pass to record, or the line is
    // silently left out. Our listener's run is used twice, against the HTTP and the HTTPS server.
    for (int count : g_counts) {
        const std::string n = "/" + std::to_string(count);
        const std::string label = " " + std::to_string(count) + " docs";
        printRatio(("Push" + label).c_str(), "PushOurs" + n, "PushPouchDB" + n, 1.0);
        printRatio(("Pull" + label).c_str(), "PullOurs" + n, "PullPouchDB" + n, 1.0);
        printRatio(("PouchDB pull: listener / server" + label).c_str(), "ListenerPullOurs" + n,
                   "ListenerPullPouchDBServer" + n, 1.0);
        printRatio(("PouchDB pull: listener / server TLS" + label).c_str(), "ListenerPullOurs" + n,
                   "ListenerPullPouchDBServerTLS" + n, 1.0);
    }
    std::printf("\n%-44s %10s %10s\n", "peak memory, largest / smallest count", "largest", "smallest");
    // Only runs in which our own process did the work have a peak to compare.
    printMemory("Push", "PushOurs");
    printMemory("Pull", "PullOurs");
    printMemory("Listener during PouchDB's pull", "ListenerPullOurs");

    // Released here, while the application object still exists and before the temporary folder is
    // removed at exit: the stores are closed first, then both node processes are stopped.
    g_sources.clear();
    g_tlsServer.reset();
    g_server.reset();
    return 0;
}

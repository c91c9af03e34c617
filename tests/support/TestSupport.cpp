/*
 * Gives tests a controlled environment, collects the Qt warnings they raise, and supplies helpers
 * for running programs, comparing variants and scaling waits. handler() sits in Qt's message chain
 * and puts unmatched warnings into g_unexpected; ExpectWarning objects add and remove the texts it
 * lets pass, and takeUnexpectedWarnings() hands the list over and empties it. These share their
 * lists under g_warningMutex, and nothing is collected until installMessageHandler() has run.
 */
#include "TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimeZone>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace qvtest {

TempDir::TempDir()
{
    m_dir.setAutoRemove(true);
}

QString TempDir::packagePath(const QString& name) const
{
    // The default name gives "Test.quorvel". mkpath() also succeeds on a folder that exists, so
    // asking twice for one name returns the same folder with its contents.
    const QString path = m_dir.filePath(name + QStringLiteral(".quorvel"));
    QDir().mkpath(path);
    return path;
}

struct PinnedLocale::Saved
{
    QLocale qtLocale;
    QByteArray tz;
    // Tells an unset TZ from one set to an empty string, which qgetenv() alone leaves hard to
    // distinguish and which the C library treats differently.
    bool hadTz = false;
    icu::Locale icuLocale;
    std::unique_ptr<icu::TimeZone> icuZone;
};

static void applyTimeZone(const QByteArray& tz, bool set)
{
    if (set)
        qputenv("TZ", tz);
    else
        qunsetenv("TZ");
    // The C library keeps its own copy of the zone rules; tzset() makes it read the changed TZ.
    tzset();
}

PinnedLocale::PinnedLocale(const QString& localeName, const QString& timeZone)
    : m_saved(std::make_unique<Saved>())
{
    // All five values are saved before the first one is changed. Since these settings are
    // process-wide, nested pins must end in reverse order, as scoped objects do.
    m_saved->qtLocale = QLocale();
    m_saved->hadTz = qEnvironmentVariableIsSet("TZ");
    m_saved->tz = qgetenv("TZ");
    m_saved->icuLocale = icu::Locale::getDefault();
    m_saved->icuZone.reset(icu::TimeZone::createDefault());

    QLocale::setDefault(QLocale(localeName));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(localeName.toUtf8().constData()), status);
    applyTimeZone(timeZone.toUtf8(), true);
    // ICU takes ownership of the zone passed to adoptDefault(), hence the release() in the
    // destructor.
    icu::TimeZone::adoptDefault(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.toStdString())));
}

PinnedLocale::~PinnedLocale()
{
    QLocale::setDefault(m_saved->qtLocale);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(m_saved->icuLocale, status);
    applyTimeZone(m_saved->tz, m_saved->hadTz);
    icu::TimeZone::adoptDefault(m_saved->icuZone.release());
}

namespace {
QMutex g_warningMutex;
QStringList g_expected;
QStringList g_unexpected;
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug, info and fatal messages are passed on without being recorded. The lock is needed
    // because Qt calls the handler on whichever thread logs, and its scope ends before the
    // previous handler runs.
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker lock(&g_warningMutex);
        // What the machine lacks rather than what the code does: Qt Multimedia looks for a
        // sound server the first time any test of a process asks for cameras or speakers.
        bool expected = message.startsWith(QLatin1String("PulseAudioService: pa_context_connect() failed"));
        for (const QString& s : std::as_const(g_expected))
            expected = expected || message.contains(s);
        if (!expected)
            g_unexpected << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

ExpectWarning::ExpectWarning(QString substring) : m_substring(std::move(substring))
{
    QMutexLocker lock(&g_warningMutex);
    g_expected << m_substring;
}

ExpectWarning::~ExpectWarning()
{
    QMutexLocker lock(&g_warningMutex);
    // Removes a single entry, so when two live expectations share a text, the other one still
    // holds.
    g_expected.removeOne(m_substring);
}

void installMessageHandler()
{
    // Call once: a second call would store handler() as its own predecessor, and it would then
    // call itself without end.
    g_previous = qInstallMessageHandler(handler);
}

QStringList takeUnexpectedWarnings()
{
    QMutexLocker lock(&g_warningMutex);
    QStringList out;
    out.swap(g_unexpected);
    return out;
}

// Besides the program's exit code it returns -1 when the program did not start, -2 when it ran out
// of time and -3 when it crashed. *out receives stdout and stderr merged, and stays untouched for
// -1 and -2. The time limit applies to the start and to the finish separately.
int runProgram(const QString& program, const QStringList& arguments, QString* out,
               const QByteArray& input, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    // Gives the child end-of-file once the input is written; a program that reads stdin to its end
    // would otherwise wait until the time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed child to be gone, since destroying a QProcess that still runs logs
        // a Qt warning, which handler() would record.
        process.waitForFinished();
        return -2;
    }
    if (out)
        *out = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

QString python()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3");
}

bool haveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("QV_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(QV_SOURCE_DIR_FALLBACK) : fromEnv;
}

// Walks depth first and returns at the first mismatch, with a path such as "root.fields[2].name".
// Types are compared before anything else, so sameLeaf only sees two values of one type.
QString firstDifference(const QVariant& a, const QVariant& b, const QString& path,
                        const std::function<bool(const QVariant&, const QVariant&)>& sameLeaf)
{
    if (a.typeId() != b.typeId())
        return QStringLiteral("%1: %2 against %3")
            .arg(path, QString::fromLatin1(a.metaType().name()), QString::fromLatin1(b.metaType().name()));
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList left = a.toList(), right = b.toList();
        if (left.size() != right.size())
            return QStringLiteral("%1: %2 entries against %3").arg(path).arg(left.size()).arg(right.size());
        for (qsizetype i = 0; i < left.size(); ++i)
            if (QString found = firstDifference(left[i], right[i], QStringLiteral("%1[%2]").arg(path).arg(i), sameLeaf);
                !found.isEmpty())
                return found;
        return {};
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap left = a.toMap(), right = b.toMap();
        // QVariantMap keeps its keys sorted, so unequal key lists mean different sets of keys,
        // whatever order they were inserted in.
        if (left.keys() != right.keys())
            return QStringLiteral("%1: keys %2 against %3")
                .arg(path, left.keys().join(u','), right.keys().join(u','));
        for (auto it = left.cbegin(); it != left.cend(); ++it)
            if (QString found = firstDifference(it.value(), right.value(it.key()), path + u'.' + it.key(), sameLeaf);
                !found.isEmpty())
                return found;
        return {};
    }
    if (sameLeaf ? !sameLeaf(a, b) : a != b)
        return QStringLiteral("%1: %2 against %3").arg(path, a.toString(), b.toString());
    return {};
}

int scaledForLoad(int ms)
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    double load = 0;
    if (loadavg.open(QIODevice::ReadOnly))
        load = QString::fromLatin1(loadavg.readLine()).section(u' ', 0, 0).toDouble();
    const double cores = std::max(1, QThread::idealThreadCount());
    // With 4 cores, a load of 12 turns 1000 ms into 3000; a load of 2 leaves it at 1000, and a
    // load of 40 stops at 6000. An unreadable load counts as 0, so the wait is unchanged.
    return int(ms * std::clamp(load / cores, 1.0, 6.0));
}

} // namespace qvtest

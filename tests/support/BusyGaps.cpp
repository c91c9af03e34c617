/*
 * Keeps two running maxima, wall time and CPU time, over the gaps between timer beats. The
 * constructor takes the calling thread's id and sets both baselines through restart(); each beat
 * then runs closeGap(), which measures the gap and starts the next. longest() closes the open gap
 * itself before it reports.
 */
#include "BusyGaps.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

namespace qvtest {

qint64 currentThreadId()
{
    return qint64(syscall(SYS_gettid));
}

qint64 threadCpuMs(qint64 tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces: the fields are counted after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Skipping the parenthesis and the space puts field 3 at index 0.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    constexpr int utime = 14 - 3, stime = 15 - 3;
    if (fields.size() <= stime)
        return -1;
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const qint64 ticks = fields[utime].toLongLong() + fields[stime].toLongLong();
    // Multiplying first keeps fractions of a second: 7 ticks at 100 per second give 70 ms, not 0.
    return ticksPerSecond > 0 ? ticks * 1000 / ticksPerSecond : -1;
}

BusyGaps::BusyGaps(int beatMs, QObject* parent)
    : QObject(parent), m_beat(new QTimer(this)), m_tid(currentThreadId())
{
    m_beat->setInterval(beatMs);
    connect(m_beat, &QTimer::timeout, this, [this] { closeGap(); });
    restart();
    m_beat->start();
}

BusyGaps::~BusyGaps() = default;

void BusyGaps::restart()
{
    m_longest = {};
    m_sinceBeat.start();
    m_cpuAtBeat = threadCpuMs(m_tid);
}

void BusyGaps::closeGap()
{
    const qint64 cpu = threadCpuMs(m_tid);
    m_longest.wallMs = std::max(m_longest.wallMs, m_sinceBeat.restart());
    // A failed reading, now or at the last beat, leaves busyMs alone.
    if (cpu >= 0 && m_cpuAtBeat >= 0)
        m_longest.busyMs = std::max(m_longest.busyMs, cpu - m_cpuAtBeat);
    m_cpuAtBeat = cpu;
}

BusyGaps::Gap BusyGaps::longest()
{
    closeGap();
    return m_longest;
}

} // namespace qvtest

#pragma once

// How long the main thread kept the event loop waiting, told apart from how long the machine
// kept the main thread waiting. A timer beats on the main thread while its event loop turns;
// at every beat the gap since the last one is measured twice: on the wall clock, and in the
// main thread's own CPU time (read from /proc/self/task/<tid>/stat). A loaded machine that
// gives the program no time stretches the first only; a program busy on its main thread
// stretches both. A freeze is judged by the second.

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>

class QTimer;

namespace qvtest {

// The CPU time (user and system) of this process's thread `tid` in milliseconds; -1 where it
// cannot be read.
qint64 threadCpuMs(qint64 tid);
// The id of the calling thread, as /proc names it.
qint64 currentThreadId();

class BusyGaps : public QObject
{
public:
    struct Gap
    {
        qint64 wallMs = 0; // the longest gap between two turns of the event loop
        qint64 busyMs = 0; // the most CPU time the main thread spent within one gap
    };

    // Starts beating on the calling (main) thread every `beatMs`.
    explicit BusyGaps(int beatMs = 100, QObject* parent = nullptr);
    ~BusyGaps() override;

    // Forgets the gaps so far: the next gap starts now.
    void restart();
    // The gaps since the last restart, the one still open included.
    Gap longest();

private:
    void closeGap();

    QTimer* m_beat;
    QElapsedTimer m_sinceBeat;
    qint64 m_tid = 0;
    qint64 m_cpuAtBeat = 0;
    Gap m_longest;
};

} // namespace qvtest

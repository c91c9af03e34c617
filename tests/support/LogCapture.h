/*
 * Swaps in a static message handler that finds the live object through current(), appends the
 * message to its list and calls the handler it replaced. One mutex guards pointer and list, as
 * messages may come from any thread. Captures must not overlap: current() holds one object.
 */
#pragma once

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

// Records every log line written while it lives and passes each on to the handler installed
// before it (so the test harness still sees warnings).
class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle))
    {
        QMutexLocker lock(&mutex());
        current() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&mutex());
        current() = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        // lines() takes the lock itself and the mutex is not recursive, so it must not be held
        // here.
        const QStringList all = lines();
        for (const QString& line : all)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (LogCapture* self = current()) {
                self->m_lines << message;
                previous = self->m_previous;
            }
        }
        // Called after the lock is released, so a slow handler does not hold up other threads.
        if (previous)
            previous(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static LogCapture*& current()
    {
        static LogCapture* c = nullptr;
        return c;
    }

    QtMessageHandler m_previous;
    QStringList m_lines;
};

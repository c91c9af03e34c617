/*
 * Lets Avahi wait for sockets and deadlines on the Qt event loop. Avahi calls the functions in the
 * table returned by avahiQtPoll() to create, change and free watches and timeouts; Qt's notifiers
 * and timers then call back into Avahi with the stored userdata. Each handle is a plain struct
 * that Avahi holds by pointer and gives back to be freed.
 */
#include "net/AvahiQtPoll.h"

#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <sys/time.h>

#include <algorithm>

// Avahi's header declares these two types at global scope and leaves their contents to the loop,
// so they cannot move into the namespace.
struct AvahiWatch
{
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    AvahiWatchEvent lastEvent = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    int fd = -1;
};

struct AvahiTimeout
{
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace qv {

namespace {

void avahiQtWatchUpdate(AvahiWatch* w, AvahiWatchEvent events)
{
    // The write side is on only while asked for, since a socket with free buffer space would
    // otherwise wake the loop again and again.
    w->readNotifier->setEnabled(events & AVAHI_WATCH_IN);
    w->writeNotifier->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* avahiQtWatchNew(const AvahiPoll*, int fd, AvahiWatchEvent events,
                            AvahiWatchCallback callback, void* userdata)
{
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->readNotifier, &QSocketNotifier::activated, w->readNotifier, [w] {
        w->lastEvent = AVAHI_WATCH_IN;
        // The callback may free the watch: nothing of it is touched afterwards.
        w->callback(w, w->fd, AVAHI_WATCH_IN, w->userdata);
    });
    QObject::connect(w->writeNotifier, &QSocketNotifier::activated, w->writeNotifier, [w] {
        // Stored before the callback runs, so that avahiQtWatchGetEvents() called from within it
        // gives the current event.
        w->lastEvent = AVAHI_WATCH_OUT;
        w->callback(w, w->fd, AVAHI_WATCH_OUT, w->userdata);
    });
    avahiQtWatchUpdate(w, events);
    return w;
}

AvahiWatchEvent avahiQtWatchGetEvents(AvahiWatch* w)
{
    return w->lastEvent;
}

void avahiQtWatchFree(AvahiWatch* w)
{
    // May be called from the notifier's own callback: the notifiers go later.
    w->readNotifier->setEnabled(false);
    // The lambdas hold `w`, which is deleted below at once; a disabled notifier no longer fires
    // into it while it waits for its own deletion.
    w->writeNotifier->setEnabled(false);
    w->readNotifier->deleteLater();
    w->writeNotifier->deleteLater();
    delete w;
}

void avahiQtTimeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Avahi gives an absolute wall-clock time, QTimer wants a delay. For a deadline of 100 s
    // 250000 us at 99 s 750000 us this is 1000 - 500 = 500 ms. A deadline already past is clamped
    // to 0 and fires on the next turn.
    const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec) / 1000;
    t->timer->start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
}

AvahiTimeout* avahiQtTimeoutNew(const AvahiPoll*, const struct timeval* tv,
                                AvahiTimeoutCallback callback, void* userdata)
{
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    // The callback may free or re-arm the timeout, so `t` is not touched after it.
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    avahiQtTimeoutUpdate(t, tv);
    return t;
}

void avahiQtTimeoutFree(AvahiTimeout* t)
{
    t->timer->stop();
    t->timer->deleteLater();
    delete t;
}

} // namespace

const AvahiPoll* avahiQtPoll()
{
    // The order of the entries is fixed by Avahi's struct; the first is its userdata, which these
    // functions do not need.
    static const AvahiPoll poll = {nullptr,
                                   avahiQtWatchNew,
                                   avahiQtWatchUpdate,
                                   avahiQtWatchGetEvents,
                                   avahiQtWatchFree,
                                   avahiQtTimeoutNew,
                                   avahiQtTimeoutUpdate,
                                   avahiQtTimeoutFree};
    return &poll;
}

} // namespace qv

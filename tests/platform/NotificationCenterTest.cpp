/*
 * Checks which observers a post reaches, in what order and on which thread. post() calls the
 * matching callbacks directly, in registration order, while postWhenIdle() queues and merges posts
 * until the main event loop runs. Registrations end by token, by owner with optional name and
 * object, or with the death of a QObject owner. Several tests record deliveries in an Inbox and
 * compare the whole list, so order counts as well as content.
 */
#include "foundation/NotificationCenter.h"
#include "foundation/DispatchQueue.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <thread>

using qv::Notification;
using qv::NotificationCenter;

namespace {

// Records what reached one observer.
struct Inbox
{
    QStringList received; // "name@tag"
    QList<QVariantMap> userInfos;
    QList<QThread*> threads;

    // The callback keeps a pointer to this inbox, which must stay in place while it is registered.
    // The lists have no lock, so deliveries must not overlap on several threads.
    NotificationCenter::Callback callback(const QString& tag)
    {
        return [this, tag](const Notification& n) {
            received.append(n.name + QLatin1Char('@') + tag);
            userInfos.append(n.userInfo);
            threads.append(QThread::currentThread());
        };
    }
};

} // namespace

TEST(NotificationCenterTest, MatchesByNameAndObjectIdentity)
{
    NotificationCenter center;
    QObject owner;
    QObject senderA, senderB;
    int plain = 0; // not a QObject: identity only
    Inbox inbox;
    // The four observers cover a QObject filter, a plain address, no object filter, and an empty
    // name, which matches any name.
    center.addObserver(&owner, "Changed", &senderA, inbox.callback("A"));
    center.addObserver(&owner, "Changed", &plain, inbox.callback("plain"));
    center.addObserver(&owner, "Changed", nullptr, inbox.callback("any-object"));
    center.addObserver(&owner, QString(), &senderB, inbox.callback("any-name-B"));

    struct Case
    {
        QString name;
        qv::NotificationObject object;
        QStringList expected;
    } cases[] = {
        {"Changed", &senderA, {"Changed@A", "Changed@any-object"}},
        {"Changed", &senderB, {"Changed@any-object", "Changed@any-name-B"}},
        {"Changed", &plain, {"Changed@plain", "Changed@any-object"}},
        {"Changed", nullptr, {"Changed@any-object"}},
        {"Other", &senderA, {}},
        {"Other", &senderB, {"Other@any-name-B"}},
        {"Other", nullptr, {}},
    };
    for (const Case& c : cases) {
        // Asking first agrees with what the post reaches.
        EXPECT_EQ(center.hasObservers(c.name, c.object), !c.expected.isEmpty())
            << c.name.toStdString() << " object " << c.object.identity();
        inbox.received.clear();
        center.post(c.name, c.object, {{"k", 1}});
        EXPECT_EQ(inbox.received, c.expected)
            << c.name.toStdString() << " object " << c.object.identity();
    }
    EXPECT_EQ(inbox.userInfos.last().value("k").toInt(), 1);
}

TEST(NotificationCenterTest, DestroyedOwnerReceivesNothing)
{
    NotificationCenter center;
    auto* owner = new QObject;
    QObject sender;
    int calls = 0;
    center.addObserver(owner, "Ping", &sender, [&](const Notification&) { ++calls; });
    center.addObserver(owner, "Ping", nullptr, [&](const Notification&) { ++calls; });
    center.post("Ping", &sender);
    EXPECT_EQ(calls, 2);

    delete owner;
    // Both registrations must vanish with the owner itself, before a further post has a chance to
    // sweep them.
    EXPECT_EQ(center.observerCount(), 0);
    center.post("Ping", &sender);
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTest, DeadQObjectFilterDoesNotMatchItsOldAddress)
{
    NotificationCenter center;
    QObject owner;
    auto* sender = new QObject;
    // Kept as a bare pointer, so the later post carries only the address and nothing reads the
    // deleted object.
    const void* address = sender;
    int calls = 0;
    center.addObserver(&owner, "Ping", sender, [&](const Notification&) { ++calls; });
    delete sender;
    // A later object allocated at the same address must not be taken for the dead one.
    center.post("Ping", address);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, RemovalByTokenOwnerNameAndObject)
{
    NotificationCenter center;
    QObject owner;
    QObject senderA, senderB;
    Inbox inbox;
    // Without an owner, this observer is out of reach of removal by owner; the token is what
    // removes it.
    const auto token = center.addObserver(nullptr, "N1", nullptr, inbox.callback("token"));
    center.addObserver(&owner, "N1", &senderA, inbox.callback("n1-A"));
    center.addObserver(&owner, "N1", &senderB, inbox.callback("n1-B"));
    center.addObserver(&owner, "N2", nullptr, inbox.callback("n2"));
    // Posts N1 from A, N1 from B and N2 from A. With all four observers registered that gives five
    // deliveries, because the token observer has no object filter and hears both N1 posts.
    auto postAll = [&] {
        inbox.received.clear();
        center.post("N1", &senderA);
        center.post("N1", &senderB);
        center.post("N2", &senderA);
        return inbox.received;
    };
    EXPECT_EQ(postAll(), QStringList({"N1@token", "N1@n1-A", "N1@token", "N1@n1-B", "N2@n2"}));

    center.removeObserver(token);
    center.removeObserver(&owner, "N1", &senderA);
    EXPECT_EQ(postAll(), QStringList({"N1@n1-B", "N2@n2"}));

    center.removeObserver(&owner, "N1");
    EXPECT_EQ(postAll(), QStringList({"N2@n2"}));

    center.removeObserver(&owner);
    EXPECT_EQ(postAll(), QStringList());
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenterTest, ChangesDuringAPostAndReentrantPosts)
{
    NotificationCenter center;
    QObject owner;
    QStringList log;
    // Declared ahead and captured by reference, because the first callback needs a token that is
    // assigned only after that callback has been registered.
    qv::ObserverToken second;
    center.addObserver(&owner, "Outer", nullptr, [&](const Notification&) {
        log.append("first");
        center.removeObserver(second);
        center.addObserver(&owner, "Outer", nullptr,
                           [&](const Notification&) { log.append("added"); });
        center.post("Inner");
    });
    second = center.addObserver(&owner, "Outer", nullptr,
                                [&](const Notification&) { log.append("removed"); });
    center.addObserver(&owner, "Inner", nullptr, [&](const Notification&) { log.append("inner"); });

    // The first callback removes the second before its turn, so it is skipped; the observer added
    // meanwhile is not called in this post; the nested post of "Inner" is delivered within the
    // outer one.
    center.post("Outer");
    EXPECT_EQ(log, QStringList({"first", "inner"}));
}

TEST(NotificationCenterTest, IdlePostsCoalesceAndArriveOnTheMainThread)
{
    NotificationCenter center;
    QObject owner;
    QObject senderA, senderB;
    Inbox inbox;
    center.addObserver(&owner, QString(), nullptr, inbox.callback("x"));

    center.postWhenIdle("Saved", &senderA, {{"n", 1}});
    center.postWhenIdle("Saved", &senderA, {{"n", 2}});
    center.postWhenIdle("Saved", &senderB, {{"n", 3}});
    // Joining at once fixes the order: this post is queued after n = 3 and before "Other".
    std::thread([&] { center.postWhenIdle("Saved", &senderA, {{"n", 4}}); }).join();
    center.postWhenIdle("Other", &senderA);
    EXPECT_TRUE(inbox.received.isEmpty()) << "idle posts wait for the event loop";

    QCoreApplication::processEvents();
    // Posts merge by name and object: n = 1, 2 and 4 become one delivery that keeps the place of
    // the first, so the values arrive as 4, then 3.
    EXPECT_EQ(inbox.received, QStringList({"Saved@x", "Saved@x", "Other@x"}));
    ASSERT_EQ(inbox.userInfos.size(), 3);
    EXPECT_EQ(inbox.userInfos[0].value("n").toInt(), 4) << "the newest user info wins";
    EXPECT_EQ(inbox.userInfos[1].value("n").toInt(), 3);
    for (QThread* thread : inbox.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());

    // Once delivered, the same post queues again.
    center.postWhenIdle("Saved", &senderA);
    QCoreApplication::processEvents();
    EXPECT_EQ(inbox.received.size(), 4);
}

TEST(NotificationCenterTest, IdlePostOfADestroyedCentreIsDropped)
{
    auto center = std::make_unique<NotificationCenter>();
    int calls = 0;
    center->addObserver(nullptr, "Late", nullptr, [&](const Notification&) { ++calls; });
    center->postWhenIdle("Late");
    // Destroyed with the post still queued, so the event loop must find no center to deliver to.
    center.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, ConcurrentRegistrationAndPostsRunOnThePostingThread)
{
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<int> wrongThread{0};
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Its address serves as both owner and object filter. Variables of threads running at
            // the same time have different addresses, so no thread hears another's post or removes
            // another's observer.
            int owner = 0; // each thread's own identity
            for (int i = 0; i < kRounds; ++i) {
                const auto self = std::this_thread::get_id();
                center.addObserver(&owner, "Tick", &owner, [&, self](const Notification&) {
                    ++calls;
                    if (std::this_thread::get_id() != self)
                        ++wrongThread;
                });
                center.post("Tick", &owner);
                // Without this, round i would call i + 1 callbacks; with it the total is 4 * 200 =
                // 800.
                center.removeObserver(&owner);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(calls.load(), kThreads * kRounds);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(center.observerCount(), 0);
}

// Shrinking a failing walk: shorter lists of its steps replayed in fresh starts of the program,
// kept only while they fail with the same check on a step of the same kind.
#include "RandomUser.h"

#include "Watchdog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <iostream>

// --- shrinking ----------------------------------------------------------------------------

QString RandomUserFixture::failureLine(const Outcome& outcome)
{
    // The wording up to the colon is matched in sameFault, and the bracketed tag is searched for
    // in replayInFreshProgram, so all three must change together.
    return QStringLiteral("[ WALK FAILED ] check %1, kind %2: %3")
        .arg(outcome.check, outcome.kind, outcome.message);
}

// Compares check and kind but leaves out the message, whose details may differ in a shorter walk.
// An empty string (a pass) or a text without the tag never matches.
bool RandomUserFixture::sameFault(const QString& failure, const Outcome& first)
{
    return failure.startsWith(
        QStringLiteral("[ WALK FAILED ] check %1, kind %2:").arg(first.check, first.kind));
}

// Returns an empty string when the replay passes, else its failure line or a text saying how it
// ended. `ran` may be null; it reports that the child ended in time, not that it passed.
QString RandomUserFixture::replayInFreshProgram(const QList<WalkStep>& steps, Made made, bool* ran)
{
    qvtest::WatchdogAllowance waitingForTheChild(600);
    QProcess child;
    // Starting from this process's own environment keeps settings such as DISPLAY for the child;
    // only the walk and the kind of document are added.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_RANDOM_USER_REPLAY"), format(steps));
    environment.insert(QStringLiteral("QV_RANDOM_USER_MADE"),
                       made == Made::ByUser ? QStringLiteral("user") : QStringLiteral("written"));
    child.setProcessEnvironment(environment);
    // With both streams in one, readAll finds the failure line whichever of them it was written
    // to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RandomUser.Replay")});
    const bool finished = child.waitForStarted() && child.waitForFinished(300000);
    if (ran)
        *ran = finished;
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
        return QStringLiteral("the replay did not end");
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() == 0)
        return QString();
    const qsizetype at = output.indexOf(QStringLiteral("[ WALK FAILED ]"));
    // Cuts out that single line; with no line break after it the length is negative, and mid takes
    // the rest.
    if (at >= 0)
        return output.mid(at, output.indexOf(u'\n', at) - at);
    if (output.contains(u"[ WATCHDOG ]"))
        return QStringLiteral("the watchdog ended the replay");
    return QStringLiteral("the replay failed:\n") + output.right(2000);
}

QList<WalkStep> RandomUserFixture::shrink(const QList<WalkStep>& steps, const Outcome& first)
{
    std::cout << "[ WALK     ] failing steps: " << format(steps).toStdString() << "\n"
              << "[ WALK     ] " << first.message.toStdString() << std::endl;
    // Nothing after the failing step took part in it.
    QList<WalkStep> current = steps.mid(0, first.failedAt + 1);
    const int budget = qEnvironmentVariableIntValue("QV_RANDOM_USER_SHRINK_SECONDS");
    QElapsedTimer spent;
    spent.start();
    // Unset, zero or unreadable counts as 240 seconds. The limit is checked only between replays,
    // so one already started may run past it.
    const qint64 allowed = 1000LL * (budget > 0 ? budget : 240);
    // Delta debugging: drop ever smaller runs of steps while the rest still fails.
    int parts = 2;
    while (current.size() >= 2 && spent.elapsed() < allowed) {
        // Rounded up, so the runs cover every step: 10 steps in 4 parts give runs of 3, 3, 3 and
        // 1.
        const int chunk = int((current.size() + parts - 1) / parts);
        bool reduced = false;
        for (int start = 0; start < current.size() && spent.elapsed() < allowed; start += chunk) {
            QList<WalkStep> rest = current.mid(0, start) + current.mid(start + chunk);
            if (rest.isEmpty())
                continue;
            // Only the same fault counts: a shorter walk failing otherwise passes here.
            const QString failure = replayInFreshProgram(rest, m_made);
            const bool same = sameFault(failure, first);
            std::cout << "[ SHRINK   ] " << rest.size() << " steps: "
                      << (failure.isEmpty() ? "passes"
                          : same            ? "fails the same way"
                                            : "fails otherwise, counted as passing")
                      << std::endl;
            if (same) {
                current = rest;
                // One part fewer keeps the run length about the same: 12 steps in 4 parts lose 3,
                // and the 9 left in 3 parts are again cut by 3.
                parts = std::max(parts - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            // Runs were already single steps, so nothing finer is left to try.
            if (parts >= current.size())
                break;
            // Capped at one step a part: 5 steps go from 2 parts to 4, then 5.
            parts = std::min(int(current.size()), parts * 2);
        }
    }
    // If no shorter list failed the same way, this is still the walk cut after its failing step.
    std::cout << "[ SHRUNK   ] " << current.size() << " steps (" << first.check.toStdString()
              << " on " << first.kind.toStdString() << ") on the "
              << (m_made == Made::ByUser ? "user-made" : "written")
              << " document, paste as a fixed row:\n"
              << "    expectWalkSound(parse(QStringLiteral(\"" << format(current).toStdString()
              << "\")), ...);" << std::endl;
    return current;
}

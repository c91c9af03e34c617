/*
 * Drives a progress sheet through its public calls and checks what its widgets show. A shared
 * progress object is handed to the sheet, changes to it, some from a worker thread, reach the
 * indicator through the event loop, and cancelling goes back from the sheet to the progress and an
 * optional delegate. The tests therefore have to run the loop before they read a changed value.
 * They also cover swapping the progress, destroying the sheet early, and the layout in a light and
 * a dark palette.
 */
#include "base/ProgressPanelWindowController.h"

#include "DarkPalette.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The offscreen platform used for headless runs cannot pass size limits to a window system.
const QString kOffscreenSizeHints = QStringLiteral("does not support propagateSizeHints");

// Runs the event loop until `done` holds or two seconds pass.
template <class Predicate>
bool waitFor(Predicate done)
{
    // Polls instead of blocking, because the updates waited for are delivered by this same
    // thread's event loop.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Evaluated once more, so a condition that became true in the last pass still counts after the
    // time is up.
    return done();
}

// Counts the cancel calls it receives.
class RecordingDelegateProgressPanel : public ProgressPanelDelegate
{
public:
    void didCancelProgress() override { ++calls; }
    int calls = 0;
};

// Overrides nothing, so a cancel lands in the base class's default didCancelProgress.
class SilentDelegate : public ProgressPanelDelegate
{
};

TEST(ProgressPanel, AProgressAdvancedFromAWorkerMovesTheIndicator)
{
    QWidget parent;
    ProgressPanelWindowController sheet(&parent);
    auto progress = std::make_shared<qv::Progress>(100);
    sheet.setMainProgress(progress);
    sheet.setMainProgress(progress); // followed once, not twice
    EXPECT_TRUE(sheet.isObservingProgress());
    EXPECT_EQ(sheet.progressIndicator()->value(), 0);

    int touchedOffMain = 0;
    // The direct connection runs the lambda in whichever thread changed the value. A queued one
    // would move the call to the main thread and hide a change made by the worker.
    QObject::connect(
        sheet.progressIndicator(), &QProgressBar::valueChanged, sheet.progressIndicator(),
        [&] { touchedOffMain += QThread::currentThread() != qApp->thread() ? 1 : 0; },
        Qt::DirectConnection);
    std::thread worker([&] { progress->setCompletedUnitCount(40); });
    worker.join();
    // The indicator counts in thousandths: 40 of 100 is 0.4 and shows as 400. Joining the worker
    // is not enough, since the change still has to pass through the event loop.
    ASSERT_TRUE(waitFor([&] { return sheet.progressIndicator()->value() == 400; }))
        << sheet.progressIndicator()->value();
    EXPECT_DOUBLE_EQ(sheet.fractionCompleted(), 0.4);
    EXPECT_EQ(touchedOffMain, 0);

    // An indeterminate progress turns the indicator into a busy bar.
    progress->setTotalUnitCount(-1);
    ASSERT_TRUE(waitFor([&] { return sheet.isIndeterminate(); }));
    // Qt draws a progress bar whose minimum and maximum are both 0 as busy.
    EXPECT_EQ(sheet.progressIndicator()->maximum(), 0);

    // The old progress no longer moves the sheet.
    auto next = std::make_shared<qv::Progress>(10);
    // From here the sheet follows `next`. The old progress is moved to 90 of 100, which would show
    // as 900, while 5 of 10 shows as 500.
    sheet.setMainProgress(next);
    progress->setTotalUnitCount(100);
    progress->setCompletedUnitCount(90);
    next->setCompletedUnitCount(5);
    ASSERT_TRUE(waitFor([&] { return sheet.progressIndicator()->value() == 500; }));
    // One more turn gives a late update from the old progress the chance to show up before the
    // value is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.progressIndicator()->value(), 500);
}

TEST(ProgressPanel, CancelCancelsWithOrWithoutADelegate)
{
    ProgressPanelWindowController sheet;
    auto progress = std::make_shared<qv::Progress>(10);
    sheet.setMainProgress(progress);
    sheet.setCanCancelProgress(true);
    // No delegate is set yet, so the button alone has to cancel the progress.
    sheet.cancelButton()->click();
    EXPECT_TRUE(progress->isCancelled());

    auto silent = std::make_shared<SilentDelegate>();
    auto second = std::make_shared<qv::Progress>(10);
    sheet.setMainProgress(second);
    sheet.setDelegate(silent);
    sheet.cancelProgress();
    EXPECT_TRUE(second->isCancelled());

    auto recording = std::make_shared<RecordingDelegateProgressPanel>();
    auto third = std::make_shared<qv::Progress>(10);
    sheet.setMainProgress(third);
    sheet.setDelegate(recording);
    sheet.cancelProgress();
    // Telling the delegate does not replace cancelling: the progress is cancelled and the delegate
    // is called once.
    EXPECT_TRUE(third->isCancelled());
    EXPECT_EQ(recording->calls, 1);

    // A delegate that has gone is not called.
    recording.reset();
    sheet.cancelProgress();
}

TEST(ProgressPanel, CancelIsOfferedOnlyWhenTheWorkCanStop)
{
    // Showing a window triggers this warning on the offscreen platform; it is declared as expected
    // before the first show().
    qvtest::ExpectWarning sizeHints(kOffscreenSizeHints);
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    ProgressPanelWindowController sheet(&parent);
    sheet.setMainProgress(std::make_shared<qv::Progress>(10));
    sheet.beginSheet();
    EXPECT_TRUE(sheet.window()->isVisible());
    // Window modality blocks the parent window, not the whole application.
    EXPECT_EQ(sheet.window()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet.cancelButton()->isVisible());
    // Escape does not dismiss running work that cannot stop.
    QTest::keyClick(sheet.window(), Qt::Key_Escape);
    EXPECT_TRUE(sheet.window()->isVisible());
    EXPECT_FALSE(sheet.mainProgress()->isCancelled());

    // Changed while the sheet is already open, so the button has to appear without another
    // beginSheet().
    sheet.setCanCancelProgress(true);
    EXPECT_TRUE(sheet.cancelButton()->isVisible());
    QTest::keyClick(sheet.window(), Qt::Key_Escape);
    EXPECT_TRUE(sheet.mainProgress()->isCancelled()) << "Escape means Cancel";
    sheet.endSheet();
    EXPECT_FALSE(sheet.window()->isVisible());
}

TEST(ProgressPanel, ASheetDestroyedWithUpdatesQueuedStaysQuiet)
{
    auto progress = std::make_shared<qv::Progress>(100);
    auto sheet = std::make_unique<ProgressPanelWindowController>();
    sheet->setMainProgress(progress);
    // A QPointer turns null when its object is deleted, which shows below that the indicator went
    // with the sheet.
    QPointer<QProgressBar> indicator = sheet->progressIndicator();
    std::thread worker([&] {
        for (int i = 1; i <= 50; ++i)
            progress->setCompletedUnitCount(i);
    });
    // Joined first, so all 50 changes have been made before the main thread handles events.
    worker.join();
    // The progress's change is on its way to the sheet; the sheet goes first.
    QCoreApplication::processEvents();
    sheet.reset();
    EXPECT_TRUE(indicator.isNull());
    // A change made after the sheet is gone, followed by several turns of the loop, would bring
    // out a call still aimed at it.
    progress->setCompletedUnitCount(100);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(ProgressPanel, GrabAtFortyPercentWithCancel)
{
    qvtest::ExpectWarning sizeHints(kOffscreenSizeHints);
    for (const bool dark : {false, true}) {
        QWidget parent;
        ProgressPanelWindowController sheet(&parent);
        auto progress = std::make_shared<qv::Progress>(100);
        // Advanced before the sheet gets it, so the value of 400 read below without running the
        // loop must have been taken over by setMainProgress itself.
        progress->setCompletedUnitCount(40);
        sheet.setMainProgress(progress);
        sheet.setCanCancelProgress(true);
        sheet.progressLabel()->setText(QStringLiteral("Importing records…"));
        sheet.progressSubLabel()->setText(QStringLiteral("Record 40 of 100"));
        if (dark)
            sheet.window()->setPalette(darkPaletteForScreenshots());
        // Sized after the texts and the palette are set, since the width checks below depend on
        // the final label text.
        sheet.window()->adjustSize();
        sheet.window()->show();
        EXPECT_EQ(sheet.progressIndicator()->value(), 400);
        EXPECT_TRUE(sheet.cancelButton()->isVisible());
        // Nothing clipped: each control gets at least the room it asks for.
        const QLabel* label = sheet.progressLabel();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(sheet.cancelButton()->width(), sheet.cancelButton()->sizeHint().width());
        const QImage image = sheet.window()->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString dir = QDir::temp().filePath(QStringLiteral("quorvel-grabs"));
        // Saving an image does not create missing directories. The file names are fixed, so a
        // later run replaces the earlier pictures.
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(dark ? QStringLiteral("progress-sheet-dark.png")
                                           : QStringLiteral("progress-sheet-light.png")));
        sheet.endSheet();
    }
}

} // namespace

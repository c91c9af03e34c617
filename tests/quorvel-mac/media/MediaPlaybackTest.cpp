/*
 * Plays two short sounds through a real MediaSoundPlayer and drives the camera window with a drawn
 * picture instead of a camera. The sound test hands a WAV built in memory and an AAC file from the
 * test data to one player in turn, then pumps Qt events until the media status settles. The
 * backend choice is made by a namespace-scope initialiser, so it is in the environment before a
 * test constructs a player. The camera test follows one scene from the fake source through the
 * dialog to its output image.
 */
#include "DarkPalette.h"
#include "TestSupport.h"

#include "media/PictureTaker.h"
#include "media/SoundPlayer.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtMultimedia/QMediaPlayer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// A quarter second of a 440 Hz tone as 16-bit mono WAV.
QByteArray mediaPlaybackWav()
{
    const int rate = 8000, samples = rate / 4;
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        // The sign flips every 9 samples, so a full wave takes 18, about 444 Hz at 8000 samples a
        // second. The low byte goes first, as WAV stores its samples.
        const qint16 v = qint16(8000 * ((i / 9) % 2 ? 1 : -1));
        pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    QByteArray wav("RIFF");
    const auto le32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto le16 = [&wav](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    // The RIFF size counts what comes after its own field: 36 header bytes plus the samples. 2000
    // samples of 2 bytes give 4036 in a 4044-byte file.
    le32(36 + quint32(pcm.size()));
    wav.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(1);
    le32(rate);
    le32(rate * 2);
    le16(2);
    le16(16);
    wav.append("data");
    le32(quint32(pcm.size()));
    return wav + pcm;
}

// Qt 6.4's default backend on Debian is GStreamer; chosen before anything in this program
// asks Qt Multimedia for a device, so the run does not depend on the environment.
const bool mediaPlaybackBackendPinned = [] {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    return true;
}();

QString mediaPlaybackFixture(const char* name)
{
    // Found relative to this source file, so __FILE__ must still resolve when the test runs, a
    // relative one against the working directory.
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../data/media/") +
                                                                QString::fromLatin1(name));
}

bool mediaPlaybackWait(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Asked once more because the last round of events may have met the condition just as the time
    // ran out.
    return done();
}

} // namespace

// The real player on a generated WAV and on a recording as the mobile edition makes them
// (AAC in an .m4a). Skipped where no backend loads.
TEST(MediaPlayback, RealPlayerLoadsAWavAndAnAacRecording)
{
    ASSERT_TRUE(mediaPlaybackBackendPinned);
    // Test machines have no sound server; the player still loads and plays to a null sink.
    qvtest::ExpectWarning noSoundServer{QStringLiteral("PulseAudioService")};
    qvtest::ExpectWarning noConnection{QStringLiteral("Failed to connect")};
    MediaSoundPlayer player;
    if (!player.mediaPlayer()->isAvailable())
        GTEST_SKIP() << "no multimedia backend";
    struct Case
    {
        const char* name;
        QByteArray data;
    };
    QFile memo(mediaPlaybackFixture("memo.m4a"));
    ASSERT_TRUE(memo.open(QIODevice::ReadOnly)) << memo.fileName().toStdString();
    const QList<Case> cases{{"tone.wav", mediaPlaybackWav()}, {"memo.m4a", memo.readAll()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool finished = false;
        player.setFinishedHandler([&finished] { finished = true; });
        ASSERT_TRUE(player.play(c.data, QString::fromLatin1(c.name))) << player.errorText().toStdString();
        ASSERT_TRUE(mediaPlaybackWait([&] {
            // InvalidMedia also ends the wait, so a failed load is reported by the check below and
            // not as a five-second timeout. EndOfMedia counts because a quarter-second tone can
            // finish between two polls.
            const auto status = player.mediaPlayer()->mediaStatus();
            return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                   status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia;
        }, 5000));
        EXPECT_NE(player.mediaPlayer()->mediaStatus(), QMediaPlayer::InvalidMedia)
            << player.errorText().toStdString();
        EXPECT_GT(player.mediaPlayer()->duration(), 0);
        player.stop();
        EXPECT_FALSE(player.isUnderWay());
    }
}

TEST(MediaScreens, CameraWindowWithAFakeSource)
{
    QImage scene(640, 480, QImage::Format_RGB32);
    scene.fill(QColor(90, 140, 200));
    for (int y = 300; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            scene.setPixel(x, y, qRgb(70, 150, 60));
    for (int y = 60; y < 160; ++y)
        for (int x = 60; x < 160; ++x)
            scene.setPixel(x, y, qRgb(250, 220, 80));
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    auto* source = new StillPictureSource(scene);
    PictureTakerDialog dialog(source);
    dialog.resize(520, 460);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.takeButton()->isEnabled());
    EXPECT_FALSE(dialog.preview()->picture().isNull());
    saveLightAndDarkScreenshots(&dialog, QStringLiteral("recordeditor-camera"));
    dialog.takeButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The result has the scene's 640 x 480, not the size of the 520 x 460 dialog it was shown in.
    EXPECT_EQ(dialog.outputImage().size(), scene.size());
}

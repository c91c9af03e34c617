/*
 * Plays a recording through Qt Multimedia, or through whatever player an installed factory makes.
 * MediaSoundPlayer copies the bytes to a temporary file, hands that to its QMediaPlayer, and turns
 * the player's end and error signals into the finished call. Pausing, resuming and stopping go
 * straight to the QMediaPlayer.
 */
#include "media/SoundPlayer.h"

#include "foundation/Localization.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

namespace {

SoundPlayer::Factory& soundPlayerFactory()
{
    // Built on first use, so a factory can be installed at any point of start-up. An empty one
    // means the Qt player.
    static SoundPlayer::Factory factory;
    return factory;
}

} // namespace

SoundPlayer::~SoundPlayer() = default;

std::unique_ptr<SoundPlayer> SoundPlayer::create()
{
    if (const auto& factory = soundPlayerFactory())
        return factory();
    return std::make_unique<MediaSoundPlayer>();
}

SoundPlayer::Factory SoundPlayer::setFactory(Factory factory)
{
    return std::exchange(soundPlayerFactory(), std::move(factory));
}

MediaSoundPlayer::MediaSoundPlayer()
    : m_player(new QMediaPlayer), m_output(new QAudioOutput)
{
    m_player->setAudioOutput(m_output);
    QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player,
                     [this](QMediaPlayer::MediaStatus status) {
                         // Stopping gives no EndOfMedia, so a stopped recording is not reported as
                         // finished.
                         if (status == QMediaPlayer::EndOfMedia)
                             reportFinished();
                     });
    QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                     [this](QMediaPlayer::Error, const QString& text) {
                         m_errorText = text;
                         // A recording that fails mid-way ends as one that ran out.
                         reportFinished();
                     });
}

MediaSoundPlayer::~MediaSoundPlayer()
{
    // The player goes before the output it plays through, and its deletion also ends the
    // connections that captured this object.
    m_player->stop();
    delete m_player;
    delete m_output;
}

bool MediaSoundPlayer::play(const QByteArray& data, const QString& name)
{
    m_player->stop();
    m_errorText.clear();
    // A new folder for each recording; replacing the pointer removes the previous folder with its
    // copy.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qv-sound-XXXXXX"));
    if (!m_folder->isValid()) {
        m_errorText = qv::localized("No temporary folder could be made for the recording.");
        return false;
    }
    // Only the extension is taken from the name: "memo.m4a" is written as "recording.m4a", and
    // "memo" as "recording".
    const QString suffix = QFileInfo(name).suffix();
    const QString path = m_folder->filePath(suffix.isEmpty() ? QStringLiteral("recording")
                                                             : QStringLiteral("recording.") + suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size()) {
        m_errorText = qv::localized("The recording could not be written for playing.");
        return false;
    }
    file.close();
    if (!m_player->isAvailable()) {
        m_errorText = qv::localized("Sound cannot be played on this computer.");
        return false;
    }
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
    // Tells only of errors known by now; later ones arrive through errorOccurred.
    return m_player->error() == QMediaPlayer::NoError;
}

void MediaSoundPlayer::pause()
{
    m_player->pause();
}

void MediaSoundPlayer::resume()
{
    m_player->play();
}

void MediaSoundPlayer::stop()
{
    m_player->stop();
}

bool MediaSoundPlayer::isUnderWay() const
{
    return m_player->playbackState() != QMediaPlayer::StoppedState;
}

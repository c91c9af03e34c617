#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QTemporaryDir;

// Plays one recording. The audio row asks for a player through `SoundPlayer::create()`, so
// tests install a factory of fakes and never need sound hardware.
//
// Main thread only; `finished` is called on the main thread when the sound reached its end
// (not when it was stopped).
class SoundPlayer
{
public:
    virtual ~SoundPlayer();

    // Starts `data` (a recording named `name`, whose extension tells its kind) from the
    // start; false when it cannot be played.
    virtual bool play(const QByteArray& data, const QString& name) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Playing or paused.
    virtual bool isUnderWay() const = 0;
    // Why the last play failed, for the user; empty when it did not.
    virtual QString errorText() const = 0;

    void setFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }

    using Factory = std::function<std::unique_ptr<SoundPlayer>()>;
    // A player of the installed factory; Qt Multimedia's without one.
    static std::unique_ptr<SoundPlayer> create();
    // Installs `factory` (empty restores Qt Multimedia's) and returns the one replaced.
    static Factory setFactory(Factory factory);

protected:
    void reportFinished()
    {
        if (m_finished)
            m_finished();
    }

private:
    std::function<void()> m_finished;
};

// QMediaPlayer with the default audio output. The recording is played from a copy in a
// temporary folder of this player alone (the folder goes with the player), because the
// backends read files more reliably than memory and nobody else may swap the file.
class MediaSoundPlayer : public SoundPlayer
{
public:
    MediaSoundPlayer();
    ~MediaSoundPlayer() override;

    bool play(const QByteArray& data, const QString& name) override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isUnderWay() const override;
    QString errorText() const override { return m_errorText; }

    QMediaPlayer* mediaPlayer() const { return m_player; }

private:
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_errorText;
};

#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <memory>

class SoundPlayer;

// The row of audio fields: plays and pauses the recording (made by the mobile edition and
// synchronised here) and deletes it after asking. The play button's image is named by its
// "imageName" property, "acc-play" or "acc-pause".
class AudioCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit AudioCellController(const RowControllerArguments& arguments);
    ~AudioCellController() override;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return false; }

    // Play, pause and resume.
    void quickLookAction();
    void soundDidFinishPlaying();
    void deleteAction();
    void deleteRecording();

    bool isPaused() const { return m_isPaused; }
    SoundPlayer* sound() const { return m_sound.get(); }

private:
    void showButtonImage(const QString& name);

    bool m_isPaused = false;
    std::unique_ptr<SoundPlayer> m_sound;
};

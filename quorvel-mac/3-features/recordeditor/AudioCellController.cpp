/*
 * Shows an audio field as a play button, a line of text and a delete button, and runs playback of
 * the attached recording. One button starts, pauses and resumes, deciding by m_sound and
 * m_isPaused, and its picture is updated along with them. The player outlives a rebuilt cell, so a
 * new cell takes its picture from the player's state. Deleting stops the player before the
 * attachment and the field's value go.
 */
#include "recordeditor/AudioCellController.h"

#include "media/SoundPlayer.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "media/MediaRowLogic.h"
#include "recordeditor/RecordEditViewController.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

AudioCellController::AudioCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
}

// Defined here, where SoundPlayer is a complete type; the header merely declares it, and the
// unique_ptr needs the full type to delete it.
AudioCellController::~AudioCellController() = default;

QWidget* AudioCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    m_isPaused = false;
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("AudioCell"));
    auto* play = new QToolButton;
    play->setObjectName(QStringLiteral("playButton"));
    play->setIconSize(QSize(20, 20));
    play->setToolTip(qv::localized("Play or pause the recording"));
    auto* text = new QLineEdit;
    text->setReadOnly(true);
    text->setFrame(false);
    text->setFocusPolicy(Qt::NoFocus);
    auto* remove = new QToolButton;
    remove->setText(qv::localized("Delete…"));
    remove->setToolTip(qv::localized("Delete the recording"));
    // These pointers let later calls find the widgets again through the cell. The play button must
    // be registered before showButtonImage runs below.
    cell->quickLookButton = play;
    cell->textField = text;
    cell->deleteButton = remove;
    auto* layout = static_cast<QHBoxLayout*>(cell->layout());
    // The widgets were made without a parent; adding them to the cell's layout gives them one, and
    // with it an owner.
    layout->addWidget(play);
    layout->addWidget(text, 1);
    layout->addWidget(remove);

    const auto audio = MediaRowLogic::audioValue(m_formEntry ? m_formEntry->valueForField(m_field) : QVariant());
    // A name in the value is not enough, since the attachment itself may be missing from the
    // record. Both buttons are then disabled and the placeholder is shown.
    const bool present = m_formEntry && !audio.name.isEmpty() && m_formEntry->hasAttachment(audio.name);
    play->setEnabled(present);
    remove->setEnabled(present);
    if (present) {
        text->setText(MediaRowLogic::audioText(audio));
    } else {
        text->clear();
        text->setPlaceholderText(
            qv::localized("Record using Quorvel on iOS, then sync to play it back here"));
    }
    // The cell may be rebuilt while a recording is playing, so the picture follows the player
    // instead of starting at "acc-play".
    showButtonImage(m_sound && m_sound->isUnderWay() && !m_isPaused ? QStringLiteral("acc-pause")
                                                                    : QStringLiteral("acc-play"));
    connect(play, &QToolButton::clicked, this, &AudioCellController::quickLookAction);
    connect(remove, &QToolButton::clicked, this, &AudioCellController::deleteAction);
    return cell;
}

// Does nothing without a current cell or button, so playback can call it at any time. The name is
// kept as a property beside the icon; anything but "acc-pause" gets the play icon.
void AudioCellController::showButtonImage(const QString& name)
{
    if (!m_currentCellView || !m_currentCellView->quickLookButton)
        return;
    auto* button = m_currentCellView->quickLookButton.data();
    button->setProperty("imageName", name);
    button->setIcon(button->style()->standardIcon(name == u"acc-pause" ? QStyle::SP_MediaPause
                                                                       : QStyle::SP_MediaPlay));
}

// A player under way is paused or resumed and nothing is read again. Otherwise, whether nothing
// has played yet or the last playback is over, the recording is loaded and a new player replaces
// the old one.
void AudioCellController::quickLookAction()
{
    if (m_sound && m_sound->isUnderWay()) {
        if (m_isPaused) {
            m_sound->resume();
            m_isPaused = false;
            showButtonImage(QStringLiteral("acc-pause"));
        } else {
            m_isPaused = true;
            m_sound->pause();
            showButtonImage(QStringLiteral("acc-play"));
        }
        return;
    }
    if (!m_formEntry || !m_field)
        return;
    const auto audio = MediaRowLogic::audioValue(m_formEntry->valueForField(m_field));
    if (!audio.isDictionary || !m_formEntry->hasAttachment(audio.name))
        return;
    QVError error;
    const QByteArray data = m_formEntry->attachmentContent(audio.name, &error);
    m_sound = SoundPlayer::create();
    // The handler holds a guarded pointer, so an end reported after this controller is gone has no
    // effect.
    QPointer<AudioCellController> self(this);
    m_sound->setFinishedHandler([self] {
        if (self)
            self->soundDidFinishPlaying();
    });
    m_isPaused = false;
    // A failed read is recognised by empty data with an error message, and play is then not tried.
    // Empty data without a message still goes to the player, which decides.
    if ((data.isEmpty() && !error.message().isEmpty()) || !m_sound->play(data, audio.name)) {
        // The reason is copied before the reset, because errorText belongs to the player about to
        // be destroyed.
        const QString why = error.message().isEmpty() ? m_sound->errorText() : error.message();
        m_sound.reset();
        showButtonImage(QStringLiteral("acc-play"));
        reportFailure(qv::localized("The recording could not be played."), why);
        return;
    }
    showButtonImage(QStringLiteral("acc-pause"));
}

// Stops the player but keeps the object, as this runs from that player's own finished handler. The
// next playback or a deletion replaces or drops it.
void AudioCellController::soundDidFinishPlaying()
{
    showButtonImage(QStringLiteral("acc-play"));
    m_isPaused = false;
    if (m_sound)
        m_sound->stop();
}

// The 1 is the zero-based place of "Delete" in the button list; reordering the buttons means
// changing it too.
void AudioCellController::deleteAction()
{
    confirmDeletion(qv::localized("Delete Audio Recording?"),
                    qv::localized("Deleted audio recordings cannot be restored."),
                    {qv::localized("Cancel"), qv::localized("Delete")}, 1,
                    QStringLiteral("DeleteAudioAlertSuppress"), [this] { deleteRecording(); });
}

void AudioCellController::deleteRecording()
{
    if (m_formEntry && m_field) {
        // The attachment's name lives in the field's value, so it is read here, before the value
        // is cleared. A value that is no dictionary is left alone.
        const auto audio = MediaRowLogic::audioValue(m_formEntry->valueForField(m_field));
        if (audio.isDictionary) {
            if (m_sound) {
                m_sound->stop();
                m_sound.reset();
            }
            m_formEntry->removeAttachment(audio.name);
            m_formEntry->setValue(QVariant(), m_field);
            keepValueThroughCancel();
            saveRecordReportingFailure();
        }
    }
    // Reloads the table even when nothing was deleted, so the row shows what the record holds.
    if (auto* editor = parentViewController())
        editor->reloadTable();
}

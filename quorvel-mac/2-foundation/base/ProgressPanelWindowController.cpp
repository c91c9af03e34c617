/*
 * Builds the progress dialog on first use and keeps its widgets in step with a few plain fields:
 * the fraction, the indeterminate flag and whether cancelling is offered. Changes of the followed
 * progress arrive as queued calls, are copied into those fields, and `showState` writes them to
 * the widgets. Setters work before the dialog exists, because building it ends with the same
 * `showState`. The Cancel button and Escape both end in `cancelProgress`, which leaves the sheet
 * open; hiding it is left to `endSheet`.
 */
#include "base/ProgressPanelWindowController.h"

#include "foundation/Localization.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <functional>

namespace {
// The indicator counts in tenths of a percent.
constexpr int kIndicatorMaximum = 1000;

// The sheet closes only when the work ends: Escape (reject) means Cancel when the work can be
// cancelled, and nothing otherwise.
class ProgressSheet : public QDialog
{
public:
    ProgressSheet(QWidget* parent, std::function<void()> onEscape)
        : QDialog(parent), m_onEscape(std::move(onEscape))
    {}
    // Leaves out `QDialog::reject`, which would hide the dialog while the work is still running.
    // QDialog sends close requests here too, so they are treated like Escape.
    void reject() override
    {
        if (m_onEscape)
            m_onEscape();
    }

private:
    std::function<void()> m_onEscape;
};
} // namespace

ProgressPanelWindowController::ProgressPanelWindowController(QWidget* parentWindow)
    : m_parentWindow(parentWindow)
{}

ProgressPanelWindowController::~ProgressPanelWindowController()
{
    if (m_progressConnection)
        disconnect(m_progressConnection);
    m_mainProgress.reset();
    m_delegate.reset();
    // The parent window may have deleted the dialog already; the QPointer is then null and the
    // delete does nothing.
    delete m_window.data();
}

QDialog* ProgressPanelWindowController::window()
{
    // Also true again after the parent window was deleted together with the dialog, in which case
    // a new one is built without a parent.
    if (!m_window)
        windowDidLoad();
    return m_window;
}

void ProgressPanelWindowController::windowDidLoad()
{
    auto* dialog = new ProgressSheet(m_parentWindow, [this] {
        // Read when Escape is pressed, so a later `setCanCancelProgress` applies to a dialog
        // already built.
        if (m_canCancelProgress)
            cancelProgress();
    });
    dialog->setObjectName(QStringLiteral("ProgressPanel"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(qv::localized("Progress"));
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);

    m_progressLabel = new QLabel(dialog);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    QFont bold = m_progressLabel->font();
    bold.setBold(true);
    m_progressLabel->setFont(bold);
    m_progressLabel->setWordWrap(true);

    m_progressIndicator = new QProgressBar(dialog);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setRange(0, kIndicatorMaximum);
    m_progressIndicator->setTextVisible(false);

    m_progressSubLabel = new QLabel(dialog);
    m_progressSubLabel->setObjectName(QStringLiteral("progressSubLabel"));
    m_progressSubLabel->setWordWrap(true);

    m_cancelButton = new QPushButton(qv::localized("Cancel"), dialog);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a QDialog are auto-default, which would let Return pressed elsewhere in the
    // sheet trigger Cancel.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this,
            &ProgressPanelWindowController::cancelProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(m_progressLabel);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(m_progressSubLabel);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    dialog->setMinimumWidth(420);

    // Set only once all the widgets exist: `showState` takes a non-null window as the sign that it
    // may use them.
    m_window = dialog;
    showState();
}

QProgressBar* ProgressPanelWindowController::progressIndicator()
{
    // Called for its side effect: the widget pointers are null until the dialog is built. The
    // other widget getters do the same.
    window();
    return m_progressIndicator;
}

QLabel* ProgressPanelWindowController::progressLabel()
{
    window();
    return m_progressLabel;
}

QLabel* ProgressPanelWindowController::progressSubLabel()
{
    window();
    return m_progressSubLabel;
}

QPushButton* ProgressPanelWindowController::cancelButton()
{
    window();
    return m_cancelButton;
}

void ProgressPanelWindowController::setMainProgress(std::shared_ptr<qv::Progress> progress)
{
    // Dropped before the new progress is stored, so that two are not followed at once. Clearing
    // the handle keeps `isObservingProgress` false when the new progress is null.
    if (m_progressConnection) {
        disconnect(m_progressConnection);
        m_progressConnection = {};
    }
    m_mainProgress = std::move(progress);
    if (m_mainProgress) {
        // Queued to this object: the copy runs on the main thread, and Qt drops it should the
        // sheet be destroyed before it runs.
        m_progressConnection = connect(
            m_mainProgress.get(), &qv::Progress::changed, this, [this] { copyProgressState(); },
            Qt::QueuedConnection);
    }
    // The progress may have advanced before it was connected, so its state is taken now rather
    // than at the next change. With a null progress this resets the sheet to 0 and determinate.
    copyProgressState();
}

// Reads whichever progress is current when it runs, so a call queued by an earlier progress cannot
// bring back that one's values.
void ProgressPanelWindowController::copyProgressState()
{
    m_fractionCompleted = m_mainProgress ? m_mainProgress->fractionCompleted() : 0;
    m_indeterminate = m_mainProgress && m_mainProgress->isIndeterminate();
    showState();
}

void ProgressPanelWindowController::setCanCancelProgress(bool canCancel)
{
    m_canCancelProgress = canCancel;
    showState();
}

void ProgressPanelWindowController::showState()
{
    if (!m_window)
        return;
    if (m_indeterminate) {
        // An empty range makes QProgressBar show its busy animation instead of a share of the
        // work.
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, kIndicatorMaximum);
        // Rounded to the nearest step: a fraction of 0.4567 gives 456.7 and shows as 457 of 1000.
        m_progressIndicator->setValue(int(std::lround(m_fractionCompleted * kIndicatorMaximum)));
    }
    m_cancelButton->setVisible(m_canCancelProgress);
}

void ProgressPanelWindowController::beginSheet()
{
    // Builds the dialog if needed, which is why the button can be used right after it.
    window()->open();
    if (m_canCancelProgress)
        m_cancelButton->setFocus();
}

void ProgressPanelWindowController::endSheet()
{
    // The dialog is kept with its label texts, and the progress is still followed, so `beginSheet`
    // can show the same sheet again.
    if (m_window)
        m_window->hide();
}

void ProgressPanelWindowController::cancelProgress()
{
    // Keeps both alive through the calls: the delegate may well drop the sheet.
    const auto progress = m_mainProgress;
    if (progress)
        progress->cancel();
    // Comes last because the delegate may destroy this object; no member is read after the call. A
    // delegate that is already gone is skipped.
    if (const auto delegate = m_delegate.lock())
        delegate->didCancelProgress();
}

#pragma once

#include "base/ProgressPanelDelegate.h"

#include "foundation/Progress.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The progress sheet long operations show over a window (imports, exports, backups, find and
// replace, …): a window-modal dialog with an indicator, a label and a sub-label the caller
// writes as the work goes on, and a Cancel button offered only when the work can stop early.
//
// It follows one `qv::Progress`. The progress may be advanced on any thread; its throttled
// `changed` reaches the sheet on the main thread, where the fraction and indeterminate state are
// copied into the sheet. Copies still queued when the sheet is destroyed do nothing.
//
// Typical use: create it over the caller's window, `setMainProgress`, `setDelegate`,
// `setCanCancelProgress(true)` when the work can stop, `beginSheet()`, write the labels,
// `endSheet()` when done. Main thread only.
class ProgressPanelWindowController : public QObject
{
    Q_OBJECT
public:
    explicit ProgressPanelWindowController(QWidget* parentWindow = nullptr);
    ~ProgressPanelWindowController() override;

    // The sheet; built on first use.
    QDialog* window();

    const std::shared_ptr<qv::Progress>& mainProgress() const { return m_mainProgress; }
    // Stops following the previous progress and follows this one (null: none), once.
    void setMainProgress(std::shared_ptr<qv::Progress> progress);

    double fractionCompleted() const { return m_fractionCompleted; }
    bool isIndeterminate() const { return m_indeterminate; }

    bool canCancelProgress() const { return m_canCancelProgress; }
    void setCanCancelProgress(bool canCancel);

    std::shared_ptr<ProgressPanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ProgressPanelDelegate> delegate)
    {
        m_delegate = std::move(delegate);
    }

    unsigned indicatorStyle() const { return m_indicatorStyle; }
    void setIndicatorStyle(unsigned style) { m_indicatorStyle = style; }

    QProgressBar* progressIndicator();
    QLabel* progressLabel();
    QLabel* progressSubLabel();
    QPushButton* cancelButton();

    // Shows the sheet, modal to its parent window, and returns at once.
    void beginSheet();
    void endSheet();

    // The Cancel button's action: cancels the progress, then tells the delegate.
    void cancelProgress();

    // True while following a progress (for diagnostics and tests).
    bool isObservingProgress() const { return bool(m_progressConnection); }

private:
    void windowDidLoad();
    void copyProgressState();
    void showState();

    QPointer<QWidget> m_parentWindow;
    QPointer<QDialog> m_window;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_progressLabel;
    QPointer<QLabel> m_progressSubLabel;
    QPointer<QPushButton> m_cancelButton;

    std::shared_ptr<qv::Progress> m_mainProgress;
    QMetaObject::Connection m_progressConnection;
    std::weak_ptr<ProgressPanelDelegate> m_delegate;
    double m_fractionCompleted = 0;
    bool m_indeterminate = false;
    bool m_canCancelProgress = false;
    unsigned m_indicatorStyle = 0;
};

#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QVUserDefaults;
class QWidget;

// An alert as the program asks for it. Buttons answer 1000 + their index, left to right as
// given (the first is the default).
struct AlertRequest
{
    enum Style
    {
        Informational,
        Warning,
        Critical
    };
    Style style = Warning;
    QString messageText;
    QString informativeText;
    QStringList buttons; // empty: one "OK"
    bool showsSuppressionButton = false;
    QString suppressionTitle; // empty: "Do not show this message again"
    bool hasTextField = false; // a text field accessory (name prompts)
    bool secureTextField = false; // the text field hides what is typed (passwords)
    QString initialText;
    // A list to pick one item from, shown under the texts (the first item chosen); the
    // answer's `choice` is the index picked. Not together with a text field.
    QStringList choices;
    // Shown as a sheet (window-modal) on this window; without one, application-modal.
    QPointer<QWidget> sheetParent;
    // While an alert of the same message that asked for this is on screen, no second one is
    // shown: its completion gets the cancelling answer at once. For alerts a burst of input can
    // raise again and again (an entry the field cannot read, typed fast into field after field).
    bool oneAtATime = false;
};

struct AlertResponse
{
    int response = 0; // 1000 + index of the button chosen
    bool suppressed = false;
    QString text;
    int choice = 0; // index into the request's `choices`
};

inline constexpr int kAlertFirstButtonReturn = 1000;

// Shows alerts. Everything that asks the user goes through `AlertPresenter::shared()`, so
// tests install a ScriptedAlertPresenter that answers from a script and never blocks.
class AlertPresenter
{
public:
    using Completion = std::function<void(const AlertResponse&)>;
    virtual ~AlertPresenter();

    // Shows the alert and calls `completion` on the main thread with the answer; a sheet
    // returns at once, a modal alert after it was answered.
    virtual void present(const AlertRequest& request, Completion completion) = 0;

    static std::shared_ptr<AlertPresenter> shared();
    // Installs `presenter` (null restores the widget one) and returns the one it replaces.
    static std::shared_ptr<AlertPresenter> setShared(std::shared_ptr<AlertPresenter> presenter);
    // A warning with one OK button through the shared presenter, answered by nobody; on
    // `sheetParent` as a sheet when given.
    static void presentWarning(const QString& message, const QString& informative,
                               QWidget* sheetParent);
    // An application-modal alert of `style` with its OK button named, through the shared
    // presenter, answered by nobody.
    static void presentWithOK(AlertRequest::Style style, const QString& message,
                              const QString& informative);
    // "Invalid entry" with `informative`, one at a time, on `sheetParent` as a sheet when
    // given: the entry was not stored and the field keeps its value.
    static void presentInvalidEntry(const QString& informative, QWidget* sheetParent);
    // Asks `request` with its suppression box, unless the user ticked the box before
    // (`suppressKey` set in `defaults`): then `confirmed` runs at once. Answered by the button
    // at `confirmButton` (0: the first), `confirmed` runs, then a ticked box is remembered
    // under `suppressKey`. `confirmed` returns false when its owner has gone meanwhile: then
    // nothing is remembered.
    static void confirmUnlessSuppressed(AlertRequest request,
                                        const std::shared_ptr<QVUserDefaults>& defaults,
                                        const QString& suppressKey, std::function<bool()> confirmed,
                                        int confirmButton = 0);
};

// QMessageBox on screen.
class WidgetAlertPresenter : public AlertPresenter
{
public:
    void present(const AlertRequest& request, Completion completion) override;
};

// Answers from a queue of scripted answers, in order, and records what was asked. With the
// queue empty it answers the last button (the cancelling one), so nothing ever waits.
// Answers are given synchronously, on the caller's thread, as a modal alert would.
class ScriptedAlertPresenter : public AlertPresenter
{
public:
    void present(const AlertRequest& request, Completion completion) override;

    void enqueue(AlertResponse response) { m_script.append(std::move(response)); }
    void enqueue(int response, const QString& text = {})
    {
        m_script.append(AlertResponse{response, false, text});
    }
    QList<AlertRequest> requests() const { return m_requests; }
    QStringList messages() const;
    int pendingAnswers() const { return int(m_script.size()); }
    void clear()
    {
        m_requests.clear();
        m_script.clear();
    }

private:
    QList<AlertResponse> m_script;
    QList<AlertRequest> m_requests;
};

// Installs a presenter for the life of the object and puts the previous one back after.
class ScopedAlertPresenter
{
public:
    explicit ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
        : m_previous(AlertPresenter::setShared(std::move(presenter)))
    {}
    ~ScopedAlertPresenter() { AlertPresenter::setShared(std::move(m_previous)); }
    ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
    ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;

private:
    std::shared_ptr<AlertPresenter> m_previous;
};

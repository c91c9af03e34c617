/*
 * Asks the user something and hands the answer to a callback, through one process-wide presenter
 * that can be swapped. The static helpers fill in an AlertRequest and pass it to whatever shared()
 * returns at that moment. The widget presenter turns the request into a QMessageBox, either a
 * sheet that answers later or a modal box that answers before present() returns, while the
 * scripted one answers at once from its queue. Both number the answers through buttonsOf(), so a
 * request without buttons counts as having one. The mutex covers only the shared pointer, not the
 * presenting.
 */
#include "base/AlertPresenter.h"

#include "base/AlertKeyGuard.h"

#include "foundation/Localization.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <mutex>

namespace {
// Held just while the slot is read or swapped. present() runs after it is released, so a
// completion may call shared() again without deadlocking on this non-recursive mutex.
std::mutex g_mutex;
std::shared_ptr<AlertPresenter>& sharedSlot()
{
    // Built on first use, so static initialisation order does not matter. Callers hold g_mutex
    // while they use the returned reference.
    static std::shared_ptr<AlertPresenter> slot;
    return slot;
}

// The titles really shown. Code that needs the last button's index must count these and not
// request.buttons: for an empty list the size is 1, so the last answer is 1000 + 1 - 1 = 1000.
QStringList buttonsOf(const AlertRequest& request)
{
    return request.buttons.isEmpty() ? QStringList{qv::localized("OK")} : request.buttons;
}
} // namespace

AlertPresenter::~AlertPresenter() = default;

std::shared_ptr<AlertPresenter> AlertPresenter::shared()
{
    std::lock_guard lock(g_mutex);
    // An empty slot means either the first call or a setShared(nullptr) before it; both end with a
    // new widget presenter here.
    if (!sharedSlot())
        sharedSlot() = std::make_shared<WidgetAlertPresenter>();
    return sharedSlot();
}

std::shared_ptr<AlertPresenter> AlertPresenter::setShared(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(g_mutex);
    std::shared_ptr<AlertPresenter> previous = std::move(sharedSlot());
    sharedSlot() = std::move(presenter);
    // The old presenter leaves with the caller, so if this was its last reference its destructor
    // runs after the lock is released.
    return previous;
}

void AlertPresenter::presentWarning(const QString& message, const QString& informative,
                                    QWidget* sheetParent)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = informative;
    request.sheetParent = sheetParent;
    shared()->present(request, [](const AlertResponse&) {});
}

void AlertPresenter::presentWithOK(AlertRequest::Style style, const QString& message,
                                   const QString& informative)
{
    AlertRequest request;
    request.style = style;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {qv::localized("OK")};
    shared()->present(request, [](const AlertResponse&) {});
}

void AlertPresenter::presentInvalidEntry(const QString& informative, QWidget* sheetParent)
{
    AlertRequest request;
    request.messageText = qv::localized("Invalid entry");
    request.informativeText = informative;
    request.sheetParent = sheetParent;
    request.oneAtATime = true;
    // Passes an empty completion, so each present() has to test it before the call. The style
    // stays at the request's default, Warning.
    shared()->present(request, {});
}

void AlertPresenter::confirmUnlessSuppressed(AlertRequest request,
                                             const std::shared_ptr<QVUserDefaults>& defaults,
                                             const QString& suppressKey,
                                             std::function<bool()> confirmed, int confirmButton)
{
    // With the key set no alert appears and the result of confirmed() is not used, as there is no
    // tick to remember. confirmed must hold a function on both paths, since calling an empty
    // std::function throws.
    if (defaults && defaults->boolForKey(suppressKey)) {
        confirmed();
        return;
    }
    request.showsSuppressionButton = true;
    // Everything is captured by value because a sheet is answered after this function has
    // returned.
    shared()->present(request, [defaults, suppressKey, confirmed = std::move(confirmed),
                                confirmButton](const AlertResponse& response) {
        // The order of the tests matters: confirmed() runs only for the awaited button, 1001 when
        // confirmButton is 1. Another button leaves the key unset even if the box was ticked, so a
        // refusal is never remembered.
        if (response.response != kAlertFirstButtonReturn + confirmButton || !confirmed())
            return;
        if (response.suppressed && defaults)
            defaults->setBool(true, suppressKey);
    });
}

void WidgetAlertPresenter::present(const AlertRequest& request, Completion completion)
{
    // The boxes on screen that asked to be shown one at a time, by message.
    static QList<QPointer<QMessageBox>> onlyOnes;
    // Drops boxes that were deleted, whose QPointer is null, and boxes already closed but still
    // waiting for deletion. Without the visibility test a closed alert could still hold back the
    // next one.
    onlyOnes.removeIf([](const QPointer<QMessageBox>& shown) { return !shown || !shown->isVisible(); });
    if (request.oneAtATime) {
        for (const QPointer<QMessageBox>& shown : std::as_const(onlyOnes))
            if (shown->text() == request.messageText) {
                AlertResponse dismissed;
                // The last button's answer, as if the new alert had been cancelled: 1001 for two
                // buttons, 1000 for one. The text stays empty and suppressed stays false.
                dismissed.response = kAlertFirstButtonReturn + int(buttonsOf(request).size()) - 1;
                if (completion)
                    completion(dismissed);
                return;
            }
    }
    auto* box = new QMessageBox(request.sheetParent);
    if (request.oneAtATime)
        onlyOnes.append(box);
    // Serves the sheet, which nobody here deletes. The modal branch turns it off again.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(request.style == AlertRequest::Critical  ? QMessageBox::Critical
                 : request.style == AlertRequest::Warning ? QMessageBox::Warning
                                                          : QMessageBox::Information);
    box->setText(request.messageText);
    box->setInformativeText(request.informativeText);
    const QStringList titles = buttonsOf(request);
    QList<QAbstractButton*> buttons;
    // One title gets Accept, two get Accept and Reject, and three get Accept, Action and Reject.
    // The list keeps the order of the titles, which finish relies on to turn the clicked button
    // into an index.
    for (int i = 0; i < titles.size(); ++i) {
        // Roles only place the buttons; the answer is the index.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                          : i == titles.size() - 1 && titles.size() > 1 ? QMessageBox::RejectRole
                                                                       : QMessageBox::ActionRole;
        buttons.append(box->addButton(titles.at(i), role));
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // Escape gives the last button, the same answer that the one-at-a-time and scripted paths use
    // for cancelling. A lone button needs no call, as QMessageBox takes it for Escape by itself.
    if (titles.size() > 1)
        box->setEscapeButton(buttons.last());
    QCheckBox* suppression = nullptr;
    if (request.showsSuppressionButton) {
        suppression = new QCheckBox(request.suppressionTitle.isEmpty()
                                        ? qv::localized("Do not show this message again")
                                        : request.suppressionTitle);
        box->setCheckBox(suppression);
    }
    QLineEdit* field = nullptr;
    QComboBox* list = nullptr;
    QWidget* accessory = nullptr;
    // A text field wins over choices when a request sets both, so at most one accessory exists.
    if (request.hasTextField) {
        field = new QLineEdit(request.initialText, box);
        field->setMinimumWidth(250);
        if (request.secureTextField)
            field->setEchoMode(QLineEdit::Password);
        accessory = field;
    } else if (!request.choices.isEmpty()) {
        list = new QComboBox(box);
        list->addItems(request.choices);
        list->setMinimumWidth(250);
        accessory = list;
    }
    if (accessory) {
        // QMessageBox has no accessory slot: the field goes in a row of its own under the
        // texts, and the buttons move one row down, so neither covers the informative text.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            auto* buttonBox = box->findChild<QDialogButtonBox*>();
            const int index = buttonBox ? grid->indexOf(buttonBox) : -1;
            if (index >= 0) {
                int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
                // The position is read before removeWidget(), after which the index no longer
                // refers to the button box. With the buttons in row 3, the accessory takes row 3
                // and the buttons go to row 4.
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                grid->removeWidget(buttonBox);
                // Starts at column 1 to leave the icon's column free, and spans the rest: two
                // columns in a grid of three.
                grid->addWidget(accessory, row, 1, 1, grid->columnCount() - 1);
                grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
            } else {
                grid->addWidget(accessory, grid->rowCount(), 1, 1, grid->columnCount() - 1);
            }
        }
        // Queued so that it runs once events are processed, in the modal case inside exec(). The
        // accessory is the context object, so the call is dropped if the box goes first.
        QTimer::singleShot(0, accessory, [accessory] { accessory->setFocus(); });
    }
    // Reads the answer out of the box's widgets, so it must run while the box is alive. The
    // captures are copies because the sheet calls it after present() has returned.
    auto finish = [box, buttons, suppression, field, list, completion] {
        AlertResponse response;
        // indexOf() gives -1 for a button not in the list, which is raised to 0. When nothing was
        // clicked, the next step replaces that with the last button: 1002 for three.
        response.response =
            kAlertFirstButtonReturn + int(std::max<qsizetype>(0, buttons.indexOf(box->clickedButton())));
        if (!box->clickedButton())
            response.response = kAlertFirstButtonReturn + int(buttons.size()) - 1;
        response.suppressed = suppression && suppression->isChecked();
        if (field)
            response.text = field->text();
        if (list)
            response.choice = std::max(0, list->currentIndex());
        if (completion)
            completion(response);
    };
    // An alert that typing raises takes no more typing as its answer.
    if (request.oneAtATime && !accessory)
        AlertKeyGuard::guard(box);
    if (request.sheetParent) {
        box->setWindowModality(Qt::WindowModal);
        // Connected before open() so that no answer is missed. The box can still be read in
        // finish, because closing it only schedules the deletion.
        QObject::connect(box, &QMessageBox::finished, box, finish);
        box->open();
        // A sheet blocks its window: it takes the keyboard, so that Return answers it and
        // keys typed meanwhile reach it rather than a window that drops them.
        box->activateWindow();
        // Repeated on a later turn of the event loop, when the sheet has been shown. With an
        // accessory the focus is left to the accessory's own timer.
        QTimer::singleShot(0, box, [box, hasAccessory = accessory != nullptr] {
            box->activateWindow();
            if (QPushButton* button = box->defaultButton(); button && !hasAccessory)
                button->setFocus(Qt::ActiveWindowFocusReason);
        });
    } else {
        // With the attribute on, exec() would delete the box before returning and finish would
        // read freed widgets. This box has no parent, so it is deleted by hand after the answer is
        // read.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->exec();
        finish();
        delete box;
    }
}

void ScriptedAlertPresenter::present(const AlertRequest& request, Completion completion)
{
    // Recorded before the completion runs, so alerts raised from inside a completion are listed
    // after the one that caused them.
    m_requests.append(request);
    AlertResponse response;
    if (!m_script.isEmpty()) {
        // Taken off the queue before the completion runs, so a nested alert gets the next answer.
        // The scripted response is passed on as it is, without a check against the request's
        // buttons.
        response = m_script.takeFirst();
    } else {
        response.response = kAlertFirstButtonReturn + int(buttonsOf(request).size()) - 1;
        response.text = request.initialText;
    }
    if (completion)
        completion(response);
}

// Gives one entry per request in the order asked, repeated messages included.
QStringList ScriptedAlertPresenter::messages() const
{
    QStringList result;
    for (const AlertRequest& request : m_requests)
        result.append(request.messageText);
    return result;
}

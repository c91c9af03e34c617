#include "mainwindow/MainWindowController.h"

#include "app/AlertPresenter.h"
#include "mainwindow/MainWindowNotifications.h"
#include "mainwindow/ScriptPromptDialog.h"
#include "scripting/QVScriptServices.h"

namespace MWN = QVMainWindowNotifications;

// A script's alert: its title as the message, its message (when it has text) below.
void MainWindowController::showScriptAlert(const qv::Notification& note)
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = note.userInfo.value(QStringLiteral("title")).toString();
    request.informativeText = note.userInfo.value(QStringLiteral("message")).toString();
    request.sheetParent = window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// A script's prompt: a sheet on this window; the script's reply learns whether the user
// continued and what was entered. A window closed before the answer counts as a cancel.
void MainWindowController::showScriptPrompt(const qv::Notification& note)
{
    const auto reply = note.userInfo.value(QStringLiteral("function")).value<QVScriptPromptReply>();
    auto* dialog = new ScriptPromptDialog(
        note.userInfo.value(QStringLiteral("title")).toString(),
        note.userInfo.value(QStringLiteral("parameters")).toList(),
        note.userInfo.value(QStringLiteral("continueButtonTitle")).toString(),
        note.userInfo.value(QStringLiteral("cancelButtonTitle")).toString(), window());
    dialog->setWindowFlags(dialog->windowFlags() | Qt::Sheet);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
        const bool continued = result == QDialog::Accepted;
        reply(continued, continued ? dialog->values() : QVariantMap());
    });
    dialog->open();
}

void MainWindowController::setupScriptAlertHandlers()
{
    setNotificationHandler(MWN::showAlertMessage, [](MainWindowController& w, const qv::Notification& n) {
        w.showScriptAlert(n);
    });
    setNotificationHandler(MWN::scriptPrompt, [](MainWindowController& w, const qv::Notification& n) {
        w.showScriptPrompt(n);
    });
}

#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/ScriptPromptDialog.h"
#include "scripting/QVScriptServices.h"

namespace MWN = QVMainWindowNotifications;

// A script's alert: its title as the message, its message (when it has text) below.
void MainWindowController::showScriptAlert(const qv::Notification& note)
{
    if (note.userInfo.isEmpty())
        return;
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = note.userInfo.value(QStringLiteral("title")).toString();
    request.informativeText = note.userInfo.value(QStringLiteral("message")).toString();
    // Application-modal: the script that raised it waits until it is dismissed.
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// A script's prompt: a sheet on this window; the script's reply learns whether the user
// continued and what was entered. A window closed before the answer counts as a cancel.
void MainWindowController::showScriptPrompt(const qv::Notification& note)
{
    const auto reply = note.userInfo.value(QStringLiteral("function")).value<QVScriptPromptReply>();
    const QVariant parameters = note.userInfo.value(QStringLiteral("parameters"));
    // A request whose parameters are no list shows nothing, and its function is never called.
    if (parameters.typeId() != QMetaType::QVariantList && parameters.typeId() != QMetaType::QStringList)
        return;
    // Over a sheet already open on the window, so both stay reachable.
    QWidget* parent = window();
    if (parent)
        for (QDialog* open : parent->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (open->isVisible() && open->isModal())
                parent = open;
    // A Prompter builder always names its buttons; Utils' prompts name none.
    const bool builderStyle = note.userInfo.contains(QStringLiteral("continueButtonTitle"));
    const std::weak_ptr<QVDatabaseDocument> weakDocument = m_document;
    auto* dialog = new ScriptPromptDialog(
        note.userInfo.value(QStringLiteral("title")).toString(), parameters.toList(),
        note.userInfo.value(QStringLiteral("continueButtonTitle")).toString(),
        note.userInfo.value(QStringLiteral("cancelButtonTitle")).toString(), parent, builderStyle,
        [weakDocument](const QString& name) -> std::optional<QVariantList> {
            const auto document = weakDocument.lock();
            return document ? document->scriptPickListValues(name) : std::nullopt;
        });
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

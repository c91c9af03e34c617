/*
 * Links scripts to the user interface through two process-wide hooks, an alert presenter and a
 * trust prompt, both guarded by one mutex. The default presenter turns its calls into
 * notifications with the document as object. Trust answers are kept as a property of the document
 * itself, so the prompt runs only while that property is unset.
 */
#include "scripting/QVScriptServices.h"

#include "scripting/QVScriptNotifications.h"

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<QVScriptAlertPresenter> g_presenter;
QVScriptTrust::Prompt g_trustPrompt;

const char* const kTrustedProperty = "qvScriptsTrusted";

} // namespace

void QVScriptAlertPresenter::showAlert(QObject* document, const QString& title,
                                       const QString& message)
{
    qv::NotificationCenter::defaultCenter().post(
        QVShowAlertMessageNotification, document,
        {{QStringLiteral("title"), title}, {QStringLiteral("message"), message}});
}

void QVScriptAlertPresenter::prompt(QObject* document, const QString& title,
                                    const QVariantList& parameters,
                                    const QVScriptPromptReply& reply,
                                    const QString& continueTitle, const QString& cancelTitle)
{
    QVariantMap info{{QStringLiteral("title"), title},
                     {QStringLiteral("parameters"), parameters},
                     {QStringLiteral("function"), QVariant::fromValue(reply)}};
    // An empty title adds no key, so a receiver tells "not given" by the key's absence.
    if (!continueTitle.isEmpty())
        info.insert(QStringLiteral("continueButtonTitle"), continueTitle);
    if (!cancelTitle.isEmpty())
        info.insert(QStringLiteral("cancelButtonTitle"), cancelTitle);
    qv::NotificationCenter::defaultCenter().post(QVScriptPromptNotification, document, info);
}

std::shared_ptr<QVScriptAlertPresenter> QVScriptAlertPresenter::shared()
{
    std::lock_guard lock(g_mutex);
    // Created on first use, and again after setShared() was given null.
    if (!g_presenter)
        g_presenter = std::make_shared<QVScriptAlertPresenter>();
    return g_presenter;
}

std::shared_ptr<QVScriptAlertPresenter>
QVScriptAlertPresenter::setShared(std::shared_ptr<QVScriptAlertPresenter> presenter)
{
    std::lock_guard lock(g_mutex);
    // Null when no presenter was installed or created yet.
    auto previous = std::move(g_presenter);
    g_presenter = std::move(presenter);
    return previous;
}

void QVScriptTrust::setPrompt(Prompt prompt)
{
    std::lock_guard lock(g_mutex);
    g_trustPrompt = std::move(prompt);
}

void QVScriptTrust::setTrusted(QObject* document, bool trusted)
{
    if (document)
        document->setProperty(kTrustedProperty, trusted);
}

bool QVScriptTrust::isTrusted(QObject* document)
{
    if (!document)
        return true;
    const QVariant answer = document->property(kTrustedProperty);
    // A stored false is valid too, so a refusal is not asked again.
    if (answer.isValid())
        return answer.toBool();
    Prompt prompt;
    {
        // Copied so that the prompt runs unlocked: the mutex is not recursive, and a prompt
        // calling setPrompt() or shared() would deadlock.
        std::lock_guard lock(g_mutex);
        prompt = g_trustPrompt;
    }
    // Nothing is stored here, so a prompt installed later still gets to ask.
    if (!prompt)
        return false;
    bool trusted = false;
    const auto ask = [&] {
        trusted = prompt(document);
        setTrusted(document, trusted);
    };
    // A sync() onto the main queue from the main thread itself would wait forever. Elsewhere it
    // blocks until `ask` is done, which keeps the locals captured by reference alive.
    if (qv::DispatchQueue::main().isCurrent())
        ask();
    else
        qv::DispatchQueue::main().sync(ask);
    return trusted;
}

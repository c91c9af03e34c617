#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

// The answer to a script's prompt: whether the user continued, and the entered values by
// parameter name. Safe to call once from any thread; later calls do nothing.
struct QVScriptPromptReply
{
    std::function<void(bool continued, const QVariantMap& values)> reply;
    void operator()(bool continued, const QVariantMap& values) const
    {
        if (reply)
            reply(continued, values);
    }
};
Q_DECLARE_METATYPE(QVScriptPromptReply)

// What scripts need of the application's user interface. The library has no widgets: the
// default presenter posts QVShowAlertMessageNotification and QVScriptPromptNotification on the
// main thread (with the document as object), which the document window answers; tests and
// the application may install another. Calls arrive on the main thread only.
class QVScriptAlertPresenter
{
public:
    virtual ~QVScriptAlertPresenter() = default;
    // Returns when the alert was dismissed.
    virtual void showAlert(QObject* document, const QString& title, const QString& message);
    // Returns at once; `reply` is called later (or never, when nobody answers). Empty button
    // titles leave them to the window.
    virtual void prompt(QObject* document, const QString& title, const QVariantList& parameters,
                        const QVScriptPromptReply& reply, const QString& continueTitle = {},
                        const QString& cancelTitle = {});

    static std::shared_ptr<QVScriptAlertPresenter> shared();
    // Null restores the default; returns the one replaced.
    static std::shared_ptr<QVScriptAlertPresenter>
    setShared(std::shared_ptr<QVScriptAlertPresenter> presenter);
};

// Whether the scripts of a document may reach the network and files. Documents may come from
// imports, archives and sync, so their scripts are not trusted until the user says so, once
// per document (the answer is kept on the document object for as long as it is open).
class QVScriptTrust
{
public:
    // Asks the user (on the main thread); true trusts the document's scripts.
    using Prompt = std::function<bool(QObject* document)>;
    // Without a prompt nothing is trusted that was not trusted with setTrusted().
    static void setPrompt(Prompt prompt);
    // Marks the document as trusted or not, without asking (a document the user made here).
    static void setTrusted(QObject* document, bool trusted);
    // The answer given for the document, asking first when there is none yet. A context
    // without a document (tests, tools) is trusted.
    static bool isTrusted(QObject* document);
};

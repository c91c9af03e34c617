/*
 * Script calls arrive here as loose JavaScript values and are checked before native code sees
 * them. A request method wants a string URL, then asks mayUseNetwork, which logs a refusal, and
 * only then blocks on a Utilities call whose optional result becomes a script value or null.
 * Alerts and prompts copy their arguments first and then hop to the main queue, an alert waiting
 * for its turn there and a prompt not. The context is held weakly, so methods test it before use.
 */
#include "scripting/JSCoreUtils.h"

#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptServices.h"

#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/Utilities.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <atomic>

JSCoreUtils::JSCoreUtils(QVScriptContext* context) : m_context(context) {}

QObject* JSCoreUtils::databaseDocument() const
{
    return m_context ? m_context->document() : nullptr;
}

bool JSCoreUtils::mayUseNetwork(const QString& what) const
{
    // Trust belongs to the document, so the question is asked again on each request. Without a
    // context the document passed here is null.
    if (QVScriptTrust::isTrusted(databaseDocument()))
        return true;
    if (m_context)
        m_context->log(
            QStringLiteral("The document's scripts are not trusted: %1 was not read").arg(what));
    return false;
}

QJSValue JSCoreUtils::jsonResult(const std::optional<QVariant>& json) const
{
    // An empty optional means the request gave no result. The context is needed too, because the
    // conversion happens in its engine.
    if (!json || !m_context)
        return QJSValue(QJSValue::NullValue);
    return m_context->toScriptValue(*json);
}

QJSValue JSCoreUtils::getJsonFromUrl(const QJSValue& url)
{
    if (!url.isString())
        return QJSValue(QJSValue::NullValue);
    // Trimmed before the blanks are escaped, so surrounding blanks never reach the URL.
    const QString text = url.toString().trimmed().replace(u' ', QStringLiteral("%20"));
    // The check gets the escaped text, so a refusal logs "a%20b" for a script's "a b".
    if (!mayUseNetwork(text))
        return QJSValue(QJSValue::NullValue);
    return jsonResult(Utilities::requestSynchronousJSONWithURLString(text));
}

QJSValue JSCoreUtils::getTextFromUrl(const QJSValue& url)
{
    if (!url.isString() || !mayUseNetwork(url.toString()))
        return QJSValue(QJSValue::NullValue);
    const auto text = Utilities::requestSynchronousTextWithURLString(url.toString());
    return text ? QJSValue(*text) : QJSValue(QJSValue::NullValue);
}

QJSValue JSCoreUtils::getDataFromUrl(const QJSValue& url)
{
    // The context is tested before the trust check because the folder lookup, the log and the
    // engine below all dereference it.
    if (!url.isString() || !m_context || !mayUseNetwork(url.toString()))
        return QJSValue(QJSValue::NullValue);
    const QString text = url.toString().trimmed();
    if (text.startsWith(u"file:", Qt::CaseInsensitive)) {
        const QString path = QUrl(text).toLocalFile();
        const QString root = QFileInfo(m_context->documentFolder()).canonicalFilePath();
        const QString file = QFileInfo(path).canonicalFilePath();
        // canonicalFilePath resolves links and ".." and is empty for a file that does not exist,
        // so a missing file is refused as well. The added slash keeps siblings out: with root
        // "/d/doc", "/d/doc/a.png" passes but "/d/doc2/a.png" does not.
        if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + u'/')) {
            m_context->log(
                QStringLiteral("Refused to read %1: scripts read files of their document only")
                    .arg(text));
            return QJSValue(QJSValue::NullValue);
        }
    }
    const auto data = Utilities::requestSynchronousDataWithURLString(text);
    return data ? m_context->engine().toScriptValue(*data) : QJSValue(QJSValue::NullValue);
}

QJSValue JSCoreUtils::postJsonToUrl(const QJSValue& json, const QJSValue& url)
{
    if (!url.isString() || !mayUseNetwork(url.toString()))
        return QJSValue(QJSValue::NullValue);
    // The body is the value's string form, so a script object has to be passed through
    // JSON.stringify first; a plain object would be sent as "[object Object]".
    return jsonResult(
        Utilities::postSynchronousJSONWithURLString(url.toString(), json.toString()));
}

QJSValue JSCoreUtils::postContentToUrlWithContentType(const QJSValue& content, const QJSValue& url,
                                                      const QJSValue& contentType)
{
    if (!url.isString() || !mayUseNetwork(url.toString()))
        return QJSValue(QJSValue::NullValue);
    // Any content type that is not a string, including an omitted argument, falls back to generic
    // binary.
    const QString type = contentType.isString() ? contentType.toString()
                                                : QStringLiteral("application/octet-stream");
    return jsonResult(Utilities::postSynchronousContentWithURLString(url.toString(),
                                                                     content.toString(), type));
}

namespace {

QString textOrEmpty(const QJSValue& value)
{
    // QJSValue would turn a missing argument into the text "undefined" or "null", which would then
    // appear on screen.
    return value.isUndefined() || value.isNull() ? QString() : value.toString();
}

} // namespace

void JSCoreUtils::alertWithMessage(const QJSValue& title, const QJSValue& message)
{
    // The weak pointer is captured by the lambda and read only when it runs, so a document
    // destroyed meanwhile arrives as null instead of dangling.
    const QPointer<QObject> document = databaseDocument();
    const QString titleText = textOrEmpty(title);
    const QString messageText = textOrEmpty(message);
    const auto show = [=] {
        QVScriptAlertPresenter::shared()->showAlert(document.data(), titleText, messageText);
    };
    // Alerts are screens: a script on another thread waits for the main thread to show it.
    if (qv::DispatchQueue::main().isCurrent())
        show();
    else
        qv::DispatchQueue::main().sync(show);
}

void JSCoreUtils::promptForInputParametersFunction(const QJSValue& title,
                                                   const QJSValue& parameters,
                                                   const QJSValue& callback)
{
    if (!m_context)
        return;
    const QPointer<QObject> document = databaseDocument();
    const QString titleText = textOrEmpty(title);
    const QVariantList list = QVScriptContext::fromScriptValue(parameters).toList();
    // Script values are converted and the callback wrapped here, on the calling thread, so the
    // queued lambda touches no QJSValue of the arguments.
    const QVScriptPromptReply reply = m_context->promptReply(callback);
    const auto ask = [=] {
        QVScriptAlertPresenter::shared()->prompt(document.data(), titleText, list, reply);
    };
    // Unlike an alert, a prompt from another thread is only queued: the script carries on, and the
    // answer comes through the callback.
    if (qv::DispatchQueue::main().isCurrent())
        ask();
    else
        qv::DispatchQueue::main().async(ask);
}

void JSCoreUtils::openUrl(const QJSValue& url)
{
    if (!url.isString())
        return;
    const QString text = url.toString().trimmed();
    if (text.isEmpty())
        return;
    const QString full =
        text.contains(u':') || text.startsWith(u"http") ? text : QStringLiteral("http://") + text;
    // Escapes already in the text stay as they are; only what a URL cannot hold is escaped.
    const QUrl target = QUrl::fromUserInput(full).isValid() ? QUrl(full, QUrl::TolerantMode)
                                                             : QUrl();
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) {
        if (m_context)
            m_context->log(QStringLiteral("Refused to open %1").arg(text));
        return;
    }
    qv::Workspace::shared()->openURL(target);
}

#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/QJSValue>

class QVScriptContext;

// The global "Utils" of a script context: blocking HTTP requests (through UtilitiesHTTP),
// alerts and prompts (through QVScriptAlertPresenter, on the main thread) and opening URLs
// (http, https and mailto only, through qv::Workspace). Requests and file reads need the
// document's trust (QVScriptTrust); "file:" URLs are read only inside the document package.
// Every failure gives null.
class JSCoreUtils : public QObject
{
    Q_OBJECT
public:
    explicit JSCoreUtils(QVScriptContext* context);
    // The open document that owns the context; null for a context without one.
    QObject* databaseDocument() const;

    Q_INVOKABLE QJSValue getJsonFromUrl(const QJSValue& url);
    Q_INVOKABLE QJSValue getTextFromUrl(const QJSValue& url);
    Q_INVOKABLE QJSValue getDataFromUrl(const QJSValue& url);
    Q_INVOKABLE QJSValue postJsonToUrl(const QJSValue& json, const QJSValue& url);
    Q_INVOKABLE QJSValue postContentToUrlWithContentType(const QJSValue& content,
                                                         const QJSValue& url,
                                                         const QJSValue& contentType);
    Q_INVOKABLE void alertWithMessage(const QJSValue& title, const QJSValue& message);
    Q_INVOKABLE void promptForInputParametersFunction(const QJSValue& title,
                                                      const QJSValue& parameters,
                                                      const QJSValue& callback);
    Q_INVOKABLE void openUrl(const QJSValue& url);

private:
    bool mayUseNetwork(const QString& what) const;
    QJSValue jsonResult(const std::optional<QVariant>& json) const;

    QPointer<QVScriptContext> m_context;
};

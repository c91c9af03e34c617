#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtQml/QJSValue>

class QVScriptContext;

// The prompt builder scripts make with Prompter.new(): input fields gathered with
// addParameter (chainable), then shown with show(title, callback). Each builder belongs to
// the context that made it, so its prompt goes to that context's document and its answer
// comes back to that context, even when a later run has given the document a new one.
class JSPrompter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString cancelButtonTitle READ cancelButtonTitle WRITE setCancelButtonTitle)
    Q_PROPERTY(QString continueButtonTitle READ continueButtonTitle WRITE setContinueButtonTitle)
public:
    explicit JSPrompter(QVScriptContext* context);

    QString cancelButtonTitle() const { return m_cancelButtonTitle; }
    void setCancelButtonTitle(const QString& title) { m_cancelButtonTitle = title; }
    QString continueButtonTitle() const { return m_continueButtonTitle; }
    void setContinueButtonTitle(const QString& title) { m_continueButtonTitle = title; }
    QVariantList parameters() const { return m_parameters; }

    // Appends {"label", "var", "type", "values"} (each only when given) and returns this
    // builder, so calls chain.
    Q_INVOKABLE QJSValue addParameter(const QJSValue& label, const QJSValue& variable,
                                      const QJSValue& type, const QJSValue& values);
    // Raises the prompt; nothing without a title or a callable function. Unset button titles
    // become "Continue" and "Cancel".
    Q_INVOKABLE void show(const QJSValue& title, const QJSValue& function);

private:
    QPointer<QVScriptContext> m_context;
    QVariantList m_parameters;
    QString m_cancelButtonTitle;
    QString m_continueButtonTitle;
};

// The native side of the global "Prompter": `new` is a reserved word that no C++ method can
// be named, so a small script object forwards Prompter.new() to create().
class JSPrompterFactory : public QObject
{
    Q_OBJECT
public:
    explicit JSPrompterFactory(QVScriptContext* context);
    Q_INVOKABLE QJSValue create();

private:
    QPointer<QVScriptContext> m_context;
};

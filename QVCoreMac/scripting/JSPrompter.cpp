/*
 * Scripts build a prompt step by step: the factory makes a builder, addParameter collects field
 * descriptions as plain maps, and show hands a snapshot of them to the shared presenter on the
 * main thread. The list is not cleared by show, so a second call presents the same fields again.
 */
#include "scripting/JSPrompter.h"

#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptServices.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

JSPrompter::JSPrompter(QVScriptContext* context) : QObject(context), m_context(context) {}

QJSValue JSPrompter::addParameter(const QJSValue& label, const QJSValue& variable,
                                  const QJSValue& type, const QJSValue& values)
{
    QVariantMap parameter;
    // A key is left out when its argument is undefined or null, so addParameter("Name", "n")
    // stores only "label" and "var".
    const auto given = [](const QJSValue& value) { return !value.isUndefined() && !value.isNull(); };
    if (given(label))
        parameter.insert(QStringLiteral("label"), label.toString());
    if (given(variable))
        parameter.insert(QStringLiteral("var"), variable.toString());
    if (given(type))
        parameter.insert(QStringLiteral("type"), type.toString());
    if (given(values))
        parameter.insert(QStringLiteral("values"), QVScriptContext::fromScriptValue(values));
    // The map is appended even when no argument was given, and fields keep the order of the calls.
    m_parameters.append(parameter);
    return m_context ? m_context->engine().newQObject(this) : QJSValue();
}

void JSPrompter::show(const QJSValue& title, const QJSValue& function)
{
    // Defaults are stored before the checks below, so the title properties read back filled in
    // even when no prompt is raised.
    if (m_continueButtonTitle.isEmpty())
        m_continueButtonTitle = qv::localized("Continue");
    if (m_cancelButtonTitle.isEmpty())
        m_cancelButtonTitle = qv::localized("Cancel");
    if (!m_context || title.isUndefined() || title.isNull() || !function.isCallable())
        return;
    const QPointer<QObject> document = m_context->document();
    const QString text = title.toString();
    // The lambda captures these locals and not the builder, so it may run after the builder is
    // gone, and later addParameter calls do not alter a queued prompt.
    const QVariantList parameters = m_parameters;
    const QString continueTitle = m_continueButtonTitle;
    const QString cancelTitle = m_cancelButtonTitle;
    const QVScriptPromptReply reply = m_context->promptReply(function);
    const auto ask = [=] {
        QVScriptAlertPresenter::shared()->prompt(document.data(), text, parameters, reply,
                                                 continueTitle, cancelTitle);
    };
    if (qv::DispatchQueue::main().isCurrent())
        ask();
    else
        qv::DispatchQueue::main().async(ask);
}

JSPrompterFactory::JSPrompterFactory(QVScriptContext* context) : QObject(context), m_context(context)
{}

QJSValue JSPrompterFactory::create()
{
    if (!m_context)
        return QJSValue(QJSValue::NullValue);
    // The context owns its builders: they go with it, never with a script's garbage.
    auto* prompter = new JSPrompter(m_context.data());
    QJSEngine::setObjectOwnership(prompter, QJSEngine::CppOwnership);
    return m_context->engine().newQObject(prompter);
}

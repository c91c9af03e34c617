#include "formdesigner/scripts/ScriptEditViewController.h"

#include "formdesigner/scripts/SourceTextView.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVScript.h"
#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptNotifications.h"
#include "utilities/DateUtilities.h"

#include "docstore/Database.h"
#include "docstore/model/JSONDate.h"
#include "foundation/NotificationCenter.h"

#include <QtWidgets/QPlainTextEdit>

namespace {

// What the result area shows for a run's value: nothing for undefined, a date object's date
// in medium styles, other objects as JSON, anything else as JavaScript writes it ("null").
QString resultText(QJSEngine& engine, const QJSValue& value)
{
    if (value.isUndefined() || value.isError())
        return {};
    const bool plainObject = value.isObject() && !value.isArray() && !value.isDate() &&
                             !value.isCallable() && !value.isQObject() && !value.isRegExp();
    if (plainObject) {
        if (value.hasProperty(QStringLiteral("date"))) {
            const QDateTime date =
                docstore::JSONDate::fromText(value.property(QStringLiteral("date")).toString());
            if (date.isValid())
                return DateUtilities::formatMediumDateTime(date);
        }
        const QJSValue json = engine.globalObject().property(QStringLiteral("JSON"));
        const QJSValue text = json.property(QStringLiteral("stringify")).call({value, QJSValue(), 2});
        if (text.isString())
            return text.toString();
    }
    return value.toString();
}

} // namespace

void ScriptEditViewController::observeScriptNotifications()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, QVScriptConsoleOutputNotification, document.get(),
                       [this](const qv::Notification& n) {
                           scriptConsoleOutput(n.userInfo.value(QStringLiteral("message")).toString());
                       });
    center.addObserver(this, QVScriptErrorNotification, document.get(), [this](const qv::Notification& n) {
        scriptError(n.userInfo.value(QStringLiteral("error")).toString());
    });
}

void ScriptEditViewController::setScriptResult(const QString& text)
{
    m_scriptResult = text;
    m_resultsOutput->setPlainText(text);
}

void ScriptEditViewController::setScriptConsoleLog(const QString& text)
{
    m_scriptConsoleLog = text;
    m_consoleOutput->setPlainText(text);
    m_consoleOutput->moveCursor(QTextCursor::End);
}

void ScriptEditViewController::scriptConsoleOutput(const QString& message)
{
    setScriptConsoleLog(m_scriptConsoleLog + message + u'\n');
}

void ScriptEditViewController::scriptError(const QString& error)
{
    // The error replaces what the failed run wrote.
    setScriptConsoleLog(error);
}

void ScriptEditViewController::runCurrentScript()
{
    setScriptResult(QString());
    setScriptConsoleLog(QString());
    const auto document = databaseDocument();
    if (!document)
        return;
    // The console window shows this run's output alone.
    document->clearJavaScriptConsoleLog();
    const auto database = document->couchDatabase() ? document->couchDatabase() : document->currentDatabase();
    if (!database)
        return;
    // Every run starts from a fresh context, so nothing of an earlier run is left behind.
    QVScriptContext::releaseContextForDocument(document.get());
    QVScriptContext* context = QVScriptContext::contextForDocument(document.get());
    if (!context)
        return;
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    // The forms' script fields run in the document's context: they follow it to the new one.
    for (const auto& loaded : document->forms())
        if (loaded)
            loaded->setJavascriptContext(context);
    if (form)
        form->setJavascriptContext(context);
    context->engine().globalObject().setProperty(
        QStringLiteral("search"), context->wrap(m_selection ? m_selection->selectedSearch() : nullptr));
    const QString code = m_scriptEditorView->toPlainText();
    QJSValue result;
    // One transaction, always committed: what the script saved before an error stays saved.
    database->inTransaction([&] {
        result = context->evaluate(code, record, form, m_scriptOrFieldName);
        return true;
    });
    setScriptResult(resultText(context->engine(), result));
}

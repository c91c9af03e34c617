#include "base/QVDatabaseDocument.h"

#include "base/QVDocumentController.h"

#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelNotifications.h"
#include "model/QVPickList.h"
#include "model/QVScript.h"
#include "model/QVScriptRunner.h"
#include "model/QVSearch.h"
#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptNotifications.h"
#include "scripting/QVScriptServices.h"
#include "utilities/DateUtilities.h"

#include "docstore/Database.h"
#include "docstore/model/JSONDate.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtQml/QJSValueIterator>

#include <mutex>

namespace {

// The document a form belongs to: the one it was loaded by, else, on the main thread, the open
// document whose store holds it (a form made since the document opened).
QObject* documentOfForm(const QVForm& form)
{
    if (QObject* document = form.databaseDocument())
        return document;
    if (!qApp || QThread::currentThread() != qApp->thread())
        return nullptr;
    const auto database = form.database();
    if (!database)
        return nullptr;
    for (const auto& document : QVDocumentController::shared().documents())
        if (document && (document->couchDatabase() == database || document->currentDatabase() == database))
            return document.get();
    return nullptr;
}

} // namespace

void QVDatabaseDocument::observeScriptConsole()
{
    // Every form without a context of its own runs its script fields in its document's.
    static std::once_flag installed;
    std::call_once(installed, [] {
        QVScriptRunner::setContextResolver([](const QVForm& form) -> QObject* {
            return QVScriptContext::contextForDocument(documentOfForm(form));
        });
    });
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, QVScriptConsoleOutputNotification, this, [this](const qv::Notification& n) {
        appendJavaScriptConsoleLine(n.userInfo.value(QStringLiteral("message")).toString() + u'\n',
                                    false);
    });
    center.addObserver(this, QVScriptConsoleErrorNotification, this, [this](const qv::Notification& n) {
        const QString name = n.userInfo.value(QStringLiteral("scriptName")).toString();
        const QString error = n.userInfo.value(QStringLiteral("error")).toString();
        appendJavaScriptConsoleLine(QStringLiteral("%1: %2\n").arg(name, error), true);
    });
}

void QVDatabaseDocument::appendJavaScriptConsoleLine(const QString& text, bool isError)
{
    // Each line keeps its own colour: an error does not turn earlier output red.
    m_javaScriptConsoleLog.append({text, isError});
    emit javaScriptConsoleLineAppended(text, isError);
}

QString QVDatabaseDocument::javaScriptConsolePlainText() const
{
    QString text;
    for (const auto& line : m_javaScriptConsoleLog)
        text += line.text;
    return text;
}

void QVDatabaseDocument::clearJavaScriptConsoleLog()
{
    m_javaScriptConsoleLog.clear();
    emit javaScriptConsoleLogCleared();
}

QVScriptContext* QVDatabaseDocument::javascriptContext()
{
    return QVScriptContext::contextForDocument(this);
}

void QVDatabaseDocument::dropJavascriptContext()
{
    QVScriptContext::releaseContextForDocument(this);
}

std::optional<QVariantList> QVDatabaseDocument::scriptPickListValues(const QString& name) const
{
    for (const auto& pickList : m_pickLists) {
        if (!pickList || pickList->name() != name)
            continue;
        QVariantList values;
        for (const QVariant& entry : pickList->mutableValues())
            values.append(entry.toMap().value(QStringLiteral("value")));
        return values;
    }
    return std::nullopt;
}

QVariant QVDatabaseDocument::scriptRunResult(const QJSValue& value)
{
    if (value.isNull() || value.isUndefined() || value.isError())
        return {};
    const bool plainObject = value.isObject() && !value.isArray() && !value.isDate() &&
                             !value.isCallable() && !value.isQObject() && !value.isRegExp();
    if (!plainObject)
        return value.toString();
    if (value.hasProperty(QStringLiteral("date"))) {
        // A "date" that is no ISO 8601 text gives no date rather than a made-up one.
        const QDateTime date =
            docstore::JSONDate::fromText(value.property(QStringLiteral("date")).toString());
        return date.isValid() ? QVariant(DateUtilities::formatMediumDateTime(date)) : QVariant();
    }
    return QVScriptContext::fromScriptValue(value).toMap();
}

QVariant QVDatabaseDocument::runScript(const std::shared_ptr<QVForm>& form,
                                       const std::shared_ptr<QVSearch>& search,
                                       const std::shared_ptr<QVFormEntry>& record,
                                       const std::shared_ptr<QVScript>& script)
{
    clearJavaScriptConsoleLog();
    if (!script)
        return {};
    const QString name = script->name();
    const QString code = script->code();
    const auto database = couchDatabase() ? couchDatabase() : currentDatabase();
    if (!database)
        return {};
    // A fresh context: no global of an earlier run or script field survives into this one.
    dropJavascriptContext();
    QVScriptContext* context = javascriptContext();
    if (!context)
        return {};
    // Script fields run in the document's context: the forms follow it to the new one.
    for (const auto& loaded : m_forms)
        if (loaded)
            loaded->setJavascriptContext(context);
    if (form)
        form->setJavascriptContext(context);
    QJSValue global = context->engine().globalObject();
    global.setProperty(QStringLiteral("search"),
                       search ? context->wrap(search) : QJSValue(QJSValue::UndefinedValue));
    QVariant result;
    // One transaction, always committed: what the script saved before an error stays saved.
    database->inTransaction([&] {
        const QJSValue value = context->evaluate(code, record, form, name);
        result = scriptRunResult(value);
        return true;
    });
    qv::NotificationCenter::defaultCenter().post(QVFieldUpdatedNotification, this);
    return result;
}

bool QVDatabaseDocument::handleRunScriptCommand(const QVariantMap& arguments)
{
    const QString formName = arguments.value(QStringLiteral("form")).toString();
    const QString scriptName = arguments.value(QStringLiteral("script")).toString();
    const bool wantsSearch = arguments.contains(QStringLiteral("search"));
    const QString searchName = arguments.value(QStringLiteral("search")).toString();
    std::shared_ptr<QVForm> form;
    for (const auto& candidate : m_forms)
        if (candidate && candidate->name() == formName) {
            form = candidate;
            break;
        }
    if (!form)
        return false;
    std::shared_ptr<QVSearch> search;
    if (wantsSearch)
        for (const auto& candidate : form->formSearches())
            if (candidate && candidate->name() == searchName) {
                search = candidate;
                break;
            }
    std::shared_ptr<QVScript> script;
    for (const auto& candidate : form->formScripts())
        if (candidate && candidate->name() == scriptName) {
            script = candidate;
            break;
        }
    // A request from outside the application runs nothing the user has not trusted.
    if (!script || !QVScriptTrust::isTrusted(this))
        return false;
    runScript(form, search, nullptr, script);
    return true;
}

#pragma once

#include "model/QVScriptRunner.h"
#include "scripting/QVScriptServices.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtQml/QJSEngine>
#include <QtQml/QJSValue>

#include <functional>
#include <memory>
#include <mutex>

class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;
class JSCoreUtils;
namespace docstore {
class Model;
}

// A document's script context on one thread: a QJSEngine with the globals scripts see —
// "QVRecord", "QVForm", "QVSearch", "QVField" (the exported classes), "Prompter", "Utils" (a
// JSCoreUtils of the document), "QVDocument" and "document", "console" with "log" — and,
// for each run, "record", "form" and "scriptName".
//
// Threads: an engine is bound to the thread that made it, so each thread gets its own context
// of a document (contextForDocument). A context handed to a form (its javascriptContext) and
// asked to run on another thread passes the run to that thread's context of the document.
//
// Runs: the per-run globals are set for the run and put back afterwards, so a script that
// starts another (a setFieldValue that re-runs a script field) leaves the outer script's
// "record" alone. A watchdog interrupts a run that takes longer than timeLimitMilliseconds().
// Errors are logged to the console log and posted as QVScriptErrorNotification.
//
// Objects: scripts see wrapper objects that hold the model objects; the engine never owns
// them (a collection or a script's deleteLater never reaches a model). Wrappers made during a
// run live until the outermost run ends (those of forms, fields and searches as long as the
// context).
class QVScriptContext : public QObject, public QVScriptRunner
{
    Q_OBJECT
public:
    // The calling thread's context of `document` (made on first use; owned by the document
    // when it lives on this thread, else by the thread). Null for a null document.
    static QVScriptContext* contextForDocument(QObject* document);
    // Drops the calling thread's context of the document (the document closes).
    static void releaseContextForDocument(QObject* document);

    // A context of its own (tests, tools); `document` may be null.
    explicit QVScriptContext(QObject* document = nullptr, QObject* parent = nullptr);
    ~QVScriptContext() override;

    // The engine and its globals are made on first use: a document opens with a context for
    // its forms, yet most windows never run a script.
    QJSEngine& engine();
    QObject* document() const { return m_document; }
    JSCoreUtils* utils();
    bool hasEngine() const { return m_engine != nullptr; }

    // The folder that "file:" URLs of scripts must stay inside: the document package. Taken
    // from the database of the records a script touches unless set.
    QString documentFolder() const { return m_documentFolder; }
    void setDocumentFolder(const QString& folder) { m_documentFolder = folder; }

    // The longest a run may take before it is interrupted (30 s unless changed).
    static int timeLimitMilliseconds();
    static void setTimeLimitMilliseconds(int milliseconds);

    // Installs `prompter` as the global "Prompter"; a new context has one of its own, whose
    // Prompter.new() makes builders that carry this context (and so its document).
    void setPrompter(QObject* prompter);

    // The answer to a prompt raised by the current run, calling `callback` later with true or
    // false as a run of its own (this run's record, form and name), after setting the entered
    // values as globals. It keeps this context alive, even when the document has replaced it,
    // until the answer has been handled or the reply is dropped. A "continue" also posts
    // "QVFieldValueChanged" on the document's database, since the callback may have saved.
    QVScriptPromptReply promptReply(const QJSValue& callback);
    // Prompts not yet answered that keep this context alive.
    int pendingPrompts() const { return m_promptHolds; }

    // Runs `code` with "record", "form" and "scriptName" set for this run. On an error (also
    // an interrupted run) returns an undefined value, sets `error` and reports it.
    QJSValue evaluate(const QString& code, const std::shared_ptr<QVFormEntry>& record,
                      const std::shared_ptr<QVForm>& form, const QString& scriptName,
                      QString* error = nullptr);

    // Calls `function` (a callable of an earlier run: a prompt's callback) as a run of its
    // own, with "record", "form" and "scriptName" set as for evaluate().
    QJSValue call(const QJSValue& function, const QJSValueList& arguments,
                  const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVForm>& form,
                  const QString& scriptName, QString* error = nullptr);

    std::optional<QVariant> scriptFieldResult(const std::shared_ptr<QVFormEntry>& record,
                                              const std::shared_ptr<QVField>& field) override;
    // The value a script field stores for `result` by its result type (see QVScriptRunner).
    static std::optional<QVariant> storedScriptResult(const QJSValue& result, qint64 resultType);

    // Wrappers; an undefined value for null.
    QJSValue wrap(const std::shared_ptr<QVFormEntry>& record);
    QJSValue wrap(const std::shared_ptr<QVForm>& form);
    QJSValue wrap(const std::shared_ptr<QVSearch>& search);
    QJSValue wrap(const std::shared_ptr<QVField>& field);
    // Model values as scripts see them: record models (also inside lists) as wrappers, dates
    // as Date, bytes as ArrayBuffer, lists as arrays, dictionaries as objects.
    QJSValue toScriptValue(const QVariant& value);
    // Script values as the model takes them: Date as a date, ArrayBuffer as bytes, wrappers
    // as the models they hold, null, undefined, NaN and the infinities as an invalid QVariant,
    // and in texts a lone half of a surrogate pair as U+FFFD (neither could be saved).
    static QVariant fromScriptValue(const QJSValue& value);

    // Reports a script error under `scriptName`: console log and QVScriptErrorNotification.
    void reportError(const QString& scriptName, const QString& error);

    // Every line logged so far (console.log and errors).
    QStringList consoleLog() const { return m_consoleLog; }
    // A console.log line: kept, and posted as QVScriptConsoleOutputNotification.
    void log(const QString& line);

    // The current run's nesting: 0 outside any run.
    int runDepth() const { return m_runDepth; }

    // While set, the run in progress is stopped at once and every later run ends before it
    // starts, each reported as stopped: the Cancel of a long recalculation, pressed on
    // another thread while this one is busy in a script. Any thread.
    void setRunsInterrupted(bool interrupted);
    bool runsInterrupted() const;

signals:
    void consoleLogAppended(const QString& line);

private:
    friend struct QVScriptPromptHold;
    void dropPromptHold();
    // Called instead of deleting a context the document replaces; it goes once no prompt
    // holds it.
    static void retire(QVScriptContext* context);
    void appendToConsole(const QString& line);
    QJSValue runWithGlobals(const std::function<QJSValue(QStringList* stack)>& body,
                            const std::shared_ptr<QVFormEntry>& record,
                            const std::shared_ptr<QVForm>& form, const QString& scriptName,
                            QString* error);
    QJSValue wrapObject(QObject* wrapper, const void* model);
    void installGlobals();

    std::unique_ptr<QJSEngine> m_engine;
    QPointer<QObject> m_document;
    JSCoreUtils* m_utils = nullptr;
    QString m_documentFolder;
    QStringList m_consoleLog;
    int m_runDepth = 0;
    int m_promptHolds = 0;
    bool m_retired = false;
    // Guards the two below, which another thread reads and writes through setRunsInterrupted.
    mutable std::mutex m_interruptionLock;
    bool m_runsInterrupted = false;
    QJSEngine* m_runningEngine = nullptr; // during an outermost run
    // The wrappers of the current outermost run, by model, so one model keeps one wrapper.
    QHash<const void*, QPointer<QObject>> m_wrappers;
};

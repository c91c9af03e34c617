/*
 * Runs scripts for a document, with one context and one lazily built QJSEngine per document and
 * thread. Scripts and callbacks go through evaluate or call into runWithGlobals, which sets the
 * globals, starts the time limit, restores everything afterwards and reports errors. Values pass
 * through toScriptValue and fromScriptValue, with models shown as wrapper objects that the context
 * owns. A context is used on its own thread; setRunsInterrupted and the watchdog reach in from
 * other threads under locks. A prompt's answer arrives after its run has ended and keeps the
 * context alive until then.
 */
#include "scripting/QVScriptContext.h"

#include "scripting/JSCoreUtils.h"
#include "scripting/JSPrompter.h"
#include "scripting/QVScriptDocument.h"
#include "scripting/QVScriptNotifications.h"
#include "scripting/QVScriptObjects.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"

#include "docstore/model/JSONDate.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QThread>
#include <QtQml/QJSValueIterator>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// In milliseconds. It is atomic because contexts on several threads read it while another may be
// setting it.
std::atomic<int> g_timeLimit{30000};

// Interrupts runs that pass their deadline. One thread for the process; QJSEngine's
// setInterrupted is safe to call from it.
class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    // Built on first use and destroyed at process exit, where the destructor ends the thread.
    static Watchdog& shared()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    // Registers a run and returns the id that stopWatching needs. The engine must stay alive until
    // that call.
    quint64 watch(QJSEngine* engine, int milliseconds)
    {
        std::lock_guard lock(m_mutex);
        // The thread is started by the first run, so a process that runs no script has none. The
        // lock keeps two first runs from both starting it.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        // Ids begin at 1, which leaves 0 free to mean that nothing is being watched.
        const quint64 id = ++m_next;
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        m_watched[id] = {engine, deadline};
        // Runs follow each other by the thousand (a form's script fields): the thread is woken
        // only when this deadline comes before the one it already waits for.
        if (deadline < m_wakeAt)
            m_changed.notify_all();
        return id;
    }

    // A run that ended is only forgotten; the thread finds nothing due when it wakes.
    void stopWatching(quint64 id)
    {
        // setInterrupted is called with this same lock held. Once this method returns, the thread
        // can no longer touch the engine, and the caller may reset or destroy it.
        std::lock_guard lock(m_mutex);
        m_watched.erase(id);
    }

    ~Watchdog()
    {
        {
            // The flag is set under the lock so that the thread cannot miss it between its test
            // and its wait. The lock is released before the join, because the thread needs it to
            // leave the wait.
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // The engine is not owned; the entry is only valid between watch and stopWatching.
    struct Watched
    {
        QJSEngine* engine;
        Clock::time_point deadline;
    };

    // Holds the lock except while waiting. Each round interrupts the runs that are due and sleeps
    // until the nearest remaining deadline; a wake-up without cause only costs another round.
    void loop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto it = m_watched.begin(); it != m_watched.end();) {
                // A run is interrupted once and then forgotten. With deadlines at 100 and 250 ms
                // and a wake-up at 120, the first is interrupted and erased, and `next` becomes
                // 250.
                if (it->second.deadline <= now) {
                    it->second.engine->setInterrupted(true);
                    it = m_watched.erase(it);
                } else {
                    next = std::min(next, it->second.deadline);
                    ++it;
                }
            }
            m_wakeAt = next;
            // With nothing to watch there is no time to wait for, so the thread sleeps until watch
            // or the destructor wakes it.
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
            m_wakeAt = Clock::time_point::min();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<quint64, Watched> m_watched;
    quint64 m_next = 0;
    // When the thread wakes next (max: not until told; min: it is awake).
    Clock::time_point m_wakeAt = Clock::time_point::min();
    bool m_stop = false;
    std::thread m_thread;
};

// The contexts of this thread whose documents live elsewhere; those on the document's own
// thread are its children.
struct ThreadContext
{
    // Becomes null when the document is destroyed, which is how contextForDocument finds entries
    // to discard.
    QPointer<QObject> document;
    std::unique_ptr<QVScriptContext> context;
};
struct ThreadContexts
{
    std::map<QObject*, ThreadContext> byDocument;
};
// Per thread, so no lock is needed, and the contexts are destroyed when their thread ends.
thread_local ThreadContexts t_contexts;

// `text` with each half of a surrogate pair that stands alone (JavaScript's substring cuts
// characters of two units apart) made U+FFFD: the store refuses to save such a text, and the
// record holding it would block every later save.
QString wholeCharacters(QString text)
{
    // A complete pair is stepped over as one, and a half on its own is replaced in place, so the
    // length does not change. An "a" followed by a lone high half becomes "a" and U+FFFD.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// Reads a property that may go by either of two names; the alias counts only when the first is
// undefined.
QJSValue scriptContextErrorMember(const QJSValue& error, const char* name, const char* alias)
{
    const QJSValue value = error.property(QString::fromLatin1(name));
    return value.isUndefined() ? error.property(QString::fromLatin1(alias)) : value;
}

// "<message>, line:<n>", with ", column:<c>" before the line when the error carries one.
QString errorText(const QJSValue& error)
{
    // A script can throw anything: for `throw "no"` the value itself is the message.
    const QString message = error.isError() ? error.property(QStringLiteral("message")).toString()
                                            : error.toString();
    if (!error.isObject())
        return message;
    const QJSValue line = scriptContextErrorMember(error, "lineNumber", "line");
    const QJSValue column = scriptContextErrorMember(error, "columnNumber", "column");
    // The column is of no use without a line, so the message then stands alone.
    if (!line.isNumber())
        return message;
    if (column.isNumber())
        return QStringLiteral("%1, column:%2, line:%3").arg(message).arg(column.toInt()).arg(line.toInt());
    return QStringLiteral("%1, line:%2").arg(message).arg(line.toInt());
}

} // namespace

// Finds or makes the context for a document on the calling thread. The caller gets a plain pointer
// and does not own it: the document does when it lives on this thread, otherwise the thread's map.
QVScriptContext* QVScriptContext::contextForDocument(QObject* document)
{
    if (!document)
        return nullptr;
    if (document->thread() == QThread::currentThread()) {
        // A retired context has lost its parent, so this search no longer finds it.
        for (QObject* child : document->children())
            if (auto* context = qobject_cast<QVScriptContext*>(child))
                return context;
        return new QVScriptContext(document, document);
    }
    auto& map = t_contexts.byDocument;
    // Entries of destroyed documents go before the lookup. The map is keyed by address, and a new
    // document at an old address would otherwise get the context of the one before it.
    for (auto it = map.begin(); it != map.end();)
        it = it->second.document.isNull() ? map.erase(it) : std::next(it);
    auto it = map.find(document);
    if (it != map.end())
        return it->second.context.get();
    // Made without a parent, since a QObject cannot have a parent that lives in another thread.
    auto context = std::make_unique<QVScriptContext>(document);
    QVScriptContext* made = context.get();
    map[document] = ThreadContext{document, std::move(context)};
    return made;
}

// Acts on the calling thread's context only; contexts that other threads hold for the same
// document stay.
void QVScriptContext::releaseContextForDocument(QObject* document)
{
    if (!document)
        return;
    if (document->thread() == QThread::currentThread()) {
        for (QObject* child : document->children())
            if (auto* context = qobject_cast<QVScriptContext*>(child))
                retire(context);
        return;
    }
    auto it = t_contexts.byDocument.find(document);
    if (it == t_contexts.byDocument.end())
        return;
    // Ownership is taken from the map first, because retire may have to keep the context alive
    // beyond its entry.
    retire(it->second.context.release());
    t_contexts.byDocument.erase(it);
}

void QVScriptContext::retire(QVScriptContext* context)
{
    if (!context)
        return;
    // The context is deleted on the spot here, so the caller must not be inside one of its runs.
    if (context->m_promptHolds == 0) {
        delete context;
        return;
    }
    // A prompt of this context is still open: its answer must reach this engine, where the
    // callback lives. It leaves the document now (no new run finds it) and goes after that.
    context->setParent(nullptr);
    // Tells dropPromptHold to delete the context once the last hold is gone.
    context->m_retired = true;
}

// Shared by every copy of a prompt's reply: the context stays alive until the last copy goes.
struct QVScriptPromptHold
{
    explicit QVScriptPromptHold(QVScriptContext* context) : context(context)
    {
        // Counts one prompt, however many copies of its reply exist, since the copies share this
        // object.
        ++context->m_promptHolds;
    }
    ~QVScriptPromptHold()
    {
        // The context may be gone before the reply is, in which case there is nothing left to
        // count down.
        const QPointer<QVScriptContext> held = context;
        if (!held)
            return;
        // The count is changed on the context's own thread. If the last copy goes elsewhere, the
        // call is posted there, and the pointer is tested again when it arrives.
        if (held->thread() == QThread::currentThread())
            held->dropPromptHold();
        else
            QMetaObject::invokeMethod(held.data(), [held] {
                if (held)
                    held->dropPromptHold();
            });
    }
    QPointer<QVScriptContext> context;
};

void QVScriptContext::dropPromptHold()
{
    if (m_promptHolds > 0)
        --m_promptHolds;
    // Deletion is deferred because the last hold can go while one of this context's own queued
    // calls is still on the stack.
    if (m_promptHolds == 0 && m_retired)
        deleteLater();
}

// Builds the reply that a prompt calls with its answer. It must be made during the run that opens
// the prompt, while the globals still describe that run.
QVScriptPromptReply QVScriptContext::promptReply(const QJSValue& callback)
{
    // The answer comes back on the main thread; the callback runs on the context's own, after
    // this run has ended, so it gets this run's record, form and name back for its own.
    QJSValue global = engine().globalObject();
    // Kept as models, not as script values: the record's wrapper is deleted when the next
    // outermost run starts, while the shared pointer keeps the record alive until the answer.
    const QVariant record = fromScriptValue(global.property(QStringLiteral("record")));
    const QVariant form = fromScriptValue(global.property(QStringLiteral("form")));
    const QJSValue name = global.property(QStringLiteral("scriptName"));
    const QString scriptName = name.isString() ? name.toString() : QString();
    auto hold = std::make_shared<QVScriptPromptHold>(this);
    // Shared by the copies of the reply, so that only the first answer counts. The exchange
    // settles it even if two arrive at once from different threads.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return QVScriptPromptReply{[=](bool continued, const QVariantMap& values) {
        const QPointer<QVScriptContext> context = hold->context;
        if (answered->exchange(true) || !context)
            return;
        // Values now, the callback on the next turn: the prompt's window has gone by then.
        QMetaObject::invokeMethod(context.data(), [=] {
            if (!context)
                return;
            QJSValue global = context->engine().globalObject();
            // Cancelling leaves the globals as they were, and the callback learns of it by its
            // argument, false. Values that are set stay after the callback, as runWithGlobals
            // restores only record, form and scriptName.
            if (continued)
                for (auto it = values.cbegin(); it != values.cend(); ++it)
                    global.setProperty(it.key(), context->toScriptValue(it.value()));
            QMetaObject::invokeMethod(
                context.data(),
                [=] {
                    if (!context)
                        return;
                    // Goes through call and so has a time limit and error reports of its own. A
                    // callback that is not a function does nothing.
                    context->call(
                        callback, {QJSValue(continued)},
                        std::dynamic_pointer_cast<QVFormEntry>(record.value<docstore::ModelPtr>()),
                        std::dynamic_pointer_cast<QVForm>(form.value<docstore::ModelPtr>()),
                        scriptName);
                    if (!continued)
                        return;
                    // Only a document that is also a QVScriptDocument has a database to report on;
                    // for others no notification is posted.
                    auto* document = dynamic_cast<QVScriptDocument*>(context->document());
                    const auto database = document ? document->scriptDatabase() : nullptr;
                    // The lambda holds the database, so it still exists when the main queue gets
                    // to the post.
                    if (database)
                        qv::DispatchQueue::main().async([database] {
                            qv::NotificationCenter::defaultCenter().post(
                                QStringLiteral("QVFieldValueChanged"), database.get());
                        });
                    // Keeps the hold until the callback has run.
                    (void)hold;
                },
                Qt::QueuedConnection);
        });
    }};
}

QVScriptContext::QVScriptContext(QObject* document, QObject* parent)
    : QObject(parent), m_document(document)
{}

QJSEngine& QVScriptContext::engine()
{
    // The engine is built at first use and belongs to the thread that does so, which must be the
    // context's own. It is assigned before installGlobals, which works on m_engine.
    if (!m_engine) {
        m_engine = std::make_unique<QJSEngine>();
        installGlobals();
    }
    return *m_engine;
}

JSCoreUtils* QVScriptContext::utils()
{
    // Building the engine is what creates m_utils, so this call has to come before the return.
    engine();
    return m_utils;
}

QVScriptContext::~QVScriptContext()
{
    // The engine does not own these wrappers, so they are deleted here. The engine goes last,
    // after the objects its script values refer to.
    for (const auto& wrapper : std::as_const(m_wrappers))
        delete wrapper.data();
    m_wrappers.clear();
    delete m_utils;
    m_engine.reset();
}

// Stops the current run and keeps later ones from starting until it is called with false. Passing
// false does not revive a run that has been interrupted already.
void QVScriptContext::setRunsInterrupted(bool interrupted)
{
    std::lock_guard lock(m_interruptionLock);
    m_runsInterrupted = interrupted;
    // QJSEngine::setInterrupted may be called from any thread.
    if (interrupted && m_runningEngine)
        m_runningEngine->setInterrupted(true);
}

bool QVScriptContext::runsInterrupted() const
{
    std::lock_guard lock(m_interruptionLock);
    return m_runsInterrupted;
}

int QVScriptContext::timeLimitMilliseconds()
{
    return g_timeLimit.load();
}

void QVScriptContext::setTimeLimitMilliseconds(int milliseconds)
{
    // Zero or less restores 30 seconds. A run in progress keeps the deadline it started with.
    g_timeLimit.store(milliseconds > 0 ? milliseconds : 30000);
}

// Runs once per engine. A name set here stays for later runs, including any change a script makes
// to it.
void QVScriptContext::installGlobals()
{
    QJSEngine& engine = *m_engine;
    QJSValue global = engine.globalObject();
    global.setProperty(QStringLiteral("QVRecord"),
                       engine.newQMetaObject(&QVRecordScriptObject::staticMetaObject));
    global.setProperty(QStringLiteral("QVForm"),
                       engine.newQMetaObject(&QVFormScriptObject::staticMetaObject));
    global.setProperty(QStringLiteral("QVSearch"),
                       engine.newQMetaObject(&QVSearchScriptObject::staticMetaObject));
    global.setProperty(QStringLiteral("QVField"),
                       engine.newQMetaObject(&QVFieldScriptObject::staticMetaObject));
    global.setProperty(QStringLiteral("QVDocument"),
                       engine.newQMetaObject(&QVDocumentScriptObject::staticMetaObject));

    m_utils = new JSCoreUtils(this);
    // Without this the garbage collector could delete an object that C++ still uses: newQObject
    // hands objects without a parent to the engine. The same holds for the other helpers below.
    QJSEngine::setObjectOwnership(m_utils, QJSEngine::CppOwnership);
    global.setProperty(QStringLiteral("Utils"), engine.newQObject(m_utils));

    // The document is shown through a proxy: a script can never delete the document object.
    auto* document = new QVDocumentScriptObject(m_document, this);
    QJSEngine::setObjectOwnership(document, QJSEngine::CppOwnership);
    global.setProperty(QStringLiteral("document"), engine.newQObject(document));
    // Prompter.new() cannot be a C++ method's name: a script object forwards it.
    auto* prompters = new JSPrompterFactory(this);
    QJSEngine::setObjectOwnership(prompters, QJSEngine::CppOwnership);
    global.setProperty(QStringLiteral("__qvPrompter"), engine.newQObject(prompters));
    // The builder is wrapped so that arguments a script leaves out reach the native side as
    // undefined, and so that addParameter chains on the very object the script holds.
    global.setProperty(QStringLiteral("Prompter"), engine.evaluate(QStringLiteral(R"JS(
({ new: function() {
    var native = __qvPrompter.create();
    var builder = {
        addParameter: function(label, variable, type, values) {
            native.addParameter(label, variable, type, values);
            return builder;
        },
        show: function(title, callback) { native.show(title, callback); }
    };
    ['cancelButtonTitle', 'continueButtonTitle'].forEach(function(key) {
        Object.defineProperty(builder, key, {
            get: function() { return native[key]; },
            set: function(value) { native[key] = value; }
        });
    });
    return builder;
} })
)JS")));

    auto* console = new QVConsoleScriptObject(this);
    QJSEngine::setObjectOwnership(console, QJSEngine::CppOwnership);
    global.setProperty(QStringLiteral("__qvConsole"), engine.newQObject(console));
    // Several arguments become one line joined by spaces: console.log("a", 1) logs "a 1".
    engine.evaluate(QStringLiteral(
        // One argument, the common case, goes straight through: no array or closure per line.
        "var console = { log: function(a) { __qvConsole.log(arguments.length === 1 ? String(a) : "
        "Array.prototype.map.call(arguments, function(a) { return String(a); }).join(' ')); } };"));
}

// Replaces the built-in Prompter. The caller keeps ownership and must keep the object alive while
// scripts can reach it.
void QVScriptContext::setPrompter(QObject* prompter)
{
    if (prompter)
        QJSEngine::setObjectOwnership(prompter, QJSEngine::CppOwnership);
    // engine() installs the standard globals first if that has not happened, so they cannot
    // overwrite this one later. With null, a script finds a null Prompter.
    engine().globalObject().setProperty(QStringLiteral("Prompter"),
                                         prompter ? engine().newQObject(prompter)
                                                  : QJSValue(QJSValue::NullValue));
}

QJSValue QVScriptContext::evaluate(const QString& code, const std::shared_ptr<QVFormEntry>& record,
                                   const std::shared_ptr<QVForm>& form, const QString& scriptName,
                                   QString* error)
{
    // The stack list is filled when an exception goes uncaught. It reveals a thrown value that is
    // not an Error, such as a plain string, which looks like an ordinary result otherwise.
    return runWithGlobals(
        [&](QStringList* stack) { return engine().evaluate(code, scriptName, 1, stack); }, record,
        form, scriptName, error);
}

QJSValue QVScriptContext::call(const QJSValue& function, const QJSValueList& arguments,
                               const std::shared_ptr<QVFormEntry>& record,
                               const std::shared_ptr<QVForm>& form, const QString& scriptName,
                               QString* error)
{
    // A missing callback is no failure: the error text is cleared and the result is undefined.
    if (!function.isCallable()) {
        if (error)
            error->clear();
        return QJSValue(QJSValue::UndefinedValue);
    }
    return runWithGlobals(
        [&](QStringList*) {
            QJSValue callable = function;
            return callable.call(arguments);
        },
        record, form, scriptName, error);
}

// The one path by which scripts run. Runs can nest, as when setFieldValue recalculates another
// script field: m_runDepth tells the outermost run, which alone handles wrappers, deadline and
// interruption, while each run sets and restores its own globals. An inner script therefore uses
// up the time of the outer one.
QJSValue QVScriptContext::runWithGlobals(const std::function<QJSValue(QStringList*)>& body,
                                         const std::shared_ptr<QVFormEntry>& record,
                                         const std::shared_ptr<QVForm>& form,
                                         const QString& scriptName, QString* error)
{
    QJSEngine& engine = this->engine();
    // Not in a nested run: the outer script may still hold wrappers of its records.
    if (m_runDepth == 0) {
        // The record wrappers of the previous run go now, not at its end, so its result stays
        // usable. Forms, fields and searches are few and asked for by run after run (every
        // script field of a form names its form): theirs stay.
        for (auto it = m_wrappers.begin(); it != m_wrappers.end();) {
            if (it->isNull()) {
                it = m_wrappers.erase(it);
            } else if (qobject_cast<QVRecordScriptObject*>(it->data())) {
                delete it->data();
                it = m_wrappers.erase(it);
            } else {
                ++it;
            }
        }
    }
    QJSValue global = engine.globalObject();
    const QString keys[3] = {QStringLiteral("record"), QStringLiteral("form"),
                             QStringLiteral("scriptName")};
    QJSValue saved[3];
    // Kept so that a script which triggered a nested run finds its own record, form and name again
    // afterwards.
    for (int i = 0; i < 3; ++i)
        saved[i] = global.property(keys[i]);
    // A global set to nothing is undefined, as for any name a script never defined.
    global.setProperty(keys[0], record ? wrap(record) : QJSValue(QJSValue::UndefinedValue));
    global.setProperty(keys[1], form ? wrap(form) : QJSValue(QJSValue::UndefinedValue));
    global.setProperty(keys[2], scriptName);

    quint64 watch = 0;
    bool cancelled = false;
    if (m_runDepth == 0) {
        std::lock_guard lock(m_interruptionLock);
        cancelled = m_runsInterrupted;
        // Clears an interruption left on the engine, or sets one at once if runs are being
        // refused.
        engine.setInterrupted(cancelled);
        // Published under the same lock that guards the flag. A stop from another thread is thus
        // either seen in m_runsInterrupted above or finds this engine to interrupt; it cannot fall
        // in between.
        m_runningEngine = &engine;
        watch = Watchdog::shared().watch(&engine, timeLimitMilliseconds());
    }
    ++m_runDepth;
    QStringList stack;
    // A refused run skips the script but still goes through the clean-up below, where it is
    // reported as stopped.
    QJSValue result = cancelled ? QJSValue(QJSValue::UndefinedValue) : body(&stack);
    --m_runDepth;
    bool interrupted = false;
    if (m_runDepth == 0) {
        // Must come before the interruption is read and cleared. A deadline passing later could
        // otherwise mark the engine again and break the next run.
        Watchdog::shared().stopWatching(watch);
        std::lock_guard lock(m_interruptionLock);
        m_runningEngine = nullptr;
        interrupted = engine.isInterrupted();
        // Read again because the stop may have come during the run. It tells a requested stop from
        // a time-out, as both leave the engine interrupted.
        cancelled = cancelled || m_runsInterrupted;
        engine.setInterrupted(false);
    }
    // Done before errors are reported, so whatever reacts to a report finds the outer globals in
    // place.
    for (int i = 0; i < 3; ++i)
        global.setProperty(keys[i], saved[i]);

    if (interrupted || result.isError() || !stack.isEmpty()) {
        // The limit is shown in seconds: 30000 gives "30" and 1500 gives "1.5".
        const QString text =
            interrupted && cancelled ? QStringLiteral("The script was stopped")
            : interrupted ? QStringLiteral("The script took longer than %1 seconds and was stopped")
                                .arg(timeLimitMilliseconds() / 1000.0)
                          : errorText(result);
        if (error)
            *error = text;
        reportError(scriptName, text);
        return QJSValue(QJSValue::UndefinedValue);
    }
    if (error)
        error->clear();
    // A record in the result stays usable until the next outermost run deletes its wrapper.
    return result;
}

// Converts a script's result to the type its field stores. Two kinds of nothing are kept apart:
// null gives an invalid QVariant, while undefined, an Error or an unreadable date gives nullopt,
// meaning no result.
std::optional<QVariant> QVScriptContext::storedScriptResult(const QJSValue& result,
                                                            qint64 resultType)
{
    if (result.isNull())
        return QVariant();
    if (result.isUndefined() || result.isError())
        return std::nullopt;
    if (resultType == 1)
        return wholeCharacters(result.toString());
    if (resultType == 2) {
        // A date the store has no form for (before year 0, after 9999) would be ignored by
        // setValue, leaving the previous result in place: it is no result.
        if (result.isDate()) {
            const QDateTime date = result.toDateTime();
            return docstore::JSONDate::toText(date).isEmpty() ? QVariant() : QVariant(date);
        }
        // Accepts an object with a "date" text, the shape in which a date value can also be
        // stored.
        if (result.isObject() && result.hasProperty(QStringLiteral("date"))) {
            const QDateTime date =
                docstore::JSONDate::fromText(result.property(QStringLiteral("date")).toString());
            return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
        }
        // The store's own format is tried first and ISO 8601 second; a text in neither is no
        // result.
        if (result.isString()) {
            QDateTime date = docstore::JSONDate::fromText(result.toString());
            if (!date.isValid())
                date = QDateTime::fromString(result.toString(), Qt::ISODateWithMs);
            if (date.isValid())
                return date;
        }
        return std::nullopt;
    }
    // Other result types are numbers, by JavaScript's conversion: the text "12" gives 12 and true
    // gives 1.
    return result.toNumber();
}

std::optional<QVariant> QVScriptContext::scriptFieldResult(const std::shared_ptr<QVFormEntry>& record,
                                                           const std::shared_ptr<QVField>& field)
{
    if (!record || !field)
        return std::nullopt;
    // The context found here belongs to the current thread, so the second call passes this test
    // and the recursion ends after one step.
    if (QThread::currentThread() != thread()) {
        // The engine belongs to another thread: run in this thread's context of the document.
        QVScriptContext* local = contextForDocument(m_document);
        return local ? local->scriptFieldResult(record, field) : std::nullopt;
    }
    // The field's name serves as the script name, so console lines and error reports say which
    // field failed.
    const QJSValue result = evaluate(field->script(), record, record->form(), field->name());
    return storedScriptResult(result, field->formulaReturnType());
}

// Registers a new wrapper under the address of its model. C++ ownership matters because the
// garbage collector would otherwise delete wrappers that m_wrappers still lists and deletes
// itself.
QJSValue QVScriptContext::wrapObject(QObject* wrapper, const void* model)
{
    QJSEngine::setObjectOwnership(wrapper, QJSEngine::CppOwnership);
    m_wrappers.insert(model, wrapper);
    return engine().newQObject(wrapper);
}

QJSValue QVScriptContext::wrap(const std::shared_ptr<QVFormEntry>& record)
{
    if (!record)
        return QJSValue(QJSValue::NullValue);
    // One model has one wrapper while that lives, so asking for a record twice leads to the same
    // object. A wrapper destroyed in the meantime reads as null here and is replaced.
    if (const auto existing = m_wrappers.value(record.get()))
        return engine().newQObject(existing);
    return wrapObject(new QVRecordScriptObject(record, this), record.get());
}

QJSValue QVScriptContext::wrap(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        return QJSValue(QJSValue::NullValue);
    // Form wrappers are kept from run to run, so this usually succeeds after the first script of a
    // form.
    if (const auto existing = m_wrappers.value(form.get()))
        return engine().newQObject(existing);
    return wrapObject(new QVFormScriptObject(form, this), form.get());
}

QJSValue QVScriptContext::wrap(const std::shared_ptr<QVSearch>& search)
{
    if (!search)
        return QJSValue(QJSValue::NullValue);
    if (const auto existing = m_wrappers.value(search.get()))
        return engine().newQObject(existing);
    return wrapObject(new QVSearchScriptObject(search, this), search.get());
}

QJSValue QVScriptContext::wrap(const std::shared_ptr<QVField>& field)
{
    if (!field)
        return QJSValue(QJSValue::NullValue);
    if (const auto existing = m_wrappers.value(field.get()))
        return engine().newQObject(existing);
    return wrapObject(new QVFieldScriptObject(field, this), field.get());
}

QJSValue QVScriptContext::toScriptValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJSValue(QJSValue::NullValue);
    if (value.canConvert<docstore::ModelPtr>() &&
        value.metaType() == QMetaType::fromType<docstore::ModelPtr>()) {
        const auto model = value.value<docstore::ModelPtr>();
        // The variant holds only the base type, so the model's class is found by trying each one
        // that has a wrapper. A model of another class becomes null.
        if (const auto record = std::dynamic_pointer_cast<QVFormEntry>(model))
            return wrap(record);
        if (const auto form = std::dynamic_pointer_cast<QVForm>(model))
            return wrap(form);
        if (const auto search = std::dynamic_pointer_cast<QVSearch>(model))
            return wrap(search);
        if (const auto field = std::dynamic_pointer_cast<QVField>(model))
            return wrap(field);
        return QJSValue(QJSValue::NullValue);
    }
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        // Elements are converted one by one through this same method, so records inside a list, or
        // in a map below, become wrappers too.
        QJSValue array = engine().newArray(quint32(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            array.setProperty(quint32(i), toScriptValue(list.at(i)));
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QJSValue object = engine().newObject();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.setProperty(it.key(), toScriptValue(it.value()));
        return object;
    }
    default:
        return engine().toScriptValue(value);
    }
}

// The reverse of toScriptValue. The order of the tests matters: wrappers, dates, arrays and
// functions are objects in JavaScript as well, and must be recognised before the general object
// case.
QVariant QVScriptContext::fromScriptValue(const QJSValue& value)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    if (value.isQObject()) {
        QObject* object = value.toQObject();
        if (auto* record = qobject_cast<QVRecordScriptObject*>(object))
            return QVariant::fromValue(docstore::ModelPtr(record->model()));
        if (auto* form = qobject_cast<QVFormScriptObject*>(object))
            return QVariant::fromValue(docstore::ModelPtr(form->model()));
        if (auto* field = qobject_cast<QVFieldScriptObject*>(object))
            return QVariant::fromValue(docstore::ModelPtr(field->model()));
        // Other wrapped objects have no form as a value and count as nothing.
        return QVariant();
    }
    if (value.isDate())
        return value.toDateTime();
    if (value.isArray()) {
        QVariantList list;
        // Gaps in an array read as undefined and become invalid entries, so the positions of the
        // others are kept.
        const int length = value.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < length; ++i)
            list.append(fromScriptValue(value.property(quint32(i))));
        return list;
    }
    if (value.isVariant() || value.isCallable())
        return value.toVariant();
    if (value.isObject()) {
        // Binary data is an object to the script but arrives as a QByteArray; it is kept whole and
        // not taken apart into properties.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::QByteArray)
            return variant;
        QVariantMap map;
        for (auto it = QJSValueIterator(value); it.hasNext();) {
            it.next();
            // Names are repaired like values, since a lone surrogate half in a key is text to be
            // saved too.
            map.insert(wholeCharacters(it.name()), fromScriptValue(it.value()));
        }
        return map;
    }
    if (value.isBool())
        return value.toBool();
    if (value.isNumber()) {
        const double number = value.toNumber();
        // JSON has no form for NaN or the infinities: a record holding one could not be saved.
        if (!std::isfinite(number))
            return QVariant();
        // Whole numbers below 2 to the 53rd become integers: 3.0 is stored as 3, while 3.5 stays a
        // double. The size is tested first, because converting a double outside the range of
        // qint64 is undefined.
        if (std::abs(number) < 9.007199254740992e15 && number == double(qint64(number)))
            return qlonglong(number);
        return number;
    }
    return wholeCharacters(value.toString());
}

void QVScriptContext::appendToConsole(const QString& line)
{
    m_consoleLog.append(line);
    emit consoleLogAppended(line);
}

void QVScriptContext::log(const QString& line)
{
    appendToConsole(line);
    // The post may run later on the main thread, so it holds a guarded pointer, which reads as
    // null once the document is gone.
    const QPointer<QObject> document = m_document;
    auto post = [document, line] {
        qv::NotificationCenter::defaultCenter().post(QVScriptConsoleOutputNotification,
                                                     document.data(),
                                                     {{QStringLiteral("message"), line}});
    };
    // At once on the main thread, so a screen shows output while the run goes on.
    if (qv::DispatchQueue::main().isCurrent())
        post();
    else
        qv::DispatchQueue::main().async(post);
}

// Tells of a failed run in three ways: a console line, a warning in the log, and notifications for
// the document. runWithGlobals calls it for each failed run, nested ones included.
void QVScriptContext::reportError(const QString& scriptName, const QString& error)
{
    // Errors are not console output: QVScriptErrorNotification below tells of them.
    appendToConsole(scriptName.isEmpty() ? error : scriptName + QStringLiteral(": ") + error);
    qWarning("Script error in %s: %s", qPrintable(scriptName), qPrintable(error));
    const QVariantMap info{{QStringLiteral("scriptName"), scriptName},
                           {QStringLiteral("error"), error}};
    // Guarded for the same reason as in log: the document may be destroyed before the main thread
    // gets to the post.
    const QPointer<QObject> document = m_document;
    auto post = [document, info] {
        auto& center = qv::NotificationCenter::defaultCenter();
        // Every error gets its console line; screens hear of a burst once, after the run.
        center.post(QVScriptConsoleErrorNotification, document.data(), info);
        center.postWhenIdle(QVScriptErrorNotification, document.data(), info);
    };
    // Observers are screens: they hear of it on the main thread.
    if (qv::DispatchQueue::main().isCurrent())
        post();
    else
        qv::DispatchQueue::main().async(post);
}

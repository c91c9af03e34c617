#include "base/QVResponder.h"

#include "base/GridResponder.h"
#include "base/TextEditingResponder.h"
#include "base/UnavailableCommands.h"

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

namespace {
const char* const kResponderProperty = "qvResponder";
QVResponder* g_applicationResponder = nullptr;
int g_senderTag = 0;

// The tag of the asking item for the length of one validate or perform; calls nest when a
// responder validates another command on the way.
class SenderTagScope
{
public:
    explicit SenderTagScope(int tag) : m_saved(g_senderTag) { g_senderTag = tag; }
    ~SenderTagScope() { g_senderTag = m_saved; }
    SenderTagScope(const SenderTagScope&) = delete;
    SenderTagScope& operator=(const SenderTagScope&) = delete;

private:
    int m_saved;
};

void appendOnce(QList<QVResponder*>& chain, QVResponder* responder)
{
    if (responder && !chain.contains(responder))
        chain.append(responder);
}
} // namespace

QVResponder::~QVResponder()
{
    if (g_applicationResponder == this)
        g_applicationResponder = nullptr;
}

void setResponderForWidget(QWidget* view, QObject* responder)
{
    if (view)
        view->setProperty(kResponderProperty, QVariant::fromValue(QPointer<QObject>(responder)));
}

QList<QVResponder*> ResponderChain::chainFor(QWidget* focus, QVResponder* windowResponder)
{
    QList<QVResponder*> chain;
    // A focused text field answers the Edit menu's text commands before the views around it.
    appendOnce(chain, TextEditingResponder::forWidget(focus));
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        appendOnce(chain, dynamic_cast<QVResponder*>(w));
        appendOnce(chain, GridResponder::forWidget(w));
        const QVariant marked = w->property(kResponderProperty);
        if (marked.isValid())
            appendOnce(chain, dynamic_cast<QVResponder*>(marked.value<QPointer<QObject>>().data()));
        if (w->isWindow())
            break;
    }
    for (QVResponder* r = windowResponder; r && !chain.contains(r); r = r->nextResponder())
        chain.append(r);
    appendOnce(chain, g_applicationResponder);
    return chain;
}

int ResponderChain::senderTag()
{
    return g_senderTag;
}

CommandState ResponderChain::validate(const QList<QVResponder*>& chain, const QString& id, int tag)
{
    const SenderTagScope scope(tag);
    if (const QString waiting = UnavailableCommands::reason(id); !waiting.isEmpty()) {
        CommandState state;
        state.reason = waiting;
        return state;
    }
    for (QVResponder* responder : chain) {
        CommandState state;
        if (responder->validateCommand(id, state))
            return state;
    }
    return {};
}

bool ResponderChain::perform(const QList<QVResponder*>& chain, const QString& id, int tag)
{
    const SenderTagScope scope(tag);
    if (UnavailableCommands::isUnavailable(id))
        return false;
    for (QVResponder* responder : chain) {
        CommandState state;
        if (!responder->validateCommand(id, state))
            continue;
        if (!state.enabled)
            return false;
        // A responder may decide whether a command is offered and leave its work to one
        // further along (the record list gates the form commands the window performs).
        if (responder->performCommand(id))
            return true;
    }
    return false;
}

void ResponderChain::setApplicationResponder(QVResponder* responder)
{
    g_applicationResponder = responder;
}

QVResponder* ResponderChain::applicationResponder()
{
    return g_applicationResponder;
}

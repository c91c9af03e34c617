#pragma once

#include "base/CommandRegistry.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

class QObject;
class QWidget;

// A link of the responder chain: focus widget → its view controllers → window controller →
// document → application. A responder answers for the commands it knows and passes the rest
// on. Implemented by QObjects (widgets, view and window controllers, documents, the
// application).
class QVResponder
{
public:
    virtual ~QVResponder();

    // True when this responder handles `id`; it then fills `state`.
    virtual bool validateCommand(const QString& id, CommandState& state)
    {
        Q_UNUSED(id);
        Q_UNUSED(state);
        return false;
    }
    // True when this responder handled `id`.
    virtual bool performCommand(const QString& id)
    {
        Q_UNUSED(id);
        return false;
    }
    // Where the chain goes after this responder (the window controller's document, the
    // document's application...). Widgets and view controllers leave it empty: their place is
    // given by the widget tree.
    virtual QVResponder* nextResponder() const { return nullptr; }
};

// A view controller marks its view with this so the chain finds it from a focused child.
void setResponderForWidget(QWidget* view, QObject* responder);

// The chain for a window, starting at its focus widget. `windowResponder` (its window
// controller) continues through nextResponder(); the application closes every chain.
class ResponderChain
{
public:
    static QList<QVResponder*> chainFor(QWidget* focus, QVResponder* windowResponder);

    // The first responder that handles `id`; a command nobody handles is disabled.
    // `tag` is the tag of the menu item that asks (0 for most); responders read it through
    // senderTag() while the call lasts.
    static CommandState validate(const QList<QVResponder*>& chain, const QString& id, int tag = 0);
    // Performs only when validation enables it; true when a responder performed it.
    static bool perform(const QList<QVResponder*>& chain, const QString& id, int tag = 0);
    // The tag of the item being validated or performed; 0 outside those calls.
    static int senderTag();

    // The last link (the application), set by the application object.
    static void setApplicationResponder(QVResponder* responder);
    static QVResponder* applicationResponder();
};

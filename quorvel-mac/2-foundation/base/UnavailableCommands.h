#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>

// The one table of commands whose receiver belongs to a part of the program that has not
// landed yet, each with the reason a user is shown. The responder chain disables a listed
// command in every window, whichever responder would otherwise take it: never enabled and inert. The part that builds the receiver installs it once at
// launch (installReceiver), which takes its command off the table; a command whose receiver
// is a hook (the script console) is taken off when the hook is set.
//
// Main thread only.
class UnavailableCommands
{
public:
    // The commands still waiting for their receiver → why they are not available.
    static QMap<QString, QString> table();
    // The reason `id` is not available; empty once its receiver is installed, or when the
    // command was never listed.
    static QString reason(const QString& id);
    static bool isUnavailable(const QString& id) { return !reason(id).isEmpty(); }

    // The receiver of `id` is in place: the command is offered from now on.
    static void installReceiver(const QString& id);
    // Puts a command back on the table (its receiver was removed; tests).
    static void removeReceiver(const QString& id);
};

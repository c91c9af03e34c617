#pragma once

#include <QtCore/QString>

// Notifications the script engine posts on the default notification centre.

// A script failed (object: the database document). Posted when the main thread is idle, so
// after the run that failed, and coalesced: the first of a burst of errors is the one told.
// User info "scriptName" (the failing script's name) and "error" ("<message>, line:<n>", or
// "<message>, column:<c>, line:<n>" when the error knows its column).
inline const QString QVScriptErrorNotification = QStringLiteral("QVScriptErrorNotification");
// A script wrote a line with console.log (object: the database document; on the main thread,
// posted as the line is written). User info "message": the line.
inline const QString QVScriptConsoleOutputNotification =
    QStringLiteral("QVScriptConsoleOutputNotification");
// A script asked for an alert (object: the database document; posted on the main thread,
// returns once the observer is done). User info "title", "message".
inline const QString QVShowAlertMessageNotification =
    QStringLiteral("QVShowAlertMessageNotification");
// A script asked for input (object: the database document; on the main thread). User info
// "title", "parameters" (list) and "function" (a QVScriptPromptReply: call it with the
// answer; it runs the script's callback on the script's own thread).
inline const QString QVScriptPromptNotification = QStringLiteral("QVScriptPromptNotification");
// A script selected a record (object: the form's database connection). User info
// "recordID", "formID".
inline const QString QVSelectRecordNotification = QStringLiteral("QVSelectRecordNotification");
// A script error for the console text, posted at once, one per error (object: the database
// document; on the main thread). User info "scriptName" and "error" as above.
inline const QString QVScriptConsoleErrorNotification =
    QStringLiteral("QVScriptConsoleErrorNotification");

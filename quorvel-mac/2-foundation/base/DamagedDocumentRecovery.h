#pragma once

#include <QtCore/QString>

// Recovering what can still be read of a document whose store is damaged, into a new document
// beside it. The damaged package is only read: it stays as it is, for a later restore or a
// second try.
namespace DamagedDocumentRecovery {

struct Outcome
{
    QString recoveredPath; // the new package
    int saved = 0;         // items read back
    int unreadable = 0;    // items that could not be read
    bool uncounted = false; // besides those, lost rows whose number is unknown
};

// Makes "<name> (Recovered).quorvel" (or a free variant of it) beside `damagedPackage`, with
// the damaged package's settings and attachments, a new document identifier, and a store
// holding every item that reads. Any thread. On failure nothing is left behind and `failure`
// says why. An encrypted store is read with `key`, and the recovered store is encrypted with
// it too (what was private stays so); without the right key nothing is read.
bool recoverPackage(const QString& damagedPackage, Outcome* outcome, QString* failure,
                    const QString& key = {});
// Whether the package's settings say its store is encrypted (Recover then asks for its key).
bool isEncryptedPackage(const QString& packagePath);

// What the user is told of an outcome: "1 item was recovered; 2 parts could not be read."
QString outcomeText(const Outcome& outcome);

} // namespace DamagedDocumentRecovery

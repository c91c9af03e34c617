#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QVDatabaseDocument;
class QVError;
class QVFormEntry;
class QWidget;

namespace docstore {
class Database;
}

// Works calculation and script fields out again over many records on the document's
// background connection, while a progress sheet over `parentWindow` counts the records. Its
// Cancel stops the work after the record in hand and interrupts a script running for it, so a
// script that never ends holds nobody up. The values worked out so far are saved either way:
// each is right for its record.
namespace BackgroundRecalculation {

struct Request
{
    QString formID;
    // One calculation or script field (of the form, or a sub-field of one of its tables):
    // every record it is computed for (those of `searchID` when given). Empty: every
    // calculation and script field of the form, over `recordIDs`.
    QString fieldID;
    QString searchID;
    QStringList recordIDs;
};

struct Outcome
{
    bool ok = false;
    bool cancelled = false;
    QString error; // when not ok
};

// Saves every changed model of `database` in one transaction; the `records` worked out keep
// their dates modified, as a recalculation writes only what their fields compute. Main
// thread or the background queue, wherever the records belong.
bool saveKeepingDates(const std::shared_ptr<docstore::Database>& database,
                      const QList<std::shared_ptr<QVFormEntry>>& records, QVError* error);

// Starts the work and returns at once; `done` runs on the main thread when it is over (not
// when the document went meanwhile). False, running nothing, without a background connection.
bool start(const std::shared_ptr<QVDatabaseDocument>& document, QWidget* parentWindow,
           const Request& request, std::function<void(const Outcome&)> done);

} // namespace BackgroundRecalculation

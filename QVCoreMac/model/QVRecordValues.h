#pragma once

#include "docstore/CanonicalJSON.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>

#include <memory>

class QVError;
class QVForm;

namespace docstore {
class View;
}

// The compact table of a form's record values: one row per record of the form (table
// sub-records too) holding its field values under short slot numbers instead of the fields'
// long identifiers, with its creation and modification dates, colour and parent. The views a
// list is read from (the form's records view in each order, a saved search's records view)
// name it as their companion: it is brought up to date in the same transaction as they are,
// and a new order or a saved search's index built from scratch reads these rows instead of
// decoding every record's stored body.
//
// Documents from before the table existed gain it at the first update of one of those views
// after opening (one pass over the records), and keep it from then on.
class QVRecordValues
{
public:
    QVRecordValues() = delete;

    // "values-<form identifier>".
    static QString viewName(const QString& formID);

    // The form's table, defined for the form's current fields; null with `error` set when the
    // form has no database or the view cannot be opened. A new field gives the table a new
    // definition, rebuilt at its next update.
    static std::shared_ptr<docstore::View> view(QVForm& form, QVError* error = nullptr);

    // Names the form's table as `target`'s companion. `decodedKeyPaths` are what the target's
    // map reads ("values.<field id>", "values", "dateCreated", …; empty reads everything): a
    // row is turned back into a record of only those properties. False, leaving `target`
    // without a companion, when the table cannot be set up or the target reads a property
    // the table does not hold.
    // `keeps`, when given, sees each record as decoded and may turn it away before the
    // target's map runs (only records the map emits nothing for).
    // `storedTest`, when given, sees a row before anything of it is decoded: the stored texts
    // of the values of `fieldIDs`, in that order, as CanonicalJSON::rawMembersAt answers for
    // them. False turns the record away, so it may answer false only for records the
    // target's map emits nothing for; most rows a selective target passes over then cost a
    // scan of their text. `valueTest`, when given, sees each of those values as the scan
    // finds it (its position in `fieldIDs`, the value): false turns the record away at once,
    // unread beyond it; `test` then sees only the rows none of their values turned away.
    struct StoredValuesTest
    {
        QStringList fieldIDs;
        std::function<bool(const docstore::CanonicalJSON::RawValue* values)> test;
        std::function<bool(qsizetype field, const docstore::CanonicalJSON::RawValue& value)>
            valueTest;
    };
    static bool attach(docstore::View& target, QVForm& form, const QStringList& decodedKeyPaths,
                       std::function<bool(const QVariantMap& record)> keeps = {},
                       StoredValuesTest storedTest = {});
};

/*
 * Plays a random but repeatable series of user actions on the program's window and checks after
 * each one that the stored records changed only as that action allows. stepsForSeed turns a seed
 * into a list of steps, and format and parse carry such a list to and from text, so that a walk
 * can be written into a test and played again. walk does the work: for each step it has perform
 * act and describe its target, waits in quiet until the program is still, and compares a fresh
 * snapshot of the database with the last one. What is allowed depends on the step's class, and
 * undo and redo are held to the entries walk recorded in m_undoEntries when the edits were made.
 * Further checks compare the store with what the editor, grid, layout and list show. The first
 * broken rule ends the walk.
 */
#include "RandomUser.h"

#include "BusyGaps.h"
#include "Watchdog.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "recordeditor/PickListGridLogic.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListPresentation.h"
#include "widgets/QVTableView.h"

#include "utilities/FieldValueCodec.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <iostream>
#include <numeric>

namespace {

// A record's type sits in the snapshot under this key, beside its field values, so a changed type
// shows up like any changed value. Code that goes through a record's fields one by one has to
// expect it there.
const QString kType = QStringLiteral("@type");

// A value as the store compares it: absent and empty are one.
QVariant normalised(const QVariant& value)
{
    // A map's value(key) gives an invalid QVariant for a missing key, so a key stored as null and
    // a key not stored at all end up the same here.
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    // An unticked box: whether it was never ticked or ticked off, the user sees one thing.
    if (value.typeId() == QMetaType::Bool && !value.toBool())
        return QVariant();
    return value;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    const QVariant x = normalised(a), y = normalised(b);
    // After normalising, only an absent value is invalid, so absent equals absent and nothing
    // else. The number 0 is not normalised away: 0 and absent differ, and so do 0 and false,
    // although true and 1 are equal by the comparison below.
    if (!x.isValid() || !y.isValid())
        return x.isValid() == y.isValid();
    // 3 and 3.0 are one number, whichever way JSON gave it back.
    if (x.canConvert<double>() && y.canConvert<double>() && x.typeId() != QMetaType::QString &&
        y.typeId() != QMetaType::QString && x.typeId() != QMetaType::QVariantMap &&
        y.typeId() != QMetaType::QVariantMap)
        return x.toDouble() == y.toDouble();
    // Texts get here without being read as numbers, so "3" and "3.0" remain two different values.
    // Maps are compared here as well.
    return x == y;
}

QString shortText(const QVariant& value)
{
    QString text = value.isValid() ? value.toString() : QStringLiteral("(none)");
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        text = QStringLiteral("(structured)");
    // A text of 40 characters stays whole; one of 41 is cut to 37 and three dots, 40 again. The
    // quotes come on top of that.
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    return u'"' + text + u'"';
}

// The (record, field) pairs whose values differ between two snapshots, and the records only
// one of them holds.
struct Difference
{
    QList<std::pair<QString, QString>> changed;
    QStringList added, removed;
};

Difference differenceOf(const StoreValues& before, const StoreValues& after)
{
    // A record that only one snapshot holds goes into added or removed and contributes nothing to
    // changed, so the callers have to look at all three lists.
    Difference d;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            d.removed << it.key();
            continue;
        }
        const QVariantMap& a = it.value();
        const QVariantMap& b = after[it.key()];
        // Both records' keys are needed: a field cleared by a step may be missing from the later
        // record, and one set for the first time is missing from the earlier. A missing key reads
        // as absent, so a record that gains an unticked box as false has not changed.
        QSet<QString> keys(a.keyBegin(), a.keyEnd());
        for (auto k = b.keyBegin(); k != b.keyEnd(); ++k)
            keys.insert(*k);
        for (const QString& key : keys)
            if (!sameValue(a.value(key), b.value(key)))
                d.changed.append({it.key(), key});
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            d.added << it.key();
    return d;
}

// What Undo (from the step's `after` to its `before`) or Redo (the other way) must leave of
// `current`: a field the step changed goes to its other value only while it still holds the
// value the step left it with; a field changed since keeps its later value; nothing else
// changes. Records the step added or removed go or come back.
StoreValues undone(StoreValues current, const StoreValues& from, const StoreValues& to)
{
    // The difference is taken from the state being left to the state being restored, so "removed"
    // means records the step had added when undoing, and records it had deleted when redoing.
    const Difference d = differenceOf(from, to);
    for (const QString& id : d.removed)
        current.remove(id);
    for (const QString& id : d.added)
        current.insert(id, to.value(id));
    for (const auto& [id, key] : d.changed) {
        // Say a step took a rating from 2 to 5 and is undone: from holds 5 and to holds 2. If the
        // record now has 5 it goes back to 2; if a later edit made it 4, it stays 4. The contains
        // test has to come first, because current[id] would otherwise insert an empty record.
        if (!current.contains(id) || !sameValue(current[id].value(key), from.value(id).value(key)))
            continue;
        const QVariant value = to.value(id).value(key);
        // A field that was absent or empty before is taken out of the record rather than stored as
        // an empty value; sameValue treats the two alike in the comparison that follows.
        if (normalised(value).isValid())
            current[id].insert(key, value);
        else
            current[id].remove(key);
    }
    return current;
}

} // namespace

// --- the table of kinds -------------------------------------------------------------------

const QList<RandomUserFixture::StepKind>& RandomUserFixture::stepKinds()
{
    using C = StepClass;
    // The order matters: a step stores its kind as an index into this list, and stepsForSeed takes
    // the first 23 entries as the original kinds. Add new kinds at the end. Inserting one earlier,
    // or changing a weight among the first 23, gives every seed a different walk. Texts made by
    // format hold names instead and survive a reordering.
    static const QList<StepKind> kinds{
        {"wheel", C::Looking, 12},
        {"scroll-keys", C::Looking, 5},
        {"click-record", C::Looking, 8},
        {"view-mode", C::Looking, 4},
        {"sidebar", C::Looking, 3},
        {"layout-tab", C::Looking, 5},
        {"design-mode", C::Looking, 3},
        {"inspector", C::Looking, 2},
        {"menu-escape", C::Looking, 3},
        {"sort", C::Looking, 2},
        {"quick-search", C::Looking, 2},
        {"hover", C::Looking, 3},
        {"type-grid-cell", C::Editing, 5},
        {"type-editor-row", C::Editing, 5},
        {"type-layout-item", C::Editing, 4},
        {"choose-popup", C::Editing, 3},
        {"tick-box", C::Editing, 3},
        {"set-rating", C::Editing, 2},
        {"new-record-type", C::Editing, 2},
        {"delete-record", C::Editing, 1},
        {"duplicate-record", C::Editing, 1},
        {"undo", C::Undo, 4},
        {"redo", C::Redo, 2},
        // Kinds added since seeds were first fixed: drawn from a stream of their own, so a
        // seed's walk keeps its other steps (see stepsForSeed).
        {"new-layout-type", C::Editing, 2},
        {"group", C::Looking, 2},
        {"sort-delete", C::Editing, 2},
        {"edit-again", C::Editing, 3},
        {"burst-editor", C::Editing, 2},
        {"burst-layout", C::Editing, 2},
        {"other-view", C::Looking, 2},
        {"chosen-form-new-record", C::Editing, 2},
        {"category-click", C::Looking, 2},
        // A layout dropped a field at a time changes no record; Tab through it neither.
        {"drop-layout", C::Looking, 1},
        {"tab-layout", C::Looking, 2},
    };
    return kinds;
}

int RandomUserFixture::kindNamed(const QString& name)
{
    // Gives the index that WalkStep::kind holds, or -1 for a name that is not in the table, which
    // parse uses to refuse a text.
    const auto& kinds = stepKinds();
    for (int i = 0; i < kinds.size(); ++i)
        if (name == QLatin1String(kinds[i].name))
            return i;
    return -1;
}

QList<WalkStep> RandomUserFixture::stepsForSeed(quint32 seed, int count)
{
    // The kinds a seed first drew its walks from, and those added later.
    constexpr int firstKinds = 23;
    // Both generators depend on the one seed but run separately, so drawing a later kind takes no
    // numbers from rng. The first kinds therefore come in the same order, with the same step
    // seeds, whatever is put in between them.
    std::mt19937 rng(seed), later(seed ^ 0x5bd1e995u);
    std::vector<int> weights;
    for (int i = 0; i < firstKinds; ++i)
        weights.push_back(stepKinds()[i].weight);
    int laterWeight = 0;
    for (int i = firstKinds; i < stepKinds().size(); ++i)
        laterWeight += stepKinds()[i].weight;
    // The weights add up to 84 for the first kinds and 22 for the later ones, so the total is 106
    // and a later kind is put in about 22 times in 106 steps.
    const int total = std::accumulate(weights.begin(), weights.end(), laterWeight);
    // The standard leaves the algorithm of discrete_distribution to the library, so a seed's walk
    // can differ between standard libraries. The text form of a walk does not have this
    // dependence.
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    QList<WalkStep> steps;
    while (steps.size() < count) {
        // A later kind takes its share of the steps, put in between the first kinds' steps.
        if (const int drawn = int(later() % quint32(total)); drawn < laterWeight) {
            // Walks along the later kinds' weights until the drawn number falls inside one. With 5
            // drawn: new-layout-type takes 2 and leaves 3, group takes 2 and leaves 1, and 1 is
            // below the 2 of sort-delete, so that kind is chosen. As drawn is below laterWeight,
            // the loop stops before the end of the list.
            int kind = firstKinds;
            for (int left = drawn; left >= stepKinds()[kind].weight; ++kind)
                left -= stepKinds()[kind].weight;
            steps.append({kind, quint32(later())});
            continue;
        }
        // The kind is drawn before the step's own seed, and both come from rng. Swapping the two,
        // or drawing anything else from rng in this loop, would change the walks of all seeds.
        const int kind = pick(rng);
        steps.append({kind, quint32(rng())});
    }
    return steps;
}

QString RandomUserFixture::format(const QList<WalkStep>& steps)
{
    // A step is written as its kind's name, a colon and its seed, such as "wheel:17", with a space
    // between steps. No kind's name may therefore contain a space or a colon.
    QStringList parts;
    for (const WalkStep& step : steps)
        parts << QStringLiteral("%1:%2")
                     .arg(QLatin1String(stepKinds().value(step.kind).name))
                     .arg(step.seed);
    return parts.join(u' ');
}

QList<WalkStep> RandomUserFixture::parse(const QString& text)
{
    QList<WalkStep> steps;
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) {
        const int colon = part.indexOf(u':');
        const int kind = kindNamed(part.left(colon));
        bool ok = false;
        const quint32 seed = part.mid(colon + 1).toUInt(&ok);
        // One part without a colon, with an unknown name or with a seed that is not an unsigned
        // 32-bit number makes the whole result empty; a walk is not played in part. An empty text
        // gives the same empty list.
        if (colon < 0 || kind < 0 || !ok)
            return {};
        steps.append({kind, seed});
    }
    return steps;
}

// --- the store ----------------------------------------------------------------------------

StoreValues RandomUserFixture::snapshot() const
{
    StoreValues values;
    auto db = document->currentDatabase();
    // Reads the database itself and not the window's widgets or record objects, so the checks can
    // set what is stored against what is shown. The ID prefix picks out the form entries among all
    // the documents, table rows included.
    const QString prefix = QVFormEntry::staticModelClass().idPrefix();
    for (const auto& row : db->allDocuments()) {
        if (!row.documentID.startsWith(prefix))
            continue;
        const auto stored = db->existingDocument(row.documentID);
        if (!stored)
            continue;
        const QVariantMap body = stored->properties();
        QVariantMap record = body.value(QStringLiteral("values")).toMap();
        // Goes in after the field values, so the document's own type is what stands under this
        // key.
        record.insert(kType, body.value(QStringLiteral("type")));
        values.insert(row.documentID, record);
    }
    return values;
}

QString RandomUserFixture::fieldName(const QString& fieldID) const
{
    // m_fields maps names to IDs and is searched backwards here. An ID it does not know is shown
    // by its last six characters, which leaves "@type" readable as it is.
    const QString name = m_fields.key(fieldID);
    return name.isEmpty() ? fieldID.right(6) : name;
}

bool RandomUserFixture::isCalculation(const QString& fieldID) const
{
    // Calculated fields follow from others without being typed into. checkEditing excuses them on
    // this answer, and walk keeps them in the starting point of a new record's undo entry.
    return m_calcFields.contains(fieldID);
}

QUndoStack* RandomUserFixture::undoStack() const
{
    QWidget* w = qvWindow();
    // Null when there is no window, or when its property holds no QUndoStack; walk then counts
    // with an index of -1.
    return w ? qobject_cast<QUndoStack*>(w->property("undoStack").value<QObject*>()) : nullptr;
}

// --- the checks ---------------------------------------------------------------------------

QString RandomUserFixture::checkLooking(const StoreValues& before, const StoreValues& after) const
{
    // An empty result means nothing differs, the convention of all the checks here. walk also
    // calls this after an undo with the expected store as before, so in that message the value
    // ahead of "became" is the expected one and the value after it is what was found.
    const Difference d = differenceOf(before, after);
    QStringList what;
    for (const auto& [id, key] : d.changed)
        what << QStringLiteral("record %1 field %2: %3 became %4")
                    .arg(id.right(6), fieldName(key), shortText(before[id].value(key)),
                         shortText(after[id].value(key)));
    for (const QString& id : d.added)
        what << QStringLiteral("record %1 was added").arg(id.right(6));
    for (const QString& id : d.removed)
        what << QStringLiteral("record %1 was removed").arg(id.right(6));
    return what.join(QStringLiteral("; "));
}

QString RandomUserFixture::checkEditing(const Target& target, const StoreValues& before,
                                        const StoreValues& after) const
{
    // The rules for each kind of target follow. Every breach found is collected, so one message
    // can tell of several wrong changes from the same step.
    const Difference d = differenceOf(before, after);
    QStringList wrong;
    const auto describeChange = [&](const QString& id, const QString& key) {
        return QStringLiteral("record %1 field %2: %3 became %4")
            .arg(id.right(6), fieldName(key), shortText(before[id].value(key)),
                 shortText(after[id].value(key)));
    };
    // A table's rows belong to their record: removed with it, copied with it.
    const auto isRecordOfAForm = [&](const StoreValues& values, const QString& id) {
        // The snapshot is passed in because an added record is only in after and a removed one
        // only in before. Entries of other types than these two are not counted as records of
        // their own.
        const QString type = values.value(id).value(kType).toString();
        return type == sample.contactsID || type == sample.projectsID;
    };
    switch (target.kind) {
    case Target::None:
        // The step found nothing to act on, so it is held to the same rule as a looking step.
        return checkLooking(before, after);
    case Target::Value: {
        for (const auto& [id, key] : d.changed) {
            // An empty fieldID allows any field of the target record to change. Calculations may
            // change along with the edited field, but only in that same record: one that changes
            // in another record is reported.
            const bool onTarget =
                id == target.recordID &&
                (target.fieldID.isEmpty() || key == target.fieldID || isCalculation(key));
            if (!onTarget)
                wrong << QStringLiteral("aimed at record %1 field %2, but %3")
                             .arg(target.recordID.right(6), fieldName(target.fieldID),
                                  describeChange(id, key));
        }
        // Table rows count here, unlike in the cases for adding and deleting records: editing a
        // value may neither create nor remove entries of any type.
        if (!d.added.isEmpty() || !d.removed.isEmpty())
            wrong << QStringLiteral("a value edit added %1 and removed %2 records")
                         .arg(d.added.size())
                         .arg(d.removed.size());
        if (!target.ticked.isEmpty() && before.contains(target.recordID) &&
            after.contains(target.recordID)) {
            const QVariant was = before[target.recordID].value(target.fieldID);
            const QVariant is = after[target.recordID].value(target.fieldID);
            QStringList turned;
            // Finds the boxes whose state flipped; it must be the clicked one alone. With choices
            // A, B and C and A on, a click on B should leave A and B on, so only B turned. If B
            // came on and A went off, both turned and the step fails; if nothing flipped, the
            // message says "none".
            for (const QString& choice : target.choices)
                if (PickListGridLogic::isOn(was, choice, false) !=
                    PickListGridLogic::isOn(is, choice, false))
                    turned << choice;
            if (turned != QStringList{target.ticked})
                wrong << QStringLiteral("clicked the box drawn as %1 in record %2, but the boxes "
                                        "of %3 turned (%4 became %5)")
                             .arg(shortText(target.ticked), target.recordID.right(6),
                                  turned.isEmpty() ? QStringLiteral("none")
                                                   : turned.join(QStringLiteral(", ")),
                                  shortText(was), shortText(is));
        }
        if (target.exactText && after.contains(target.recordID)) {
            // Compared as text, so a number stored as 12 matches the typed "12". Only steps that
            // set exactText ask for this.
            const QString stored = after[target.recordID].value(target.fieldID).toString();
            if (stored != target.typed)
                wrong << QStringLiteral("typed %1 into record %2 field %3, the store holds %4")
                             .arg(shortText(target.typed), target.recordID.right(6),
                                  fieldName(target.fieldID), shortText(stored));
        }
        break;
    }
    case Target::NewRecord:
    case Target::Duplicate: {
        QStringList formRecords;
        for (const QString& id : d.added)
            if (isRecordOfAForm(after, id))
                formRecords << id;
        // Only whole records are counted: duplicating a record with three table rows adds four
        // entries, but one record.
        if (formRecords.size() != 1)
            wrong << QStringLiteral("%1 records were added, not one").arg(formRecords.size());
        for (const auto& [id, key] : d.changed)
            wrong << QStringLiteral("adding a record changed another: %1")
                         .arg(describeChange(id, key));
        for (const QString& id : d.removed)
            wrong << QStringLiteral("adding a record removed record %1").arg(id.right(6));
        if (formRecords.size() == 1 && !target.typed.isEmpty()) {
            bool arrived = false;
            // The text may have landed in any field, but one field must hold all of it. If "Ada"
            // was typed and the focus moved midway, leaving "Ad" in one field and "a" in the next,
            // the check fails and the message lists both pieces.
            for (const QVariant& value : after[formRecords[0]])
                arrived = arrived || value.toString() == target.typed;
            if (!arrived) {
                QStringList held;
                for (const QVariant& value : after[formRecords[0]])
                    if (value.typeId() == QMetaType::QString &&
                        value != after[formRecords[0]].value(kType))
                        held << shortText(value);
                wrong << QStringLiteral("typed %1 straight after New Record; the new record holds "
                                        "none of it whole (%2)")
                             .arg(shortText(target.typed), held.join(u','));
            }
        }
        break;
    }
    case Target::Delete: {
        // The type is looked up in before, since a removed record is no longer in after. Other
        // entries that vanish with the record pass; a second contact or project that does so is
        // reported.
        for (const QString& id : d.removed)
            if (id != target.recordID && isRecordOfAForm(before, id))
                wrong << QStringLiteral("deleting record %1 removed record %2")
                             .arg(target.recordID.right(6), id.right(6));
        if (!d.removed.contains(target.recordID))
            wrong << QStringLiteral("record %1 chosen for deletion is still stored")
                         .arg(target.recordID.right(6));
        for (const auto& [id, key] : d.changed)
            wrong << QStringLiteral("deleting a record changed another: %1")
                         .arg(describeChange(id, key));
        if (!d.added.isEmpty())
            wrong << QStringLiteral("deleting a record added %1").arg(d.added.size());
        break;
    }
    case Target::Burst: {
        QStringList made;
        for (const QString& id : d.added)
            if (isRecordOfAForm(after, id))
                made << id;
        // Each entry of bursts holds the words typed after one New Record, so there must be as
        // many new records as entries. The words match burstFields by position.
        if (made.size() != target.bursts.size())
            wrong << QStringLiteral("%1 New Record made %2 records")
                         .arg(target.bursts.size())
                         .arg(made.size());
        for (const auto& [id, key] : d.changed)
            wrong << QStringLiteral("typing into new records changed another: %1")
                         .arg(describeChange(id, key));
        for (const QString& id : d.removed)
            wrong << QStringLiteral("typing into new records removed record %1").arg(id.right(6));
        const QString& first = target.burstFields.value(0);
        // A burst finds its record by its first word in the first burst field, since the order of
        // the new records' IDs says nothing about the order they were typed in. This needs the
        // first words of the bursts to differ; with two alike, both would be matched to the same
        // record.
        for (const QStringList& words : target.bursts) {
            QString holder;
            for (const QString& id : made)
                if (after[id].value(first).toString() == words.value(0))
                    holder = id;
            // With no record to compare against, the remaining checks of this burst are skipped.
            // The message shows the first two burst fields of each new record, where a word that
            // slipped into the neighbouring field can be seen.
            if (holder.isEmpty()) {
                QStringList held;
                for (const QString& id : made)
                    held << shortText(after[id].value(first)) + u'/' +
                                shortText(after[id].value(target.burstFields.value(1)));
                wrong << QStringLiteral("typed %1 after New Record: no new record holds %2 in %3 "
                                        "(they hold %4 in it and the next)")
                             .arg(shortText(words.join(QStringLiteral(", "))),
                                  shortText(words.value(0)), fieldName(first),
                                  held.join(QStringLiteral(", ")));
                continue;
            }
            const QVariantMap& record = after[holder];
            for (qsizetype k = 1; k < words.size(); ++k)
                if (record.value(target.burstFields.value(k)).toString() != words[k])
                    wrong << QStringLiteral("typed %1 into %2 of new record %3, it holds %4")
                                 .arg(shortText(words[k]), fieldName(target.burstFields.value(k)),
                                      holder.right(6),
                                      shortText(record.value(target.burstFields.value(k))));
            // Nothing but the typed fields is set: a rating, a box or a pop-up the keys
            // passed over stays as a new record has it.
            for (auto it = record.cbegin(); it != record.cend(); ++it) {
                // A number field may start at 0, which normalised keeps as a real value, so it has
                // to be let through separately. A text "0" is not let through.
                const bool zero = it.value().typeId() != QMetaType::QString &&
                                  it.value().canConvert<double>() && it.value().toDouble() == 0;
                // Only as many burst fields as words were typed are excused: if a burst typed one
                // word and burstFields names two fields, the second must still be empty.
                if (it.key() != kType && !isCalculation(it.key()) &&
                    !target.burstFields.mid(0, words.size()).contains(it.key()) &&
                    !target.setByProgram.contains(it.key()) &&
                    normalised(it.value()).isValid() && !zero)
                    wrong << QStringLiteral("new record %1's field %2 became %3, nothing was typed "
                                            "into it")
                                 .arg(holder.right(6), fieldName(it.key()), shortText(it.value()));
            }
        }
        break;
    }
    }
    return wrong.join(QStringLiteral("; "));
}

// The shown record's plain text rows in the record editor, the grid's text cells of the rows in
// view and the shown layout's text items, against the store.
QString RandomUserFixture::checkShownRecord(const StoreValues& stored) const
{
    QStringList wrong;
    const auto storedText = [&](const QString& recordID, const QString& fieldID) {
        // A missing record or field reads as an empty text, which is what an empty cell shows.
        return stored.value(recordID).value(fieldID).toString();
    };
    const auto plainText = [&](const std::shared_ptr<QVField>& field) {
        // Only plain text is compared, as it is shown just as it is stored. Fields of other types
        // and those with a pick list are passed over.
        return field && field->fieldType() == u"text" && !field->pickList();
    };
    auto* editor = RecordEditViewController::editorForWindow(window());
    if (editor && editor->view() && editor->view()->isVisible() && editor->selectedRecord()) {
        const QString id = editor->selectedRecord()->documentID();
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i) {
            if (!plainText(rows[i]->field()))
                continue;
            QWidget* cell = shownRowWidget(editor, i);
            auto* edit = cell ? cell->findChild<QLineEdit*>() : nullptr;
            // A field with the focus may hold typing that has not been stored yet, so a difference
            // there is not an error. Rows without a visible line edit have nothing to compare.
            if (!edit || !edit->isVisible() || edit->hasFocus())
                continue;
            const QString value = storedText(id, rows[i]->field()->documentID());
            if (edit->text() != value)
                wrong << QStringLiteral("the editor's row %1 shows %2, the store holds %3")
                             .arg(rows[i]->field()->name(), shortText(edit->text()),
                                  shortText(value));
        }
    }
    // The grid's plain text cells of the rows it shows.
    auto* l = list();
    SGTableGrid* grid = l ? l->theTableGrid() : nullptr;
    if (grid && grid->isVisible() && l->selectedForm()) {
        const double headerBottom = grid->headerRectOfColumn(0).bottom();
        for (qsizetype c = 0; c < grid->numberOfColumns(); ++c) {
            // The column is traced to its field by its header text. One whose title matches no
            // plain text field of the selected form is skipped.
            const QString header = l->headerStringForColumn(grid, c);
            std::shared_ptr<QVField> field;
            for (const auto& f : l->selectedForm()->fields())
                if (f->name() == header && plainText(f))
                    field = f;
            if (!field)
                continue;
            for (qsizetype row = 0; row < grid->numberOfRows(); ++row) {
                const QRectF frame = grid->frameOfCellAtColumn(c, row);
                // Rows scrolled up behind the header are passed over. Rows run from top to bottom,
                // so the first one that starts below the grid's lower edge ends the loop, and a
                // long list costs only as far as the visible part reaches.
                if (frame.bottom() <= headerBottom)
                    continue;
                if (frame.top() >= grid->height())
                    break;
                const auto record = l->recordAtRow(row);
                if (!record)
                    continue;
                // Asks the list for the cell's value, not the painted picture, so this catches a
                // row whose value is out of date but not a fault in the drawing.
                const QString shown = l->objectValueForColumn(grid, c, row).toString();
                const QString value = storedText(record->documentID(), field->documentID());
                if (shown != value)
                    wrong << QStringLiteral("the grid's row %1 shows %2 in %3, the store holds %4 "
                                            "for its record")
                                 .arg(row)
                                 .arg(shortText(shown), field->name(), shortText(value));
            }
        }
    }
    if (const QString items = checkLayoutItems(stored); !items.isEmpty())
        wrong << items;
    return wrong.join(QStringLiteral("; "));
}

// The layout's text items: what each shows (its live control's text, else the text it paints)
// is the shown record's stored value as the field shows it.
QString RandomUserFixture::checkLayoutItems(const StoreValues& stored) const
{
    QStringList wrong;
    auto* pane = layoutPane();
    LayoutDisplayView* canvas = pane ? pane->canvas() : nullptr;
    const QString shownID = recordOnScreenID();
    // In design mode the items are being arranged, not read, so they are left alone. The contains
    // test also covers the case where no record is on screen.
    if (canvas && canvas->isVisible() && !canvas->isDesignMode() && stored.contains(shownID)) {
        for (LayoutItemView* view : canvas->layoutItemViews()->rawItems()) {
            auto* item = dynamic_cast<TextFieldLayoutItem*>(view);
            const auto field = item && item->layoutItem() ? item->layoutItem()->field() : nullptr;
            if (!field || !item->editsValues())
                continue;
            const QVariant value = stored[shownID].value(field->documentID());
            // The stored value is first put into the form its field displays, because the layout
            // does not have to show the raw value. Messages quote this form.
            QStringList expected{FieldValueCodec::displayText(*field, value)};
            QString showing;
            QWidget* control = item->primaryControl();
            if (control && control->isVisible()) {
                auto* edit = qobject_cast<QLineEdit*>(control);
                if (!edit)
                    edit = control->findChild<QLineEdit*>();
                // The control can be a line edit or merely contain one; a control without any is
                // skipped, and so is one being typed in.
                if (!edit || edit->hasFocus())
                    continue;
                showing = edit->text();
                // A live control may show the value as displayed or as it is edited, so either
                // text is accepted. A painted item has to match the display text alone.
                expected << item->editingText(value);
            } else {
                showing = item->look(false).text;
            }
            if (!expected.contains(showing))
                wrong << QStringLiteral("the layout's item %1 shows %2, the store holds %3")
                             .arg(field->name(), shortText(showing), shortText(expected.first()));
        }
    }
    return wrong.join(QStringLiteral("; "));
}

// The record the user reads in the record editor or on the layout is the one the list beside
// it highlights: what a Delete, Duplicate or typed value acts on is the same either way.
QString RandomUserFixture::checkShownIsHighlighted() const
{
    const QString shown = recordOnScreenID();
    auto* l = list();
    FormEntryListPresentation* presentation = l ? l->presentation() : nullptr;
    QWidget* rows = presentation ? presentation->widget() : nullptr;
    // There is nothing to compare when no record is on screen or the list cannot be seen, for
    // instance when other widgets cover it completely.
    if (shown.isEmpty() || !rows || !rows->isVisible() || rows->visibleRegion().isEmpty())
        return {};
    const qv::IndexSet highlighted = presentation->selectedRows();
    // With several rows highlighted there is no single record to hold the shown one against, so
    // that passes. No highlighted row at all is an error, since a record is being shown.
    if (highlighted.count() > 1)
        return {};
    const auto record =
        highlighted.count() == 1 ? l->recordAtRow(highlighted.firstIndex()) : nullptr;
    if (record && record->documentID() == shown)
        return {};
    return QStringLiteral("the %1 shows record %2, the list highlights %3")
        .arg(layoutPane() ? u"layout" : u"record editor", shown.right(6),
             record ? QStringLiteral("record %1 (row %2)")
                          .arg(record->documentID().right(6))
                          .arg(highlighted.firstIndex())
                    : QStringLiteral("none"));
}

// --- waiting -----------------------------------------------------------------------------

void RandomUserFixture::quiet(int atLeastMs)
{
    // The server has every event sent so far before the program is asked for its turn.
    input().settle(0);
    // The program's delayed tasks run on single-shot timers of the application: one due within
    // this long is part of what the input caused (a selection made again after a delete).
    constexpr int dueSoonMs = 1500;
    const auto taskDueSoon = [] {
        // Repeating timers are left out, as they would keep the loop below from ever becoming
        // still. A single-shot task due in 1000 ms holds the wait open until it has run, and the
        // quiet time is counted from then on.
        for (QTimer* timer : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (timer->isActive() && timer->isSingleShot() && timer->remainingTime() <= dueSoonMs)
                return true;
        return false;
    };
    // Long enough that events still on their way from the server's connection thread arrive;
    // shorter than the walk's beat, which would otherwise never leave the queue empty.
    constexpr int stillMs = 20;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // total limits the whole wait and still measures the time since something last happened; any
    // event or task due soon starts it again.
    QElapsedTimer total, still;
    total.start();
    still.start();
    // After five seconds the wait ends even if the program is still busy, without an error of its
    // own, so a program that keeps itself occupied cannot hang the walk.
    while (total.elapsed() < 5000) {
        const bool busy = dispatcher->processEvents(QEventLoop::AllEvents);
        // processEvents does not by itself carry out a deleteLater called at this loop level, so
        // these deletions are sent explicitly. Otherwise widgets already given up could still be
        // found by the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (busy || taskDueSoon())
            still.restart();
        else if (still.elapsed() >= stillMs && total.elapsed() >= atLeastMs)
            return;
        else
            QThread::msleep(2);
    }
}

// --- the walk -----------------------------------------------------------------------------

void RandomUserFixture::expectWalksSound(const QList<const char*>& walks)
{
    for (qsizetype i = 0; i < walks.size(); ++i) {
        SCOPED_TRACE(walks[i]);
        // Each walk starts on a newly opened fixture, so nothing one walk stored can affect the
        // next. The first has nothing to close, and the last is left open.
        if (i > 0)
            closeFixture();
        openFixture();
        // A fatal assertion leaves only the function it stands in, so a failed openFixture returns
        // here as usual and has to be asked about. A broken walk is a non-fatal failure instead,
        // and the walks after it are still played.
        if (::testing::Test::HasFatalFailure())
            return;
        const Outcome outcome = walk(parse(QString::fromLatin1(walks[i])));
        EXPECT_FALSE(outcome.failed()) << outcome.message.toStdString();
    }
}

namespace {

// With QV_TRACE_INPUT set, where each press, key and change of focus went during the walk: a
// value that changed without being typed into is followed back to the input that reached it.
class InputTrace : public QObject
{
public:
    int step = -1;

    // Returns false for every event, so watching does not change where input goes. As a filter on
    // the application it also sees events for objects that are not widgets, which the isWidgetType
    // tests leave out. A key that a widget ignores passes to its parent and can be printed again
    // there.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const auto name = [](const QObject* o) {
            // The object may be null: focusWidget() is when nothing has the focus.
            return o ? std::string(o->metaObject()->className()) + "/" +
                           o->objectName().toStdString()
                     : std::string("none");
        };
        const auto line = [this]() -> std::ostream& {
            return std::cerr << "[ INPUT    ] step " << step << ": ";
        };
        switch (event->type()) {
        case QEvent::KeyPress:
            if (receiver->isWidgetType()) {
                const auto* key = static_cast<QKeyEvent*>(event);
                line() << "key " << key->key() << " '" << key->text().toStdString() << "' to "
                       << name(receiver) << ", focus " << name(QApplication::focusWidget())
                       << std::endl;
            }
            break;
        case QEvent::MouseButtonPress:
            if (receiver->isWidgetType()) {
                const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
                line() << "press to " << name(receiver) << " at " << at.x() << "," << at.y()
                       << std::endl;
            }
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (receiver->isWidgetType())
                line() << (event->type() == QEvent::FocusIn ? "focus in " : "focus out ")
                       << name(receiver) << std::endl;
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

RandomUserFixture::Outcome RandomUserFixture::walk(const QList<WalkStep>& steps)
{
    // Steps run in order until the first one that breaks a rule. Indexes count left-out steps too,
    // so the number in a message is the position in the given list.
    const bool verbose = qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE");
    const bool lookingChecked = !qEnvironmentVariableIsSet("QV_RANDOM_USER_NO_LOOKING_CHECK");
    // The longest the event loop went without a turn during a step, on the wall clock and in
    // the main thread's own time.
    qvtest::BusyGaps gaps;
    // The entries belong to the undo stack as this walk sees it, so those of an earlier walk must
    // go. Taking the warnings here drops any given before the first step, which would otherwise be
    // blamed on it.
    m_undoEntries.clear();
    m_lastEdit = {};
    qvtest::takeUnexpectedWarnings();

    // Kinds left out of this walk (while their known fault is being mended elsewhere).
    const QStringList leftOut =
        qEnvironmentVariable("QV_RANDOM_USER_LEAVE_OUT").split(u',', Qt::SkipEmptyParts) +
        m_leftOutKinds;

    // The store as the last step left it: nothing runs between two steps, and a change that
    // came in late is still seen (as the next step's).
    StoreValues after = snapshot();
    // Has to live as long as the loop, since the application calls it for each event. Its
    // destruction at the end of the walk removes the filter.
    InputTrace trace;
    if (qEnvironmentVariableIsSet("QV_TRACE_INPUT"))
        qApp->installEventFilter(&trace);
    for (int i = 0; i < steps.size(); ++i) {
        trace.step = i;
        const WalkStep& step = steps[i];
        const StepKind& kind = stepKinds()[step.kind];
        if (leftOut.contains(QLatin1String(kind.name)))
            continue;
        // Fetched again once the step is over, because the window or its stack may not be the same
        // by then; only the index is carried across.
        QUndoStack* stack = undoStack();
        const int indexBefore = stack ? stack->index() : -1;
        // Where a step's time goes, for the verbose print: acting, waiting, checking.
        QElapsedTimer phase;
        phase.start();
        const StoreValues before = after;
        const QMap<QString, QString> formsBefore = formNames();
        // Started just before acting and read right after quiet, so the time spent on snapshots
        // and checks does not count as a freeze of the program.
        gaps.restart();
        Target target;
        const bool acted = perform(step, target);
        const qint64 actingMs = phase.restart();
        quiet();
        const qvtest::BusyGaps::Gap gap = gaps.longest();
        closeStrayWindows();
        const qint64 waitingMs = phase.restart();
        after = snapshot();
        stack = undoStack();
        const int indexAfter = stack ? stack->index() : -1;

        QString broken, check;
        // Keeps only the first complaint, so the order of the calls below decides which check gets
        // named: warnings come before a freeze, and both before any difference in the store. The
        // later checks are still worked out, as their results are passed in as arguments.
        const auto fails = [&](const char* name, const QString& what) {
            if (broken.isEmpty() && !what.isEmpty()) {
                broken = what;
                check = QLatin1String(name);
            }
        };
        const QStringList warnings = qvtest::takeUnexpectedWarnings();
        if (!warnings.isEmpty())
            fails("warning", QStringLiteral("Qt warned: ") + warnings.join(QStringLiteral(" | ")));
        // A freeze is the program's own: its main thread busy, not the machine giving it no
        // time.
        if (gap.busyMs > 2000)
            fails("freeze", QStringLiteral("the window did not return to its event loop for %1 "
                                           "ms, %2 ms of them busy on its main thread")
                                .arg(gap.wallMs)
                                .arg(gap.busyMs));
        fails("drawn-after-commit", target.seenWhileActing);
        fails("forms", checkForms(target, formsBefore));
        if (kind.stepClass == StepClass::Looking) {
            if (lookingChecked)
                fails("looking", checkLooking(before, after));
        } else if (kind.stepClass == StepClass::Editing) {
            fails(target.kind == Target::Burst ? "burst" : "editing",
                  checkEditing(target, before, after));
        } else {
            const bool undo = kind.stepClass == StepClass::Undo;
            const int moved = indexAfter - indexBefore;
            // Entry n is the one that takes the stack's index from n-1 to n. Undo from 5 to 4
            // reverses entry 5, the index before; Redo from 4 to 5 repeats entry 5, the index
            // after.
            const int entryIndex = undo ? indexBefore : indexAfter;
            // A stack that moved by another amount, or the wrong way, cannot be matched to a
            // single entry, so nothing is compared in that case.
            if (moved == 0 || (moved != (undo ? -1 : 1))) {
                // Nothing of the window's stack was undone (a text field's own undo, or
                // nothing to undo): nothing stored may change.
                if (moved == 0)
                    fails("undo", checkLooking(before, after));
            } else if (m_undoEntries.contains(entryIndex) && m_undoEntries[entryIndex].known) {
                const UndoEntry& entry = m_undoEntries[entryIndex];
                // Works out the store that should result from the state just before the step, not
                // from the old snapshot, so edits made since the entry are part of the
                // expectation. Undo goes from the entry's after to its before, Redo the other way.
                const StoreValues expected = undo ? undone(before, entry.after, entry.before)
                                                  : undone(before, entry.before, entry.after);
                const QString difference = checkLooking(expected, after);
                if (!difference.isEmpty())
                    fails("undo", QStringLiteral("%1 did not give back exactly what its step "
                                                 "changed, and only where nothing changed it "
                                                 "since: %2")
                                      .arg(undo ? u"Undo" : u"Redo", difference));
            }
        }
        fails("shown", checkShownRecord(after));
        fails("highlighted", checkShownIsHighlighted());
        const qint64 checkingMs = phase.elapsed();

        // What the window's stack took in during this step, to hold its Undo to.
        if (kind.stepClass != StepClass::Undo && kind.stepClass != StepClass::Redo &&
            indexAfter > indexBefore) {
            // Making a record is not undone, only what was typed into it: the stack's entry
            // starts from the record as it was made (its type and calculations).
            StoreValues base = before;
            // Without this, before would lack the record entirely and undone would expect Undo to
            // remove it. With it, the record is expected to stay, with its typed fields gone.
            if (target.kind == Target::NewRecord || target.kind == Target::Burst)
                for (const QString& id : differenceOf(before, after).added) {
                    QVariantMap made{{kType, after[id].value(kType)}};
                    for (auto it = after[id].cbegin(); it != after[id].cend(); ++it)
                        if (isCalculation(it.key()))
                            made.insert(it.key(), it.value());
                    base.insert(id, made);
                }
            // One pair of snapshots cannot be divided between several entries. If the index goes
            // from 3 to 5, entries 4 and 5 are stored as not known and their undo is not compared;
            // from 3 to 4, entry 4 is known. An edit made after an undo writes over the old entry
            // at the same index.
            for (int j = indexBefore + 1; j <= indexAfter; ++j)
                m_undoEntries[j] = {base, after, indexAfter - indexBefore == 1};
        }

        // Taken after the checks but before a failure returns, so the broken step has its picture
        // too. execute waits for the command to finish, so the screen cannot move on meanwhile.
        // Step 7 is saved as step-007.png.
        if (const QString shots = qEnvironmentVariable("QV_RANDOM_USER_SHOTS"); !shots.isEmpty())
            QProcess::execute(
                QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"),
                 QStringLiteral("%1/step-%2.png").arg(shots).arg(i, 3, 10, QLatin1Char('0'))});
        if (verbose)
            std::cout << "[ STEP     ] " << i << " " << kind.name
                      << (acted ? "" : " (nothing to act on)") << ": "
                      << differenceOf(before, after).changed.size()
                      << " values changed, undo index " << indexBefore << " -> " << indexAfter
                      << "; ms acting " << actingMs << ", waiting " << waitingMs << ", checking "
                      << checkingMs << "; longest gap " << gap.wallMs << " ms, busy "
                      << gap.busyMs << " ms" << std::endl;
        // Stops here because each later step is judged against the store this one left, and would
        // be blamed for what had already gone wrong.
        if (!broken.isEmpty())
            return {i,
                    QStringLiteral("step %1 (%2): %3").arg(i).arg(QLatin1String(kind.name), broken),
                    QLatin1String(kind.name), check};
    }
    return {};
}

QWidget* shownRowWidget(const RecordEditViewController* editor, int row)
{
    // The editor keeps a row's value widget in column 1. The result is null without an editor,
    // table or model, for a row outside the model, and for a row that has no widget set.
    QTableView* table = editor ? editor->tableView() : nullptr;
    return table && table->model() ? table->indexWidget(table->model()->index(row, 1)) : nullptr;
}

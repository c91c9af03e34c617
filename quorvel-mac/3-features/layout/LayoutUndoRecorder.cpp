#include "layout/LayoutUndoRecorder.h"

#include "layoutitems/LayoutItemView.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"

#include "docstore/model/ModelClass.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QVarLengthArray>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

#include <algorithm>

namespace {

// The undo keys of items, sorted, with their declarations: the starting values of an item
// are then read in one walk of its properties (a drop or a paste starts watching hundreds).
// The bounds are computed from four stored parts rather than stored; an item keeps them with
// its drawing style, which the canvas has read just before, so they are taken from there.
struct RecorderUndoKeys
{
    QStringList given;  // as the item lists them
    QStringList sorted; // as QString sorts them
    // The declarations of the sorted keys, without the bounds.
    QList<const docstore::PropertySpec*> properties;
    qsizetype boundsAt = -1; // where the bounds are among the sorted keys
    bool usable = false;
};

const RecorderUndoKeys& recorderUndoKeys(const QVLayoutItem& item)
{
    static const RecorderUndoKeys keys = [&item] {
        RecorderUndoKeys made;
        made.given = item.keysForValuesToObserveForUndo();
        made.sorted = made.given;
        std::sort(made.sorted.begin(), made.sorted.end());
        made.sorted.erase(std::unique(made.sorted.begin(), made.sorted.end()), made.sorted.end());
        made.usable = true;
        for (const QString& key : std::as_const(made.sorted)) {
            if (key == QVLayoutItemBoundsKey) {
                made.boundsAt = &key - made.sorted.constData();
                continue;
            }
            const docstore::PropertySpec* property = item.modelClass().property(key);
            made.usable = made.usable && property;
            made.properties.append(property);
        }
        return made;
    }();
    return keys;
}

} // namespace

struct LayoutUndoRecorder::Group
{
    std::vector<ItemChanges> changes;
    // Where each item's changes are in `changes`: a gesture over many items finds its row
    // without going through the others.
    QHash<const QVLayoutItem*, size_t> rows;
    QString presentableName;   // of the one property changed so far
    bool multiple = false;     // more than one property changed
    QString actionName;        // what the undo menu shows
    QString forcedName;        // given by the gesture or setActionName
};

// One group of property changes. Pushing it runs redo(), which must not set anything again.
class LayoutUndoRecorder::Command : public QUndoCommand
{
public:
    Command(LayoutUndoRecorder* recorder, std::vector<ItemChanges> changes, const QString& text)
        : QUndoCommand(text), m_recorder(recorder), m_changes(std::move(changes))
    {}
    // A step whose items have all left the canvas (another layout is shown, the canvas is
    // gone) can do nothing any more: it drops out of the stack rather than stay an undo that
    // does nothing.
    void undo() override
    {
        if (!m_recorder || !m_recorder->apply(m_changes, true))
            setObsolete(true);
    }
    void redo() override
    {
        if (m_pushed && (!m_recorder || !m_recorder->apply(m_changes, false)))
            setObsolete(true);
        m_pushed = true;
    }

private:
    QPointer<LayoutUndoRecorder> m_recorder;
    std::vector<ItemChanges> m_changes;
    bool m_pushed = false;
};

LayoutUndoRecorder::LayoutUndoRecorder(QObject* parent) : QObject(parent) {}

LayoutUndoRecorder::~LayoutUndoRecorder() = default;

QVariant LayoutUndoRecorder::valueForUndoKey(const QVLayoutItem& item, const QString& key)
{
    return item.valueForKey(key);
}

QString LayoutUndoRecorder::presentableNameForKey(const QString& key)
{
    const QString name = QVLayoutItem::presentablePropertyNameForKey(key);
    if (!name.isEmpty())
        return name;
    Q_ASSERT_X(false, "LayoutUndoRecorder",
               qPrintable(QStringLiteral("QVLayoutItem lists \"%1\" among its undo keys "
                                         "(keysForValuesToObserveForUndo) but gives no presentable "
                                         "name for it (presentablePropertyNameForKey)")
                              .arg(key)));
    qWarning().noquote() << QStringLiteral("QVLayoutItem lists \"%1\" among its undo keys but gives "
                                           "no presentable name for it")
                                .arg(key);
    return key;
}

// --- Observing ---

LayoutUndoRecorder::UndoValues LayoutUndoRecorder::undoValuesOf(const QVLayoutItem& item)
{
    UndoValues seen;
    const RecorderUndoKeys& known = recorderUndoKeys(item);
    const QStringList undoKeys = item.keysForValuesToObserveForUndo();
    if (known.usable && undoKeys == known.given) {
        // Each as valueForUndoKey (valueForKey) reads it, all in one walk, in key order.
        QVarLengthArray<QVariant, 16> values(known.properties.size());
        item.valuesOfSortedProperties(known.properties, values.data());
        seen.reserve(size_t(known.sorted.size()));
        for (qsizetype i = 0, read = 0; i < known.sorted.size(); ++i) {
            if (i == known.boundsAt)
                seen.emplace_back(known.sorted[i], QVariant(item.valueStyle().bounds));
            else
                seen.emplace_back(known.sorted[i], std::move(values[read++]));
        }
        return seen;
    }
    for (const QString& key : undoKeys) {
        QVariant value = valueForUndoKey(item, key);
        const auto at = std::lower_bound(seen.begin(), seen.end(), key,
                                         [](const auto& entry, const QString& k) { return entry.first < k; });
        if (at != seen.end() && at->first == key)
            at->second = std::move(value);
        else
            seen.insert(at, {key, std::move(value)});
    }
    return seen;
}

void LayoutUndoRecorder::setUndoBounds(UndoValues& values, const QRectF& bounds)
{
    for (auto& [key, value] : values)
        if (key == QVLayoutItemBoundsKey)
            value = bounds;
}

void LayoutUndoRecorder::expectItem(const QVLayoutItem* item, UndoValues values)
{
    if (item)
        m_expected.emplace(item, std::move(values));
}

void LayoutUndoRecorder::forgetExpectedItems()
{
    m_expected.clear();
}

void LayoutUndoRecorder::startObserving(const std::shared_ptr<QVLayoutItem>& item)
{
    if (!item || m_observed.contains(item.get()))
        return;
    QVLayoutItem* raw = item.get();
    Observed observed{item, {}};
    // Values handed over for a new item hold only while it has changed nothing since.
    if (auto expected = m_expected.find(raw); expected != m_expected.end()) {
        if (!item->needsSave())
            observed.lastSeen = std::move(*expected);
        m_expected.erase(expected);
    }
    if (observed.lastSeen.empty())
        observed.lastSeen = undoValuesOf(*item);
    m_observed.emplace(raw, std::move(observed));
    // The grouped notice: a move is one call per item, not one per changed key.
    connect(raw, &QVLayoutItem::propertiesChanged, this,
            [this, raw](const QStringList& keys) { propertiesChanged(raw, keys); });
}

void LayoutUndoRecorder::stopObserving(const QVLayoutItem* item)
{
    const auto found = m_observed.constFind(item);
    if (found == m_observed.cend())
        return;
    if (const auto strong = found->item.lock())
        disconnect(strong.get(), nullptr, this, nullptr);
    m_observed.erase(found);
}

void LayoutUndoRecorder::stopObservingAll()
{
    const auto keys = m_observed.keys();
    for (const QVLayoutItem* item : keys)
        stopObserving(item);
}

void LayoutUndoRecorder::propertiesChanged(QVLayoutItem* item, const QStringList& keys)
{
    auto observed = m_observed.find(item);
    if (observed == m_observed.end())
        return;
    auto& seen = observed->lastSeen;
    for (const QString& key : keys) {
        // Every key of the item comes here; one look-up settles whether it is watched.
        const auto at = std::lower_bound(seen.begin(), seen.end(), key,
                                         [](const auto& entry, const QString& k) { return entry.first < k; });
        if (at == seen.end() || at->first != key)
            continue;
        QVariant* last = &at->second;
        QVariant newValue = valueForUndoKey(*item, key);
        if (*last == newValue)
            continue;
        QVariant oldValue = std::exchange(*last, newValue);
        // Values set by undo and redo are that command's own; they start no new group.
        if (m_applying)
            continue;
        record(item, key, oldValue, newValue);
    }
}

QVariantMap LayoutUndoRecorder::valuesOfKeys(const QVLayoutItem& item, const QStringList& keys)
{
    QVariantMap values;
    for (const QString& key : keys)
        values.insert(key, valueForUndoKey(item, key));
    return values;
}

void LayoutUndoRecorder::recordChanges(QVLayoutItem* item, const QVariantMap& before)
{
    if (!item || m_applying || !m_observed.contains(item))
        return;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        QVariant now = valueForUndoKey(*item, it.key());
        if (now != it.value())
            record(item, it.key(), it.value(), now);
    }
}

// --- Groups ---

void LayoutUndoRecorder::record(QVLayoutItem* item, const QString& key, const QVariant& oldValue,
                                const QVariant& newValue)
{
    if (!m_group)
        m_group = std::make_unique<Group>();
    ItemChanges* changes = nullptr;
    // An item gone since left its row behind: one made later at its address gets its own.
    if (auto row = m_group->rows.constFind(item);
        row != m_group->rows.constEnd() && !m_group->changes[*row].item.expired()) {
        changes = &m_group->changes[*row];
    } else {
        m_group->rows.insert(item, m_group->changes.size());
        m_group->changes.push_back({m_observed.value(item).item, {}});
        changes = &m_group->changes.back();
    }
    const auto entry = std::find_if(changes->entries.begin(), changes->entries.end(),
                                    [&key](const Entry& e) { return e.key == key; });
    if (entry != changes->entries.end())
        entry->newValue = newValue;
    else
        changes->entries.append({key, oldValue, newValue});
    nameGroup(key);
    if (m_gestureDepth == 0)
        scheduleClose();
}

void LayoutUndoRecorder::nameGroup(const QString& key)
{
    Group& g = *m_group;
    // A gesture's own name stands; keys recorded through recordChanges have no other.
    if (!g.forcedName.isEmpty())
        return;
    const QString name = presentableNameForKey(key);
    if (!g.presentableName.isEmpty() && !g.multiple && name != g.presentableName) {
        g.actionName = qv::localized("Change of Multiple Item Properties", "UndoStrings");
        g.multiple = true;
        g.presentableName.clear();
    } else if (g.presentableName.isEmpty() && !g.multiple) {
        g.actionName = qv::localized("Change of %1", "UndoStrings").arg(name);
        g.presentableName = name;
    }
}

QString LayoutUndoRecorder::pendingActionName() const
{
    if (!m_group)
        return {};
    return m_group->forcedName.isEmpty() ? m_group->actionName : m_group->forcedName;
}

void LayoutUndoRecorder::beginGesture(const QString& actionName)
{
    if (m_gestureDepth++ == 0) {
        // Loose changes made before the gesture belong to a group of their own.
        closeGroup();
        if (!actionName.isEmpty()) {
            m_group = std::make_unique<Group>();
            m_group->forcedName = actionName;
        }
    }
}

void LayoutUndoRecorder::endGesture()
{
    if (m_gestureDepth == 0)
        return;
    if (--m_gestureDepth == 0)
        closeGroup();
}

void LayoutUndoRecorder::setActionName(const QString& name)
{
    if (!m_group)
        m_group = std::make_unique<Group>();
    m_group->forcedName = name;
}

void LayoutUndoRecorder::scheduleClose()
{
    if (m_closeQueued)
        return;
    m_closeQueued = true;
    QPointer<LayoutUndoRecorder> weak(this);
    qv::DispatchQueue::main().async([weak] {
        if (!weak)
            return;
        weak->m_closeQueued = false;
        if (weak->m_gestureDepth == 0)
            weak->closeGroup();
    });
}

void LayoutUndoRecorder::closeGroup()
{
    std::unique_ptr<Group> group = std::move(m_group);
    if (!group)
        return;
    // Keys that came back to where they started changed nothing.
    std::vector<ItemChanges> changes;
    changes.reserve(group->changes.size());
    for (ItemChanges& c : group->changes) {
        c.entries.removeIf([](const Entry& e) { return e.oldValue == e.newValue; });
        if (!c.entries.isEmpty())
            changes.push_back(std::move(c));
    }
    if (changes.empty() || !m_undoStack)
        return;
    const QString name = group->forcedName.isEmpty() ? group->actionName : group->forcedName;
    m_undoStack->push(new Command(this, std::move(changes), name));
}

// --- Undo and redo ---

bool LayoutUndoRecorder::apply(const std::vector<ItemChanges>& changes, bool undo)
{
    closeGroup();
    m_applying = true;
    QList<LayoutItemView*> applied;
    applied.reserve(qsizetype(changes.size()));
    for (const ItemChanges& c : changes) {
        const auto item = c.item.lock();
        LayoutItemView* view = (item && m_resolver) ? m_resolver(item.get()) : nullptr;
        if (!view)
            continue; // the item has left the layout since
        QVariantMap values;
        for (const Entry& e : c.entries)
            values.insert(e.key, undo ? e.oldValue : e.newValue);
        view->setValuesForKeysWithDictionary(values);
        applied.append(view);
    }
    m_applying = false;
    if (applied.isEmpty())
        return false;
    // Only what this step set is saved: the layout's other items are as their own saves left
    // them.
    if (m_saveItems) {
        QVError error;
        if (!m_saveItems(applied, &error) && m_reporter)
            m_reporter(undo ? qv::localized("The undone change could not be saved.")
                            : qv::localized("The redone change could not be saved."),
                       error);
    }
    emit valuesApplied();
    return true;
}

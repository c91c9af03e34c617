#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtGui/QUndoStack>

#include <functional>
#include <memory>
#include <vector>

class LayoutItemView;
class QUndoStack;
class QVError;
class QVLayoutItem;

// Records the designer's changes of item properties for undo. A model's propertyChanged
// carries no old value, so the recorder keeps the last value it saw of every undo key of each
// observed item; a change records the first old and the last new value per (item, key) of the
// open group. A gesture (a drag, a key press, a command, a creation, a drop, a paste, a
// deletion) is one group, named by the caller or "Change of %1" / "Change of Multiple Item
// Properties"; changes outside a gesture close their group on the next turn of the main
// queue. A group that changed nothing pushes nothing.
//
// Undo and redo set the values back through the item views (so an item's own rules, such as
// a picture's minimum size, apply) and then save the items they set in one transaction; a
// failed save is reported once. Main thread only.
class LayoutUndoRecorder : public QObject
{
    Q_OBJECT
public:
    // The item view that stands for a stored item now; null when it is gone.
    using Resolver = std::function<LayoutItemView*(const QVLayoutItem*)>;
    // Saves the given items in one transaction, all or none.
    using SaveItems = std::function<bool(const QList<LayoutItemView*>& items, QVError*)>;
    using FailureReporter = std::function<void(const QString& message, const QVError& error)>;

    explicit LayoutUndoRecorder(QObject* parent = nullptr);
    ~LayoutUndoRecorder() override;

    QUndoStack* undoStack() const { return m_undoStack; }
    void setUndoStack(QUndoStack* stack) { m_undoStack = stack; }
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }
    void setSaveItems(SaveItems saveItems) { m_saveItems = std::move(saveItems); }
    void setFailureReporter(FailureReporter reporter) { m_reporter = std::move(reporter); }

    // The last values seen of an item's undo keys, sorted by key.
    using UndoValues = std::vector<std::pair<QString, QVariant>>;
    // What observing `item` starts from: its undo keys' values as it holds them now.
    static UndoValues undoValuesOf(const QVLayoutItem& item);
    // `values` with the bounds among them replaced.
    static void setUndoBounds(UndoValues& values, const QRectF& bounds);
    // The values observing `item` is to start from, known where it was made (many new items
    // alike are made from one body): taken by its startObserving unless it has changed since.
    void expectItem(const QVLayoutItem* item, UndoValues values);
    void reserveExpectedItems(qsizetype count) { m_expected.reserve(count); }
    void forgetExpectedItems();

    void startObserving(const std::shared_ptr<QVLayoutItem>& item);
    void stopObserving(const QVLayoutItem* item);
    void stopObservingAll();

    // Gestures nest; the outermost end closes the group. `actionName` (when given) names it
    // and replaces the property-change name.
    void beginGesture(const QString& actionName = {});
    void endGesture();
    // Renames the open group (moves, resizes and nudges name their group afterwards).
    void setActionName(const QString& name);
    // Closes the open group now.
    void closeGroup();

    // Keys outside the undo keys that a command writes (the value look and styled text the
    // text inspector sets): their values now, to hand to recordChanges after the change.
    static QVariantMap valuesOfKeys(const QVLayoutItem& item, const QStringList& keys);
    // Records into the open group every key of `before` whose value in `item` differs now.
    // Meant inside a named gesture: these keys have no undo names of their own.
    void recordChanges(QVLayoutItem* item, const QVariantMap& before);

    bool isApplying() const { return m_applying; }
    // The action name of the open group; empty when none.
    QString pendingActionName() const;

    // The undo name of a key; a key without one is a fault of the item model (asserted in
    // debug builds), logged and shown as the key itself.
    static QString presentableNameForKey(const QString& key);
    static QVariant valueForUndoKey(const QVLayoutItem& item, const QString& key);

signals:
    // After undo or redo set values: hosts repaint.
    void valuesApplied();

private:
    struct Entry
    {
        QString key;
        QVariant oldValue;
        QVariant newValue;
    };
    struct ItemChanges
    {
        std::weak_ptr<QVLayoutItem> item;
        // In first-change order. An item changes a few keys in a group (a move four), so a
        // list searched in order costs less to build and to copy than a hash per item.
        QList<Entry> entries;
    };
    struct Group;
    class Command;
    friend class Command;

    void propertiesChanged(QVLayoutItem* item, const QStringList& keys);
    void record(QVLayoutItem* item, const QString& key, const QVariant& oldValue,
                const QVariant& newValue);
    void nameGroup(const QString& key);
    void scheduleClose();
    // False when none of the items is on the canvas any more.
    bool apply(const std::vector<ItemChanges>& changes, bool undo);

    QPointer<QUndoStack> m_undoStack;
    Resolver m_resolver;
    SaveItems m_saveItems;
    FailureReporter m_reporter;
    // An observed item and the last value seen of each of its undo keys, sorted by key: a
    // drop or a paste starts watching hundreds of items at once, and a few values in one
    // block cost less to make than a map node each.
    struct Observed
    {
        std::weak_ptr<QVLayoutItem> item;
        UndoValues lastSeen;
    };
    QHash<const QVLayoutItem*, Observed> m_observed;
    QHash<const QVLayoutItem*, UndoValues> m_expected;
    std::unique_ptr<Group> m_group;
    int m_gestureDepth = 0;
    bool m_closeQueued = false;
    bool m_applying = false;
};

// The grid's wrappers around its data source and delegate, the delegate's registration and the
// undoable write.

#include "SGTableGrid.h"

#include "SGTableGridNotifications.h"

#include <QtCore/QLocale>
#include <QtGui/QUndoStack>

#include <optional>
#include <typeinfo>
#include <utility>

using DS = SGTableGridDataSource;
using DG = SGTableGridDelegate;

namespace {

// One write to one cell. The first redo is the edit itself, at the cell the user edited; undo
// and later redos write to the record and field the edit was made in, wherever that now stands
// (the rows may have been sorted, deleted or added since), never to whatever took its place.
// The step outlives the grid that took it and its source (the view they belong to is made
// again): the source's target still reaches that record and field, so Undo takes the edit back.
// A step acts only while the field holds what the step last wrote there: an edit made since
// (in the record editor, a layout, another list) is never overwritten, and the user is told.
class SetObjectValueCommand : public QUndoCommand
{
public:
    // The stack owns the step and may keep it longer than the grid lives, so the values, the
    // identity and the target are held by value here. The column and row are the cell's place at
    // the moment of the edit.
    SetObjectValueCommand(SGTableGrid* grid, QVariant oldValue, QVariant newValue, qsizetype column,
                          qsizetype row, QVariant identity, const QString& title,
                          SGTableGridDataSource::UndoTarget target)
        : QUndoCommand(title), m_grid(grid), m_old(std::move(oldValue)), m_new(std::move(newValue)),
          m_column(column), m_row(row), m_identity(std::move(identity)), m_target(std::move(target))
    {}

    void redo() override
    {
        // QUndoStack::push calls redo at once, and that call takes this branch. The position is
        // still exact then, so no identity is looked up and nothing is compared.
        if (m_first) {
            m_first = false;
            if (m_grid)
                m_grid->writeObjectValueForUndo(m_new, m_column, m_row);
            // Has to follow the write: what is read back is the value as the field stored it,
            // which may differ from m_new if the source converts or trims it. Comparing later with
            // m_new itself could then report a change nobody made.
            rememberWritten();
            return;
        }
        writeUnlessChangedSince(m_new, true);
    }
    void undo() override { writeUnlessChangedSince(m_old, false); }

private:
    void rememberWritten()
    {
        // Without a reader m_written stays empty, which switches the changed-since check off for
        // this step.
        if (!m_target.read)
            return;
        // An empty answer leaves the earlier m_written in place, so a failed read does not erase
        // what the next undo or redo compares with.
        if (auto now = m_target.read())
            m_written = std::move(now);
    }
    // Shared by undo and by each redo after the first. The flag redo says only which direction is
    // running, for the messages; the value to write comes from the caller.
    void writeUnlessChangedSince(const QVariant& value, bool redo)
    {
        // A record gone is told by the write itself.
        const auto now = m_target.read && m_written ? m_target.read() : std::nullopt;
        // A step changed "A" to "B", so m_written is "B". If the field was since set to "C"
        // elsewhere, undo reads "C", reports it and returns, and "C" stays. The stack still counts
        // the step as undone, because undo and redo cannot report failure to it.
        if (now && *now != *m_written) {
            if (m_target.tellChangedSince)
                m_target.tellChangedSince(redo);
            return;
        }
        // While the grid lives it does the writing, through whatever data source it has now. Once
        // it is destroyed the target's own writer takes over, and with no writer the step does
        // nothing.
        if (m_grid)
            m_grid->writeObjectValueForUndoStep(value, m_column, m_row, m_identity, text(), redo);
        else if (m_target.write)
            m_target.write(value, redo);
        // After an undo the field holds the old value, so the following redo must compare with
        // that and not with the value of the first edit.
        rememberWritten();
    }

    // Becomes null when the grid is destroyed, which is what the null tests in redo and
    // writeUnlessChangedSince rely on.
    QPointer<SGTableGrid> m_grid;
    QVariant m_old;
    QVariant m_new;
    qsizetype m_column;
    qsizetype m_row;
    QVariant m_identity;
    // Its functions may be empty, as they are for a source without identities; each one is tested
    // before it is called.
    SGTableGridDataSource::UndoTarget m_target;
    // What the field stored right after this step's last write.
    std::optional<QVariant> m_written;
    bool m_first = true;
};

// Ties a delegate operation to the notification that announces it and to the delegate method that
// receives it.
struct Observation
{
    DG::Operation operation;
    // Holding only the address means the table neither copies the string nor needs it to be
    // constructed already when the table itself is initialised.
    const QString* name;
    void (DG::*callback)(const qv::Notification&);
};

// Registration and removal both walk this table, so a new row here is enough to have a further
// notification delivered and taken off again.
const Observation kObservations[] = {
    {DG::DidChangeSelection, &SGTableGridDidChangeSelectionNotification,
     &DG::tableGridDidChangeSelection},
    {DG::DidChangeColumnSelection, &SGTableGridDidChangeColumnSelectionNotification,
     &DG::tableGridDidChangeColumnSelection},
    {DG::DidChangeRowSelection, &SGTableGridDidChangeRowSelectionNotification,
     &DG::tableGridDidChangeRowSelection},
    {DG::DidMoveColumns, &SGTableGridDidMoveColumnsNotification, &DG::tableGridDidMoveColumns},
    {DG::DidMoveRows, &SGTableGridDidMoveRowsNotification, &DG::tableGridDidMoveRows},
    {DG::DidResizeColumn, &SGTableGridDidResizeColumnNotification,
     &DG::tableGridDidResizeColumn},
};

} // namespace

// Only the pointer changes. Nothing is reloaded here, and cached column widths and the
// missing-method warning flag stay as they were.
void SGTableGrid::setDataSource(const std::weak_ptr<SGTableGridDataSource>& dataSource)
{
    m_dataSource = dataSource;
}

void SGTableGrid::setDelegate(const std::weak_ptr<SGTableGridDelegate>& newDelegate)
{
    const auto next = newDelegate.lock();
    // Setting the same delegate again must not register its observers a second time, or each
    // notification would reach it twice. Two null delegates also compare equal and end here.
    if (static_cast<const void*>(next.get()) == m_delegateIdentity) {
        m_delegate = newDelegate;
        return;
    }
    // Must run before m_delegateIdentity is overwritten, since the old address is what the old
    // observers are removed by.
    unregisterDelegateObservers();
    m_delegate = newDelegate;
    m_delegateIdentity = next.get();
    if (next)
        registerDelegateObservers(next);
}

// The delegate's address is the observer and this grid is the sender listened to, so other grids'
// notifications do not reach it through here. What the delegate implements is asked once, at
// registration; an operation it starts to support later is not picked up until it is registered
// again.
void SGTableGrid::registerDelegateObservers(const std::shared_ptr<SGTableGridDelegate>& delegate)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // The callbacks capture this weak pointer, so a registration does not keep the delegate alive,
    // and one that has gone is skipped when a notification arrives.
    const std::weak_ptr<SGTableGridDelegate> weak = delegate;
    // Passed as a QObject pointer, the same form in which performDrop posts, so that both sides
    // name the sender by the same address.
    const QObject* self = this;
    for (const Observation& o : kObservations) {
        if (!delegate->implements(o.operation))
            continue;
        auto callback = o.callback;
        center.addObserver(qv::NotificationObject(static_cast<const void*>(delegate.get())),
                           *o.name, self, [weak, callback](const qv::Notification& n) {
                               if (auto d = weak.lock())
                                   ((*d).*callback)(n);
                           });
    }
}

// Works from the stored address and not from m_delegate, so the observers can be removed even
// after the delegate has been destroyed. No record is kept of which operations were registered, so
// the whole table is gone through.
void SGTableGrid::unregisterDelegateObservers()
{
    if (!m_delegateIdentity)
        return;
    auto& center = qv::NotificationCenter::defaultCenter();
    const QObject* self = this;
    for (const Observation& o : kObservations)
        center.removeObserver(qv::NotificationObject(m_delegateIdentity), *o.name, self);
    m_delegateIdentity = nullptr;
}

// An invalid QVariant stands for no value: it is returned both without a source and when the
// source lacks the method. The method is const for the painting code, while the source expects a
// mutable grid, hence the cast here and in the wrappers below.
QVariant SGTableGrid::_objectValueForColumn(qsizetype column, qsizetype row) const
{
    const auto source = dataSource();
    if (!source)
        return {};
    if (!source->implements(DS::ObjectValue)) {
        // Once per reload: a warning per painted cell would flood the log.
        if (!m_warnedMissingObjectValue) {
            m_warnedMissingObjectValue = true;
            qWarning("WARNING: SGTableGrid data source does not implement "
                     "tableGrid:objectValueForColumn:row: - dataSource:%s(%p)",
                     typeid(*source).name(), static_cast<const void*>(source.get()));
        }
        return {};
    }
    return source->objectValueForColumn(const_cast<SGTableGrid*>(this), column, row);
}

// Expands to a whole function body: it declares source and returns on both paths. It must
// therefore be the last thing in a function, and that function cannot have a variable named source
// already. The fallback covers a missing source as well as a method the source does not implement.
#define SG_WRAP(op, fallback, call)                                                              \
    const auto source = dataSource();                                                            \
    if (!source || !source->implements(DS::op))                                                  \
        return fallback;                                                                         \
    return source->call;

std::shared_ptr<SGTableGridFormatter> SGTableGrid::_formatterForColumn(qsizetype column) const
{
    SG_WRAP(Formatter, nullptr, formatterForColumn(const_cast<SGTableGrid*>(this), column))
}

std::shared_ptr<SGTableGridCell> SGTableGrid::_cellForColumn(qsizetype column) const
{
    if (m_numberOfColumns == 0)
        return nullptr;
    SG_WRAP(Cell, nullptr, cellForColumn(const_cast<SGTableGrid*>(this), column))
}

// A cell made for this one row wins. A null answer from the source means the row has none of its
// own, and the column's shared cell is used.
std::shared_ptr<SGTableGridCell> SGTableGrid::_cellForColumn(qsizetype column, qsizetype row) const
{
    const auto source = dataSource();
    if (source && m_numberOfColumns != 0 && source->implements(DS::RowCell))
        if (auto own = source->cellForColumnRow(const_cast<SGTableGrid*>(this), column, row))
            return own;
    return _cellForColumn(column);
}

std::shared_ptr<SGTableGridFormatter> SGTableGrid::_formatterForColumn(qsizetype column,
                                                                       qsizetype row) const
{
    const auto source = dataSource();
    // The row's formatter has no operation flag of its own; it goes with RowCell. A source that
    // declares RowCell thus gets both questions, and may answer null to either to fall back to the
    // column.
    if (source && source->implements(DS::RowCell))
        if (auto own = source->formatterForColumnRow(const_cast<SGTableGrid*>(this), column, row))
            return own;
    return _formatterForColumn(column);
}

QImage SGTableGrid::_accessoryButtonImageForColumn(qsizetype column, qsizetype row) const
{
    SG_WRAP(AccessoryButtonImage, QImage(),
            accessoryButtonImageForColumn(const_cast<SGTableGrid*>(this), column, row))
}

QVariantList SGTableGrid::_availableObjectValuesForColumn(qsizetype column) const
{
    SG_WRAP(AvailableObjectValues, QVariantList(),
            availableObjectValuesForColumn(const_cast<SGTableGrid*>(this), column))
}

QStringList SGTableGrid::_autocompleteValuesForEditString(const QString& text, qsizetype column,
                                                          qsizetype row) const
{
    SG_WRAP(AutocompleteValues, QStringList(),
            autocompleteValuesForEditString(const_cast<SGTableGrid*>(this), text, column, row))
}

QColor SGTableGrid::_backgroundColorForColumn(qsizetype column, qsizetype row) const
{
    SG_WRAP(BackgroundColour, QColor(),
            backgroundColorForColumn(const_cast<SGTableGrid*>(this), column, row))
}

QColor SGTableGrid::_frozenBackgroundColorForColumn(qsizetype column, qsizetype row) const
{
    SG_WRAP(FrozenBackgroundColour, QColor(),
            frozenBackgroundColorForColumn(const_cast<SGTableGrid*>(this), column, row))
}

QColor SGTableGrid::_groupSummaryBackgroundColorForColumn(qsizetype column, qsizetype row) const
{
    SG_WRAP(GroupSummaryBackgroundColour, QColor(),
            groupSummaryBackgroundColorForColumn(const_cast<SGTableGrid*>(this), column, row))
}

QColor SGTableGrid::_textColorForColumn(qsizetype column, qsizetype row) const
{
    SG_WRAP(TextColour, QColor(), textColorForColumn(const_cast<SGTableGrid*>(this), column, row))
}

QColor SGTableGrid::_tagColorForRow(qsizetype row) const
{
    SG_WRAP(TagColour, QColor(), tagColorForRow(const_cast<SGTableGrid*>(this), row))
}

bool SGTableGrid::_isGroupHeadingRow(qsizetype row) const
{
    SG_WRAP(IsGroupRow, false, isGroupRow(const_cast<SGTableGrid*>(this), row))
}

// The grid setting is tested first, so with summary rows off the source is not asked at all.
// Otherwise the answer is worked out from the heading rows, which are queried through the lambda
// as needed.
bool SGTableGrid::_isGroupSummaryRow(qsizetype row) const
{
    if (!m_includeGroupSummaryRows)
        return false;
    const auto source = dataSource();
    // The count is asked afresh: the data source may have changed since the last reload.
    const qsizetype rows = source && source->implements(DS::NumberOfRows)
                               ? source->numberOfRowsInTableGrid(const_cast<SGTableGrid*>(this))
                               : 0;
    return SGTableGridGroupRows::isSummaryRow(
        row, rows, true, [this](qsizetype r) { return _isGroupHeadingRow(r); });
}

bool SGTableGrid::_isGroupRow(qsizetype row) const
{
    return _isGroupHeadingRow(row) || _isGroupSummaryRow(row);
}

std::shared_ptr<SGTableGridCell> SGTableGrid::_groupSummaryCellForColumn(qsizetype column,
                                                                         qsizetype row) const
{
    SG_WRAP(GroupSummaryCell, nullptr,
            groupSummaryCellForColumn(const_cast<SGTableGrid*>(this), column, row))
}

// The source changes the given cell in place. If it does not implement the method, the cell stays
// as the caller passed it.
void SGTableGrid::_updateGroupSummaryCell(SGTableGridCell* cell, qsizetype column,
                                          qsizetype row) const
{
    const auto source = dataSource();
    if (source && source->implements(DS::UpdateGroupSummaryCell))
        source->updateGroupSummaryCell(const_cast<SGTableGrid*>(this), cell, column, row);
}

QVariant SGTableGrid::_groupSummaryValueForColumn(qsizetype column, qsizetype row) const
{
    SG_WRAP(GroupSummaryValue, QVariant(),
            groupSummaryValueForColumn(const_cast<SGTableGrid*>(this), column, row))
}

// Column 26 gives 91, which is "[". The mask makes the labels repeat every 256 columns, so column
// 256 gives "A" again.
QString SGTableGrid::_headerStringForColumn(qsizetype column) const
{
    const auto source = dataSource();
    if (source && source->implements(DS::HeaderStringForColumn))
        return source->headerStringForColumn(const_cast<SGTableGrid*>(this), column);
    // "A" for column 0, "Z" for 25, then the characters after "Z", kept to 8 bits.
    return QString(QChar(char16_t((65 + quint64(column)) & 0xFF)));
}

// Rows are numbered from 1, in the default locale's format: row 0 gives "1", and row 999 gives
// "1,000" where the locale groups digits with commas.
QString SGTableGrid::_headerStringForRow(qsizetype row) const
{
    const auto source = dataSource();
    if (source && source->implements(DS::HeaderStringForRow))
        return source->headerStringForRow(const_cast<SGTableGrid*>(this), row);
    return QLocale().toString(quint64(row) + 1);
}

SGSortDirection SGTableGrid::_sortDirectionForColumn(qsizetype column) const
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::SortDirection))
        return SGSortDirection::None;
    const auto direction = source->sortDirectionForColumn(const_cast<SGTableGrid*>(this), column);
    // Narrows the answer to the known directions. A value outside the enumeration, cast from a
    // number for instance, is turned into None here, so callers need not handle it.
    switch (direction) {
    case SGSortDirection::Ascending:
    case SGSortDirection::Descending:
    case SGSortDirection::Undetermined: return direction;
    default: return SGSortDirection::None;
    }
}

std::shared_ptr<SGTableGridCell> SGTableGrid::_footerCellForColumn(qsizetype column) const
{
    SG_WRAP(FooterCell, nullptr, footerCellForColumn(const_cast<SGTableGrid*>(this), column))
}

QVariant SGTableGrid::_footerValueForColumn(qsizetype column) const
{
    SG_WRAP(FooterValue, QVariant(), footerValueForColumn(const_cast<SGTableGrid*>(this), column))
}

#undef SG_WRAP

void SGTableGrid::_setFooterValue(const QVariant& value, qsizetype column)
{
    const auto source = dataSource();
    if (source && source->implements(DS::SetFooterValue))
        source->setFooterValue(this, value, column);
}

// The source is asked for a width only when none is cached, which matters because layout and
// painting ask for widths often.
double SGTableGrid::_widthForColumn(qsizetype column) const
{
    if (const auto cached = m_geometry.cachedWidth(column))
        return *cached;
    return _setWidthForColumn(column);
}

// Despite its name this asks the source for the width and remembers the answer. Only an accepted
// width is cached: the default and the invalid marker are returned without being stored, so the
// source is consulted again on the next call.
double SGTableGrid::_setWidthForColumn(qsizetype column) const
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::SetWidth))
        return SGTableGridGeometry::kDefaultWidth;
    const double width = source->setWidthForColumn(const_cast<SGTableGrid*>(this), column);
    if (!m_geometry.acceptsWidth(column, width))
        return SGTableGridGeometry::kInvalidWidth;
    m_geometry.cacheWidth(column, width);
    return width;
}

// Editing needs a source that can write and a row that is not a group heading. After that the
// delegate may refuse; having no delegate, or one without ShouldEdit, counts as consent.
bool SGTableGrid::_canEditCellAtColumn(qsizetype column, qsizetype row) const
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::SetObjectValue) || _isGroupHeadingRow(row))
        return false;
    const auto d = delegate();
    return !d || !d->implements(DG::ShouldEdit) ||
           d->shouldEditColumn(const_cast<SGTableGrid*>(this), column, row);
}

// The same consent rule as for editing, but heading rows are not excluded here, so only the
// delegate's ShouldFill can turn one down.
bool SGTableGrid::_canFillCellAtColumn(qsizetype column, qsizetype row) const
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::SetObjectValue))
        return false;
    const auto d = delegate();
    return !d || !d->implements(DG::ShouldFill) ||
           d->shouldFillColumn(const_cast<SGTableGrid*>(this), column, row);
}

void SGTableGrid::_userDidEnterInvalidStringInColumn(qsizetype column, qsizetype row,
                                                     const QString& error)
{
    if (auto d = delegate(); d && d->implements(DG::UserDidEnterInvalidString))
        d->userDidEnterInvalidStringInColumn(this, column, row, error);
}

void SGTableGrid::_accessoryButtonClicked(qsizetype column, qsizetype row)
{
    if (auto d = delegate(); d && d->implements(DG::AccessoryButtonClicked))
        d->accessoryButtonClicked(this, column, row);
}

// Looks in a fixed order: the stack found earlier, the delegate's, then the window's. When none is
// found nothing is remembered, so a stack that appears later is still picked up by the next call.
QUndoStack* SGTableGrid::_undoManager()
{
    if (m_cachedUndoManager)
        return m_cachedUndoManager;
    QUndoStack* stack = nullptr;
    if (auto d = delegate(); d && d->implements(DG::UndoManager))
        stack = d->undoManagerForTableGrid(this);
    if (!stack)
        stack = undoStackOfWindow(window());
    // Goes through the setter and not a plain assignment, because the setter also connects the
    // grid to the stack's changes.
    if (stack)
        setUndoManager(stack);
    return stack;
}

QUndoStack* SGTableGrid::undoStackOfWindow(const QWidget* window)
{
    // An unset property, or one holding another kind of object, casts to null and leads on to the
    // search below.
    if (auto* stack = qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>()))
        return stack;
    // Direct children only, so a stack that belongs to some widget deeper in the window is not
    // taken for the window's own.
    return window->findChild<QUndoStack*>(QString(), Qt::FindDirectChildrenOnly);
}

void SGTableGrid::setUndoManager(QUndoStack* stack)
{
    m_cachedUndoManager = stack;
    // Any undo or redo on the stack may have changed what the cells show.
    connect(stack, &QUndoStack::indexChanged, this, [this] {
        // A push also changes the index. While _setObjectValue is pushing, the reload is skipped
        // for this grid only; another grid connected to the same stack has its own flag and
        // reloads. The std::exchange that follows empties m_goneUndoStep before the delegate is
        // called, so an index change caused by the delegate does not report the same step again.
        if (!m_pushingUndo)
            reloadData();
        // A step (or several cells of one) that found its record gone is told once.
        if (const auto gone = std::exchange(m_goneUndoStep, std::nullopt))
            if (auto d = delegate(); d && d->implements(DG::UndoStepGone))
                d->undoStepGone(this, gone->first, gone->second);
    });
}

QVariant SGTableGrid::_undoIdentityForColumn(qsizetype column, qsizetype row) const
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::UndoIdentity))
        return {};
    return source->undoIdentityForColumn(const_cast<SGTableGrid*>(this), column, row);
}

// On a false return the outputs may be untouched, so callers set them to kSGNotFound beforehand.
bool SGTableGrid::_locateUndoIdentity(const QVariant& identity, qsizetype* column,
                                      qsizetype* row) const
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::UndoIdentity))
        return false;
    return source->locateUndoIdentity(const_cast<SGTableGrid*>(this), identity, column, row);
}

void SGTableGrid::_setObjectValue(const QVariant& value, qsizetype column, qsizetype row,
                                  const QString& undoTitle)
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::SetObjectValue))
        return;
    QUndoStack* stack = _undoManager();
    // Read before the write, as this is what undo puts back. The type is compared along with the
    // value because QVariant treats an int 1 and a double 1.0 as equal; changing one into the
    // other still counts as an edit.
    const QVariant old = _objectValueForColumn(column, row);
    // An edit ended without a change (a cell opened and left, its text as it was) writes
    // nothing and leaves no step to undo: Undo would otherwise take back nothing the user did.
    if (old.metaType() == value.metaType() && old == value)
        return;
    // With no stack to be found the value is still written, but the edit cannot be undone.
    if (!stack) {
        source->setObjectValue(this, value, column, row);
        return;
    }
    // Pushing runs the command's first redo, which is the write itself.
    const QVariant identity = _undoIdentityForColumn(column, row);
    // Without a valid identity the target stays empty. Such a step skips the changed-since check
    // and can no longer write once the grid is gone.
    auto target = source->implements(DS::UndoIdentity) && identity.isValid()
                      ? source->undoTargetForIdentity(this, identity)
                      : DS::UndoTarget{};
    // Set around the push because the stack emits indexChanged from inside it. The stack takes
    // ownership of the command.
    m_pushingUndo = true;
    stack->push(new SetObjectValueCommand(this, old, value, column, row, identity, undoTitle,
                                          std::move(target)));
    m_pushingUndo = false;
}

void SGTableGrid::writeObjectValueForUndo(const QVariant& value, qsizetype column, qsizetype row)
{
    const auto source = dataSource();
    if (source && source->implements(DS::SetObjectValue))
        source->setObjectValue(this, value, column, row);
}

// Called for each undo and each later redo while the grid exists. It finds the record again by its
// identity and uses the given column and row only if the source has no identities.
void SGTableGrid::writeObjectValueForUndoStep(const QVariant& value, qsizetype column,
                                              qsizetype row, const QVariant& identity,
                                              const QString& title, bool redo)
{
    const auto source = dataSource();
    if (!source || !source->implements(DS::SetObjectValue))
        return;
    // A source without identities keeps its rows in place; the step goes where it was made.
    if (!source->implements(DS::UndoIdentity)) {
        source->setObjectValue(this, value, column, row);
        return;
    }
    // A cell that held nothing of its own (a heading row) gets nothing back.
    if (!identity.isValid())
        return;
    qsizetype nowColumn = kSGNotFound;
    qsizetype nowRow = kSGNotFound;
    // A record edited at row 3 and since sorted to row 8 is located at row 8 and written there. If
    // it is not shown, for instance because it is filtered out, the source is asked to write by
    // identity. Only when that fails too is the step noted as gone; the indexChanged handler in
    // setUndoManager then tells the delegate.
    if (!_locateUndoIdentity(identity, &nowColumn, &nowRow) || nowColumn < 0 || nowRow < 0) {
        // Not shown is not gone: the step still belongs to its record while that is stored.
        if (!source->setObjectValueForUndoIdentity(this, value, identity))
            m_goneUndoStep = std::make_pair(title, redo);
        return;
    }
    source->setObjectValue(this, value, nowColumn, nowRow);
}

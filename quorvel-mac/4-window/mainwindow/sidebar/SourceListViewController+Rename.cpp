#include "mainwindow/sidebar/SourceListViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"

#include "docstore/Database.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QUndoStack>
#include <QtWidgets/QWidget>

namespace {

// Counts the changes the user made to the document that no step of the window's undo stack
// made: a paste into the grid, a record typed in the editor or a layout, a record added. A
// write the stack makes (a step pushed, undone or redone) moves the stack in the same turn
// of the event loop; a write in a turn where the stack did not move came from elsewhere.
// Changes other connections bring in (sync, another process) are not the user's; but what
// the background connection writes itself is work the user started there (an import, a
// Replace All), and it counts when it lands here.
class OutsideChanges : public QObject
{
public:
    static OutsideChanges* of(QUndoStack* stack)
    {
        const QString name = QStringLiteral("outsideChanges");
        if (auto* found = dynamic_cast<OutsideChanges*>(
                stack->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)))
            return found;
        auto* made = new OutsideChanges(stack);
        made->setObjectName(name);
        return made;
    }

    void watch(const std::shared_ptr<docstore::Database>& database)
    {
        if (!database || database.get() == m_database.data())
            return;
        if (m_database)
            disconnect(m_database, nullptr, this, nullptr);
        m_database = database.get();
        connect(m_database, &docstore::Database::changed, this,
                [this](const QList<docstore::DatabaseChange>&, bool external) {
                    if (external)
                        return;
                    m_unclaimed = true;
                    turnMayEnd();
                });
    }

    // The document's background connection, which writes on its own thread: its own writes
    // reach this thread a turn later, where the stack cannot have moved for them.
    void watchBackground(const std::shared_ptr<docstore::Database>& database)
    {
        if (!database || database.get() == m_background.data())
            return;
        if (m_background)
            disconnect(m_background, nullptr, this, nullptr);
        m_background = database.get();
        connect(m_background, &docstore::Database::changed, this,
                [this](const QList<docstore::DatabaseChange>&, bool external) {
                    if (external)
                        return;
                    m_unclaimed = true;
                    turnMayEnd();
                }, Qt::QueuedConnection);
    }

    // How many outside changes there were so far, those of the turn now running included.
    quint64 count()
    {
        settle();
        return m_count;
    }

private:
    explicit OutsideChanges(QUndoStack* stack) : QObject(stack)
    {
        connect(stack, &QUndoStack::indexChanged, this, [this] {
            m_stackMoved = true;
            turnMayEnd();
        });
    }

    void turnMayEnd()
    {
        if (m_settlePosted)
            return;
        m_settlePosted = true;
        QTimer::singleShot(0, this, [this] {
            m_settlePosted = false;
            settle();
        });
    }
    void settle()
    {
        if (m_unclaimed && !m_stackMoved) {
            ++m_count;
            unnameSupersededSteps();
        }
        m_unclaimed = m_stackMoved = false;
    }
    // Every rename on the stack was made before this change: the menu stops offering them.
    void unnameSupersededSteps();

    QPointer<docstore::Database> m_database;
    QPointer<docstore::Database> m_background;
    quint64 m_count = 0;
    bool m_unclaimed = false;
    bool m_stackMoved = false;
    bool m_settlePosted = false;
};

// A name given in place, on the window's undo stack: Undo gives the row its old name back,
// Redo the new one, each saved as the rename was. Only while it is still the user's last
// change: once anything else was changed in the document since (a paste, a record edited),
// Undo would reach past that change to one the user no longer has in mind, so it refuses and
// says so, and the menu no longer offers the rename.
class RenameCommand : public QUndoCommand
{
public:
    RenameCommand(SourceListViewController* sidebar, const std::shared_ptr<QVBaseModel>& object,
                  const QString& id, const QString& oldName, const QString& newName)
        : QUndoCommand(qv::localized("Rename")), m_sidebar(sidebar), m_object(object), m_id(id),
          m_oldName(oldName), m_newName(newName)
    {}

    // The outside changes counted when the rename was made.
    void markDone(OutsideChanges* changes)
    {
        m_changes = changes;
        m_mark = changes->count();
    }

    void undo() override
    {
        if (!superseded(false))
            apply(m_oldName);
    }
    void redo() override
    {
        // Pushed once the new name is saved already.
        if (m_done) {
            m_done = false;
            return;
        }
        if (!superseded(true))
            apply(m_newName);
    }

private:
    bool superseded(bool redo)
    {
        if (!m_changes || m_changes->count() == m_mark)
            return false;
        // The menu stops naming a step that no longer acts.
        setText(QString());
        AlertRequest request;
        request.messageText = redo ? qv::localized("The change can no longer be redone.")
                                   : qv::localized("The change can no longer be undone.");
        request.informativeText =
            qv::localized("Something else was changed after the rename; that change is kept, and "
                          "so is the name “%1”.")
                .arg(redo ? m_oldName : m_newName);
        request.sheetParent = m_sidebar && m_sidebar->isViewLoaded() ? m_sidebar->view()->window()
                                                                     : nullptr;
        request.oneAtATime = true;
        AlertPresenter::shared()->present(request, {});
        return true;
    }

    void apply(const QString& name)
    {
        auto object = m_object.lock();
        // A row deleted since keeps nothing to rename.
        if (!m_sidebar || !object || object->isDocumentDeleted())
            return;
        m_sidebar->applyName(object, m_id, name);
    }

    QPointer<SourceListViewController> m_sidebar;
    std::weak_ptr<QVBaseModel> m_object;
    QString m_id, m_oldName, m_newName;
    bool m_done = true;
    QPointer<OutsideChanges> m_changes;
    quint64 m_mark = 0;
};

void OutsideChanges::unnameSupersededSteps()
{
    auto* stack = static_cast<QUndoStack*>(parent());
    for (int i = 0; i < stack->count(); ++i)
        if (auto* rename = dynamic_cast<const RenameCommand*>(stack->command(i)))
            const_cast<RenameCommand*>(rename)->setText(QString());
}

QString nameOf(const std::shared_ptr<QVBaseModel>& object)
{
    if (auto form = std::dynamic_pointer_cast<QVForm>(object))
        return form->name();
    if (auto search = std::dynamic_pointer_cast<QVSearch>(object))
        return search->name();
    if (auto category = std::dynamic_pointer_cast<QVCategory>(object))
        return category->name();
    return {};
}

} // namespace

bool SourceListViewController::itemNameChanged(const SourceListItem& item, const QString& name)
{
    if (item.isPseudo() || !item.object)
        return false;
    const QString oldName = nameOf(item.object);
    QWidget* window = view() ? view()->window() : nullptr;
    auto* stack = window ? qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>())
                         : nullptr;
    OutsideChanges* changes = stack ? OutsideChanges::of(stack) : nullptr;
    if (const auto document = m_document.lock(); changes && document) {
        changes->watch(document->currentDatabase());
        changes->watchBackground(document->backgroundDatabase());
    }
    if (!applyName(item.object, item.id, name))
        return false;
    if (stack && oldName != name) {
        auto* command = new RenameCommand(this, item.object, item.id, oldName, name);
        stack->push(command);
        command->markDone(changes);
    }
    return true;
}

bool SourceListViewController::applyName(const std::shared_ptr<QVBaseModel>& object,
                                         const QString& id, const QString& name)
{
    if (auto form = std::dynamic_pointer_cast<QVForm>(object))
        form->setName(name);
    else if (auto search = std::dynamic_pointer_cast<QVSearch>(object))
        search->setName(name);
    else if (auto category = std::dynamic_pointer_cast<QVCategory>(object))
        category->setName(name);
    else
        return false;
    if (!commitChanges(qv::localized("The new name could not be saved.")))
        return false;
    // The row shows the name it was given (a form's row also hears it from the form).
    if (m_model)
        m_model->setName(id, name);
    return true;
}

#include "mainwindow/sidebar/SourceListViewController.h"

#include "foundation/Localization.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoStack>
#include <QtWidgets/QWidget>

namespace {

// A name given in place, on the window's undo stack: Undo gives the row its old name back,
// Redo the new one, each saved as the rename was.
class RenameCommand : public QUndoCommand
{
public:
    RenameCommand(SourceListViewController* sidebar, const std::shared_ptr<QVBaseModel>& object,
                  const QString& id, const QString& oldName, const QString& newName)
        : QUndoCommand(qv::localized("Rename")), m_sidebar(sidebar), m_object(object), m_id(id),
          m_oldName(oldName), m_newName(newName)
    {}

    void undo() override { apply(m_oldName); }
    void redo() override
    {
        // Pushed once the new name is saved already.
        if (m_done) {
            m_done = false;
            return;
        }
        apply(m_newName);
    }

private:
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
};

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
    if (!applyName(item.object, item.id, name))
        return false;
    QWidget* window = view() ? view()->window() : nullptr;
    auto* stack = window ? qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>())
                         : nullptr;
    if (stack && oldName != name)
        stack->push(new RenameCommand(this, item.object, item.id, oldName, name));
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

#pragma once

#include "base/QVBaseViewController.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtWidgets/QAbstractItemView>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QLabel;
class QTableView;
class QVBaseModel;
class QVBoxLayout;

// What the categories and pick-list editors share: a bold title over the editor, tables whose
// rows the user drags into a new order, new entries made in the document's store, and writes
// whose failure is told in an alert on the editor's window. Main thread.
class ListEditorViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    using QVBaseViewController::QVBaseViewController;

protected:
    // The editor's root view, named `objectName`, with the title at its top; its layout.
    QVBoxLayout* makeTitledRoot(const QString& objectName, const QString& title);
    // Shows `model` in `table` as rows dragged into a new order, without headers.
    static void showDraggableRows(QTableView* table, QAbstractItemModel* model,
                                  QAbstractItemView::SelectionMode selectionMode,
                                  QAbstractItemView::EditTriggers editTriggers);
    // Delete and Backspace run `remove` while `table` has the focus.
    void addDeleteShortcut(QWidget* table, std::function<void()> remove);

    // A new, unsaved entry of the document's store of type `type`; none (and the failure told)
    // when the store cannot make one.
    template <class T>
    std::shared_ptr<T> newEntry(const QString& type, const QString& failureMessage)
    {
        const auto factory = modelFactory();
        if (!factory)
            return nullptr;
        QVError error;
        auto entry = factory->template newModel<T>(&error);
        if (!entry) {
            presentFailure(failureMessage, error.description());
            return nullptr;
        }
        adoptEntry(*entry, type);
        return entry;
    }
    // Writes `entry`'s changes; a failure is told, the change staying on screen.
    template <class T>
    bool saveChanges(T& entry, const QString& failureMessage)
    {
        return toldUnlessSaved(entry.saveChangesInDatabase(), failureMessage);
    }
    // Writes every changed model of the document; a failure is told.
    bool saveAllModels(const QString& failureMessage);
    void presentFailure(const QString& message, const QString& detail);

    QLabel* m_titleText = nullptr;

private:
    std::shared_ptr<docstore::ModelFactory> modelFactory() const;
    void adoptEntry(QVBaseModel& entry, const QString& type) const;
    bool toldUnlessSaved(bool saved, const QString& failureMessage);
};

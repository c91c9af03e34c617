#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPointer>
#include <QtWidgets/QStyledItemDelegate>

class QTableView;
class QVBaseViewController;

// The table model a QVBaseViewController gives its table: one row per cell controller, every
// question about a row forwarded to the controller. The rows carry no data of their own; a row
// shows its cell controller's row widget.
class QVCellControllerTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QVCellControllerTableModel(QVBaseViewController* controller);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The row's height as the vertical header's size hint.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The rows are about to be rebuilt / have been rebuilt.
    void beginRebuild() { beginResetModel(); }
    void endRebuild() { endResetModel(); }

private:
    QPointer<QVBaseViewController> m_controller;
};

// Sizes each row of the controller's table to the height its cell controller reports.
class QVCellControllerItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit QVCellControllerItemDelegate(QVBaseViewController* controller);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<QVBaseViewController> m_controller;
};

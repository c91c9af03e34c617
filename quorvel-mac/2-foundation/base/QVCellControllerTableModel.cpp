/*
 * Adapts a view controller to Qt's model and delegate interfaces, passing on questions about row
 * count, column count and height and holding no row data. Heights go out by two routes, the
 * vertical header's size hint and the delegate's, because a header that resizes to contents takes
 * the larger of the two. Both ask the same `heightOfRow`, so they agree.
 */
#include "base/QVCellControllerTableModel.h"

#include "base/QVBaseViewController.h"

#include <QtCore/QSize>
#include <QtWidgets/QTableView>

#include <cmath>

QVCellControllerTableModel::QVCellControllerTableModel(QVBaseViewController* controller)
    : QAbstractTableModel(controller), m_controller(controller)
{}

int QVCellControllerTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a cell, and a flat table has none. The controller
    // pointer turns null once the controller is destroyed.
    if (parent.isValid() || !m_controller)
        return 0;
    return m_controller->numberOfRowsInTableView(m_controller->aTableView());
}

int QVCellControllerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_controller ? 0 : m_controller->tableColumnCount();
}

QVariant QVCellControllerTableModel::data(const QModelIndex&, int) const
{
    // Empty for all roles, so no text is painted beneath the row widgets.
    return {};
}

QVariant QVCellControllerTableModel::headerData(int section, Qt::Orientation orientation,
                                                int role) const
{
    if (orientation == Qt::Vertical && role == Qt::SizeHintRole && m_controller)
        return QSize(-1, int(std::ceil(m_controller->heightOfRow(m_controller->aTableView(),
                                                                 section))));
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVCellControllerItemDelegate::QVCellControllerItemDelegate(QVBaseViewController* controller)
    : QStyledItemDelegate(controller), m_controller(controller)
{}

QSize QVCellControllerItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    // The width stays as the base class computes it; just the height is replaced.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_controller && index.isValid())
        size.setHeight(
            int(std::ceil(m_controller->heightOfRow(m_controller->aTableView(), index.row()))));
    return size;
}

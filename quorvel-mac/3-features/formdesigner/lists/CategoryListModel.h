#pragma once

#include "widgets/RowDragTableModel.h"

#include <QtCore/QList>

#include <memory>

class QVCategory;

// The categories editor's table: the document's categories by sortOrder, with the pseudo
// category "-uncategorized-" always last, where it can be neither selected, edited nor moved.
// One column, the category's name. Widget-free; main thread.
class CategoryListModel : public RowDragTableModel
{
    Q_OBJECT
public:
    static inline const QString dragType = QStringLiteral("QVTableViewCategoryDataType");
    static inline const QString uncategorizedId = QStringLiteral("-uncategorized-");
    // The pseudo row's sort order, which keeps it last.
    static constexpr double pseudoSortOrder = 99999;

    explicit CategoryListModel(QObject* parent = nullptr) : RowDragTableModel(dragType, parent) {}

    // Sorted stably by sortOrder; the pseudo category goes last whatever its sort order.
    void setCategories(QList<std::shared_ptr<QVCategory>> categories);
    const QList<std::shared_ptr<QVCategory>>& categories() const { return m_categories; }
    std::shared_ptr<QVCategory> categoryAtRow(int row) const;
    bool isPseudoRow(int row) const;

    // Puts `category` just above the pseudo row (at the end when there is none); its row.
    int insertCategory(const std::shared_ptr<QVCategory>& category);
    void removeCategoryAtRow(int row);
    // Moves the category at `row` above `dropRow` and numbers every category but the pseudo
    // one 0, 1, 2 … in the new order. The pseudo row and a row outside the list are refused, and
    // nothing goes below the pseudo row. Returns the moved category's new row, or -1.
    int moveCategory(int row, int dropRow);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void categoryRenamed(int row);
    void categoriesMoved(int newRow);

private:
    QList<std::shared_ptr<QVCategory>> m_categories;
};

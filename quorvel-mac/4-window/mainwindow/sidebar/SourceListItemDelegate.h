#pragma once

#include <QtWidgets/QStyledItemDelegate>

#include <functional>

// Draws the sidebar's rows: a category as a header label, a form with its icon, name and
// record-count badge, a saved search or folder with its picture. Colours follow the sidebar
// theme the outline reports.
class SourceListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SourceListItemDelegate(QObject* parent = nullptr);

    std::function<bool()> isDarkTheme;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

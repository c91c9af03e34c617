#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPointer>
#include <QtWidgets/QTreeView>

class LayoutDisplayView;
class LayoutItemViewList;
class QTreeView;

// The rows of the layers list: one per item of the canvas, front-most first. Column 0
// ("LabelColumn") shows the item's icon and name, which can be edited; column 1 ("LockColumn")
// a check box for its position lock. Rows are moved by dragging them between rows (type
// "com.quorvel.layout-item"); a move renumbers every item, saves them together and re-sorts
// the layout's list. Main thread only.
class LayersModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static inline const QString kLabelColumn = QStringLiteral("LabelColumn");
    static inline const QString kLockColumn = QStringLiteral("LockColumn");
    static QString rowMimeType();

    explicit LayersModel(QObject* parent = nullptr);

    void setLayoutView(LayoutDisplayView* canvas);
    LayoutDisplayView* layoutView() const { return m_canvas; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A new name in "LabelColumn", or the lock in "LockColumn"; the item is saved either way
    // and a failed save is reported.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // Only between rows: a drop onto a row is refused.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The view removes nothing after a move: the drop moved the rows already.
    bool removeRows(int, int, const QModelIndex& = QModelIndex()) override { return false; }

    // Moves the rows to `destination` (between rows), renumbers and saves every item in one
    // transaction and re-sorts the layout's list; selects the first moved row. False when
    // nothing moved; a failed save is reported (the new order stays on screen).
    bool moveRows(const QList<int>& rows, int destination);

private:
    LayoutItemViewList* list() const;
    void reportFailure(const QString& message, const class QVError& error) const;

    QPointer<LayoutDisplayView> m_canvas;
    QMetaObject::Connection m_connections[8];
};

// The layers list of the layout inspector: a tree view over LayersModel whose selection is the
// canvas's. Delete and Backspace delete the selected items through the canvas, as one undo step.
class LayersViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit LayersViewController(QObject* parent = nullptr);
    ~LayersViewController() override;

    LayoutDisplayView* layoutView() const { return m_model->layoutView(); }
    void setLayoutView(LayoutDisplayView* canvas);
    QTreeView* layersOutlineView() const { return m_outline; }
    LayersModel* model() const { return m_model; }

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncFromCanvas();
    void syncToCanvas();

    LayersModel* m_model = nullptr;
    QPointer<QTreeView> m_outline;
    QMetaObject::Connection m_canvasSelection;
    bool m_syncing = false;
};

#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QPointer>

class QAbstractButton;

// The row of drawing and signature fields: shows the picture (drawn on the mobile edition),
// previews it larger and deletes it after asking. The deletion is saved at once and the
// value goes with the picture, so it does not come back.
class DrawCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return false; }

    void deleteAction();
    void deletePhoto();
    void quickLookAction(QAbstractButton* sender);
    QAbstractButton* quickLookButton() const { return m_quickLookButton; }

private:
    QImage image() const;

    QPointer<QAbstractButton> m_quickLookButton;
};

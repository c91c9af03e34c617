#pragma once

#include "recordeditor/QVBaseCellController.h"
#include "widgets/QVStarRating.h"

// The row of rating fields: stars up to the field's maximum, written as soon as they change.
class RatingCellController : public QVBaseCellController, public QVStarRatingProtocol
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }
    void starsSelectionChanged(QVStarRating* sender, float rating) override;
};

/*
 * Builds the label and star cells of a rating row and writes a changed rating straight into the
 * record. The base class call comes first, then the field decides whether there is a cell at all.
 * The stars report back to this controller as their delegate, which sets the value, recomputes
 * what depends on it and saves.
 */
#include "recordeditor/RatingCellController.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"

#include <QtWidgets/QLayout>

QWidget* RatingCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("RatingCell"));
    auto* stars = new QVStarRating(cell);
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    stars->setMaxRating(m_field->maximumRating());
    // No record, or a record without a value for the field, shows as 0 stars.
    stars->setRating(value.isValid() && !value.isNull() ? value.toFloat() : 0.f);
    stars->setFieldName(m_field->name());
    stars->setStarHighlightedImage(QVStarRating::standardImage(QStringLiteral("rating-on")));
    stars->setStarImage(QVStarRating::standardImage(QStringLiteral("rating-off")));
    stars->setStarRequiredImage(QVStarRating::standardImage(QStringLiteral("rating-required")));
    stars->setEditable(m_isEditing);
    stars->setFocusPolicy(m_isEditing ? Qt::StrongFocus : Qt::NoFocus);
    stars->setDelegate(this);
    cell->ratingIndicator = stars;
    cell->layout()->addWidget(stars);
    // The cast is unchecked, so the cell from makeDataCell must have a QBoxLayout. The stretch
    // takes the spare room after the stars.
    static_cast<QBoxLayout*>(cell->layout())->addStretch(1);
    return cell;
}

void RatingCellController::starsSelectionChanged(QVStarRating*, float rating)
{
    if (!m_formEntry || !m_field)
        return;
    m_formEntry->setValue(QVariant(double(rating)), m_field);
    m_formEntry->updateCalculationResultForField(m_field);
    // Listeners are told only once the save has succeeded.
    if (saveRecordReportingFailure())
        postNumberValueChanged(false);
}

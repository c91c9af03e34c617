/*
 * Serves as one table row that hands nested-table questions and Tab keys to a controller, paints a
 * coloured bar and saves a linked check mark. Calls to the controller go through one cast, and a
 * missing or unsuitable controller gives neutral answers: no rows, no view, not handled. A check
 * mark click goes from the button to the record and on to the database; a failed save travels back
 * the same way, first to the record, then to the alert, then to the box on screen. The alert
 * function is shared by all rows of the process.
 */
#include "widgets/QVTableCellView.h"

#include "model/QVBaseModel.h"
#include "model/QVFormEntry.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/QVButton.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVStarRating.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <cstring>

namespace {

// Holds the one alert function for the process. A static inside the function is built at the first
// call, so it exists however early the application installs its alert. It starts empty, and
// callers test it before use.
QVTableCellView::SaveFailureAlert& saveFailureAlert()
{
    static QVTableCellView::SaveFailureAlert alert;
    return alert;
}

} // namespace

void QVTableCellView::setSaveFailureAlert(SaveFailureAlert alert)
{
    saveFailureAlert() = std::move(alert);
}

QVTableCellView::QVTableCellView(QWidget* parent) : QWidget(parent)
{}

QVTableCellView::~QVTableCellView()
{
    disconnectControls();
}

void QVTableCellView::disconnectControls()
{
    // A control dying with the row may still emit (editing ends as focus leaves it); its
    // receivers must not hear of a row that is half gone.
    QObject* const controls[] = {
        textField, checkmarkButton, ratingLevelIndicator, datePicker,
        comboBox,  popupButton,     ratingIndicator,      linkedCheckmarkButton};
    for (QObject* control : controls) {
        if (!control)
            continue;
        // The guard matters: Qt reads a null receiver as a wildcard, so without it a row whose
        // controller is gone would cut the control's connections to every other object too.
        if (m_cellController)
            QObject::disconnect(control, nullptr, m_cellController, nullptr);
        QObject::disconnect(control, nullptr, this, nullptr);
    }
}

// Gives null when no controller is set, when it has been destroyed (the weak pointer clears
// itself) or when it does not implement the interface, so callers need just one test.
QVTableCellViewForwarding* QVTableCellView::forwarding() const
{
    return dynamic_cast<QVTableCellViewForwarding*>(m_cellController.data());
}

void QVTableCellView::setValueColour(const QString& colour)
{
    m_valueColour = colour;
    update();
}

QColor QVTableCellView::markerColour() const
{
    if (m_valueColour.toUpper() == QLatin1String("CLEAR"))
        return {};
    const QColor colour = AppKitUtilities::colorFromHex(m_valueColour);
    // A fully transparent colour counts as no colour, so paintEvent can skip the bar on validity
    // alone.
    return colour.isValid() && colour.alpha() > 0 ? colour : QColor();
}

// Dividing by 2.0 keeps the half point of odd heights: 40 gives a line from y = 9 to 31, and 41
// gives 9.5 to 31.5.
QLineF QVTableCellView::markerLine(int height)
{
    const double middle = height / 2.0;
    return {37, middle - 11, 37, middle + 11};
}

void QVTableCellView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    const QColor colour = markerColour();
    if (!colour.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(markerLine(height()));
}

int QVTableCellView::numberOfRowsInTableView(QAbstractItemView* tableView)
{
    QVTableCellViewForwarding* controller = forwarding();
    return controller ? controller->numberOfRowsInTableView(this, tableView) : 0;
}

QWidget* QVTableCellView::viewForTableColumn(QAbstractItemView* tableView, int column, int row)
{
    QVTableCellViewForwarding* controller = forwarding();
    return controller ? controller->viewForTableColumn(this, tableView, column, row) : nullptr;
}

bool QVTableCellView::isGroupRow(QAbstractItemView* tableView, int row)
{
    QVTableCellViewForwarding* controller = forwarding();
    return controller && controller->isGroupRow(this, tableView, row);
}

void QVTableCellView::reloadLinkTableView()
{
    QAbstractItemView* table = linkTableView;
    if (!table)
        return;
    auto* model = qobject_cast<QStandardItemModel*>(table->model());
    // A model this view did not make is replaced, not cleared, since clearing it would wipe data
    // that belongs to someone else. The view's own model is reused on later reloads.
    if (!model || model->parent() != this) {
        model = new QStandardItemModel(this);
        table->setModel(model);
    }
    const int rows = std::max(0, numberOfRowsInTableView(table));
    // Clearing also drops the row and column counts, so both are set again before any index is
    // made for a widget.
    model->clear();
    model->setColumnCount(1);
    model->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        if (QWidget* view = viewForTableColumn(table, 0, row))
            table->setIndexWidget(model->index(row, 0), view);
    }
}

bool QVTableCellView::doCommandBySelector(const char* selector)
{
    QVTableCellViewForwarding* controller = forwarding();
    if (!controller || !selector)
        return false;
    if (std::strcmp(selector, "insertTab:") == 0)
        return controller->insertTab(this);
    if (std::strcmp(selector, "insertBacktab:") == 0)
        return controller->insertBacktab(this);
    return false;
}

bool QVTableCellView::focusNextPrevChild(bool next)
{
    if (doCommandBySelector(next ? "insertTab:" : "insertBacktab:"))
        return true;
    // A row whose controller does not move focus leaves Tab to the window's focus chain, so
    // the keyboard is never trapped in the row.
    return QWidget::focusNextPrevChild(next);
}

// Saves the state the button already shows, so it must run after the click has changed it. Without
// a button, record, field or live database nothing is written and the error, if wanted, is filled
// in. The locked pointer keeps the database alive until the method returns.
bool QVTableCellView::linkedCheckmarkButtonAction(QAbstractButton* sender, QVError* error)
{
    const auto db = database.lock();
    if (!sender || !formEntry || !field || !db) {
        if (error)
            *error =
                QVError(QStringLiteral("QVTableCellView"), 1,
                        qv::localized("The check mark cannot be saved: the row shows no record."));
        return false;
    }
    if (writeLinkedCheckmark(formEntry, field, db, sender->isChecked(), window(), error))
        return true;
    // Undo on screen too, so the box shows the value the store holds.
    const QVariant previous = formEntry->valueForField(field);
    // The record already holds its old value again here. Signals are blocked so that setting the
    // box back does not look like another click and start a second save.
    const QSignalBlocker blocker(sender);
    // Both conversions are needed because a stored text \"true\" is 0 as a number but true as a
    // bool, while 2 or \"1\" count as checked either way.
    sender->setChecked(previous.toLongLong() != 0 || previous.toBool());
    return false;
}

bool QVTableCellView::writeLinkedCheckmark(const std::shared_ptr<QVFormEntry>& record,
                                           const std::shared_ptr<QVField>& field,
                                           const std::shared_ptr<docstore::Database>& database,
                                           bool checked, QWidget* alertWindow, QVError* error)
{
    if (!record || !field || !database)
        return false;
    // The old value must be read before the new one is set; it is what a failed save puts back.
    const QVariant previous = record->valueForField(field);
    record->setValue(QVariant(qlonglong(checked ? 1 : 0)), field);
    QVError saveError;
    if (QVBaseModel::saveAllModelsInDatabase(database, &saveError))
        return true;

    // Undo in the record, so it shows no value the store does not hold.
    record->setValue(previous, field);
    // The record is restored before the alert runs, so whatever is redrawn while the alert is up
    // reads the old value. The error is kept in a local, which gives the alert its detail even
    // when the caller passes no error.
    if (const auto& alert = saveFailureAlert())
        alert(qv::localized("The check mark could not be saved."), saveError.description(),
              alertWindow);
    if (error)
        *error = saveError;
    return false;
}

// Leaves the record, field, database, controller and connections as they are; whoever reuses the
// row has to set those.
void QVTableCellView::prepareForReuse()
{
    if (textField) {
        textField->clear();
        textField->setValidator(nullptr);
    }
    setValueColour(QString());
}

#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QVDatabaseDocument;
class QVForm;
class QVFormEntry;
class QVSelection;
class QWidget;

// Working out a record's calculation and script fields again on the user's request, as the
// record editor and a layout in record mode both offer it.
namespace FormulaRecalculation {

// The form whose fields are worked out: the selected form, else the record's own.
std::shared_ptr<QVForm> formForRecord(const QVSelection* selection,
                                      const std::shared_ptr<QVFormEntry>& record);

// Updates the record's calculation and script fields in the form's field order. With a
// document, the scripts run in a fresh context of it, so scripts edited since run as they
// now read. Saves nothing.
void updateFormulaFields(const std::shared_ptr<QVFormEntry>& record,
                         const std::shared_ptr<QVForm>& form, QVDatabaseDocument* document);

// Works the record's fields out again as the list's Recalculate does: with script fields, on
// the document's background connection, under a progress sheet over `window` whose Cancel
// stops a script that never ends, so the window answers all along. The record keeps its date
// modified. The progress indicator stands in the place of the recalculate button until the work is
// over; then, on the main thread, "QVFormulaValuesUpdated" is posted for the form and `done` runs
// with what went wrong (empty when the values were saved). Without script fields or a
// background connection the work is done here, at once.
void recalculate(const std::shared_ptr<QVDatabaseDocument>& document, QWidget* window,
                 const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVForm>& form,
                 QProgressBar* progressIndicator, QPushButton* recalculateButton,
                 std::function<void(const QString& failure)> done);

// While it lives, the progress indicator shows in the place of the recalculate button.
class BusyIndicator
{
public:
    BusyIndicator(QProgressBar* progressIndicator, QPushButton* recalculateButton);
    ~BusyIndicator();
    BusyIndicator(const BusyIndicator&) = delete;
    BusyIndicator& operator=(const BusyIndicator&) = delete;

private:
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QPushButton> m_recalculateButton;
};

} // namespace FormulaRecalculation

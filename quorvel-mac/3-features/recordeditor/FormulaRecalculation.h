#pragma once

#include <QtCore/QPointer>

#include <memory>

class QProgressBar;
class QPushButton;
class QVDatabaseDocument;
class QVForm;
class QVFormEntry;
class QVSelection;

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

#include "recordeditor/FormulaRecalculation.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "scripting/QVScriptContext.h"

#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace FormulaRecalculation {

std::shared_ptr<QVForm> formForRecord(const QVSelection* selection,
                                      const std::shared_ptr<QVFormEntry>& record)
{
    return selection && selection->selectedForm() ? selection->selectedForm()
           : record                               ? record->form()
                                                  : nullptr;
}

void updateFormulaFields(const std::shared_ptr<QVFormEntry>& record,
                         const std::shared_ptr<QVForm>& form, QVDatabaseDocument* document)
{
    if (document) {
        QVScriptContext::releaseContextForDocument(document);
        form->setJavascriptContext(QVScriptContext::contextForDocument(document));
    }
    for (const auto& field : form->fields()) {
        if (field->fieldType() == u"calc")
            record->updateCalculationField(field);
        else if (field->fieldType() == u"script")
            record->updateScriptField(field);
    }
}

BusyIndicator::BusyIndicator(QProgressBar* progressIndicator, QPushButton* recalculateButton)
    : m_progressIndicator(progressIndicator), m_recalculateButton(recalculateButton)
{
    if (m_progressIndicator)
        m_progressIndicator->show();
    if (m_recalculateButton)
        m_recalculateButton->hide();
}

BusyIndicator::~BusyIndicator()
{
    if (m_progressIndicator)
        m_progressIndicator->hide();
    if (m_recalculateButton)
        m_recalculateButton->show();
}

} // namespace FormulaRecalculation

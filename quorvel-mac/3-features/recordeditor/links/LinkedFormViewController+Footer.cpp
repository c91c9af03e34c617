/*
 * Keeps the calculations row under the list in step with the table, remembers whether it is shown,
 * and prepares the linked form's fields for printing. The footer takes order and widths from the
 * table's header, so the header must be set up first. Visibility is held in
 * m_isCalculationsRowVisible, with the button and the footer set from it.
 */
#include "recordeditor/links/LinkedFormViewController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "recordeditor/links/LinkedFormTableModel.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVTableView.h"
#include "widgets/SynchroScrollView.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>

void LinkedFormViewController::createFooterTable()
{
    if (!m_footerTable || !m_header)
        return;
    // The footer's columns in the header's visual order, as wide as the table's.
    QList<int> order;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (column >= 0 && !m_header->isSectionHidden(column))
            order.append(column);
    }
    // Comes before the widths, which are indexed by the footer's new columns. With header order 2,
    // 0, 1 and column 0 hidden, the order is 2, 1 and footer column 0 takes the width of section
    // 2.
    m_footerModel->setColumnOrder(order);
    int total = 0;
    for (int i = 0; i < order.size(); ++i) {
        const int width = m_header->sectionSize(order[i]);
        m_footerTable->setColumnWidth(i, width);
        total += width;
    }
    // Wide enough to follow the table sideways to its end.
    m_footerTable->setFixedSize(total + 40, 17);
    m_footerTable->setRowHeight(0, 17);
}

// The flag and button are set for any kind of link, but the footer itself appears only for lists.
void LinkedFormViewController::showCalculations()
{
    m_isCalculationsRowVisible = true;
    if (m_showCalculationsButton)
        m_showCalculationsButton->setChecked(true);
    if (m_footerScroll)
        m_footerScroll->setVisible(isListPresentation());
}

void LinkedFormViewController::hideCalculations()
{
    m_isCalculationsRowVisible = false;
    if (m_showCalculationsButton)
        m_showCalculationsButton->setChecked(false);
    if (m_footerScroll)
        m_footerScroll->hide();
}

// Only a user's click stores the choice. It is keyed by the linked form, so all fields linking to
// that form share it, and setupView() reads the same key.
void LinkedFormViewController::toggleCalculations()
{
    if (m_isCalculationsRowVisible)
        hideCalculations();
    else
        showCalculations();
    const auto form = linkedForm();
    const auto document = databaseDocument();
    if (form && document && document->documentDefaults())
        document->documentDefaults()->setBool(m_isCalculationsRowVisible,
                                              QStringLiteral("calcs-row-visible-") + form->documentID());
}

// Copies this link's column choices into the print values of each field of the linked form. A
// field with no settings for this link reads as show = false and sort = 0, so it is not selected
// and its column is hidden.
void LinkedFormViewController::updateFieldPrintProperties()
{
    const auto form = linkedForm();
    if (!form || !m_field)
        return;
    const QString list = m_field->documentID();
    for (const auto& field : form->fieldsWithoutSections()) {
        const QVariantMap settings = field->viewSettingsInfo().value(list).toMap();
        const bool shown = settings.value(QStringLiteral("show")).toBool();
        field->setValueForKey(QStringLiteral("printColumnOrder"),
                              settings.value(QStringLiteral("sort")).toLongLong());
        field->setValueForKey(QStringLiteral("isSelected"), shown);
        field->setValueForKey(QStringLiteral("printColumnHidden"), !shown);
        const QVariant width = field->valueForKey(QStringLiteral("macMultiColumnWidth"));
        // Written only when it differs, so that printing does not leave the field changed.
        if (field->valueForKey(QStringLiteral("printColumnWidth")) != width)
            field->setValueForKey(QStringLiteral("printColumnWidth"), width);
    }
}
